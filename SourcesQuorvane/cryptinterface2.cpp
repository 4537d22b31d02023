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
#include "entrycommon.h"
#include "qorvstatus.h"

using quorvane::Print;
using quorvane::Str;
using quorvane::kQorErrFailure;
using quorvane::kQorErrMemory;
using quorvane::kQorErrMissing;

namespace {

constexpr uint32_t kTwoHeaders = 2 * kKeyHeaderSize;

// One key-stream layer, in place, with the key file at `path`, which must
// exist (-43). The key's comment line (read after the advance) goes to
// comment when it is given; in verbose mode the layer's length and the
// comment line follow. With `later`, the key header's sync is left to it.
int32_t ApplyLayer(TypUtils &utils, TypCrypto &cipher, const std::string &path, char *block, uint32_t length,
                   bool verbose, const char *lengthLine, char *comment, TypPendingSync *later = nullptr)
{
    auto *key = new (std::nothrow) TypFileRefUnix;
    if (!key)
        return kQorErrMemory;
    key->InitCreate(&utils);
    key->fPath = path;
    int32_t status = kQorErrMissing;
    if (key->Exists() == 0)
        status =
            later ? cipher.CryptInPlaceSyncLater(block, length, key, later) : cipher.CryptInPlace(block, length, key);
    const bool handedOver = later && later->file == key;
    if (status == 0 && (verbose || comment)) {
        // Read through a handle of its own: the layer's may still be syncing.
        TypFileRefUnix reader;
        reader.InitCreate(&utils);
        reader.fPath = path;
        char line[kKeyCommentSize] = {};
        cipher.GetKeyComment(comment ? comment : line, &reader);
        reader.Kill();
        Print(verbose, lengthLine, static_cast<int>(length + kKeyHeaderSize));
        Print(verbose, "GetKeyComment: %s\n", comment ? comment : line);
    }
    if (!handedOver) {
        key->CloseDF();
        key->Kill();
        delete key;
    }
    return status;
}

}  // namespace

namespace quorvane {

// ===========================================================================
// Two layers

int32_t EncryptTwoLayers(TypUtils &utils, char *block, uint32_t length, const std::string &userName,
                         const std::string &keyFolderPath, bool verbose, bool masterErrorLine, char *masterComment,
                         char *userComment)
{
    // Refused before any key file is touched: the outer layer would not fit.
    if (length > UINT32_MAX - kTwoHeaders)
        return kQorErrMemory;
    const std::string suffix = QorYearSuffix();
    TypCryptoUnix cipher;
    if (cipher.InitCreate(&utils) != 0)
        return kQorErrFailure;

    const std::string masterPath = KeyFilePath(keyFolderPath, KeyFileName("Master", suffix));
    Print(verbose, "Master Key: %s\n", masterPath.c_str());
    // The master header's sync runs while the user layer is made.
    TypPendingSync masterSync;
    int32_t status = ApplyLayer(utils, cipher, masterPath, block + kKeyHeaderSize, length, verbose,
                                "Crypt datalen2: %d\n", masterComment, &masterSync);
    if (status != 0 && status != kQorErrMissing && masterErrorLine)
        Print(verbose, "QUORVANE ERR - Crypt (Master) failed \n\r");
    if (status == 0) {
        const std::string userPath = KeyFilePath(keyFolderPath, KeyFileName(userName, suffix));
        Print(verbose, "User Key: %s\n", userPath.c_str());
        status = ApplyLayer(utils, cipher, userPath, block, length + kKeyHeaderSize, verbose, "Crypt datalen: %d\n",
                            userComment);
    }
    if (const int32_t synced = masterSync.Finish(); synced != 0 && status == 0)
        status = synced;
    cipher.Kill();
    return status;
}

int32_t DecryptTwoLayers(TypUtils &utils, char *block, uint32_t length, bool verbose)
{
    TypCryptoUnix cipher;
    if (cipher.InitCreate(&utils) != 0)
        return kQorErrFailure;
    int32_t status = cipher.UnCryptInPlace(block, length);
    if (status == 0) {
        Print(verbose, "UnCrypt datalen2: %d\n", static_cast<int>(length - kKeyHeaderSize));
        status = cipher.UnCryptInPlace(block + kKeyHeaderSize, length - kKeyHeaderSize);
        if (status == 0)
            Print(verbose, "UnCrypt datalen: %d\n", static_cast<int>(length - kTwoHeaders));
    }
    cipher.Kill();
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
