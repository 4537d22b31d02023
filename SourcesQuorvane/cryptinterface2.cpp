#include "cryptinterface2.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto.h"
#include "enginefiles.h"
#include "entrycommon.h"
#include "keynames.h"
#include "qorvstatus.h"

using quorvane::Print;
using quorvane::Str;
using quorvane::kQorErrFailure;
using quorvane::kQorErrMemory;
using quorvane::kQorErrMissing;

namespace {

constexpr uint32_t kTwoHeaders = 2 * kKeyHeaderSize;

// Data shorter than this has each key header synced as soon as it is
// written, on the calling thread: the work a sync thread would overlap
// (the other walk, the XOR, the armour) then costs less than starting the
// thread, and two syncs in turn finish sooner than two at the same time.
constexpr uint64_t kSyncOnThreadFrom = 256u << 10;

// The key's comment line (read after the advance, through a handle of its
// own: the layer's may still be syncing) into line (kKeyCommentSize bytes).
// The comment line of a walked key into comment when it is given; in
// verbose mode the layer's length and the comment line follow. The walk's
// header is the key file's as the walk left it (advanced message count).
void TellLayer(TypCrypto &cipher, const TypKeyHeader &header, uint64_t layerLength, bool verbose,
               const char *lengthLine, char *comment)
{
    if (!verbose && !comment)
        return;
    char line[kKeyCommentSize] = {};
    cipher.KeyCommentOf(header, comment ? comment : line);
    Print(verbose, lengthLine, static_cast<int>(layerLength));
    Print(verbose, "GetKeyComment: %s\n", comment ? comment : line);
}

// Opens a key file for its walk when encrypting: the key walk's own status
// when it cannot be opened for writing, or -43 when it cannot be read at all.
int32_t OpenForWalk(TypFileRef *file)
{
    if (!file)
        return kQorErrMemory;
    const int32_t status = file->OpenDF(kOpenReadWrite);
    if (status == 0)
        return 0;
    return file->Exists() != 0 ? kQorErrMissing : status;
}

void DropFile(TypFileRef *&file)
{
    if (file) {
        file->CloseDF();
        file->Kill();
        delete file;
        file = nullptr;
    }
}

}  // namespace

namespace quorvane {

// ===========================================================================
// Two layers

TwoLayerKeys::TwoLayerKeys(TypUtils &utils) : utils_(utils), master_(&utils), user_(&utils)
{
    cipher_.InitCreate(&utils);
}

TwoLayerKeys::~TwoLayerKeys()
{
    user_.FinishSync();
    master_.FinishSync();
    DropFile(masterFile_);
    DropFile(userFile_);
    cipher_.Kill();
}

int32_t TwoLayerKeys::FinishSyncs()
{
    const int32_t user = user_.FinishSync();
    const int32_t master = master_.FinishSync();
    if (user == 0 && !userPath_.empty() && verbose_) {
        char line[kKeyCommentSize] = {};
        if (!userComment_)
            cipher_.KeyCommentOf(user_.header, line);
        Print(true, "Crypt datalen: %d\n", static_cast<int>(userLayerLength_));
        Print(true, "GetKeyComment: %s\n", userComment_ ? userComment_ : line);
    }
    userPath_.clear();
    return user != 0 ? user : master;
}

int32_t TwoLayerKeys::Encrypt(uint32_t length, const std::string &userName, const std::string &keyFolderPath,
                              bool verbose, bool masterErrorLine, char *masterComment, char *userComment, char *head)
{
    // Refused before any key file is touched: the outer layer would not fit.
    if (length > UINT32_MAX - kTwoHeaders)
        return kQorErrMemory;
    const std::string suffix = QorYearSuffix();
    auto keyFile = [&](const std::string &path) {
        auto *file = new (std::nothrow) TypFileRefUnix;
        if (file) {
            file->InitCreate(&utils_);
            file->fPath = path;
        }
        return file;
    };

    const std::string masterPath = KeyFilePath(keyFolderPath, KeyFileName("Master", suffix));
    Print(verbose, "Master Key: %s\n", masterPath.c_str());
    // The master header's sync runs while the user key is walked and the data
    // XOR-ed (for little data it is made at once); a failed sync is told by
    // FinishSyncs either way.
    master_.deferSync = true;
    master_.syncAtOnce = length < kSyncOnThreadFrom;
    int32_t status = OpenForWalk(masterFile_ = keyFile(masterPath));
    if (status == 0)
        status = cipher_.WalkKey(masterFile_, true, 0, length, master_);
    if (status == 0)
        TellLayer(cipher_, master_.header, static_cast<uint64_t>(length) + kKeyHeaderSize, verbose,
                  "Crypt datalen2: %d\n", masterComment);
    if (status != 0 && status != kQorErrMissing && masterErrorLine)
        Print(verbose, "QUORVANE ERR - Crypt (Master) failed \n\r");
    if (status != 0)
        return status;

    const std::string userPath = KeyFilePath(keyFolderPath, KeyFileName(userName, suffix));
    Print(verbose, "User Key: %s\n", userPath.c_str());
    const uint64_t userLength = static_cast<uint64_t>(length) + kKeyHeaderSize;
    // The user header's sync runs while the data is XOR-ed (and more, for
    // the caller; at once for little data); its layer's lines are told once
    // it is on the storage.
    user_.deferSync = true;
    user_.syncAtOnce = length < kSyncOnThreadFrom;
    status = OpenForWalk(userFile_ = keyFile(userPath));
    if (status == 0)
        status = cipher_.WalkKey(userFile_, true, 0, userLength, user_);
    if (status != 0)
        return status;
    userPath_ = userPath;
    userLayerLength_ = userLength + kKeyHeaderSize;
    verbose_ = verbose;
    userComment_ = userComment;
    if (userComment)
        cipher_.KeyCommentOf(user_.header, userComment);

    TypKeyHeader header = user_.header;
    cipher_.ConvertHeaderToStandard(&header);
    std::memcpy(head, &header, kKeyHeaderSize);
    header = master_.header;
    cipher_.ConvertHeaderToStandard(&header);
    QorXorKeyStream(reinterpret_cast<const char *>(&header), head + kKeyHeaderSize, kKeyHeaderSize, user_.key,
                    user_.keyLength, user_.keyStart);
    return 0;
}

int32_t TwoLayerKeys::Decrypt(char *head, uint64_t length, bool verbose)
{
    // One layer's header: its version, then its key file, which must exist.
    auto open = [&](const char *layer, TypKeyHeader *header, TypFileRef *&file) {
        std::memcpy(header, layer, kKeyHeaderSize);
        cipher_.ConvertHeaderForLocalOS(header);
        if (header->KeyVersion != 1)
            return kQorErrKeyVersion;
        file = utils_.GetKeyFileRef(header);
        // Opened here for the walk, which reads it as it is open.
        return file && file->OpenDF(kOpenReadOnly) == 0 ? kQorOK : kQorErrNoKeyFile;
    };
    if (length < kKeyHeaderSize)
        return kQorErrDamaged;
    TypKeyHeader header;
    int32_t status = open(head, &header, userFile_);
    const uint64_t afterUser = length - kKeyHeaderSize;
    if (status == 0)
        status = cipher_.WalkKey(userFile_, false, header.offset, afterUser, user_);
    DropFile(userFile_);
    if (status != 0)
        return status;
    Print(verbose, "UnCrypt datalen2: %d\n", static_cast<int>(afterUser));
    QorXorKeyStream(head + kKeyHeaderSize, head + kKeyHeaderSize, std::min<uint64_t>(afterUser, kKeyHeaderSize),
                    user_.key, user_.keyLength, user_.keyStart);

    if (afterUser < kKeyHeaderSize)
        return kQorErrDamaged;
    status = open(head + kKeyHeaderSize, &header, masterFile_);
    if (status == 0)
        status = cipher_.WalkKey(masterFile_, false, header.offset, afterUser - kKeyHeaderSize, master_);
    DropFile(masterFile_);
    if (status == 0)
        Print(verbose, "UnCrypt datalen: %d\n", static_cast<int>(length - kTwoHeaders));
    return status;
}

void TwoLayerKeys::Xor(const char *in, char *out, uint64_t count, uint64_t position) const
{
    QorXorTwoKeyStreams(in, out, count, master_.Stream(), position, user_.Stream(), kKeyHeaderSize + position);
}

int32_t EncryptTwoLayers(TypUtils &utils, char *block, uint32_t length, const std::string &userName,
                         const std::string &keyFolderPath, bool verbose, bool masterErrorLine, char *masterComment,
                         char *userComment)
{
    TwoLayerKeys keys(utils);
    char head[kTwoHeaders];
    int32_t status =
        keys.Encrypt(length, userName, keyFolderPath, verbose, masterErrorLine, masterComment, userComment, head);
    if (status != 0)
        return status;
    keys.Xor(block + kTwoHeaders, block + kTwoHeaders, length, 0);
    std::memcpy(block, head, kTwoHeaders);
    return keys.FinishSyncs();
}

int32_t DecryptTwoLayers(TypUtils &utils, char *block, uint32_t length, bool verbose)
{
    TwoLayerKeys keys(utils);
    const int32_t status = keys.Decrypt(block, length, verbose);
    if (status == 0)
        keys.Xor(block + kTwoHeaders, block + kTwoHeaders, length - kTwoHeaders, 0);
    return status;
}

}  // namespace quorvane

// ===========================================================================
// Entry points

int crypterbinaireMem2(const char *data, unsigned long dataLength, char **result, unsigned long *resultLength,
                       const char *userName, const char *keyFolderPath, long verbose)
{
    *result = nullptr;
    *resultLength = 0;
    const bool talk = verbose != 0;
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return kQorErrFailure;

    int32_t status = kQorErrMemory;
    char *block = nullptr;
    if (dataLength <= UINT32_MAX - kTwoHeaders &&
        (block = utils.MyNewPtrUnfilled(static_cast<uint32_t>(dataLength) + kTwoHeaders))) {
        utils.MyBlockMove(data, block + kTwoHeaders, dataLength);
        status = quorvane::EncryptTwoLayers(utils, block, static_cast<uint32_t>(dataLength), Str(userName),
                                            Str(keyFolderPath), talk, true);
    }
    Print(talk, "End of encoding process\n");
    if (status == 0) {
        *result = block;
        *resultLength = dataLength + kTwoHeaders;
    } else {
        utils.MyDisposeptr(&block, 0);
    }
    utils.Kill();
    return status;
}

int decrypterbinaireMem2(char *data, unsigned long dataLength, char **result, unsigned long *resultLength,
                         const char *keyFolderPath, long verbose)
{
    *result = nullptr;
    *resultLength = 0;
    const bool talk = verbose != 0;
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return kQorErrFailure;
    utils.SetKeyFolderPath(keyFolderPath);
    Print(talk, "QUORVANE DECRYPTAGE - v1.01 - BRONIX\n");

    // Decrypted in a copy: the caller's buffer stays as it was.
    char *block = dataLength <= UINT32_MAX ? utils.MyNewPtrUnfilled(static_cast<uint32_t>(dataLength)) : nullptr;
    if (!block)
        return kQorErrMemory;
    utils.MyBlockMove(data, block, dataLength);
    int32_t status = quorvane::DecryptTwoLayers(utils, block, static_cast<uint32_t>(dataLength), talk);
    if (status == 0) {
        utils.MyBlockMove(block + kTwoHeaders, block, dataLength - kTwoHeaders);
        *result = block;
        *resultLength = dataLength - kTwoHeaders;
    } else {
        utils.MyDisposeptr(&block, 0);
    }
    utils.Kill();
    return status;
}

int crypterbinaire(const char *sourcePath, const char *userName, const char *keyFolderPath, long verbose)
{
    const std::string target = Str(sourcePath) + ".qob";
    return crypterbinaire2(sourcePath, target.c_str(), userName, keyFolderPath, verbose);
}

int crypterbinaire2(const char *sourcePath, const char *targetPath, const char *userName, const char *keyFolderPath,
                    long verbose)
{
    const bool talk = verbose != 0;
    Print(talk, "Quorvane Shell - version 1.01 - BRONIX\n");
    Print(talk, "Source filename: %s\n", Str(sourcePath).c_str());
    Print(talk, "Username       : %s\n", Str(userName).c_str());

    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return kQorErrFailure;
    char year[16];
    utils.GetYearAsText(year);
    Print(talk, "Year-1900: %s\n", year);

    // Read only, and only a regular file: a read-only source works. The file
    // goes right after the room of the two layers.
    char *block = nullptr;
    uint64_t plainLength = 0;
    quorvane::WholeFileRead how;
    how.before = kTwoHeaders;
    how.measured = [&](int32_t measured, int64_t size) {
        if (measured == 0)
            Print(talk, "Source length: %d\n", static_cast<int>(size));
    };
    int32_t status = quorvane::ReadWholeFile(utils, Str(sourcePath), how, kQorErrFailure, &block, &plainLength);
    if (status == 0)
        status = quorvane::EncryptTwoLayers(utils, block, static_cast<uint32_t>(plainLength), Str(userName),
                                            Str(keyFolderPath), talk, false);
    Print(talk, "End of encoding process\n");

    if (status == 0) {
        const uint64_t encryptedLength = static_cast<uint64_t>(plainLength) + kTwoHeaders;
        Print(talk, "TargetFile: %s\n", Str(targetPath).c_str());
        Print(talk, "TargetFile Len: %d\n", static_cast<int>(encryptedLength));
        status = quorvane::WriteFileReplacing(Str(targetPath), block, encryptedLength, kQorErrFailure, kQorErrFailure);
    }
    utils.MyDisposeptr(&block, 0);
    utils.Kill();
    return status;
}

int decrypterbinaire(const char *sourcePath, const char *keyFolderPath, long verbose)
{
    const bool talk = verbose != 0;
    TypUtilsUnix utils;
    if (utils.InitCreate(nullptr) != 0)
        return kQorErrFailure;
    utils.SetKeyFolderPath(keyFolderPath);
    Print(talk, "QUORVANE DECRYPTAGE - v1.02 - BRONIX\n");

    const std::string source = Str(sourcePath);
    char *block = nullptr;
    uint64_t length = 0;
    quorvane::WholeFileRead how;
    how.measured = [&](int32_t measured, int64_t size) {
        if (measured == 0)
            Print(talk, "Source Length: %d\n", static_cast<int>(size));
    };
    int32_t status = quorvane::ReadWholeFile(utils, source, how, kQorErrFailure, &block, &length);
    if (status == 0)
        status = quorvane::DecryptTwoLayers(utils, block, static_cast<uint32_t>(length), talk);
    // The binary cipher carries no destination block: every plain byte is
    // the file's.
    const uint32_t plainLength = status == 0 ? static_cast<uint32_t>(length - kTwoHeaders) : 0;

    // The target drops the last four characters (".qob"); a path that short
    // would name the source itself, which is never overwritten.
    const std::string target = source.size() >= 5 ? source.substr(0, source.size() - 4) : source;
    Print(talk, "TargetFile: %s\n", target.c_str());
    Print(talk, "TargetFile Lenght: %d\n", static_cast<int>(plainLength));
    if (status == 0 && source.size() < 5)
        status = kQorErrFailure;
    if (status == 0)
        status = quorvane::WriteFileReplacing(target, block + kTwoHeaders, plainLength, kQorErrFailure, kQorErrFailure);
    utils.MyDisposeptr(&block, 0);
    utils.Kill();
    return status;
}
