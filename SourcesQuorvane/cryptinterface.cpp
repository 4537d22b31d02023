#include "cryptinterface.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "crypto.h"
#include "cryptinterface2.h"
#include "cryptounix.h"
#include "enginefiles.h"
#include "keynames.h"
#include "entrycommon.h"
#include "qorvstatus.h"

using quorvane::Blocks;
using quorvane::Print;
using quorvane::Str;
using quorvane::kQorErrFailure;
using quorvane::kQorErrMissing;
using quorvane::kQorErrMemory;
using quorvane::kQorErrKeyShort;
using quorvane::kQorErrInfoNoKey;
using quorvane::kQorErrKeyChecksum;

namespace {

// Parts shorter than this are digested at once: below it, starting and
// joining a thread costs more than the digest saves beside the filter and
// the key walks.
constexpr uint64_t kDigestBesideFrom = 256u << 10;

// The message identifier's digest (TypUtilsUnix::GetNewMessageIDOf) made on
// a thread of its own for long parts, else (or when no thread can be had)
// at once. The parts must outlive the object; id (41 bytes, nullptr for
// none) holds the identifier once Wait returned.
class IdentifierDigest {
public:
    IdentifierDigest(TypUtilsUnix &utils, std::string_view first, std::string_view second, std::string_view third,
                     char *id)
    {
        if (!id)
            return;
        auto work = [&utils, first, second, third, id] { utils.GetNewMessageIDOf(first, second, third, id); };
        if (first.size() + second.size() + third.size() < kDigestBesideFrom) {
            work();
            return;
        }
        try {
            thread_ = std::thread(work);
        } catch (const std::system_error &) {
            work();
        }
    }
    ~IdentifierDigest() { Wait(); }
    IdentifierDigest(const IdentifierDigest &) = delete;
    IdentifierDigest &operator=(const IdentifierDigest &) = delete;
    void Wait()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

// A closed handle on `path`, initialised for `utils`.
void OpenRef(TypFileRefUnix &ref, TypUtils &utils, const std::string &path)
{
    ref.InitCreate(&utils);
    ref.fPath = path;
}

// The envelope: both key comment lines, a line end and the armour of the
// outer layer, with a closing NUL when `closingNul` (not counted in *length).
int MakeEnvelope(TypUtils &utils, const char *masterComment, const char *userComment, const char *layer,
                 uint32_t layerLength, bool closingNul, char **envelope, uint64_t *length)
{
    *envelope = nullptr;
    *length = 0;
    const size_t masterCommentLength = std::strlen(masterComment);
    const size_t userCommentLength = std::strlen(userComment);
    const char *eol = utils.GetEOLCar();
    const uint64_t armourLength = QorArmourTextLength(layerLength);
    const uint64_t textLength = masterCommentLength + userCommentLength + std::strlen(eol) + armourLength;
    const uint64_t total = textLength + (closingNul ? 1 : 0);
    if (total > UINT32_MAX)
        return kQorErrMemory;
    char *block = utils.MyNewPtrUnfilled(static_cast<uint32_t>(total));
    if (!block)
        return kQorErrMemory;
    uint64_t position = 0;
    utils.MyAppendToPtr(masterComment, masterCommentLength, block, &position, 1);
    utils.MyAppendToPtr(userComment, userCommentLength, block, &position, 1);
    utils.MyAppendToPtr(eol, std::strlen(eol), block, &position, 1);
    QorWriteArmour(utils, layer, layerLength, block + position);
    if (closingNul)
        block[textLength] = 0;
    *envelope = block;
    *length = textLength;
    return 0;
}

// Largest reply-to address: what the reading side can give back.
constexpr size_t kReplyToMax = kParamValueMax;

// The parameter text of a reply-to address ("" for an empty one); false
// when the address is too long to be read back.
bool ReplyToPair(const char *address, std::string &pair)
{
    const std::string text = Str(address);
    pair.clear();
    if (text.size() > kReplyToMax)
        return false;
    if (!text.empty())
        pair = "#REPLYTOBEGIN#" + text + "#REPLYTOEND#";
    return true;
}

// The whole source file in a new block, with `before` free bytes in front
// and `after` behind. The file is opened read only (a read-only source
// works) and must be a regular file. A missing file or a failed access
// gives -1, no block -7.
int ReadSource(TypUtils &utils, const std::string &path, uint32_t before, uint64_t after, bool verbose, char **data,
               uint32_t *length)
{
    *data = nullptr;
    *length = 0;
    TypFileRefUnix probe;
    OpenRef(probe, utils, path);
    if (probe.Exists() != 0)
        return kQorErrFailure;
    if (after > UINT32_MAX)
        return kQorErrMemory;
    quorvane::WholeFileRead how;
    how.before = before;
    how.after = static_cast<uint32_t>(after);
    bool told = false;
    how.measured = [&](int32_t, int64_t size) {
        told = true;
        Print(verbose, "Source Length: %d\n", static_cast<int>(size));
    };
    uint64_t size = 0;
    int status = quorvane::ReadWholeFile(utils, path, how, kQorErrFailure, data, &size);
    if (!told)
        Print(verbose, "Source Length: %d\n", 0);
    *length = static_cast<uint32_t>(size);
    return status;
}

// Replaces the target file with `length` bytes (through a new file beside
// it). An existing target that cannot be written to stays as it is (-1), as
// it would if it were emptied in place.
int WriteTarget(const std::string &target, const char *data, uint64_t length)
{
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0))
        return kQorErrFailure;
    return quorvane::WriteFileReplacing(target, data, length, kQorErrFailure, kQorErrFailure);
}

// The file members of the encrypting side; replyTo is null for crypter4.
int CryptFile(const char *sourcePath, const char *targetPath, const char *userName, const char *keyFolderPath,
              const char *to, const char *cc, const char *bcc, const char *replyTo, long verboseFlag)
{
    const bool verbose = verboseFlag != 0;
    std::string param;
    int status = 0;
    if (replyTo && !ReplyToPair(replyTo, param))
        status = kQorErrFailure;

    Print(verbose, "Quorvane Shell - version 1.01 - BRONIX\n");
    Print(verbose, "Source filename: %s\n", Str(sourcePath).c_str());
    Print(verbose, "Username       : %s\n", Str(userName).c_str());
    Print(verbose, "keyFolderPath       : %s\n", Str(keyFolderPath).c_str());
    Print(verbose, "fieldto       : %s\n", Str(to).c_str());
    Print(verbose, "fieldcc       : %s\n", Str(cc).c_str());
    Print(verbose, "fieldbcc       : %s\n", Str(bcc).c_str());

    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return kQorErrFailure;
    char year[16];
    utils.GetYearAsText(year);
    Print(verbose, "Len EOL=%d\n", static_cast<int>(std::strlen(utils.GetEOLCar())));
    Print(verbose, "Year-1900: %s\n", year);

    char *plain = nullptr, *envelope = nullptr;
    Blocks blocks(utils);
    blocks.own(&plain);
    blocks.own(&envelope);

    // The text as read, filtered, then the destination block and the
    // parameter text unchanged (no identifier). Zero bytes are kept.
    const std::string dest = "#DESTBEGIN#" + Str(to) + "," + Str(cc) + "," + Str(bcc) + "#DESTEND#";
    // The text goes after the room of the two layers, which are put on in place.
    const uint64_t room = dest.size() + param.size();
    uint32_t textLength = 0, plainLength = 0;
    if (status == 0)
        status = ReadSource(utils, Str(sourcePath), quorvane::kTwoLayersSize, room, verbose, &plain, &textLength);
    if (status == 0) {
        char *text = plain + quorvane::kTwoLayersSize;
        utils.FiltrerTexte(text, textLength);
        uint64_t position = textLength;
        utils.MyAppendToPtr(dest.data(), dest.size(), text, &position, 1);
        utils.MyAppendToPtr(param.data(), param.size(), text, &position, 1);
        plainLength = static_cast<uint32_t>(position);
    }

    char masterComment[kKeyCommentSize] = {}, userComment[kKeyCommentSize] = {};
    if (status == 0)
        status = quorvane::EncryptTwoLayers(utils, plain, plainLength, Str(userName), Str(keyFolderPath), verbose,
                                            false, masterComment, userComment);

    uint64_t envelopeLength = 0;
    if (status == 0)
        status = MakeEnvelope(utils, masterComment, userComment, plain, plainLength + quorvane::kTwoLayersSize, false,
                              &envelope, &envelopeLength);
    utils.MyDisposeptr(&plain, 0);
    Print(verbose, "End of encoding process\n");

    const std::string target = Str(targetPath);
    Print(verbose, "Target File: %s\n", target.c_str());
    Print(verbose, "Target File Length: %d\n", status == 0 ? static_cast<int>(envelopeLength) : 0);
    if (status == 0)
        status = WriteTarget(target, envelope, envelopeLength);
    return status;
}

// The file members of the decrypting side; replyTo is null for decrypter3.
int DecryptFile(const char *sourcePath, const char *targetPath, const char *keyFolderPath, char *replyTo,
                long verboseFlag)
{
    const bool verbose = verboseFlag != 0;
    if (replyTo)
        replyTo[0] = 0;
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return kQorErrFailure;
    utils.SetKeyFolderPath(keyFolderPath);
    Print(verbose, "QUORVANE DECRYPTAGE - v1.01 - BRONIX\n");

    char *encrypted = nullptr, *plain = nullptr;
    Blocks blocks(utils);
    blocks.own(&encrypted);
    blocks.own(&plain);

    const std::string source = Str(sourcePath);
    uint32_t encryptedLength = 0, plainLength = 0;
    int status = ReadSource(utils, source, 0, 0, verbose, &encrypted, &encryptedLength);

    // The key comment lines before the armour are not needed.
    if (status == 0) {
        TypBinASCII binascii;
        status = binascii.InitCreate(&utils) != 0
                     ? kQorErrFailure
                     : binascii.ASCIIToBin(encrypted, encryptedLength, &plain, &plainLength);
        binascii.Kill();
    }
    utils.MyDisposeptr(&encrypted, 0);

    // Both layers come off in place.
    if (status == 0)
        status = quorvane::DecryptTwoLayers(utils, plain, plainLength, verbose);
    if (status == 0) {
        plainLength -= quorvane::kTwoLayersSize;
        utils.MyBlockMove(plain + quorvane::kTwoLayersSize, plain, plainLength);
    }

    const std::string target = Str(targetPath).empty() ? source + ".txt" : Str(targetPath);
    Print(verbose, "Target File: %s\n", target.c_str());
    Print(verbose, "Target File Length: %d\n", status == 0 ? static_cast<int>(plainLength) : 0);
    if (status != 0)
        return status;

    status = utils.FiltrerTexteInverse(&plain, &plainLength);
    if (status != 0)
        return status;
    const int64_t at = utils.FindSubString(plain, plainLength, "#DESTBEGIN#");
    const uint32_t bodyLength = at < 0 ? plainLength : static_cast<uint32_t>(at);
    if (replyTo && at >= 0)
        utils.GetParam(plain + bodyLength, plainLength - bodyLength, "#REPLYTO", replyTo);
    return WriteTarget(target, plain, bodyLength);
}

// The Windows-1252 text (line end LF) of length bytes of Mac OS Roman with
// CR, NUL-terminated in a new block.
char *FilteredText(TypUtils &utils, const char *data, uint32_t length)
{
    if (length == UINT32_MAX)
        return nullptr;
    char *text = utils.MyNewPtrUnfilled(length + 1);
    if (text) {
        utils.FiltrerTexteInverseInto(data, length, text);
        text[length] = 0;
    }
    return text;
}

}  // namespace

// ===========================================================================
// Key files

int GetCRC32(const char *keyName, const char *keyFolderPath, int32_t year, uint32_t *stored, uint32_t *computed)
{
    uint32_t storedValue = 0, computedValue = 0;
    if (stored)
        *stored = 0;
    if (computed)
        *computed = 0;
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    TypFileRefUnix ref;
    OpenRef(
        ref, utils,
        quorvane::KeyFilePath(Str(keyFolderPath), quorvane::KeyFileName(Str(keyName), quorvane::YearSuffixOf(year))));
    int status = ref.Exists();
    if (status == 0)
        status = utils.VerifyCRC(&ref, &storedValue, &computedValue);
    ref.Kill();
    utils.Kill();
    if (stored)
        *stored = storedValue;
    if (computed)
        *computed = computedValue;
    return status;
}

int VerificationCRCClefs(const char *path)
{
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    TypFileRefUnix ref;
    OpenRef(ref, utils, Str(path));
    if (ref.Exists() != 0)
        return kQorErrMissing;
    uint32_t stored = 0, computed = 0;
    int status = utils.VerifyCRC(&ref, &stored, &computed);
    ref.Kill();
    utils.Kill();
    if (status != 0)
        return status;
    return stored == computed ? 0 : kQorErrKeyChecksum;
}

int SetCRC32(const char *keyName, const char *keyFolderPath, int32_t year)
{
    uint32_t stored = 0, computed = 0;
    int status = GetCRC32(keyName, keyFolderPath, year, &stored, &computed);
    if (status != 0)
        return status;
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    TypFileRefUnix ref;
    OpenRef(
        ref, utils,
        quorvane::KeyFilePath(Str(keyFolderPath), quorvane::KeyFileName(Str(keyName), quorvane::YearSuffixOf(year))));
    status = ref.Exists();
    if (status == 0)
        status = utils.SetCRC(&ref, computed);
    ref.Kill();
    utils.Kill();
    return status;
}

int infoclefs(const char *path, int32_t flag)
{
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    TypFileRefUnix ref;
    OpenRef(ref, utils, Str(path));
    if (ref.Exists() != 0)
        return kQorErrInfoNoKey;

    uint32_t stored = 0, computed = 0;
    int check = utils.VerifyCRC(&ref, &stored, &computed);
    std::printf("Clef : %s\n", ref.fPath.c_str());
    if (check != 0) {
        std::printf("Verif CRC32 error = %d\n", check);
    } else {
        std::printf("Verif CRC32 %s %d %d\n", ref.fPath.c_str(), static_cast<int32_t>(stored),
                    static_cast<int32_t>(computed));
        std::printf(stored == computed ? "Diag Verif CRC32 = OK\n" : "Diag Verif CRC32 = NIET !\n");
    }

    int status = ref.OpenDF(kOpenReadOnly);
    int64_t length = 0;
    char *block = nullptr;
    if (status == 0)
        status = ref.GetLength(&length);
    if (status == 0 && length < static_cast<int64_t>(kKeyHeaderSize))
        status = kQorErrKeyShort;
    if (status == 0 && !(block = utils.MyNewPtr(kKeyHeaderSize)))
        status = kQorErrMemory;
    if (status == 0)
        status = ref.SetFilePos(0);
    if (status == 0)
        status = ref.Read(block, kKeyHeaderSize);
    if (status == 0) {
        TypKeyHeader header;
        std::memcpy(&header, block, kKeyHeaderSize);
        utils.ConvertHeaderForLocalOS(&header);
        const char *raw = reinterpret_cast<const char *>(&header);
        char id[kKeyIdSize + 1];
        int idLength = header.lenid < 0 ? 0 : std::min<int>(header.lenid, kKeyIdSize);
        std::memcpy(id, header.ID, idLength);
        id[idLength] = 0;
        char name[kKeyNameReadLimit + 1];
        int nameLength = header.lenname < 0 ? 0 : std::min<int>(header.lenname, kKeyNameReadLimit);
        std::memcpy(name, raw + offsetof(TypKeyHeader, Name), nameLength);
        name[nameLength] = 0;

        std::printf("Key Header : \n");
        std::printf("  KeyVersion : %d\n", header.KeyVersion);
        std::printf("  Year       : %d\n", header.Year);
        std::printf("  len id     : %d\n", header.lenid);
        std::printf("  ID         : '%s'\n", id);
        std::printf("  lenname    : '%d'\n", header.lenname);
        std::printf("  Name       : '%s'\n", name);
        std::printf("  lenkey     : '%d'\n", header.lenkey);
        std::printf("  offset     : '%d'\n", header.offset);
        std::printf("  nummessage : '%d'\n", header.nummessage);
        std::printf("  crc        : '%d'\n", static_cast<int32_t>(header.crc));
        if (flag != 0) {
            std::printf("Reserve :\n");
            for (int i = 0; i < 30; ++i) {
                std::printf(" %#8.8x", static_cast<unsigned>(header.reserved[i]));
                if ((i + 1) % 10 == 0)
                    std::printf("\n");
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
    utils.MyDisposeptr(&block, 0);
    ref.CloseDF();
    ref.Kill();
    utils.Kill();
    return status;
}

// ===========================================================================
// Message cipher

int crypterMem4(const char *message, char **result, const char *userName, const char *keyFolderPath, const char *to,
                const char *cc, const char *bcc, const char *param, char *messageId)
{
    uint64_t length = 0;
    return quorvane::CrypterMem4Measured(message, result, &length, userName, keyFolderPath, to, cc, bcc, param,
                                         messageId);
}

int quorvane::CrypterMem4Measured(const char *message, char **result, uint64_t *length, const char *userName,
                                  const char *keyFolderPath, const char *to, const char *cc, const char *bcc,
                                  const char *param, char *messageId)
{
    *result = nullptr;
    *length = 0;
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return kQorErrFailure;
    char *plain = nullptr;
    Blocks blocks(utils);
    blocks.own(&plain);

    // The plain message, built in one block after the room of the two
    // layers: the text, the destination block, the parameter text and, when
    // asked for, the identifier pair.
    const std::string_view text = message ? message : "";
    const std::string dest = "#DESTBEGIN#" + Str(to) + "," + Str(cc) + "," + Str(bcc) + "#DESTEND#";
    const std::string_view paramText = param ? param : "";
    const std::string_view idBegin = "#IDBEGIN#", idEnd = "#IDEND#";
    const uint64_t room =
        text.size() + dest.size() + paramText.size() + (messageId ? idBegin.size() + 40 + idEnd.size() : 0);
    if (room > UINT32_MAX - quorvane::kTwoLayersSize)
        return kQorErrMemory;
    plain = utils.MyNewPtrUnfilled(static_cast<uint32_t>(room) + quorvane::kTwoLayersSize);
    if (!plain)
        return kQorErrMemory;
    char *body = plain + quorvane::kTwoLayersSize;

    // The identifier is the digest of the parts as given. It runs on a
    // thread of its own while the text is filtered and the keys walked:
    // only its pair at the end of the block waits for it.
    char id[41] = {};
    IdentifierDigest digest(utils, text, dest, paramText, messageId ? id : nullptr);

    // The parts after the text go into the block, filtered there (the
    // filter takes each byte alone, so parts may be filtered one after the
    // other); the text itself stays where the caller has it. The block's
    // pages under the text are never touched.
    uint64_t position = text.size();
    utils.MyAppendToPtr(dest.data(), dest.size(), body, &position, 1);
    utils.MyAppendToPtr(paramText.data(), paramText.size(), body, &position, 1);
    utils.FiltrerTexte(body + text.size(), static_cast<uint32_t>(position - text.size()));

    // The keys are walked for the block with the identifier pair (its 40
    // digits); a digest that could not be made leaves the pair empty and
    // the 40 key bytes unused.
    char masterComment[kKeyCommentSize] = {}, userComment[kKeyCommentSize] = {};
    quorvane::TwoLayerKeys keys(utils);
    int status = keys.Encrypt(static_cast<uint32_t>(room), Str(userName), Str(keyFolderPath), false, false,
                              masterComment, userComment, plain);
    if (status != 0) {
        // The caller gets the identifier even when the keys failed.
        digest.Wait();
        if (messageId)
            std::memcpy(messageId, id, std::strlen(id) + 1);
        return status;
    }

    // The outer layer's bytes are made run by run as the armour codes them:
    // the two headers from the block, then each data byte filtered (the
    // text's straight from the message, the later parts' from the block)
    // and XOR-ed with both key streams. No block of the whole layer is made.
    const uint64_t textLength = text.size();
    const QorArmourBytes layerBytes = [&](uint64_t from, uint64_t count, char *scratch) -> const char * {
        uint64_t done = 0;
        if (from < quorvane::kTwoLayersSize) {
            done = std::min<uint64_t>(count, quorvane::kTwoLayersSize - from);
            std::memcpy(scratch, plain + from, done);
        }
        if (done < count) {
            const uint64_t p = from + done - quorvane::kTwoLayersSize, n = count - done;
            const uint64_t fromText = p < textLength ? std::min(n, textLength - p) : 0;
            if (fromText > 0)
                utils.FiltrerTexteInto(text.data() + p, static_cast<uint32_t>(fromText), scratch + done);
            if (fromText < n)
                std::memcpy(scratch + done + fromText, body + p + fromText, n - fromText);
            keys.Xor(scratch + done, scratch + done, n, p);
        }
        return scratch;
    };

    // The envelope's block is sized for the identifier pair's 40 digits (the
    // envelope is shorter when the digest could not be made), so that the
    // armour of the bytes before the pair is coded while the digest may
    // still run. Only an envelope that would not fit otherwise waits for it.
    const char *eol = utils.GetEOLCar();
    const uint64_t prefixLength = std::strlen(masterComment) + std::strlen(userComment) + std::strlen(eol);
    auto envelopeSize = [&](uint64_t layerLength) { return prefixLength + QorArmourTextLength(layerLength) + 1; };
    const uint64_t readyLength = quorvane::kTwoLayersSize + position;
    const uint64_t longestLayer = quorvane::kTwoLayersSize + room;
    bool waited = false;
    auto waitForDigest = [&] {
        if (waited)
            return;
        waited = true;
        digest.Wait();
        if (messageId)
            std::memcpy(messageId, id, std::strlen(id) + 1);
    };
    uint64_t size = envelopeSize(longestLayer);
    if (size > UINT32_MAX) {
        waitForDigest();
        size = envelopeSize(readyLength + (messageId ? idBegin.size() + std::strlen(id) + idEnd.size() : 0));
    }
    char *envelope = size > UINT32_MAX ? nullptr : utils.MyNewPtrUnfilled(static_cast<uint32_t>(size));
    uint64_t envelopeLength = 0;
    if (!envelope) {
        waitForDigest();
        status = kQorErrMemory;
    } else {
        uint64_t at = 0;
        utils.MyAppendToPtr(masterComment, std::strlen(masterComment), envelope, &at, 1);
        utils.MyAppendToPtr(userComment, std::strlen(userComment), envelope, &at, 1);
        utils.MyAppendToPtr(eol, std::strlen(eol), envelope, &at, 1);
        char *armour = envelope + at;
        uint8_t fold =
            QorArmourGroups(layerBytes, 0, readyLength / 3, longestLayer >= kQorArmourTwoThreadsFrom, armour);
        waitForDigest();
        if (messageId) {
            const uint64_t pair = position;
            utils.MyAppendToPtr(idBegin.data(), idBegin.size(), body, &position, 1);
            utils.MyAppendToPtr(id, std::strlen(id), body, &position, 1);
            utils.MyAppendToPtr(idEnd.data(), idEnd.size(), body, &position, 1);
            utils.FiltrerTexte(body + pair, static_cast<uint32_t>(position - pair));
        }
        const uint32_t layerLength = static_cast<uint32_t>(quorvane::kTwoLayersSize + position);
        fold ^= QorArmourGroups(layerBytes, readyLength / 3, layerLength / 3, false, armour);
        envelopeLength = at + QorArmourEnd(utils, layerBytes, layerLength, fold, armour);
        envelope[envelopeLength] = 0;
    }
    // The plain parts left in the block are cleared before it is freed.
    explicit_bzero(body + textLength, position - textLength);

    // The armour was made while the key headers' syncs ran; the envelope is
    // handed out only once both are on the storage.
    if (const int32_t synced = keys.FinishSyncs(); status == 0)
        status = synced;
    if (status == 0) {
        *result = envelope;
        *length = envelopeLength;
    } else {
        utils.MyDisposeptr(&envelope, 0);
    }
    return status;
}

int decrypterMem3(const char *envelope, char **body, const char *keyFolderPath, char **param)
{
    *body = nullptr;
    *param = nullptr;
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return kQorErrFailure;
    utils.SetKeyFolderPath(keyFolderPath);

    size_t envelopeLength = envelope ? std::strlen(envelope) : 0;
    if (envelopeLength > UINT32_MAX)
        return kQorErrMemory;

    // The two layers' headers are decoded apart from the data: the data's
    // block then holds the text alone, which becomes the body in place.
    char head[quorvane::kTwoLayersSize] = {};
    char *text = nullptr;
    Blocks blocks(utils);
    blocks.own(&text);
    uint32_t plainLength = 0;
    int status = quorvane::ReadArmour(utils, envelope ? envelope : "", static_cast<uint32_t>(envelopeLength), head,
                                      quorvane::kTwoLayersSize, &text, &plainLength);
    if (status != 0)
        return status;

    // The outer layer is the sender's user key, the inner one the master key;
    // both come off in place.
    quorvane::TwoLayerKeys keys(utils);
    status = keys.Decrypt(head, plainLength, false);
    if (status != 0)
        return status;
    const uint32_t textLength = plainLength - quorvane::kTwoLayersSize;

    // The parameter part runs from the first "#DESTBEGIN#" to the end; the
    // body is what lies before. The text is taken run by run while the run
    // is in the caches: the layers come off, the marker is looked for, and
    // the body's bytes are filtered in place. The filter leaves the
    // marker's bytes and their places as they are, so it is looked for
    // before filtering: the last bytes of a run, where a marker may begin,
    // are filtered only once the next run was searched.
    constexpr uint64_t kRun = 64u << 10;
    constexpr char kMarker[] = "#DESTBEGIN#";
    constexpr uint64_t kMarkerTail = sizeof kMarker - 2;
    uint64_t split = textLength, filtered = 0;
    bool found = false;
    for (uint64_t done = 0; done < textLength;) {
        const uint64_t n = std::min<uint64_t>(kRun, textLength - done);
        keys.Xor(text + done, text + done, n, done);
        done += n;
        if (found)
            continue;
        const int64_t at = utils.FindSubString(text + filtered, done - filtered, kMarker);
        const uint64_t upTo = at >= 0 ? filtered + static_cast<uint64_t>(at)
                                      : std::max<uint64_t>(filtered, done == textLength ? done : done - kMarkerTail);
        utils.FiltrerTexteInverseInto(text + filtered, static_cast<uint32_t>(upTo - filtered), text + filtered);
        filtered = upTo;
        if (at >= 0) {
            found = true;
            split = upTo;
        }
    }

    // The parameter part is filtered into a text of its own, the body stays
    // in place (its block has room for the closing NUL); the plain bytes
    // after the body are cleared.
    if (!(*param = FilteredText(utils, text + split, static_cast<uint32_t>(textLength - split))))
        return kQorErrMemory;
    explicit_bzero(text + split, textLength - split);
    text[split] = 0;
    *body = text;
    text = nullptr;
    return 0;
}

int decrypterMem4(const char *envelope, char **body, const char *keyFolderPath, char *messageId)
{
    char *param = nullptr;
    int status = decrypterMem3(envelope, body, keyFolderPath, &param);
    if (messageId) {
        messageId[0] = 0;
        if (param) {
            TypUtilsUnix utils;
            utils.InitCreate(nullptr);
            size_t length = std::strlen(param);
            utils.GetParam(param, static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)), "#ID", messageId);
        }
    }
    QorvDisposePtr(param);
    return status;
}

// ===========================================================================
// Variants of the message cipher

int crypter4(const char *sourcePath, const char *targetPath, const char *userName, const char *keyFolderPath,
             const char *to, const char *cc, const char *bcc, const char *, long verbose)
{
    return CryptFile(sourcePath, targetPath, userName, keyFolderPath, to, cc, bcc, nullptr, verbose);
}

int crypter3(const char *sourcePath, const char *targetPath, const char *userName, const char *keyFolderPath,
             const char *to, const char *cc, const char *bcc, long verbose)
{
    return CryptFile(sourcePath, targetPath, userName, keyFolderPath, to, cc, bcc, nullptr, verbose);
}

int crypter2(const char *sourcePath, const char *userName, const char *keyFolderPath, const char *to, const char *cc,
             const char *bcc, long verbose)
{
    const std::string target = Str(sourcePath) + ".qor";
    return CryptFile(sourcePath, target.c_str(), userName, keyFolderPath, to, cc, bcc, nullptr, verbose);
}

int crypter(const char *sourcePath, const char *userName, const char *to, const char *cc, const char *bcc)
{
    return crypter2(sourcePath, userName, "", to, cc, bcc, 0);
}

int crypterPriv3(const char *sourcePath, const char *targetPath, const char *userName, const char *keyFolderPath,
                 const char *to, const char *cc, const char *bcc, const char *replyTo, long verbose)
{
    return CryptFile(sourcePath, targetPath, userName, keyFolderPath, to, cc, bcc, replyTo ? replyTo : "", verbose);
}

int decrypter3(const char *sourcePath, const char *targetPath, const char *keyFolderPath, long verbose)
{
    return DecryptFile(sourcePath, targetPath, keyFolderPath, nullptr, verbose);
}

int decrypter2(const char *sourcePath, const char *keyFolderPath, long verbose)
{
    return DecryptFile(sourcePath, "", keyFolderPath, nullptr, verbose);
}

int decrypter(const char *sourcePath)
{
    return DecryptFile(sourcePath, "", "", nullptr, 0);
}

int decrypterPriv3(const char *sourcePath, const char *targetPath, const char *keyFolderPath, char *replyTo,
                   long verbose)
{
    return DecryptFile(sourcePath, targetPath, keyFolderPath, replyTo, verbose);
}

int crypterMem3(const char *message, char **result, const char *userName, const char *keyFolderPath, const char *to,
                const char *cc, const char *bcc, const char *param)
{
    return crypterMem4(message, result, userName, keyFolderPath, to, cc, bcc, param, nullptr);
}

int crypterMem2(const char *message, char **result, const char *userName, const char *keyFolderPath, const char *to,
                const char *cc, const char *bcc)
{
    return crypterMem4(message, result, userName, keyFolderPath, to, cc, bcc, "", nullptr);
}

int crypterMem(const char *message, char **result, const char *userName, const char *to, const char *cc,
               const char *bcc)
{
    return crypterMem4(message, result, userName, "", to, cc, bcc, "", nullptr);
}

int crypterMemPriv3(const char *message, char **result, const char *userName, const char *keyFolderPath, const char *to,
                    const char *cc, const char *bcc, const char *replyTo)
{
    std::string pair;
    if (!ReplyToPair(replyTo, pair)) {
        if (result)
            *result = nullptr;
        return kQorErrFailure;
    }
    return crypterMem4(message, result, userName, keyFolderPath, to, cc, bcc, pair.c_str(), nullptr);
}

int decrypterMem2(const char *envelope, char **body, const char *keyFolderPath)
{
    char *param = nullptr;
    int status = decrypterMem3(envelope, body, keyFolderPath, &param);
    QorvDisposePtr(param);
    return status;
}

int decrypterMem(const char *envelope, char **body)
{
    return decrypterMem2(envelope, body, "");
}

int decrypterMemPriv3(const char *envelope, char **body, const char *keyFolderPath, char *replyTo)
{
    if (replyTo)
        replyTo[0] = 0;
    char *param = nullptr;
    int status = decrypterMem3(envelope, body, keyFolderPath, &param);
    if (status == 0 && param && replyTo) {
        TypUtilsUnix utils;
        utils.InitCreate(nullptr);
        utils.GetParam(param, static_cast<uint32_t>(std::min<size_t>(std::strlen(param), UINT32_MAX)), "#REPLYTO",
                       replyTo);
    }
    QorvDisposePtr(param);
    return status;
}

void GenererAccuse(const char *, const char *identifier, char *result)
{
    if (!result)
        return;
    result[0] = 0;
    if (!identifier || !*identifier)
        return;
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return;
    char stamp[64] = {};
    utils.GetTimeStamp(stamp);
    const std::string record =
        std::string("<ACKSUIVI><ID>") + identifier + "</ID><LOCALTIME>" + stamp + "</LOCALTIME></ACKSUIVI>";
    std::memcpy(result, record.c_str(), record.size() + 1);
}

int QORCheminParDefaut(char *)
{
    return 0;
}

int QORClefParDefaut(const char *, char *name)
{
    if (name)
        name[0] = 0;
    return 0;
}

void QorvDisposePtr(char *buffer)
{
    std::free(buffer);
}

long MyPos(const char *text, const char *part)
{
    TypUtils utils;
    return static_cast<long>(utils.FindSubString(text, std::strlen(text), part));
}

long Myupperstring(char *text)
{
    long length = 0;
    for (char *p = text; *p; ++p, ++length)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return length;
}
