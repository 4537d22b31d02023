// The text signature: canonical text, signing with a real RSA key made by
// the openssl command line, placement of the block, parsing it back, and
// the failures. Every signature is checked with openssl pkeyutl -verify.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Qorsignature2.h"
#include "support/engine_clock.h"
#include "support/library_codes.h"
#include "support/openssl_keys.h"
#include "support/temp_dir.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr const char *kPassword = "mot-de-passe-1";

// The parts of a signature block, read without the engine's parser.
struct BlockParts {
    bool ok = false;
    std::string keyId, base64, closing;
};

BlockParts ReadBlock(const std::string &block)
{
    BlockParts p;
    const std::string head = "\r\r---SIGN ";
    const std::string tail = "  (signature quorvane)\r";
    if (block.compare(0, head.size(), head) != 0)
        return p;
    size_t idEnd = block.find(tail, head.size());
    if (idEnd == std::string::npos)
        return p;
    p.keyId = block.substr(head.size(), idEnd - head.size());
    size_t b64Start = idEnd + tail.size();
    size_t b64End = block.find('\r', b64Start);
    if (b64End == std::string::npos)
        return p;
    p.base64 = block.substr(b64Start, b64End - b64Start);
    p.closing = block.substr(b64End + 1);
    p.ok = true;
    return p;
}

std::string Canonical(const std::string &text)
{
    std::string canonical;
    TypQorSignature2::QorSIGN2FiltrerTexteMode1(text.data(), text.size(), canonical);
    return canonical;
}

class Signature : public ::testing::Test {
protected:
    TempDir dir;
    std::string folder() const { return dir.path() + "/"; }

    // Writes folder + fileName: the raw key of that size under the password,
    // in the traditional encrypted PEM form.
    void MakeKey(int bits, const std::string &fileName, const std::string &password = kPassword)
    {
        WriteSignatureKey(bits, dir.file(fileName), password);
    }

    bool OpensslVerifies(const std::string &base64, const std::string &canonical, int bits)
    {
        return OpensslVerifiesRawSha512(dir.path(), base64, canonical, bits);
    }

    // Signs with the key file folder + keyName + ".key" (no year); returns the status.
    int Sign(const std::string &text, std::string &result, const std::string &keyName, long mode, long notary)
    {
        char *out = reinterpret_cast<char *>(1);
        int status = Qorsignature3(text.c_str(), &out, keyName.c_str(), folder().c_str(), kPassword, mode, notary);
        result = out ? out : "";
        if (status != 0) {
            EXPECT_EQ(out, nullptr);
        }
        std::free(out);
        return status;
    }
};

}  // namespace

TEST(SignatureCanonical, CanonicalTextTable)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"\r\n \r\n  abc", "abc"},  // leading CR, LF and space
        {"a\r\nb", "a\rb"},         // CR LF becomes CR
        {"a\nb", "a\nb"},           // a lone LF stays
        {"a\r\rb", "a\r\rb"},
        {"a\n\r\nb", "a\n\rb"},
        {"abc \r \r\r", "abc"},  // trailing CR and space
        {"abc\n", "abc\n"},      // a final LF stays
        {"abc\r\n", "abc"},
        {"\tx\t", "\tx\t"},
        {"\xE9t\xE9", "\xFFt\xFF"},  // ISO-8859-1 é
        {"\x88\x8D\x8E\x8F\x9D", "\x88\x8D\x8E\x8F\x9D"},
        {"\x80\x87\x89\x9C\x9E\xA0\xFF", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
        {"\x7F", "\x7F"},
        {"", ""},
        {" \r\n\r ", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Canonical(c.in), c.out) << c.in;
}

TEST_F(Signature, SignsTheCanonicalTextAsOpensslChecks)
{
    const std::string text = "\r\n  Bonjour,\r\nLe patient \xE9tait vu.\nFin \x8E  \r\r  ";
    const std::string canonical = "Bonjour,\rLe patient \xFFtait vu.\nFin \x8E";
    for (int bits : {2048, 4096}) {
        SCOPED_TRACE(bits);
        std::string name = "cle" + std::to_string(bits);
        MakeKey(bits, name + ".key");
        std::string result;
        ASSERT_EQ(Sign(text, result, name, 0, 0), 0);
        ASSERT_EQ(result.compare(0, text.size(), text), 0);
        BlockParts block = ReadBlock(result.substr(text.size()));
        ASSERT_TRUE(block.ok);
        EXPECT_EQ(block.keyId, name);
        EXPECT_EQ(block.base64.size(), static_cast<size_t>((bits / 8 + 2) / 3 * 4));
        EXPECT_TRUE(OpensslVerifies(block.base64, canonical, bits));
        // The oracle does refuse a signature of another text.
        EXPECT_FALSE(OpensslVerifies(block.base64, canonical + ".", bits));
    }
}

TEST_F(Signature, BlockLayoutAndNotaryNumber)
{
    MakeKey(2048, "K.key");
    struct Case {
        long notary;
        std::string closing;
    };
    const Case cases[] = {
        {0, "---ENDSIGN M1\r\r"},
        {5, "---ENDSIGN M1N5\r\r"},
        {12, "---ENDSIGN M1N12\r\r"},
        {-3, "---ENDSIGN M1N-3\r\r"},
    };
    const std::string text = "Texte sign\xE9.";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.notary);
        std::string result;
        ASSERT_EQ(Sign(text, result, "K", 0, c.notary), 0);
        std::string block = result.substr(text.size());
        BlockParts parts = ReadBlock(block);
        ASSERT_TRUE(parts.ok);
        EXPECT_EQ(parts.closing, c.closing);
        EXPECT_EQ(parts.base64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(block, "\r\r---SIGN K  (signature quorvane)\r" + parts.base64 + "\r" + c.closing);
        EXPECT_LE(block.size(), 2047u);
    }
}

TEST_F(Signature, PlacementOfTheBlock)
{
    MakeKey(2048, "K.key");
    const std::string patient = "Nom\nPrenom\nTexte du message.\n";
    const std::string pad49(49 - 11, '.'), pad50(50 - 11, '.');
    struct Case {
        const char *what;
        std::string text;
        long mode;
        long insertAt;  // -1: the block is appended
        bool laboratory;
    };
    const Case cases[] = {
        {"no end marker", "Bonjour.\nA demain.", 1, -1, false},
        {"marker 50 characters before the end", "Bonjour.\n****FIN****" + pad50, 1, -1, false},
        {"marker 49 characters before the end", "Bonjour.\n****FIN****" + pad49, 1, 8, false},
        {"text ending with the marker", "Bonjour.\n****FIN****", 1, -1, false},
        {"patient header, LF", patient + "****FIN****\n****FINFICHIER****\n", 1, (long)patient.size() - 1, false},
        {"patient header, CR LF", "Texte.\r\n****FIN****\r\n****FINFICHIER****\r\n", 1, 6, false},
        {"patient header, CR", "Texte.\r****FIN****\r****FINFICHIER****\r", 1, 6, false},
        {"no line break before the marker", "Texte.****FIN****\n", 1, 6, false},
        {"marker too close to the start", "ab****FIN****\n", 1, -1, false},
        {"laboratory text", "****LAB****\nTexte.\n****FIN****\n****FINFICHIER****\n", 1, 18, true},
        {"append mode", patient + "****FIN****\n****FINFICHIER****\n", 0, -1, false},
        {"other mode values are intelligent", patient + "****FIN****\n****FINFICHIER****\n", 7,
         (long)patient.size() - 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string appended;
        ASSERT_EQ(Sign(c.text, appended, "K", 0, 0), 0);
        std::string block = appended.substr(c.text.size());
        BlockParts parts = ReadBlock(block);
        ASSERT_TRUE(parts.ok);
        EXPECT_TRUE(OpensslVerifies(parts.base64, Canonical(c.text), 2048));

        std::string result;
        ASSERT_EQ(Sign(c.text, result, "K", c.mode, 0), 0);
        if (c.insertAt < 0) {
            EXPECT_EQ(result, appended);
            continue;
        }
        std::string tex;
        for (char ch : block) {
            tex += ch;
            if (ch == '\r')
                tex += "TEX|  ";
        }
        EXPECT_EQ(result, c.text.substr(0, c.insertAt) + (c.laboratory ? tex : block) + c.text.substr(c.insertAt));
    }
}

TEST_F(Signature, TextsWithTheSameCanonicalFormGetTheSameSignature)
{
    MakeKey(2048, "K.key");
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {"Bonjour.\r\nFin.", "\r\n\r\n  Bonjour.\r\nFin.", true},
        {"Bonjour.\r\nFin.", "Bonjour.\rFin.", true},
        {"Bonjour.\r\nFin.", "Bonjour.\r\nFin.  \r\r \r\n", true},
        {"caf\xE9", "caf\xFF", true},
        {"caf\xE9", "caf\xC0", true},
        {"caf\x8E", "caf\xFF", false},
        {"a\nb", "a\rb", false},
        {"Bonjour.", "Bonjour!", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        std::string ra, rb;
        ASSERT_EQ(Sign(c.a, ra, "K", 0, 0), 0);
        ASSERT_EQ(Sign(c.b, rb, "K", 0, 0), 0);
        EXPECT_EQ(ra.substr(c.a.size()) == rb.substr(c.b.size()), c.same);
    }
}

TEST_F(Signature, BlocksItWritesParseBack)
{
    MakeKey(2048, "cle2048.key");
    MakeKey(4096, "cle4096.key");
    const std::string text = "Nom\nTexte.\n****LAB****\n****FIN****\n****FINFICHIER****\n";
    for (int bits : {2048, 4096}) {
        for (long notary : {0L, 5L, 12L}) {
            for (long mode : {0L, 1L}) {  // mode 1 writes the laboratory form here
                SCOPED_TRACE(std::to_string(bits) + " notary " + std::to_string(notary) + " mode " +
                             std::to_string(mode));
                std::string name = "cle" + std::to_string(bits);
                std::string result;
                ASSERT_EQ(Sign(text, result, name, mode, notary), 0);
                EXPECT_EQ(result.find("TEX|  ---SIGN") != std::string::npos, mode == 1);

                TypQorSignature2 parser;
                std::vector<unsigned char> signature;
                std::string keyId;
                long parsedMode = 0, parsedNotary = 0;
                ASSERT_EQ(parser.SplitSignedBlock(result.c_str(), signature, keyId, parsedMode, parsedNotary), 0);
                EXPECT_EQ(keyId, name);
                EXPECT_EQ(parsedMode, 1);
                EXPECT_EQ(parsedNotary, notary);
                EXPECT_EQ(signature.size(), static_cast<size_t>(bits / 8));
                EXPECT_EQ(Qorsignature2Verify(result.c_str(), nullptr), 0);
            }
        }
    }
}

TEST_F(Signature, ParsedSignatureBytesAreTheSignedOnes)
{
    MakeKey(2048, "K.key");
    std::string result;
    ASSERT_EQ(Sign("Texte.", result, "K", 0, 0), 0);
    BlockParts parts = ReadBlock(result.substr(6));
    ASSERT_TRUE(parts.ok);
    ASSERT_TRUE(OpensslVerifies(parts.base64, "Texte.", 2048));  // leaves sig.bin behind
    std::string fromOpenssl = ReadFileBytes(dir.file("sig.bin"));

    TypQorSignature2 parser;
    std::vector<unsigned char> signature;
    std::string keyId;
    long mode, notary;
    ASSERT_EQ(parser.SplitSignedBlock(result.c_str(), signature, keyId, mode, notary), 0);
    EXPECT_EQ(std::string(signature.begin(), signature.end()), fromOpenssl);
}

TEST(SignatureParser, StatusesOfDamagedBlocks)
{
    const std::string sig = "QUJDRA==";  // 4 bytes
    auto block = [&](const std::string &id, const std::string &b64, const std::string &mode) {
        return "Texte\r\r---SIGN " + id + "  (signature quorvane)\r" + b64 + "\r---ENDSIGN " + mode + "\r\r";
    };
    struct Case {
        const char *what;
        std::string text;
        int status;
        std::string keyId;
        long mode, notary;
    };
    const Case cases[] = {
        {"sound", block("K.113", sig, "M1N7"), 0, "K.113", 1, 7},
        {"without notary part", block("K", sig, "M1"), 0, "K", 1, 0},
        {"other words after the mode", block("K", sig, "M1N3 suite"), 0, "K", 1, 3},
        {"mode 0", block("K", sig, "M0"), 0, "K", 0, 0},
        {"no block", "Texte sans signature", -404, "", -1, -1},
        {"no end line", "Texte\r\r---SIGN K  (signature quorvane)\rQUJD\r", -404, "", -1, -1},
        {"end line first", "---ENDSIGN M1\r\r---SIGN K  x\rQUJD\r", -404, "", -1, -1},
        {"end line ends the text", "---SIGN K  x\rQUJD\r---ENDSIGN", -404, "", -1, -1},
        {"too far apart", block("K", std::string(2100, 'A'), "M1"), -404, "", -1, -1},
        {"no key id", "---SIGN\rQUJD\r---ENDSIGN M1\r", -130, "", -1, -1},
        {"no mode word", block("K", sig, ""), -130, "K", -1, -1},
        {"mode word of one character", block("K", sig, "M"), -131, "K", -1, -1},
        {"notary part without digits", block("K", sig, "M1N"), -131, "K", 1, -1},
        {"notary part not a number", block("K", sig, "M1Nx"), -131, "K", 1, -1},
        {"mode 2", block("K", sig, "M2N1"), -132, "K", -1, -1},
        {"mode not a digit", block("K", sig, "M/"), -132, "K", -1, -1},
        {"empty signature", block("K", "", "M1"), -133, "K", 1, 0},
        {"signature not Base64", block("K", "QU@D", "M1"), testsupport::kBase64InvalidCharacter, "K", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TypQorSignature2 parser;
        std::vector<unsigned char> signature = {1, 2, 3};
        std::string keyId = "avant";
        long mode = 99, notary = 99;
        EXPECT_EQ(parser.SplitSignedBlock(std::string_view(c.text), signature, keyId, mode, notary), c.status);
        EXPECT_EQ(keyId, c.keyId);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(notary, c.notary);
        EXPECT_EQ(signature.size(), c.status == 0 ? 4u : 0u);
        EXPECT_EQ(Qorsignature2Verify(c.text.c_str(), nullptr), c.status);
    }
    TypQorSignature2 parser;
    std::vector<unsigned char> signature;
    std::string keyId;
    long mode, notary;
    EXPECT_EQ(parser.SplitSignedBlock(static_cast<const char *>(nullptr), signature, keyId, mode, notary), -39);
    EXPECT_EQ(parser.VerifySignText(nullptr), -39);
}

TEST_F(Signature, KeyFileNameAndKeyId)
{
    testsupport::ScopedEngineClock clock(2013, 6, 1);
    MakeKey(2048, "membre.key");
    MakeKey(2048, "membre.113.key");
    std::string folderPath = folder();

    char *out = nullptr;
    ASSERT_EQ(Qorsignature3("T", &out, "membre", folderPath.c_str(), kPassword, 0, 0), 0);
    EXPECT_EQ(ReadBlock(std::string(out).substr(1)).keyId, "membre");
    std::free(out);

    out = nullptr;
    ASSERT_EQ(Qorsignature2("T", &out, "membre", folderPath.c_str(), kPassword, 0, 0), 0);
    EXPECT_EQ(ReadBlock(std::string(out).substr(1)).keyId, "membre.113");
    std::free(out);

    // Another year names another key file, which is not there.
    testsupport::ScopedEngineClock later(2014, 1, 1);
    out = reinterpret_cast<char *>(1);
    EXPECT_EQ(Qorsignature2("T", &out, "membre", folderPath.c_str(), kPassword, 0, 0), testsupport::kPkFileIoError);
    EXPECT_EQ(out, nullptr);
}

TEST(SignatureYear, SuffixOfTheLocalYear)
{
    struct Case {
        int year;
        const char *suffix;
    };
    const Case cases[] = {{2013, "113"}, {2000, "100"}, {1990, "90"}, {1989, "189"}, {1985, "185"}, {2099, "199"}};
    for (const Case &c : cases) {
        testsupport::ScopedEngineClock clock(c.year, 3, 1);
        EXPECT_EQ(TypQorSignature2::QorSignature2GetYearAsText(), c.suffix) << c.year;
    }
}

TEST_F(Signature, FailuresGiveTheirStatusAndNoResult)
{
    MakeKey(2048, "K.key");
    WriteFileBytes(dir.file("abime.key"), "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n");
    {
        std::string key = ReadFileBytes(dir.file("K.key"));
        WriteFileBytes(dir.file("tronque.key"), key.substr(0, key.size() / 2));
    }
    MustRun("openssl req -x509 -new -key '" + RawRsaKey(2048) + "' -subj /CN=Quorvane -days 2 -out '" +
            dir.file("certificat.key") + "'");
    const std::string f = folder();
    const std::string longFolder = f + std::string(1000 - f.size(), 'd');
    const std::string longName(97, 'n');  // with ".113", a key id of 101 bytes

    struct Case {
        const char *what;
        const char *text;
        const char *key;
        const char *folder;
        const char *password;
        bool withResult;
        bool withYear;
        int status;
    };
    const Case cases[] = {
        {"wrong password", "T", "K", f.c_str(), "autre", true, false, testsupport::kPkPasswordMismatch},
        {"empty password", "T", "K", f.c_str(), "", true, false, testsupport::kPkPasswordMismatch},
        {"missing key file", "T", "absent", f.c_str(), kPassword, true, false, testsupport::kPkFileIoError},
        {"damaged key file", "T", "abime", f.c_str(), kPassword, true, false, 0},
        {"cut key file", "T", "tronque", f.c_str(), kPassword, true, false, 0},
        {"a certificate, not a key", "T", "certificat", f.c_str(), kPassword, true, false, 0},
        {"folder and name over 1000 bytes", "T", "K", longFolder.c_str(), kPassword, true, false, -200},
        {"key id over 100 bytes", "T", longName.c_str(), f.c_str(), kPassword, true, true, -200},
        {"no text", nullptr, "K", f.c_str(), kPassword, true, false, -39},
        {"no key name", "T", nullptr, f.c_str(), kPassword, true, false, -39},
        {"no folder", "T", "K", nullptr, kPassword, true, false, -39},
        {"no password", "T", "K", f.c_str(), nullptr, true, false, -39},
        {"no result", "T", "K", f.c_str(), kPassword, false, false, -39},
    };
    testsupport::ScopedEngineClock clock(2013, 6, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char *out = reinterpret_cast<char *>(1);
        int status = c.withYear
                         ? Qorsignature2(c.text, c.withResult ? &out : nullptr, c.key, c.folder, c.password, 1, 0)
                         : Qorsignature3(c.text, c.withResult ? &out : nullptr, c.key, c.folder, c.password, 1, 0);
        if (c.status == 0) {
            EXPECT_LT(status, 0);  // the library's own code for a bad key file
        } else {
            EXPECT_EQ(status, c.status);
        }
        if (c.withResult) {
            EXPECT_EQ(out, nullptr);
        }
    }
    // 1000 bytes together are still allowed: the file is then simply missing.
    const std::string folder1000 = f + std::string(1000 - f.size() - 1, 'd');
    char *out = nullptr;
    EXPECT_EQ(Qorsignature3("T", &out, "K", folder1000.c_str(), kPassword, 1, 0), testsupport::kPkFileIoError);
}

TEST_F(Signature, CertificateOfTheSigner)
{
    MustRun("openssl req -x509 -new -key '" + RawRsaKey(2048) + "' -subj /CN=Quorvane -days 2 -out '" +
            dir.file(std::string(kQorSignerIdentity) + ".pem") + "'");
    const std::string f = folder();
    {
        TypQorSignature2 signer;
        EXPECT_EQ(signer.LoadPublicKey(kQorSignerIdentity, f.c_str()), 0);
        EXPECT_LT(signer.LoadPublicKey("absent", f.c_str()), 0);
        EXPECT_EQ(signer.LoadPublicKey(nullptr, f.c_str()), -39);
        EXPECT_EQ(signer.LoadPublicKey(kQorSignerIdentity, ""), -39);
        EXPECT_EQ(signer.LoadPublicKey(kQorSignerIdentity, (f + std::string(1000, 'd')).c_str()), -200);
        EXPECT_EQ(signer.SetPublicKeyPath(nullptr), -39);
        EXPECT_EQ(signer.SetPublicKeyPath(std::string(1001, 'd').c_str()), -200);
        std::string keyId;
        EXPECT_EQ(signer.GetKeyID(keyId), -123);  // no private key loaded
    }
    // The parser loads the signer's certificate from the public key folder;
    // with or without it, only the block decides the status.
    MakeKey(2048, "K.key");
    char *out = nullptr;
    ASSERT_EQ(Qorsignature3("Texte", &out, "K", f.c_str(), kPassword, 1, 0), 0);
    EXPECT_EQ(Qorsignature2Verify(out, f.c_str()), 0);
    EXPECT_EQ(Qorsignature2Verify(out, (f + "absent/").c_str()), 0);
    EXPECT_EQ(Qorsignature2Verify("rien", f.c_str()), -404);
    EXPECT_EQ(Qorsignature2Verify(nullptr, f.c_str()), -39);
    std::free(out);
}

TEST(SignatureHelpers, SearchAndSmallConversions)
{
    using S = TypQorSignature2;
    // A word that ends the text is not found there.
    EXPECT_EQ(S::Low_LongPosFromEnd("ab", "xabyab"), 1);
    EXPECT_EQ(S::Low_LongPosFromEnd("ab", "xaby"), 1);
    EXPECT_EQ(S::Low_LongPosFromEnd("ab", "ab"), -1);
    EXPECT_EQ(S::Low_LongPosFromEnd("", "abc"), -1);
    EXPECT_EQ(S::Low_LongPosFrom("ab", "abxab!", 1), 3);
    EXPECT_EQ(S::Low_LongPosFrom("ab", "abxab", 1), -1);
    EXPECT_EQ(S::Low_LongPosFrom("ab", "ab!", 0), 0);
    EXPECT_EQ(S::Low_StartWith("---sign", "---SIGN K"), 1);
    EXPECT_EQ(S::Low_StartWith("abc", "ab"), 0);
    EXPECT_EQ(S::Low_StartWith("", "ab"), 0);

    char text[] = "abc-XYZ-\xE9";
    S::Upperchaine(text);
    EXPECT_STREQ(text, "ABC-XYZ-\xE9");

    const unsigned char bytes[] = {0x00, 0x9f, 0xAB, 0xff};
    char hex[9];
    S::hexify(hex, bytes, 4);
    EXPECT_STREQ(hex, "009fabff");
    unsigned char back[4] = {};
    EXPECT_EQ(S::unhexify(back, "009FabFF"), 4u);
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);

    TypQorSignature2 signer;
    EXPECT_EQ(signer.IntelligentMode(), 1);
    EXPECT_EQ(signer.SetIntelligentMode(0), 0);
    EXPECT_EQ(signer.SetIntelligentMode(-4), 1);
    unsigned char digest[64];
    EXPECT_EQ(S::Sha512(nullptr, digest), -39);
    std::string base64 = "x";
    EXPECT_EQ(signer.SignSHA512(digest, base64), -123);
    EXPECT_TRUE(base64.empty());
}
