// The plugin library loaded through the plugin host: registration, binding
// of the 13 declaration texts, the message cipher round trip through the
// class, the self-contained methods, the exports, and the host's errors.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <math.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <sys/stat.h>

#include "rbframework/plugin_host.h"
#include "support/keyfile_writer.h"
#include "support/plugin_loader.h"
#include "support/process.h"
#include "support/quorvane_methods.h"
#include "support/temp_dir.h"

using namespace testsupport;
namespace q = testsupport::quorvane;

namespace {

std::string Qualified(const char *declaration)
{
    return std::string(q::kClassName) + "." + declaration;
}

template <class Fn>
Fn Bind(const char *declaration)
{
    return QuorvanePlugin().bind<Fn>(Qualified(declaration));
}

rbf::PluginObject NewObject()
{
    return QuorvanePlugin().pluginClass(q::kClassName).newObject();
}

// The key files the plugin uses are those of the host's current year.
int CurrentYear()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

std::string CurrentSuffix()
{
    int y = CurrentYear() - 1900;
    return std::to_string(y <= 89 ? y + 100 : y);
}

struct Call {
    int32_t status;
    std::string result, id;
};

Call Encrypt(const std::string &text, const std::string &user, const std::string &folder, const std::string &to)
{
    auto crypt = Bind<q::CrypterMem4Fn>(q::kCrypterMem4);
    rbf::PluginObject object = NewObject();
    rbf::CallScope scope;
    RbfString result = scope.string("stale"), id = scope.string("stale");
    Call c;
    c.status = crypt(object.get(), scope.string(text), &result, scope.string(user), scope.string(folder),
                     scope.string(to), scope.string(""), &id);
    c.result = rbf::CallScope::bytes(result);
    c.id = rbf::CallScope::bytes(id);
    return c;
}

Call Decrypt(const std::string &envelope, const std::string &folder)
{
    auto decrypt = Bind<q::DecrypterMem4Fn>(q::kDecrypterMem4);
    rbf::PluginObject object = NewObject();
    rbf::CallScope scope;
    RbfString result = scope.string("stale"), id = scope.string("stale");
    Call c;
    c.status = decrypt(object.get(), scope.string(envelope), &result, scope.string(folder), &id);
    c.result = rbf::CallScope::bytes(result);
    c.id = rbf::CallScope::bytes(id);
    return c;
}

class PluginKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        masterPath = folder.write(KeySpec::Named("Master", CurrentYear(), PatternKey(20000, 1)));
        userPath = folder.write(KeySpec::Named("membre", CurrentYear(), PatternKey(30000, 2)));
    }
    KeyFolder folder;
    std::string masterPath, userPath;
};

}  // namespace

TEST(PluginRegistration, TheClassAndItsThirteenMethods)
{
    rbf::PluginHost &host = QuorvanePlugin();
    EXPECT_EQ(host.pluginVersion(), 9);
    ASSERT_EQ(host.classes().size(), 1u);
    const RbfClassDefinition &def = host.pluginClass("QuorvaneClass").definition();
    EXPECT_EQ(def.version, 9u);
    EXPECT_STREQ(def.name, "QuorvaneClass");
    EXPECT_EQ(def.superName, nullptr);
    EXPECT_EQ(def.dataSize, 1u);
    EXPECT_EQ(def.flags, 4u);
    EXPECT_STREQ(def.interfaces, "");
    EXPECT_EQ(def.propertyCount + def.eventCount + def.eventInstanceCount + def.constantCount +
                  def.sharedPropertyCount + def.sharedMethodCount,
              0u);
    ASSERT_EQ(def.methodCount, 13u);
    for (uint32_t i = 0; i < 13; ++i) {
        SCOPED_TRACE(q::kAllDeclarations[i]);
        EXPECT_STREQ(def.methods[i].declaration, q::kAllDeclarations[i]);  // table order
        EXPECT_EQ(def.methods[i].flags, 4u);
        EXPECT_EQ(def.methods[i].setter, nullptr);
        EXPECT_NE(host.bind(Qualified(q::kAllDeclarations[i])), nullptr);
    }
    EXPECT_NE(host.bind("QuorvaneClass.__init"), nullptr);
    EXPECT_NE(host.bind("QuorvaneClass.__exit"), nullptr);

    // Objects carry one byte of instance data and are released cleanly.
    rbf::PluginObject object = NewObject();
    EXPECT_NE(rbf::PluginClass::instanceData(object.get()), nullptr);
    rbf::PluginObject moved = std::move(object);
    EXPECT_FALSE(object);
    EXPECT_TRUE(moved);
}

TEST(PluginRegistration, BindingIsByTheExactText)
{
    rbf::PluginHost &host = QuorvanePlugin();
    const std::string near[] = {
        // one blank less before "byref rmessageid"
        "RBDecrypterMem4(rdonnees as string, byref rresultat as string, rkeyfolderpath as string, byref rmessageid as "
        "string) as integer",
        // without the closing blank
        "RBDeISOChaine (donnees as string, byref resultat as string)",
        // another letter case
        "RBSha1 (donnees as string, ByRef resultat as string)",
        "RBSha1",
        "",
    };
    for (const auto &text : near) {
        EXPECT_THROW(host.bind("QuorvaneClass." + text), rbf::PluginError) << text;
    }
    EXPECT_THROW(host.bind(std::string("OtherClass.") + q::kSha1), rbf::PluginError);
    EXPECT_THROW(host.bind("no dot here"), rbf::PluginError);
    try {
        host.bind("QuorvaneClass.RBSha1");
        FAIL();
    } catch (const rbf::PluginError &e) {
        EXPECT_NE(std::string(e.what()).find("\"RBSha1\""), std::string::npos) << e.what();
    }
}

TEST(PluginHostErrors, MissingLibraryAndMissingEntryAreClearErrors)
{
    TempDir dir;
    try {
        rbf::PluginHost host(dir.file("libnothing.so"));
        FAIL();
    } catch (const rbf::PluginError &e) {
        EXPECT_NE(std::string(e.what()).find(dir.file("libnothing.so")), std::string::npos) << e.what();
    }

    std::string notALibrary = dir.file("libfake.so");
    WriteFileBytes(notALibrary, "not an ELF file");
    EXPECT_THROW(rbf::PluginHost{notALibrary}, rbf::PluginError);

    // A real shared library without REALPluginMain.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(static_cast<double (*)(double)>(&::cos)), &info), 0);
    try {
        rbf::PluginHost host(info.dli_fname);
        FAIL();
    } catch (const rbf::PluginError &e) {
        EXPECT_NE(std::string(e.what()).find("REALPluginMain"), std::string::npos) << e.what();
    }

    EXPECT_EQ(rbf::PluginHost::libraryPath("/opt/app/bin", "quorvaneplugin"), "/opt/app/bin/libquorvaneplugin.so");
    std::string program = rbf::PluginHost::programFolder();
    EXPECT_EQ(program.substr(program.rfind('/') + 1), "tests");  // this test runs from <build>/tests
}

TEST(PluginHostErrors, ASecondHostOfTheSameLibraryWorks)
{
    rbf::PluginHost second(QuorvanePluginPath());
    auto sha1 = second.bind<q::Sha1Fn>(Qualified(q::kSha1));
    rbf::PluginObject object = second.pluginClass(q::kClassName).newObject();
    rbf::CallScope scope;
    RbfString result = nullptr;
    sha1(object.get(), scope.string("abc"), &result);
    EXPECT_EQ(rbf::CallScope::bytes(result), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(PluginExports, ExactlyTheEntryPointsAreExported)
{
    // Every entry point the engine's interface names: each must be exported,
    // and nothing else may be.
    const std::set<std::string> entryPoints = {
        "REALPluginMain",
        "MySignCharToHex",
        "Hexadecimalise",
        "MD5Init",
        "MD5Update",
        "MD5Final",
        "GetCRC32",
        "VerificationCRCClefs",
        "SetCRC32",
        "infoclefs",
        "crypterMem4",
        "decrypterMem3",
        "decrypterMem4",
        "QorvDisposePtr",
        "MyPos",
        "Myupperstring",
        "crypter4",
        "crypter3",
        "crypter2",
        "crypter",
        "crypterPriv3",
        "decrypter3",
        "decrypter2",
        "decrypter",
        "decrypterPriv3",
        "crypterMem3",
        "crypterMem2",
        "crypterMem",
        "crypterMemPriv3",
        "decrypterMem2",
        "decrypterMem",
        "decrypterMemPriv3",
        "GenererAccuse",
        "QORCheminParDefaut",
        "QORClefParDefaut",
        "crypterbinaireMem2",
        "decrypterbinaireMem2",
        "crypterbinaire",
        "crypterbinaire2",
        "decrypterbinaire",
        "QORCrypterPieceJointe2",
        "QORCrypterPieceJointe",
        "QORDecrypterPJ",
        "QORExtractFiles",
        "QORGetFichierNameFromFullPath",
        "QORGetExtension",
        "Qorsignature2",
        "Qorsignature3",
        "LowQorsignature",
        "Qorsignature2Verify",
        "CorbinelDemimer",
        "LowDeISOChaine",
    };
    const CommandResult nm = Shell("nm -D --defined-only '" + QuorvanePluginPath() + "'", false);
    ASSERT_EQ(nm.status, 0);
    std::set<std::string> exported;
    for (const std::string &line : Lines(nm.output)) {
        char address[64], type[8], name[400];
        if (std::sscanf(line.c_str(), "%63s %7s %399s", address, type, name) == 3)
            exported.insert(name);
    }
    for (const auto &name : exported)
        EXPECT_TRUE(entryPoints.count(name)) << "exported: " << name;
    for (const auto &name : entryPoints)
        EXPECT_TRUE(exported.count(name)) << "missing: " << name;
}

TEST_F(PluginKeys, EncryptThenDecryptThroughTheClass)
{
    const std::string text = "Cher confr\xE8re,\nvoici le compte rendu.\n";
    Call e = Encrypt(text, "membre", folder.path(), "dest1,dest2");
    ASSERT_EQ(e.status, 0);
    EXPECT_EQ(e.result.substr(0, 27), "$QUORVANE initial, clef v1 ");
    EXPECT_NE(e.result.find("Master." + CurrentSuffix() + " MID 1\n"), std::string::npos);
    EXPECT_NE(e.result.find("membre." + CurrentSuffix() + " MID 1\n\n#BINASCII1#\n"), std::string::npos);
    ASSERT_EQ(e.id.size(), 40u);
    EXPECT_EQ(e.id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(ReadKeyHeader(masterPath).nummessage, 1);
    EXPECT_EQ(ReadKeyHeader(userPath).nummessage, 1);
    EXPECT_GT(ReadKeyHeader(masterPath).offset, 0);
    EXPECT_GT(ReadKeyHeader(userPath).offset, ReadKeyHeader(masterPath).offset);

    Call d = Decrypt(e.result, folder.path());
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.result, text);
    EXPECT_EQ(d.id, e.id);

    // The envelope's string is the whole text and no more: it ends with the
    // end marker and holds no NUL.
    const std::string end = "\n#ENDBINASCII1#\n";
    EXPECT_EQ(e.result.substr(e.result.size() - end.size()), end);
    EXPECT_EQ(e.result.find('\0'), std::string::npos);

    // A second message uses fresh key bytes.
    Call e2 = Encrypt(text, "membre", folder.path(), "dest1,dest2");
    ASSERT_EQ(e2.status, 0);
    EXPECT_NE(e2.result, e.result);
    EXPECT_EQ(ReadKeyHeader(masterPath).nummessage, 2);
    EXPECT_EQ(Decrypt(e2.result, folder.path()).result, text);

    // A long text, whose armour is made by two threads, the same way; its
    // envelope and the decrypted text are handles of the large kind.
    std::string longText;
    while (longText.size() < (5u << 20))
        longText += text;
    Call e3 = Encrypt(longText, "membre", folder.path(), "dest1,dest2");
    ASSERT_EQ(e3.status, 0);
    EXPECT_EQ(e3.result.substr(e3.result.size() - end.size()), end);
    EXPECT_EQ(e3.result.find('\0'), std::string::npos);
    EXPECT_TRUE(Decrypt(e3.result, folder.path()).result == longText);
}

// Handles hold any bytes, NUL included, with a NUL after them, small or
// large (a large one lives in a block of its own kind).
TEST(PluginHostStrings, AnyBytesAtAnySize)
{
    for (size_t size :
         {size_t(0), size_t(1), size_t(4095), (size_t(4) << 20) - 1, size_t(4) << 20, (size_t(5) << 20) + 3}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 131 + i / 257);
        rbf::CallScope scope;
        RbfString handle = scope.string(bytes);
        const std::string_view view = rbf::CallScope::view(handle);
        EXPECT_TRUE(view == bytes) << size;
        EXPECT_EQ(view.data()[view.size()], '\0') << size;
        EXPECT_TRUE(rbf::CallScope::bytes(handle) == bytes) << size;
    }
    EXPECT_TRUE(rbf::CallScope::view(nullptr).empty());
    EXPECT_EQ(rbf::CallScope::bytes(nullptr), "");
}

TEST_F(PluginKeys, FailuresGiveTheirCodeAndEmptyResults)
{
    Call good = Encrypt("texte", "membre", folder.path(), "d");
    ASSERT_EQ(good.status, 0);
    std::string changed = good.result;
    size_t at = changed.find("#BINASCII1#\n") + 12 + 8 + 2;  // a data symbol
    changed[at] = changed[at] == 'x' ? 'y' : 'x';
    KeyFolder masterOnly;
    masterOnly.write(KeySpec::Named("Master", CurrentYear(), PatternKey(20000, 1)));

    struct Case {
        const char *what;
        std::string envelope, folder;
        int32_t status;
    } decrypts[] = {
        {"not an envelope", "Bonjour, message en clair", folder.path(), -4},
        {"changed armour symbol", changed, folder.path(), -3},
        {"sender's key absent", good.result, masterOnly.path(), -5},
    };
    for (const auto &c : decrypts) {
        SCOPED_TRACE(c.what);
        Call d = Decrypt(c.envelope, c.folder);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.result, "");
        EXPECT_EQ(d.id, "");
    }

    Call noUser = Encrypt("texte", "inconnu", folder.path(), "d");
    EXPECT_EQ(noUser.status, -43);
    EXPECT_EQ(noUser.result, "");
    EXPECT_EQ(noUser.id, "");
    Call noKeys = Encrypt("texte", "membre", masterOnly.path() + "elsewhere/", "d");
    EXPECT_EQ(noKeys.status, -43);
}

TEST_F(PluginKeys, GetCRC32ThroughTheClass)
{
    auto getCrc = Bind<q::GetCRC32Fn>(q::kGetCRC32);
    rbf::PluginObject object = NewObject();
    struct Case {
        std::string user;
        int32_t year;
        int32_t status;
        bool read;
    } cases[] = {
        {"membre", 0, 0, true},   {"membre", CurrentYear(), 0, true}, {"Master", 0, 0, true},
        {"absent", 0, -1, false}, {"membre", 2011, -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user + " " + std::to_string(c.year));
        rbf::CallScope scope;
        int32_t shouldBe = 77, found = 77;
        EXPECT_EQ(getCrc(object.get(), scope.string(c.user), scope.string(folder.path()), c.year, &shouldBe, &found),
                  c.status);
        if (c.read) {
            EXPECT_EQ(shouldBe, found);
            EXPECT_NE(found, 0);
        } else {
            EXPECT_EQ(shouldBe, 0);
            EXPECT_EQ(found, 0);
        }
    }
}

TEST(PluginMethods, Sha1)
{
    auto sha1 = Bind<q::Sha1Fn>(q::kSha1);
    rbf::PluginObject object = NewObject();
    struct Case {
        std::string text, digest;
    } cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {std::string("Bonjour\0suite", 13), "F30ECBF5B1CB85C631FDEC0B39678550973CFCBC"},  // up to the first NUL
    };
    for (const auto &c : cases) {
        rbf::CallScope scope;
        RbfString result = nullptr;
        sha1(object.get(), scope.string(c.text), &result);
        EXPECT_EQ(rbf::CallScope::bytes(result), c.digest);
    }
}

TEST(PluginMethods, DefaultPaths)
{
    auto chemin = Bind<q::CheminParDefautFn>(q::kCheminParDefaut);
    rbf::PluginObject object = NewObject();
    struct Case {
        int32_t numero;
        int32_t status;
        const char *path;
    } cases[] = {
        {1, 0, "/Applications/quorvane service/"},
        {2, 0, "/Bibliotheque/Preferences/quorvane/"},
        {3, -1, ""},
        {0, -1, ""},
        {-1, -1, ""},
    };
    for (const auto &c : cases) {
        rbf::CallScope scope;
        RbfString path = scope.string("previous");
        EXPECT_EQ(chemin(object.get(), &path, c.numero), c.status);
        EXPECT_EQ(rbf::CallScope::bytes(path), c.path);
    }
}

TEST(PluginMethods, DefaultKeyOfTheCurrentYear)
{
    auto clef = Bind<q::ClefParDefautFn>(q::kClefParDefaut);
    rbf::PluginObject object = NewObject();
    const std::string suffix = std::to_string(CurrentYear() - 1900);
    auto call = [&](const std::string &chemin) {
        rbf::CallScope scope;
        RbfString name = scope.string("previous");
        int32_t status = clef(object.get(), scope.string(chemin), &name);
        return std::make_pair(status, rbf::CallScope::bytes(name));
    };

    KeyFolder folder;
    for (const auto &name : {"Master." + suffix, ".cache." + suffix, "xMasterx." + suffix, std::string("autre.112")})
        WriteFileBytes(folder.clefs() + name, "k");
    EXPECT_EQ(call(folder.path()), std::make_pair(-2, std::string()));  // only skipped names
    WriteFileBytes(folder.clefs() + "membre." + suffix, "k");

    std::string noSlash = folder.path().substr(0, folder.path().size() - 1);
    EXPECT_EQ(call(folder.path()), std::make_pair(0, std::string("membre")));   // + "Clefs/"
    EXPECT_EQ(call(noSlash), std::make_pair(0, std::string("membre")));         // + "/Clefs/"
    EXPECT_EQ(call(folder.clefs()), std::make_pair(0, std::string("membre")));  // holds "Clefs"
    EXPECT_EQ(call(folder.path() + "absent"), std::make_pair(-1, std::string()));
    EXPECT_EQ(call(""), std::make_pair(-1, std::string()));  // "/Clefs/"
}

TEST(PluginMethods, DecimalFromHexa)
{
    auto fromHexa = Bind<q::DecimalFromHexaFn>(q::kDecimalFromHexa);
    rbf::PluginObject object = NewObject();
    struct Case {
        const char *hexa, *decimal;
        int32_t key;
    } cases[] = {
        {"ff", "255", 36},
        {"", "0", 97},
        {"FF", "374", 14},  // a capital F counts 22
        {"0", "0", 97},
        {"97", "151", 43},
        {"0123456789abcdef", "81985529216486895", 59},
        {"ffffffffffffffff", "18446744073709551615", 37},
        {"1ffffffffffffffff", "18446744073709551615", 37},  // wraps in 64 bits
    };
    for (const auto &c : cases) {
        rbf::CallScope scope;
        int32_t key = 0;
        RbfString text = fromHexa(object.get(), scope.string(c.hexa), &key);
        EXPECT_EQ(rbf::CallScope::bytes(text), c.decimal) << c.hexa;
        EXPECT_EQ(key, c.key) << c.hexa;
    }
}

TEST(PluginExports, Md5InTheReferenceForm)
{
    struct Md5Ctx {
        uint32_t state[4];
        uint32_t count[2];
        unsigned char buffer[64];
    };
    using InitFn = void (*)(Md5Ctx *);
    using UpdateFn = void (*)(Md5Ctx *, const unsigned char *, unsigned int);
    using FinalFn = void (*)(unsigned char *, Md5Ctx *);
    rbf::PluginHost &host = QuorvanePlugin();
    auto init = reinterpret_cast<InitFn>(host.symbol("MD5Init"));
    auto update = reinterpret_cast<UpdateFn>(host.symbol("MD5Update"));
    auto final = reinterpret_cast<FinalFn>(host.symbol("MD5Final"));
    ASSERT_TRUE(init && update && final);

    auto digest = [&](const std::string &text, size_t piece) {
        Md5Ctx ctx;
        init(&ctx);
        for (size_t at = 0; at < text.size(); at += piece)
            update(&ctx, reinterpret_cast<const unsigned char *>(text.data()) + at,
                   static_cast<unsigned int>(std::min(piece, text.size() - at)));
        unsigned char out[16];
        final(out, &ctx);
        char hex[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", out[i]);
        return std::string(hex);
    };
    // The test suite of RFC 1321.
    struct Case {
        std::string text, md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases)
        for (size_t piece : {1, 7, 64, 1000})
            EXPECT_EQ(digest(c.text, piece), c.md5) << c.text << " in pieces of " << piece;

    // The context counts bits, low word first.
    Md5Ctx ctx;
    init(&ctx);
    update(&ctx, reinterpret_cast<const unsigned char *>("abc"), 3);
    EXPECT_EQ(ctx.count[0], 24u);
    EXPECT_EQ(ctx.count[1], 0u);
    EXPECT_EQ(ctx.state[0], 0x67452301u);  // no whole block yet: the initial state
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ctx.buffer), 3), "abc");
}

TEST(PluginExports, HexFunctions)
{
    using SignFn = void (*)(char, char *);
    using HexFn = char *(*)(const char *, long, char *);
    auto sign = reinterpret_cast<SignFn>(QuorvanePlugin().symbol("MySignCharToHex"));
    auto hex = reinterpret_cast<HexFn>(QuorvanePlugin().symbol("Hexadecimalise"));
    ASSERT_TRUE(sign && hex);
    char two[3] = "zz";
    sign(static_cast<char>(0x9F), two);
    EXPECT_STREQ(two, "9F");
    char out[16] = "junk";
    EXPECT_EQ(hex("\x00\x9F\xFF", 3, out), out);
    EXPECT_STREQ(out, "009FFF");
    EXPECT_STREQ(hex("ab", 0, out), "");
    EXPECT_STREQ(hex("ab", -2, out), "");
}
