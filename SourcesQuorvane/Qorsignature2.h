// Text signature: signs the canonical form of a message text with the
// member's RSA private key (SHA-512, PKCS#1 v1.5 over the raw digest) and
// puts a signature block into the text; also takes such a block apart.
//
// Signature block, CR as the only line end:
//   CR CR
//   "---SIGN " key id "  (signature quorvane)" CR
//   Base64 of the signature, one line, CR
//   "---ENDSIGN M1" ["N" notary number, when it is not 0] CR
//   CR
// The laboratory form has "TEX|  " after every CR of the block.
#pragma once

#include "qorvexport.h"
#include "qorvstatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Statuses of the signature module (PolarSSL / Mbed TLS codes pass through).
using quorvane::kQorSigMissingArgument;
using quorvane::kQorSigNoKey;
using quorvane::kQorSigNoMemory;
using quorvane::kQorSigNoKeyIdOrMode;
using quorvane::kQorSigModeTooShort;
using quorvane::kQorSigBadMode;
using quorvane::kQorSigBadSignatureLength;
using quorvane::kQorSigPathTooLong;
using quorvane::kQorSigNoBlock;

// Limits of the data model.
inline constexpr size_t kQorSigMaxKeyId = 100;       // bytes of a signature key id
inline constexpr size_t kQorSigMaxPath = 1000;       // folder + key name (or identity)
inline constexpr size_t kQorSigMaxBase64 = 10000;    // Base64 text of one signature
inline constexpr size_t kQorSigMaxBlockSpan = 2048;  // "---SIGN" to "---ENDSIGN"
inline constexpr size_t kQorSigMaxSignature = 2048;  // decoded signature bytes

// The certificate that the block parser loads from the public key folder is
// named after this identity (+ ".pem"). A setting of the engine.
inline constexpr const char *kQorSignerIdentity = "QuorvaneSignataire";

// Markers the intelligent placement looks for.
inline constexpr std::string_view kQorSigEndMarker = "****FIN****";
inline constexpr std::string_view kQorSigLabMarker = "****LAB****";

class TypQorSignature2 {
public:
    TypQorSignature2();
    ~TypQorSignature2();
    TypQorSignature2(const TypQorSignature2 &) = delete;
    TypQorSignature2 &operator=(const TypQorSignature2 &) = delete;

    // Line end CR, no public key folder, no key, placement mode 1.
    int32_t InitCreate();
    // Frees the key, the certificate and the public key.
    int32_t Kill();

    // Reads folder + key id + ".key" (key id = key name [+ "." + year suffix])
    // as a PEM RSA private key protected by the password, and checks it.
    int32_t LoadPrivateKey(const char *keyName, const char *folder, const char *password, bool withoutYear);
    // Reads folder + identity + ".pem" as an X.509 certificate and keeps its
    // RSA public key; the identity becomes the key id.
    int32_t LoadPublicKey(const char *signerIdentity, const char *folder);
    int32_t SetPublicKeyPath(const char *folder);
    // Keeps 0 or 1; any other value sets 1. Returns the mode set.
    int32_t SetIntelligentMode(long mode);
    int32_t IntelligentMode() const { return fIntelligentMode; }

    // The year suffix of the current local date ("113" in 2013).
    static std::string QorSignature2GetYearAsText();
    int32_t GetKeyID(std::string &keyId) const;

    // Canonical text (mode 1) of the first `length` bytes of `text`.
    static int32_t QorSIGN2FiltrerTexteMode1(const char *text, size_t length, std::string &canonical);
    // SHA-512 of the text up to its NUL.
    static int32_t Sha512(const char *text, unsigned char digest[64]);
    // Signs a 64-byte digest; `base64` gets the signature's Base64 text.
    int32_t SignSHA512(const unsigned char *digest, std::string &base64);
    // The signature block of a text.
    int32_t Low_GetSignBlock(const char *text, std::string &block, long notary);
    // The text with its signature block placed as the placement mode says.
    int32_t SignText(const char *text, std::string &result, long notary);
    // The laboratory form of a block.
    static std::string Texiser(std::string_view block);

    // Last / first occurrence of word that leaves at least one byte after it; -1 if none.
    static long Low_LongPosFromEnd(std::string_view word, std::string_view text);
    static long Low_LongPosFrom(std::string_view word, std::string_view text, size_t start);
    // 1 when text starts with word (ASCII case ignored), else 0.
    static int Low_StartWith(std::string_view word, std::string_view text);
    static char Upper(char c);
    static void Upperchaine(char *text);
    // Bytes to lower-case hex pairs ending with NUL (buffer: 2 * count + 1).
    static void hexify(char *buffer, const unsigned char *bytes, size_t count);
    // Hex pairs (either case) back to bytes; returns half the text length.
    static size_t unhexify(unsigned char *buffer, const char *hex);

    // Takes apart the last signature block of a text. Works on any byte
    // buffer (the text may hold NUL bytes). Outputs are emptied and the
    // numbers set to -1 first.
    int32_t SplitSignedBlock(std::string_view text, std::vector<unsigned char> &signature, std::string &keyId,
                             long &mode, long &notary);
    int32_t SplitSignedBlock(const char *text, std::vector<unsigned char> &signature, std::string &keyId, long &mode,
                             long &notary);
    // "M<mode>[N<notary>]" of the closing line.
    static int32_t ExtractModeNotaire(std::string_view word, long &mode, long &notary);
    // The Base64 characters of the block between its first line and "---ENDSIGN".
    static std::string ExtractHexBlock(std::string_view text, size_t from, size_t to);
    // The word after the first space of [from, to), up to CR, LF or space.
    static std::string ExtractSpaceSeparatedValue(std::string_view text, size_t from, size_t to);
    int32_t VerifySignText(const char *text);

private:
    struct Keys;  // the signing key, the certificate and its public key
    std::unique_ptr<Keys> fKeys;
    int32_t fKeyLoaded = 0;
    std::string fKeyId;            // at most kQorSigMaxKeyId bytes
    std::string fPublicKeyFolder;  // at most kQorSigMaxPath bytes
    std::string fLineEnd;
    int32_t fIntelligentMode = 1;
};

// Entry points. The signed text is a new NUL-terminated buffer owned by the
// caller (free it with QorvDisposePtr); *result is NULL on any failure.
//
// Plugin methods 5 and 6 (RBQorSignature2 / RBQorSignature3) call these with
// (rdonnees, &result, rusername, rkeyfolderpath, rpassword, rintelligent, rnotaire).
QORV_EXPORT int Qorsignature2(const char *text, char **result, const char *keyName, const char *keyFolder,
                              const char *password, long intelligentMode, long notary);
QORV_EXPORT int Qorsignature3(const char *text, char **result, const char *keyName, const char *keyFolder,
                              const char *password, long intelligentMode, long notary);
QORV_EXPORT int LowQorsignature(const char *text, char **result, const char *keyName, const char *keyFolder,
                                const char *password, long intelligentMode, long notary, long withoutYear);
// Takes the signature block of a signed text apart; checks nothing against a key.
QORV_EXPORT int Qorsignature2Verify(const char *signedText, const char *publicKeyFolder);
