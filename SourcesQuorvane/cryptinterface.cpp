#include "cryptinterface.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "crypto.h"
#include "cryptounix.h"

namespace {

constexpr int kErrMissing = -43;
constexpr int kErrMemory = -7;

std::string Str(const char *text) { return text ? std::string(text) : std::string(); }

// Frees engine blocks when a call ends, whatever its outcome.
class Blocks {
public:
    explicit Blocks(TypUtils &utils) : utils_(utils) {}
    ~Blocks()
    {
        for (char **block : owned_)
            utils_.MyDisposeptr(block, 0);
    }
    void own(char **block)
    {
        if (count_ < static_cast<int>(sizeof owned_ / sizeof owned_[0]))
            owned_[count_++] = block;
    }

private:
    TypUtils &utils_;
    char **owned_[16] = {};
    int count_ = 0;
};

// A closed handle on `path`, initialised for `utils`.
void OpenRef(TypFileRefUnix &ref, TypUtils &utils, const std::string &path)
{
    ref.InitCreate(&utils);
    ref.fPath = path;
}

// Applies one key-stream layer with the key file at `path`, which must exist
// (-43), and reads its key comment line after the advance.
int ApplyLayer(TypUtils &utils, TypCrypto &cipher, const std::string &path, const char *data, uint32_t length,
               char **layer, uint32_t *layerLength, char *comment)
{
    TypFileRefUnix key;
    OpenRef(key, utils, path);
    if (key.Exists() != 0) {
        key.Kill();
        return kErrMissing;
    }
    int status = cipher.Crypt(data, length, layer, layerLength, &key);
    if (status == 0)
        cipher.GetKeyComment(comment, &key);
    key.CloseDF();
    key.Kill();
    return status;
}

// A NUL-terminated copy of length bytes in a new block.
char *CopyAsText(TypUtils &utils, const char *data, uint32_t length)
{
    if (length == UINT32_MAX)
        return nullptr;
    char *text = utils.MyNewPtrUnfilled(length + 1);
    if (text) {
        utils.MyBlockMove(data, text, length);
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
    std::string suffix = year == 0 ? QorYearSuffix() : std::to_string(static_cast<int64_t>(year) - 1900);
    TypFileRefUnix ref;
    OpenRef(ref, utils, Str(keyFolderPath) + "Clefs/" + Str(keyName) + "." + suffix);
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
        return kErrMissing;
    uint32_t stored = 0, computed = 0;
    int status = utils.VerifyCRC(&ref, &stored, &computed);
    ref.Kill();
    utils.Kill();
    if (status != 0)
        return status;
    return stored == computed ? 0 : -3000;
}

int SetCRC32(const char *keyName, const char *keyFolderPath, int32_t year)
{
    uint32_t stored = 0, computed = 0;
    int status = GetCRC32(keyName, keyFolderPath, year, &stored, &computed);
    if (status != 0)
        return status;
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    std::string suffix = year == 0 ? QorYearSuffix() : std::to_string(static_cast<int64_t>(year) - 1900);
    TypFileRefUnix ref;
    OpenRef(ref, utils, Str(keyFolderPath) + "Clefs/" + Str(keyName) + "." + suffix);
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
        return -100;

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
        status = -6;
    if (status == 0 && !(block = utils.MyNewPtr(kKeyHeaderSize)))
        status = kErrMemory;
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
    *result = nullptr;
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return -1;
    const std::string suffix = QorYearSuffix();
    const std::string folder = Str(keyFolderPath);

    char *plain = nullptr, *master = nullptr, *user = nullptr;
    Blocks blocks(utils);
    blocks.own(&plain);
    blocks.own(&master);
    blocks.own(&user);

    // The plain message, built in one block: the text, the destination
    // block, the parameter text and, when asked for, the identifier pair.
    const std::string_view text = message ? message : "";
    const std::string dest = "#DESTBEGIN#" + Str(to) + "," + Str(cc) + "," + Str(bcc) + "#DESTEND#";
    const std::string_view paramText = param ? param : "";
    const std::string_view idBegin = "#IDBEGIN#", idEnd = "#IDEND#";
    const uint64_t room = text.size() + dest.size() + paramText.size() + (messageId ? idBegin.size() + 40 + idEnd.size() : 0);
    if (room > UINT32_MAX)
        return kErrMemory;
    plain = utils.MyNewPtrUnfilled(static_cast<uint32_t>(room));
    if (!plain)
        return kErrMemory;
    uint64_t position = 0;
    utils.MyAppendToPtr(text.data(), text.size(), plain, &position, 1);
    utils.MyAppendToPtr(dest.data(), dest.size(), plain, &position, 1);
    utils.MyAppendToPtr(paramText.data(), paramText.size(), plain, &position, 1);
    if (messageId) {
        // The identifier of the text with its destination block and parameter text.
        char id[41] = {};
        utils.GetNewMessageID(plain, static_cast<uint32_t>(position), id);
        std::memcpy(messageId, id, std::strlen(id) + 1);
        utils.MyAppendToPtr(idBegin.data(), idBegin.size(), plain, &position, 1);
        utils.MyAppendToPtr(id, std::strlen(id), plain, &position, 1);
        utils.MyAppendToPtr(idEnd.data(), idEnd.size(), plain, &position, 1);
    }
    const uint32_t plainLength = static_cast<uint32_t>(position);

    utils.FiltrerTexte(plain, plainLength);

    TypCryptoUnix cipher;
    if (cipher.InitCreate(&utils) != 0)
        return -1;
    char masterComment[kKeyCommentSize] = {}, userComment[kKeyCommentSize] = {};
    uint32_t masterLength = 0, userLength = 0;
    int status = ApplyLayer(utils, cipher, folder + "Clefs/Master." + suffix, plain, plainLength, &master,
                            &masterLength, masterComment);
    utils.MyDisposeptr(&plain, 0);
    if (status == 0)
        status = ApplyLayer(utils, cipher, folder + "Clefs/" + Str(userName) + "." + suffix, master, masterLength,
                            &user, &userLength, userComment);
    utils.MyDisposeptr(&master, 0);
    cipher.Kill();
    if (status != 0)
        return status;

    // The envelope: both key comment lines, a line end, the armour, a NUL.
    const size_t masterCommentLength = std::strlen(masterComment);
    const size_t userCommentLength = std::strlen(userComment);
    const char *eol = utils.GetEOLCar();
    const uint64_t armourLength = QorArmourTextLength(userLength);
    const uint64_t total = masterCommentLength + userCommentLength + std::strlen(eol) + armourLength + 1;
    if (total > UINT32_MAX)
        return kErrMemory;
    char *envelope = utils.MyNewPtrUnfilled(static_cast<uint32_t>(total));
    if (!envelope)
        return kErrMemory;
    position = 0;
    utils.MyAppendToPtr(masterComment, masterCommentLength, envelope, &position, 1);
    utils.MyAppendToPtr(userComment, userCommentLength, envelope, &position, 1);
    utils.MyAppendToPtr(eol, std::strlen(eol), envelope, &position, 1);
    QorWriteArmour(utils, user, userLength, envelope + position);
    envelope[position + armourLength] = 0;
    *result = envelope;
    return 0;
}

int decrypterMem3(const char *envelope, char **body, const char *keyFolderPath, char **param)
{
    *body = nullptr;
    *param = nullptr;
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return -1;
    utils.SetKeyFolderPath(keyFolderPath);

    size_t envelopeLength = envelope ? std::strlen(envelope) : 0;
    if (envelopeLength > UINT32_MAX)
        return kErrMemory;

    char *armoured = nullptr, *outer = nullptr, *plain = nullptr;
    Blocks blocks(utils);
    blocks.own(&armoured);
    blocks.own(&outer);
    blocks.own(&plain);

    uint32_t armouredLength = 0, outerLength = 0, plainLength = 0;
    TypBinASCII binascii;
    int status = binascii.InitCreate(&utils) != 0 ? -1
                                                   : binascii.ASCIIToBin(envelope ? envelope : "",
                                                                         static_cast<uint32_t>(envelopeLength),
                                                                         &armoured, &armouredLength);
    binascii.Kill();
    if (status != 0)
        return status;

    // The outer layer is the sender's user key, the inner one the master key.
    TypCryptoUnix cipher;
    if (cipher.InitCreate(&utils) != 0)
        return -1;
    status = cipher.UnCrypt(armoured, armouredLength, &outer, &outerLength);
    utils.MyDisposeptr(&armoured, 0);
    if (status == 0)
        status = cipher.UnCrypt(outer, outerLength, &plain, &plainLength);
    utils.MyDisposeptr(&outer, 0);
    cipher.Kill();
    if (status != 0)
        return status;

    status = utils.FiltrerTexteInverse(&plain, &plainLength);
    if (status != 0)
        return status;

    // The parameter part runs from the first "#DESTBEGIN#" to the end; the body is what lies before.
    int64_t at = utils.FindSubString(plain, plainLength, "#DESTBEGIN#");
    uint32_t split = at < 0 ? plainLength : static_cast<uint32_t>(at);
    if (!(*param = CopyAsText(utils, plain + split, plainLength - split)))
        return kErrMemory;
    if (!(*body = CopyAsText(utils, plain, split)))
        return kErrMemory;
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
