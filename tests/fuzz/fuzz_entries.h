// The decoders of received data, each driven by one input of arbitrary
// bytes, with the properties that must hold whatever the bytes are. Used by
// the libFuzzer targets (one per function) and by the regression tests,
// which replay the recorded inputs.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Qorsignature2.h"
#include "crypto.h"
#include "cryptinterface.h"
#include "cryptopj.h"
#include "cryptounix.h"
#include "mimeCorbinel.h"
#include "qorsha1.h"
#include "fuzz/fuzz_support.h"
#include "support/ref_sha1.h"
#include "support/temp_dir.h"

namespace fuzzentries {

using fuzzsupport::ExactCopy;

inline std::string_view Bytes(const uint8_t *data, size_t size)
{
    return size ? std::string_view(reinterpret_cast<const char *>(data), size) : std::string_view();
}

// Text armour: any text decodes or is refused; what decodes without a
// checksum error armours again and decodes back to the same bytes. The
// engine's SHA-1 (message identifiers) on the processor's instructions and
// on the library agree with the reference on the same bytes, in two parts.
inline int FuzzArmour(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    {
        const std::string_view all = Bytes(data, size), head = all.substr(0, size / 3), rest = all.substr(size / 3);
        const std::array<unsigned char, 20> expected = testsupport::ReferenceSha1(all);
        unsigned char library[quorvane::kSha1Size], instructions[quorvane::kSha1Size];
        FUZZ_CHECK(quorvane::Sha1({head, rest}, library, quorvane::Sha1Engine::Library));
        FUZZ_CHECK(std::memcmp(library, expected.data(), quorvane::kSha1Size) == 0);
        if (quorvane::Sha1InstructionsAvailable()) {
            FUZZ_CHECK(quorvane::Sha1({head, rest}, instructions, quorvane::Sha1Engine::Instructions));
            FUZZ_CHECK(std::memcmp(instructions, expected.data(), quorvane::kSha1Size) == 0);
        }
    }
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    TypBinASCII armour;
    armour.InitCreate(&utils);
    std::vector<char> text = ExactCopy(data, size, false);
    char *bytes = nullptr;
    uint32_t length = 0;
    int32_t status = armour.ASCIIToBin(text.data(), static_cast<uint32_t>(size), &bytes, &length);
    FUZZ_CHECK(status <= 0);
    if (status == 0) {
        FUZZ_CHECK(bytes != nullptr);
        char *again = nullptr, *back = nullptr;
        uint32_t againLength = 0, backLength = 0;
        FUZZ_CHECK(armour.BinToASCII(bytes, length, &again, &againLength) == 0);
        FUZZ_CHECK(armour.ASCIIToBin(again, againLength, &back, &backLength) == 0);
        FUZZ_CHECK(backLength == length && std::memcmp(back, bytes, length) == 0);
        utils.MyDisposeptr(&again, 0);
        utils.MyDisposeptr(&back, 0);
    }
    utils.MyDisposeptr(&bytes, 0);
    armour.Kill();
    return 0;
}

// One key-stream layer off, with the key the layer's header names in the
// target's key folder. First byte even: the rest is a layer as received;
// odd: the rest is data put under the member key layer first, which must
// come back unchanged.
inline int FuzzUnCrypt(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1u << 24))
        return 0;
    const bool wrap = data[0] & 1;
    std::string_view rest = Bytes(data + 1, size - 1);
    std::string layer =
        wrap ? fuzzsupport::Layer(fuzzsupport::Keys().path(), fuzzsupport::kUserKeyFile, rest) : std::string(rest);
    std::vector<char> buffer(layer.begin(), layer.end());

    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    utils.SetKeyFolderPath(fuzzsupport::Keys().path().c_str());
    TypCryptoUnix cipher;
    cipher.InitCreate(&utils);
    char *plain = nullptr;
    uint32_t plainLength = 0;
    int32_t status = cipher.UnCrypt(buffer.data(), static_cast<uint32_t>(buffer.size()), &plain, &plainLength);
    if (status == 0) {
        FUZZ_CHECK(plainLength == buffer.size() - kKeyHeaderSize);
        if (wrap)
            FUZZ_CHECK(std::string_view(plain, plainLength) == rest);
    } else if (wrap) {
        FUZZ_CHECK(false);  // a layer made with the key always comes off
    }
    utils.MyDisposeptr(&plain, 0);
    cipher.Kill();
    return 0;
}

// The whole envelope decryption. First byte even: the rest is an envelope
// text as received; odd: the rest is a plain message that is put under both
// key layers and the armour first, which must then decrypt.
inline int FuzzDecrypterMem4(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1u << 22))
        return 0;
    const bool wrap = data[0] & 1;
    std::string_view rest = Bytes(data + 1, size - 1);
    std::string envelope;
    if (wrap)
        envelope = "Clef master\nClef membre\n\n" + fuzzsupport::Armour(fuzzsupport::TwoLayers(rest));
    else
        envelope.assign(rest.data(), rest.size());

    char *body = nullptr;
    std::unique_ptr<char[]> id(new char[250]);
    std::memset(id.get(), 'x', 250);
    int status = decrypterMem4(envelope.c_str(), &body, fuzzsupport::Keys().path().c_str(), id.get());
    FUZZ_CHECK(std::memchr(id.get(), 0, 250) != nullptr);
    if (status == 0)
        FUZZ_CHECK(body != nullptr);
    else
        FUZZ_CHECK(body == nullptr && !wrap);
    QorvDisposePtr(body);
    return 0;
}

// The signature block parser, on any bytes (NUL bytes allowed) and on the
// same bytes as a C text.
inline int FuzzSplitSignedBlock(const uint8_t *data, size_t size)
{
    TypQorSignature2 signer;
    signer.InitCreate();
    std::vector<char> copy = ExactCopy(data, size, false);
    std::vector<unsigned char> signature;
    std::string keyId;
    long mode = 0, notary = 0;
    int32_t status =
        signer.SplitSignedBlock(std::string_view(copy.data(), copy.size()), signature, keyId, mode, notary);
    if (status == 0)
        FUZZ_CHECK(!signature.empty() && signature.size() <= kQorSigMaxSignature && !keyId.empty());
    else
        FUZZ_CHECK(signature.empty());
    std::vector<char> text = ExactCopy(data, size, true);
    signer.SplitSignedBlock(text.data(), signature, keyId, mode, notary);
    signer.Kill();
    return 0;
}

// The MIME splitter on a mail held in memory, into a fresh folder. First
// byte even: three output folders; odd: the text and HTML bodies as file
// paths and an attachment folder. Nothing may be written elsewhere.
inline int FuzzDemimer(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    static fuzzsupport::Sandbox sandbox;
    const bool files = data[0] & 1;
    std::vector<char> mail = ExactCopy(data + 1, size - 1, false);
    const std::string pj = sandbox.mkdir("pj");
    int status;
    if (files)
        status = corbinel::Demimer(std::string_view(mail.data(), mail.size()), sandbox.out() + "corps.txt",
                                   sandbox.out() + "corps.html", pj, 1);
    else
        status = corbinel::Demimer(std::string_view(mail.data(), mail.size()), sandbox.mkdir("texte"),
                                   sandbox.mkdir("html"), pj, 0);
    FUZZ_CHECK(status == 0 || status == -3);
    sandbox.Check();
    return 0;
}

// The encoded-word decoder: the result is never longer than the text, and
// the entry point writes within the buffer its caller gives.
inline int FuzzDeISOChaine(const uint8_t *data, size_t size)
{
    std::string_view text = Bytes(data, size);
    std::string result;
    int charset = corbinel::DeISOChaine(text, result);
    FUZZ_CHECK(charset >= corbinel::kCharsetNone && charset <= corbinel::kCharsetUtf8);
    FUZZ_CHECK(result.size() <= text.size());

    std::vector<char> cText = ExactCopy(data, size, true);
    const size_t cLength = std::strlen(cText.data());
    std::vector<char> out(cLength + 1, '\x7f');
    charset = LowDeISOChaine(cText.data(), out.data());
    FUZZ_CHECK(charset >= corbinel::kCharsetNone && charset <= corbinel::kCharsetUtf8);
    FUZZ_CHECK(std::memchr(out.data(), 0, out.size()) != nullptr);
    return 0;
}

// A key file of arbitrary bytes: the checks give a status, and once the
// checksum has been written the file passes the check.
inline int FuzzKeyFileCheck(const uint8_t *data, size_t size)
{
    static testsupport::KeyFolder folder;
    const std::string path = folder.keyPath("fuzz.113");
    testsupport::WriteFileBytes(path, std::string(Bytes(data, size)));
    int status = VerificationCRCClefs(path.c_str());
    uint32_t stored = 1, computed = 1;
    int crcStatus = GetCRC32("fuzz", folder.path().c_str(), fuzzsupport::kKeyYear, &stored, &computed);
    if (crcStatus == 0 && status == 0)
        FUZZ_CHECK(stored == computed);
    if (SetCRC32("fuzz", folder.path().c_str(), fuzzsupport::kKeyYear) == 0)
        FUZZ_CHECK(VerificationCRCClefs(path.c_str()) == 0);
    return 0;
}

// The key file report on arbitrary bytes (first byte: the flag).
inline int FuzzInfoClefs(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static testsupport::KeyFolder folder;
    const std::string path = folder.keyPath("fuzz.113");
    testsupport::WriteFileBytes(path, std::string(Bytes(data + 1, size - 1)));
    infoclefs(path.c_str(), data[0] & 1);
    std::fflush(stdout);
    return 0;
}

// The attachment container: what loads serialises, and loads again into
// the same bytes.
inline int FuzzLoadStruct(const uint8_t *data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    std::vector<char> copy = ExactCopy(data, size, false);
    auto container = std::make_unique<TypPieceJointe>();
    container->InitCreate(&utils);
    int32_t status = container->LoadStruct(copy.data(), static_cast<uint32_t>(size));
    FUZZ_CHECK(status == 0 || status == -16 || status == -7);
    const int32_t count = container->GetNbFiles();
    FUZZ_CHECK(count >= 0 && count <= kPJMaxEntries);
    if (status == 0 && count > 0) {
        for (int32_t i = 0; i < count; ++i) {
            char *entry = nullptr;
            int32_t length = -1;
            FUZZ_CHECK(container->GetNameN(i) != nullptr && container->GetInfoN(i) != nullptr);
            FUZZ_CHECK(container->GetDataN(i, &entry, &length) == 0 && length >= 0);
        }
        char *first = nullptr, *second = nullptr;
        uint32_t firstLength = 0, secondLength = 0;
        FUZZ_CHECK(container->GetStruct(&first, &firstLength) == 0);
        auto copy2 = std::make_unique<TypPieceJointe>();
        copy2->InitCreate(&utils);
        FUZZ_CHECK(copy2->LoadStruct(first, firstLength) == 0);
        FUZZ_CHECK(copy2->GetNbFiles() == count);
        FUZZ_CHECK(copy2->GetStruct(&second, &secondLength) == 0);
        FUZZ_CHECK(firstLength == secondLength && std::memcmp(first, second, firstLength) == 0);
        utils.MyDisposeptr(&first, 0);
        utils.MyDisposeptr(&second, 0);
        copy2->Kill();
    }
    container->Kill();
    return 0;
}

// The encrypted attachment file, taken apart into a fresh folder. First
// byte even: the rest is the file as received; odd: the rest is a container
// put under both key layers first. Nothing may be written outside the folder.
inline int FuzzDecrypterPJ(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1u << 22))
        return 0;
    static fuzzsupport::Sandbox sandbox;
    const bool wrap = data[0] & 1;
    std::string_view rest = Bytes(data + 1, size - 1);
    const std::string source = sandbox.root() + "/in.qoz";
    testsupport::WriteFileBytes(source, wrap ? fuzzsupport::TwoLayers(rest) : std::string(rest));
    int status = QORDecrypterPJ(source.c_str(), sandbox.out().c_str(), fuzzsupport::Keys().path().c_str(), 0);
    const size_t written = sandbox.Check({"in.qoz"});
    if (status == 0)
        FUZZ_CHECK(written >= 1);
    return 0;
}

}  // namespace fuzzentries
