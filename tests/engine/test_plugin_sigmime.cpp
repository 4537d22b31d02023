// The signature and MIME methods of QuorvaneClass, called through the loaded
// plugin library: RBQorSignature2 / RBQorSignature3 with real RSA keys made
// by openssl (which also checks the signatures), RBDEMIMER on a mail of the
// test corpus, and RBDeISOChaine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "Qorsignature2.h"
#include "rbframework/plugin_host.h"
#include "support/library_codes.h"
#include "support/openssl_keys.h"
#include "support/plugin_loader.h"
#include "support/quorvane_methods.h"
#include "support/temp_dir.h"

using namespace testsupport;
namespace q = testsupport::quorvane;
namespace fs = std::filesystem;

namespace {

constexpr const char *kPassword = "signature-2013";

template <class Fn>
Fn Bind(const char *declaration)
{
    return QuorvanePlugin().bind<Fn>(std::string(q::kClassName) + "." + declaration);
}

rbf::PluginObject NewObject()
{
    return QuorvanePlugin().pluginClass(q::kClassName).newObject();
}

// The plugin names signature key files after the host's current year.
std::string CurrentSuffix()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_year <= 89 ? local.tm_year + 100 : local.tm_year);
}

struct Signed {
    int32_t status;
    std::string text;
};

Signed SignThroughPlugin(const char *declaration, const std::string &text, const std::string &key,
                         const std::string &folder, const std::string &password, int32_t mode, int32_t notary)
{
    auto sign = Bind<q::QorSignatureFn>(declaration);
    rbf::PluginObject object = NewObject();
    rbf::CallScope scope;
    RbfString result = scope.string("ancien résultat");
    Signed s;
    s.status = sign(object.get(), scope.string(text), &result, scope.string(key), scope.string(folder),
                    scope.string(password), mode, notary);
    s.text = rbf::CallScope::bytes(result);
    return s;
}

std::string Block(const std::string &keyId, const std::string &base64, const std::string &closing)
{
    return "\r\r---SIGN " + keyId + "  (signature quorvane)\r" + base64 + "\r" + closing + "\r\r";
}

// The Base64 line of the last block of a signed text.
std::string Base64Of(const std::string &signedText)
{
    size_t head = signedText.rfind("  (signature quorvane)\r");
    if (head == std::string::npos)
        return "";
    head += 23;
    return signedText.substr(head, signedText.find('\r', head) - head);
}

std::map<std::string, std::string> ReadFolder(const std::string &folder)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    return files;
}

class PluginSignature : public ::testing::Test {
protected:
    std::string folder() const { return dir.path() + "/"; }
    TempDir dir;
};

}  // namespace

TEST_F(PluginSignature, SignedTextsAsOpensslChecks)
{
    const std::string suffix = CurrentSuffix();
    WriteSignatureKey(2048, dir.file("signataire." + suffix + ".key"), kPassword);
    WriteSignatureKey(2048, dir.file("signataire.key"), kPassword);

    // ASCII lines without leading or trailing blanks: the canonical text is the text.
    const std::string text = "Bonjour,\nvoici le compte rendu.";
    struct Case {
        const char *name;
        const char *declaration;
        int32_t notary;
        std::string keyId, closing;
    } cases[] = {
        {"RBQorSignature2: key id with the year", q::kQorSignature2, 0, "signataire." + suffix, "---ENDSIGN M1"},
        {"RBQorSignature3: key id without the year", q::kQorSignature3, 0, "signataire", "---ENDSIGN M1"},
        {"notary number 5", q::kQorSignature2, 5, "signataire." + suffix, "---ENDSIGN M1N5"},
        {"notary number 123", q::kQorSignature3, 123, "signataire", "---ENDSIGN M1N123"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Signed s = SignThroughPlugin(c.declaration, text, "signataire", folder(), kPassword, 0, c.notary);
        ASSERT_EQ(s.status, 0);
        const std::string base64 = Base64Of(s.text);
        EXPECT_EQ(s.text, text + Block(c.keyId, base64, c.closing));
        EXPECT_TRUE(OpensslVerifiesRawSha512(dir.path(), base64, text, 2048));
        EXPECT_FALSE(OpensslVerifiesRawSha512(dir.path(), base64, text + ".", 2048));
    }
}

TEST_F(PluginSignature, PlacementModeReachesTheEngine)
{
    WriteSignatureKey(2048, dir.file("signataire.key"), kPassword);
    const std::string head = "Patient : Dupont";
    const std::string tail = "\n****FIN****\n****FINFICHIER****\n";
    struct Case {
        int32_t mode;
        bool inserted;  // before the line break that precedes the end marker
    } cases[] = {{0, false}, {1, true}, {7, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Signed s = SignThroughPlugin(q::kQorSignature3, head + tail, "signataire", folder(), kPassword, c.mode, 0);
        ASSERT_EQ(s.status, 0);
        const std::string block = Block("signataire", Base64Of(s.text), "---ENDSIGN M1");
        EXPECT_EQ(s.text, c.inserted ? head + block + tail : head + tail + block);
    }
}

TEST_F(PluginSignature, FailuresGiveTheEngineStatusAndAnEmptyResult)
{
    const std::string suffix = CurrentSuffix();
    WriteSignatureKey(2048, dir.file("signataire.key"), kPassword);
    WriteSignatureKey(2048, dir.file("signataire." + suffix + ".key"), kPassword);
    WriteFileBytes(dir.file("abime.key"), "-----BEGIN RSA PRIVATE KEY-----\nabime\n-----END RSA PRIVATE KEY-----\n");
    const std::string longFolder = folder() + std::string(1000, 'd') + "/";
    struct Case {
        const char *name;
        const char *declaration;
        std::string key, folder, password;
        int expected;  // 0: the status of the statically linked engine, which must be negative
    } cases[] = {
        {"wrong password", q::kQorSignature3, "signataire", folder(), "autre", testsupport::kPkPasswordMismatch},
        {"empty password", q::kQorSignature2, "signataire", folder(), "", 0},
        {"missing key file", q::kQorSignature2, "absent", folder(), kPassword, 0},
        {"key file of the year missing", q::kQorSignature2, "abime", folder(), kPassword, 0},
        {"damaged key file", q::kQorSignature3, "abime", folder(), kPassword, 0},
        {"path over 1000 bytes", q::kQorSignature3, "signataire", longFolder, kPassword, -200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Signed s = SignThroughPlugin(c.declaration, "Texte", c.key, c.folder, c.password, 1, 0);
        char *direct = nullptr;
        const bool withYear = c.declaration == q::kQorSignature2;
        int engine = (withYear ? Qorsignature2 : Qorsignature3)("Texte", &direct, c.key.c_str(), c.folder.c_str(),
                                                                c.password.c_str(), 1, 0);
        std::free(direct);
        EXPECT_LT(engine, 0);
        EXPECT_EQ(s.status, engine);
        if (c.expected != 0) {
            EXPECT_EQ(s.status, c.expected);
        }
        EXPECT_EQ(s.text, "");
    }
}

TEST(PluginMime, SplitsIntoTheFoldersItIsGiven)
{
    const char *source = std::getenv("SENTORIVE_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string mail = ReadFileBytes(std::string(source) + "/tests/engine/mime_corpus/mixed_crlf.eml");
    auto demime = Bind<q::DEMIMERFn>(q::kDEMIMER);
    rbf::PluginObject object = NewObject();

    // Folder mode, a folder for each kind of output.
    TempDir texts, pages, attachments;
    {
        rbf::CallScope scope;
        ASSERT_EQ(demime(object.get(), scope.string(mail), scope.string(texts.path() + "/"),
                         scope.string(pages.path() + "/"), scope.string(attachments.path() + "/"), 0),
                  0);
    }
    auto text = ReadFolder(texts.path());
    auto html = ReadFolder(pages.path());
    auto files = ReadFolder(attachments.path());
    ASSERT_EQ(text.size(), 1u);
    EXPECT_NE(text["corps.txt"].find("Voici les r\xe9sultats de l'analyse du 3 f\xe9vrier."), std::string::npos);
    ASSERT_EQ(html.size(), 1u);
    EXPECT_NE(html["corps.html"].find("<p>Voici les r\xe9sultats.</p>"), std::string::npos);
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(files["compte rendu.pdf"].size(), 773u);
    EXPECT_EQ(files["compte rendu.pdf"].substr(0, 4), std::string("\x00\x01\x02\x03", 4));
    EXPECT_EQ(files["radio.png"].substr(0, 4), "\x89PNG");

    // File mode: the three arguments are the files; the second attachment
    // replaces the first.
    TempDir out;
    {
        rbf::CallScope scope;
        ASSERT_EQ(demime(object.get(), scope.string(mail), scope.string(out.file("texte")),
                         scope.string(out.file("page")), scope.string(out.file("pj")), 1),
                  0);
    }
    auto written = ReadFolder(out.path());
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written["texte"], text["corps.txt"]);
    EXPECT_EQ(written["page"], html["corps.html"]);
    EXPECT_EQ(written["pj"], files["radio.png"]);

    // A mail without a blank line writes nothing.
    TempDir none;
    rbf::CallScope scope;
    const std::string folder = none.path() + "/";
    EXPECT_EQ(demime(object.get(), scope.string("Subject: rien\r\nsans corps"), scope.string(folder),
                     scope.string(folder), scope.string(folder), 0),
              -3);
    EXPECT_EQ(
        demime(object.get(), scope.string(""), scope.string(folder), scope.string(folder), scope.string(folder), 0),
        -3);
    EXPECT_TRUE(ReadFolder(none.path()).empty());
}

TEST(PluginMime, DeISOChaine)
{
    std::string manyIn, manyOut;
    for (int i = 0; i < 300; ++i) {
        manyIn += "=?ISO-8859-1?Q?=E9?=";
        manyOut += "\xe9";
    }
    struct Case {
        const char *name;
        std::string in, out;
    } cases[] = {
        {"quoted-printable word", "=?ISO-8859-1?Q?caf=E9?=", "caf\xe9"},
        {"Base64 word in a text", "Objet : =?utf-8?B?w6k=?= fin", "Objet : \xc3\xa9 fin"},
        {"underscore stays", "=?iso-8859-1?q?R=E9sultats_d=27analyse?=", "R\xe9sultats_d'analyse"},
        {"no encoded word", "texte simple", "texte simple"},
        {"unfinished word", "avant =?iso-8859-1?Q?abc", "avant =?iso-8859-1?Q?abc"},
        {"empty text", "", ""},
        {"result ends at a decoded NUL", "a=?x?Q?=00b?=c", "a"},
        {"three hundred words", manyIn, manyOut},
    };
    auto decode = Bind<q::DeISOChaineFn>(q::kDeISOChaine);
    rbf::PluginObject object = NewObject();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rbf::CallScope scope;
        RbfString result = scope.string("ancien");
        decode(object.get(), scope.string(c.in), &result);
        EXPECT_EQ(rbf::CallScope::bytes(result), c.out);
    }
}
