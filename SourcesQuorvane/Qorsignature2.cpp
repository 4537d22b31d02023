/*
 * Signs a message text with an RSA private key and finds and decodes the signature block in a
 * signed text. Signing runs from LowQorsignature through LoadPrivateKey and SignText to
 * Low_GetSignBlock, which canonicalises and hashes the text, has the digest signed and builds the
 * block. The key must be loaded first, since fKeyLoaded gates SignSHA512 and fKeyId is written
 * into the block. Reading runs from Qorsignature2Verify through VerifySignText to
 * SplitSignedBlock, which locates the last block, extracts its fields and loads the certificate
 * from fPublicKeyFolder. Methods report through integer statuses, with Mbed TLS codes passed on
 * unchanged.
 */
#include "Qorsignature2.h"

#include "engineclock.h"

#include <mbedtls/base64.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha512.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// This word does not occur inside "---ENDSIGN", because "END" follows the dashes there. The
// opening and closing lines can therefore be searched for independently.
constexpr std::string_view kSignWord = "---SIGN";
constexpr std::string_view kEndSignWord = "---ENDSIGN";
constexpr std::string_view kLabPrefix = "TEX|";

// The canonical filter keeps these five bytes as they are and turns other bytes from 0x80 up into
// 0xFF. Changing the set changes the digest of texts that contain the affected bytes.
bool IsKeptHighByte(unsigned char c)
{
    // Mac OS Roman codes of à, ç, é, è and ù.
    return c == 0x88 || c == 0x8D || c == 0x8E || c == 0x8F || c == 0x9D;
}

}  // namespace

struct TypQorSignature2::Keys {
    mbedtls_pk_context key;         // the signing key
    mbedtls_rsa_context publicKey;  // copied from a loaded certificate
    mbedtls_x509_crt certificate;   // the loaded certificate
};

// The three contexts must be initialised before InitCreate runs, because InitCreate frees the key
// context and that needs a valid one.
TypQorSignature2::TypQorSignature2() : fKeys(new Keys)
{
    mbedtls_pk_init(&fKeys->key);
    mbedtls_rsa_init(&fKeys->publicKey, MBEDTLS_RSA_PKCS_V15, 0);
    mbedtls_x509_crt_init(&fKeys->certificate);
    InitCreate();
}

TypQorSignature2::~TypQorSignature2()
{
    Kill();
}

// Can be called again to reset the object: a loaded private key is freed and its context made
// ready for the next load. The certificate and its public key are left alone; LoadPublicKey
// replaces those.
int32_t TypQorSignature2::InitCreate()
{
    fLineEnd = "\r";
    fPublicKeyFolder.clear();
    fKeyLoaded = 0;
    fKeyId.clear();
    mbedtls_pk_free(&fKeys->key);
    mbedtls_pk_init(&fKeys->key);
    fIntelligentMode = 1;
    return 0;
}

int32_t TypQorSignature2::Kill()
{
    // The free functions zero their context, so calling them twice is harmless.
    mbedtls_pk_free(&fKeys->key);
    mbedtls_rsa_free(&fKeys->publicKey);
    mbedtls_x509_crt_free(&fKeys->certificate);
    fKeyLoaded = 0;
    return 0;
}

// A tm_year of 113 (2013) gives "113" and 95 gives "95". Values up to 89 are moved up by 100, so
// 13 also gives "113". The result becomes part of key file names, so it must stay stable.
std::string TypQorSignature2::QorSignature2GetYearAsText()
{
    int suffix = quorvane::EngineLocalTime().tm_year;  // local year - 1900
    if (suffix <= 89)
        suffix += 100;
    return std::to_string(suffix);
}

// Argument and length errors return before the old key is touched, so a previously loaded key
// stays usable. Once the old key is freed, a failure leaves the object with no key and fKeyLoaded
// at 0.
int32_t TypQorSignature2::LoadPrivateKey(const char *keyName, const char *folder, const char *password,
                                         bool withoutYear)
{
    if (!keyName || !folder || !password)
        return kQorSigMissingArgument;
    // The limit covers folder and key name as passed in; the year suffix and ".key" come on top of
    // it.
    if (std::strlen(folder) + std::strlen(keyName) > kQorSigMaxPath)
        return kQorSigPathTooLong;
    std::string keyId = keyName;
    if (!withoutYear)
        keyId += "." + QorSignature2GetYearAsText();
    // The key id goes into every block; a longer one would not fit the block.
    if (keyId.size() > kQorSigMaxKeyId)
        return kQorSigPathTooLong;

    // No separator is inserted, so the folder must bring its own. With folder "keys/", name "abc"
    // and year suffix 113 the path is "keys/abc.113.key".
    std::string path = std::string(folder) + keyId + ".key";
    mbedtls_pk_free(&fKeys->key);
    mbedtls_pk_init(&fKeys->key);
    fKeyLoaded = 0;
    int ret = mbedtls_pk_parse_keyfile(&fKeys->key, path.c_str(), password);
    // The type must be settled before mbedtls_pk_rsa is used, since that accessor treats the
    // context as RSA without checking.
    if (ret == 0 && mbedtls_pk_get_type(&fKeys->key) != MBEDTLS_PK_RSA)
        ret = MBEDTLS_ERR_PK_TYPE_MISMATCH;
    if (ret == 0)
        ret = mbedtls_rsa_check_privkey(mbedtls_pk_rsa(fKeys->key));
    // A file can parse and still fail the type or key check, so the context is emptied here rather
    // than left holding a rejected key.
    if (ret != 0) {
        mbedtls_pk_free(&fKeys->key);
        mbedtls_pk_init(&fKeys->key);
        return ret;
    }
    // MBEDTLS_MD_NONE goes with the raw-digest signing in SignSHA512.
    mbedtls_rsa_set_padding(mbedtls_pk_rsa(fKeys->key), MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE);
    fKeyId = keyId;
    fKeyLoaded = 1;
    return 0;
}

int32_t TypQorSignature2::LoadPublicKey(const char *signerIdentity, const char *folder)
{
    // An empty folder counts as none: no certificate is read from the
    // current directory.
    if (!signerIdentity || !folder || !*folder)
        return kQorSigMissingArgument;
    if (std::strlen(folder) + std::strlen(signerIdentity) > kQorSigMaxPath)
        return kQorSigPathTooLong;
    // The stored id is cut to the limit, while the file path below uses the whole identity. It is
    // set before the file is read, so it stays even when loading fails.
    fKeyId = std::string(signerIdentity).substr(0, kQorSigMaxKeyId);

    // Parsing appends to an existing certificate chain, so the old chain has to be dropped first
    // or the previous certificate would remain at its head.
    mbedtls_x509_crt_free(&fKeys->certificate);
    mbedtls_x509_crt_init(&fKeys->certificate);
    mbedtls_rsa_free(&fKeys->publicKey);
    mbedtls_rsa_init(&fKeys->publicKey, MBEDTLS_RSA_PKCS_V15, 0);

    std::string path = std::string(folder) + signerIdentity + ".pem";
    int ret = mbedtls_x509_crt_parse_file(&fKeys->certificate, path.c_str());
    // A positive result counts certificates in the file that could not be parsed, which is
    // tolerated as long as one was read; the version test below catches the case of none.
    if (ret < 0)
        return ret;
    if (fKeys->certificate.version == 0)  // no certificate could be read from the file
        return MBEDTLS_ERR_X509_INVALID_FORMAT;
    // A certificate with another key type is still accepted; publicKey then stays empty.
    if (mbedtls_pk_get_type(&fKeys->certificate.pk) == MBEDTLS_PK_RSA) {
        ret = mbedtls_rsa_copy(&fKeys->publicKey, mbedtls_pk_rsa(fKeys->certificate.pk));
        if (ret != 0)
            return ret;
    }
    char description[4096];
    ret = mbedtls_x509_crt_info(description, sizeof description, "issuer", &fKeys->certificate);
    return ret < 0 ? ret : 0;
}

// Stores the folder without touching the disk; the certificate is read later, by SplitSignedBlock.
// An empty folder is accepted and means that no certificate gets loaded.
int32_t TypQorSignature2::SetPublicKeyPath(const char *folder)
{
    if (!folder)
        return kQorSigMissingArgument;
    if (std::strlen(folder) > kQorSigMaxPath)
        return kQorSigPathTooLong;
    fPublicKeyFolder = folder;
    return 0;
}

int32_t TypQorSignature2::SetIntelligentMode(long mode)
{
    fIntelligentMode = (mode == 0 || mode == 1) ? static_cast<int32_t>(mode) : 1;
    return fIntelligentMode;
}

// Without a loaded private key keyId is left as the caller had it.
int32_t TypQorSignature2::GetKeyID(std::string &keyId) const
{
    if (!fKeyLoaded)
        return kQorSigNoKey;
    keyId = fKeyId;
    return 0;
}

// Signatures depend on this form byte for byte, so any change here breaks the match with existing
// ones. Example: two spaces, "Hi", CR LF, "you", CR LF becomes "Hi", CR, "you": leading blanks go,
// both LFs fall away after their CR, and the final CR is trimmed. A null text gives an empty
// result and status 0.
int32_t TypQorSignature2::QorSIGN2FiltrerTexteMode1(const char *text, size_t length, std::string &canonical)
{
    canonical.clear();
    if (!text)
        return 0;
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < length && (in[i] == '\r' || in[i] == '\n' || in[i] == ' '))
        ++i;
    canonical.reserve(length - i);
    for (; i < length; ++i) {
        unsigned char c = in[i];
        if (c == '\n') {
            // The test looks at the input, not at the output. An LF with no CR before it is kept
            // as LF.
            if (i > 0 && in[i - 1] == '\r')
                continue;  // CR LF becomes CR
            canonical.push_back('\n');
        } else if (c < 0x80 || IsKeptHighByte(c)) {
            canonical.push_back(static_cast<char>(c));
        } else {
            canonical.push_back(static_cast<char>(0xFF));
        }
    }
    // Trailing CRs and spaces are removed in any mixture; an LF at the end stops the trimming.
    while (!canonical.empty() && (canonical.back() == '\r' || canonical.back() == ' '))
        canonical.pop_back();
    return 0;
}

int32_t TypQorSignature2::Sha512(const char *text, unsigned char digest[64])
{
    if (!text || !digest)
        return kQorSigMissingArgument;
    // The final 0 selects SHA-512 rather than SHA-384. The length comes from strlen, so bytes
    // after a first NUL are not hashed.
    return mbedtls_sha512_ret(reinterpret_cast<const unsigned char *>(text), std::strlen(text), digest, 0);
}

// The 64 digest bytes are signed directly, with MBEDTLS_MD_NONE and no algorithm identifier around
// them, so whoever checks the signature must use the same raw form. base64 is emptied first and
// filled only on success.
int32_t TypQorSignature2::SignSHA512(const unsigned char *digest, std::string &base64)
{
    base64.clear();
    if (!fKeyLoaded)
        return kQorSigNoKey;
    if (!digest)
        return kQorSigMissingArgument;

    mbedtls_rsa_context *rsa = mbedtls_pk_rsa(fKeys->key);
    // The signature is as long as the key's modulus: 256 bytes for a 2048-bit key.
    std::vector<unsigned char> signature(mbedtls_rsa_get_len(rsa));

    // A real random source for the blinding of the private-key operation;
    // PKCS#1 v1.5 signatures do not depend on it.
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    static const unsigned char personalization[] = "quorvane signature";
    int ret = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, personalization, sizeof personalization - 1);
    if (ret == 0)
        ret = mbedtls_rsa_pkcs1_sign(rsa, mbedtls_ctr_drbg_random, &drbg, MBEDTLS_RSA_PRIVATE, MBEDTLS_MD_NONE, 64,
                                     digest, signature.data());
    // Reached whether seeding or signing failed or not, so both contexts are released before the
    // status is looked at.
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    if (ret != 0)
        return ret;

    size_t needed = 0;
    // This call has no buffer and serves to measure; its "too small" status is expected and
    // ignored. needed includes the closing NUL: 256 signature bytes give 344 characters, so 345.
    mbedtls_base64_encode(nullptr, 0, &needed, signature.data(), signature.size());
    if (needed > kQorSigMaxBase64 + 1)
        return MBEDTLS_ERR_BASE64_BUFFER_TOO_SMALL;
    std::string out(needed, '\0');
    size_t written = 0;
    ret = mbedtls_base64_encode(reinterpret_cast<unsigned char *>(out.data()), out.size(), &written, signature.data(),
                                signature.size());
    if (ret != 0)
        return ret;
    // written leaves out the NUL that the encoder adds, so the resize drops it from the string.
    out.resize(written);
    base64 = std::move(out);
    return 0;
}

// The digest is taken over the canonical text, while the caller's text is left untouched. block
// stays empty on failure, because it is assembled only after signing succeeded.
int32_t TypQorSignature2::Low_GetSignBlock(const char *text, std::string &block, long notary)
{
    block.clear();
    if (!text)
        return kQorSigMissingArgument;
    std::string canonical;
    QorSIGN2FiltrerTexteMode1(text, std::strlen(text), canonical);
    unsigned char digest[64];
    int ret = Sha512(canonical.c_str(), digest);
    if (ret != 0)
        return ret;
    std::string base64;
    ret = SignSHA512(digest, base64);
    if (ret != 0)
        return ret;

    // Texiser recognises line ends by CR, so the laboratory form relies on fLineEnd being CR.
    const std::string &eol = fLineEnd;
    block = eol + eol;
    block += "---SIGN " + fKeyId + "  (signature quorvane)" + eol;
    block += base64 + eol;
    // "M1" names the canonical form used above, QorSIGN2FiltrerTexteMode1. Notary number 12 gives
    // "M1N12" and 0 gives plain "M1", which ExtractModeNotaire reads back as 12 and 0.
    block += "---ENDSIGN M1";
    if (notary != 0)
        block += "N" + std::to_string(notary);
    block += eol + eol;
    return 0;
}

std::string TypQorSignature2::Texiser(std::string_view block)
{
    std::string out;
    // A block from Low_GetSignBlock has six CRs, each followed by six added bytes; room for eight
    // avoids a reallocation.
    out.reserve(block.size() + 8 * 6);
    for (char c : block) {
        out.push_back(c);
        if (c == '\r')
            out += "TEX|  ";
    }
    return out;
}

// In mode 1 the block goes in front of an end marker near the end of the text; in mode 0, or when
// there is no such marker, it is appended. The text's own bytes are kept unchanged in both cases.
int32_t TypQorSignature2::SignText(const char *text, std::string &result, long notary)
{
    result.clear();
    if (!text)
        return kQorSigMissingArgument;
    std::string block;
    int ret = Low_GetSignBlock(text, block, notary);
    if (ret != 0)
        return ret;

    std::string_view t(text);
    if (fIntelligentMode == 1) {
        // The search needs at least one byte after the marker, so a text that stops right at
        // "****FIN****" gets its block appended instead. In a text of 200 bytes the marker must
        // start at 151 or later. The size is cast to long so that the limit goes negative for
        // short texts instead of wrapping, and n >= 3 keeps the look-back below inside the text.
        long n = Low_LongPosFromEnd(kQorSigEndMarker, t);
        // The marker must start within the last 50 characters.
        if (n >= 3 && n > static_cast<long>(t.size()) - 50) {
            // Steps back over one line end, so that the block lands before it and the marker still
            // starts on a line of its own.
            if (t[n - 2] == '\r' && t[n - 1] == '\n')
                n -= 2;
            else if (t[n - 1] == '\r' || t[n - 1] == '\n')
                n -= 1;
            // Unlike the end marker, the laboratory marker may stand anywhere in the text.
            bool laboratory = Low_LongPosFromEnd(kQorSigLabMarker, t) >= 0;
            result.reserve(t.size() + block.size() + 64);
            result.assign(t.substr(0, n));
            result += laboratory ? Texiser(block) : block;
            result.append(t.substr(n));
            return 0;
        }
    }
    result.reserve(t.size() + block.size());
    result.assign(t);
    result += block;
    return 0;
}

// Searching "ab" in "abab" gives 0: last is 4 - 2 - 1 = 1, and the match at 2 has no byte after
// it. The size test comes first because last would otherwise wrap below zero.
long TypQorSignature2::Low_LongPosFromEnd(std::string_view word, std::string_view text)
{
    if (word.empty() || text.size() <= word.size())
        return -1;
    // Positions that leave at least one byte after the word.
    size_t last = text.size() - word.size() - 1;
    size_t found = text.rfind(word, last);
    return found == std::string_view::npos ? -1 : static_cast<long>(found);
}

long TypQorSignature2::Low_LongPosFrom(std::string_view word, std::string_view text, size_t start)
{
    if (word.empty() || text.size() <= word.size())
        return -1;
    size_t last = text.size() - word.size() - 1;
    if (start > last)
        return -1;
    size_t found = text.find(word, start);
    // find may return a match that ends exactly at the end of the text. For "ab" in "xxab" last is
    // 1 and the match is at 2, so the result is -1.
    return (found == std::string_view::npos || found > last) ? -1 : static_cast<long>(found);
}

// Changes ASCII letters alone and does not depend on the locale; accented bytes pass through.
char TypQorSignature2::Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void TypQorSignature2::Upperchaine(char *text)
{
    if (!text)
        return;
    for (; *text; ++text)
        *text = Upper(*text);
}

// An empty word counts as no match.
int TypQorSignature2::Low_StartWith(std::string_view word, std::string_view text)
{
    if (word.empty() || text.size() < word.size())
        return 0;
    for (size_t i = 0; i < word.size(); ++i)
        if (Upper(word[i]) != Upper(text[i]))
            return 0;
    return 1;
}

void TypQorSignature2::hexify(char *buffer, const unsigned char *bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        buffer[2 * i] = digits[bytes[i] >> 4];
        buffer[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    buffer[2 * count] = '\0';
}

// The caller provides strlen(hex) / 2 bytes. "0aff" gives 0x0A 0xFF; a last odd digit is dropped,
// and a character that is not a hex digit counts as 0, so "4g" gives 0x40. No NUL is added.
size_t TypQorSignature2::unhexify(unsigned char *buffer, const char *hex)
{
    auto nibble = [](char c) -> unsigned {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<unsigned>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<unsigned>(c - 'A' + 10);
        return 0;
    };
    size_t count = std::strlen(hex) / 2;
    for (size_t i = 0; i < count; ++i)
        buffer[i] = static_cast<unsigned char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return count;
}

// For " abc.113  (signature" the scan stops at the first space and returns "abc.113". The result
// is empty when the range has no space or when a second space or a line end follows directly.
std::string TypQorSignature2::ExtractSpaceSeparatedValue(std::string_view text, size_t from, size_t to)
{
    // Callers may pass an end beyond the text, as SplitSignedBlock does with endSign + 100.
    to = std::min(to, text.size());
    size_t i = from;
    while (i < to && text[i] != ' ')
        ++i;
    if (i >= to)
        return {};
    ++i;
    size_t start = i;
    while (i < to && text[i] != '\r' && text[i] != '\n' && text[i] != ' ')
        ++i;
    return std::string(text.substr(start, i - start));
}

// "M1N12" gives mode 1 and notary 12. Outputs whose part is not recognised keep the caller's
// values, so they should be preset, as SplitSignedBlock does with -1.
int32_t TypQorSignature2::ExtractModeNotaire(std::string_view word, long &mode, long &notary)
{
    // "M1" alone is what a block with notary number 0 carries.
    if (word.size() < 2)
        return kQorSigModeTooShort;
    if (word[0] == 'M') {
        if (word[1] < '0' || word[1] > '1')
            return kQorSigBadMode;
        mode = word[1] - '0';
    }
    if (word.size() == 2) {
        notary = 0;
        return 0;
    }
    if (word[2] != 'N')
        return 0;
    // "N" and the notary number in decimal, as the block writer puts it.
    size_t i = 3;
    bool negative = i < word.size() && word[i] == '-';
    if (negative)
        ++i;
    if (i >= word.size() || word[i] < '0' || word[i] > '9')
        return kQorSigModeTooShort;
    long value = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
        // Tests before multiplying, because signed overflow is undefined. With a 64-bit long,
        // 922337203685477580 may still take a 7, which gives LONG_MAX, but not an 8.
        if (value > (LONG_MAX - (word[i] - '0')) / 10)
            return kQorSigModeTooShort;
        value = value * 10 + (word[i] - '0');
    }
    notary = negative ? -value : value;
    return 0;
}

// Expects from on the opening line, which is skipped up to its line end. Collection stops at the
// first '-', a character outside the standard Base64 alphabet. Line ends, tabs and spaces are
// dropped, so wrapped or indented Base64 is joined again.
std::string TypQorSignature2::ExtractHexBlock(std::string_view text, size_t from, size_t to)
{
    to = std::min(to, text.size());
    size_t i = from;
    while (i < to && text[i] != '\r' && text[i] != '\n')
        ++i;
    if (i < to)
        ++i;
    std::string collected;
    bool lineStart = true;
    while (i < to) {
        char c = text[i];
        if (c == '-')
            break;
        // The laboratory form starts every line with "TEX|".
        if (lineStart && text.substr(i, kLabPrefix.size()) == kLabPrefix && i + kLabPrefix.size() <= to) {
            // The prefix has to go as a unit, since T, E and X are valid Base64 characters and
            // would otherwise end up in the signature. Clearing lineStart lets it be skipped once
            // per line.
            i += kLabPrefix.size();
            lineStart = false;
            continue;
        }
        if (c == '\r' || c == '\n') {
            lineStart = true;
        } else if (c != '\t' && c != ' ') {
            collected.push_back(c);
            lineStart = false;
        }
        ++i;
    }
    return collected;
}

// signature is filled only when all steps succeed, whereas keyId, mode and notary may already hold
// values when a later step fails.
int32_t TypQorSignature2::SplitSignedBlock(std::string_view text, std::vector<unsigned char> &signature,
                                           std::string &keyId, long &mode, long &notary)
{
    signature.clear();
    keyId.clear();
    mode = -1;
    notary = -1;

    // Both words are searched from the end, so with several blocks the last one is taken. A last
    // opening word without a closing word after it is refused rather than paired with an earlier
    // one.
    long sign = Low_LongPosFromEnd(kSignWord, text);
    long endSign = Low_LongPosFromEnd(kEndSignWord, text);
    if (sign < 0 || endSign < 0 || endSign <= sign || static_cast<size_t>(endSign - sign) >= kQorSigMaxBlockSpan)
        return kQorSigNoBlock;

    int32_t status = 0;
    auto parse = [&]() -> int32_t {
        // Starts right behind the opening word, so the first space met is the one in front of the
        // key id.
        keyId = ExtractSpaceSeparatedValue(text, sign + kSignWord.size(), endSign);
        if (keyId.empty())
            return kQorSigNoKeyIdOrMode;
        size_t modeFrom = endSign + kEndSignWord.size();
        std::string modeWord = ExtractSpaceSeparatedValue(text, modeFrom, endSign + 100);
        if (modeWord.empty())
            return kQorSigNoKeyIdOrMode;
        int32_t ret = ExtractModeNotaire(modeWord, mode, notary);
        if (ret != 0)
            return ret;
        std::string base64 = ExtractHexBlock(text, sign, endSign);
        // The span check keeps the Base64 text under 2048 characters, and decoding shrinks it to
        // about three quarters, so this buffer suffices.
        std::vector<unsigned char> bytes(kQorSigMaxSignature);
        size_t length = 0;
        ret = mbedtls_base64_decode(bytes.data(), bytes.size(), &length,
                                    reinterpret_cast<const unsigned char *>(base64.data()), base64.size());
        if (ret != 0)
            return ret;
        // Any key size the signer can use gives a parseable block.
        if (length == 0)
            return kQorSigBadSignatureLength;
        bytes.resize(length);
        signature = std::move(bytes);
        return 0;
    };
    // The certificate is loaded whether or not parsing succeeded. That replaces fKeyId with the
    // signer identity, so the block's own key id is found in the keyId output, not in GetKeyID.
    status = parse();
    LoadPublicKey(kQorSignerIdentity, fPublicKeyFolder.c_str());  // its status is not used
    return status;
}

// For NUL-terminated text; a null pointer resets the outputs just as the other overload does.
int32_t TypQorSignature2::SplitSignedBlock(const char *text, std::vector<unsigned char> &signature, std::string &keyId,
                                           long &mode, long &notary)
{
    if (!text) {
        signature.clear();
        keyId.clear();
        mode = -1;
        notary = -1;
        return kQorSigMissingArgument;
    }
    return SplitSignedBlock(std::string_view(text), signature, keyId, mode, notary);
}

// A status of 0 means that the block was found and decoded; the extracted values are dropped on
// return.
int32_t TypQorSignature2::VerifySignText(const char *text)
{
    std::vector<unsigned char> signature;
    std::string keyId;
    long mode = -1;
    long notary = -1;
    return SplitSignedBlock(text, signature, keyId, mode, notary);
}

// Null names, folder or password are turned down by LoadPrivateKey, and a null text by SignText.
// Allocation failures become a status, so that bad_alloc does not leave this exported function.
int LowQorsignature(const char *text, char **result, const char *keyName, const char *keyFolder, const char *password,
                    long intelligentMode, long notary, long withoutYear)
{
    if (!result)
        return kQorSigMissingArgument;
    *result = nullptr;
    try {
        auto *signer = new (std::nothrow) TypQorSignature2;
        if (!signer)
            return kQorSigNoMemory;
        int status = signer->LoadPrivateKey(keyName, keyFolder, password, withoutYear != 0);
        std::string signedText;
        if (status == 0) {
            signer->SetIntelligentMode(intelligentMode);
            status = signer->SignText(text, signedText, notary);
        }
        signer->Kill();
        delete signer;
        if (status != 0)
            return status;
        // Must come from malloc, because QorvDisposePtr releases it with std::free. The extra byte
        // holds the closing NUL.
        char *out = static_cast<char *>(std::malloc(signedText.size() + 1));
        if (!out)
            return kQorSigNoMemory;
        std::memcpy(out, signedText.data(), signedText.size());
        out[signedText.size()] = '\0';
        *result = out;
        return 0;
    } catch (const std::bad_alloc &) {
        return kQorSigNoMemory;
    }
}

// Uses the key of the current year: name "abc" with suffix 113 loads "abc.113.key".
int Qorsignature2(const char *text, char **result, const char *keyName, const char *keyFolder, const char *password,
                  long intelligentMode, long notary)
{
    return LowQorsignature(text, result, keyName, keyFolder, password, intelligentMode, notary, 0);
}

// Uses the key name as given: "abc" loads "abc.key", with no year in the file name or in the
// block.
int Qorsignature3(const char *text, char **result, const char *keyName, const char *keyFolder, const char *password,
                  long intelligentMode, long notary)
{
    return LowQorsignature(text, result, keyName, keyFolder, password, intelligentMode, notary, 1);
}

// A null folder is allowed and leaves the stored folder empty, so the block is parsed without
// reading a certificate. A folder that is too long ends the call before the text is looked at.
int Qorsignature2Verify(const char *signedText, const char *publicKeyFolder)
{
    try {
        auto *checker = new (std::nothrow) TypQorSignature2;
        if (!checker)
            return kQorSigNoMemory;
        int status = 0;
        if (publicKeyFolder)
            status = checker->SetPublicKeyPath(publicKeyFolder);
        if (status == 0)
            status = checker->VerifySignText(signedText);
        checker->Kill();
        delete checker;
        return status;
    } catch (const std::bad_alloc &) {
        return kQorSigNoMemory;
    }
}
