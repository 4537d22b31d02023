#include "cryptinterface2.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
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
using quorvane::kQorErrMemory;
using quorvane::kQorErrMissing;

namespace {

constexpr uint32_t kTwoHeaders = 2 * kKeyHeaderSize;

// One key-stream layer, in place, with the key file at `path`, which must
// exist (-43). In verbose mode the layer's length and the key's comment
// line (read after the advance) follow.
int32_t ApplyLayer(TypUtils &utils, TypCrypto &cipher, const std::string &path, char *block, uint32_t length,
                   bool verbose, const char *lengthLine)
{
    TypFileRefUnix key;
    key.InitCreate(&utils);
    key.fPath = path;
    int32_t status = key.Exists() != 0 ? kQorErrMissing : cipher.CryptInPlace(block, length, &key);
    if (status == 0 && verbose) {
        char comment[kKeyCommentSize] = {};
        cipher.GetKeyComment(comment, &key);
        Print(verbose, lengthLine, static_cast<int>(length + kKeyHeaderSize));
        Print(verbose, "GetKeyComment: %s\n", comment);
    }
    key.CloseDF();
    key.Kill();
    return status;
}

// The whole file at `path` (mode 1: a regular file) in a new block, after
// `room` free bytes. 0, -1 for a missing file or a failed access, -7 when no
// block can be had or the file and the room would not fit in 32 bits.
int32_t ReadWholeFile(TypUtils &utils, const std::string &path, uint32_t room, bool verbose, const char *lengthLine,
                      char **block, uint32_t *length)
{
    *block = nullptr;
    *length = 0;
    quorvane::TypFileRefStrict source;
    source.InitCreate(&utils);
    source.fPath = path;
    int64_t size = 0;
    int32_t status = source.OpenDF(kOpenReadOnly);
    if (status == 0)
        status = source.GetLength(&size);
    if (status == 0) {
        Print(verbose, lengthLine, static_cast<int>(size));
        if (size < 0 || static_cast<uint64_t>(size) > UINT32_MAX - room)
            status = kQorErrMemory;
    }
    if (status == 0)
        status = source.SetFilePos(0);
    if (status == 0 && !(*block = utils.MyNewPtrUnfilled(static_cast<uint32_t>(size) + room)))
        status = kQorErrMemory;
    if (status == 0)
        status = source.Read(*block + room, static_cast<uint64_t>(size));
    source.CloseDF();
    source.Kill();
    if (status != 0) {
        utils.MyDisposeptr(block, 0);
        return status;
    }
    *length = static_cast<uint32_t>(size);
    return 0;
}

// A name for a new file in `folder` that nobody else can predict easily.
std::string TemporaryName(const std::string &folder)
{
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        static unsigned counter = 0;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        random = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
                 (static_cast<uint64_t>(getpid()) << 40) ^ ++counter;
    }
    char text[40];
    std::snprintf(text, sizeof text, ".qor-%016llx.part", static_cast<unsigned long long>(random));
    return folder + text;
}

}  // namespace

// ===========================================================================
// File handle and file replacement

namespace quorvane {

int32_t TypFileRefStrict::OpenDF(int32_t mode)
{
    if (fOpen || (mode != kOpenReadOnly && mode != kOpenCreate))
        return TypFileRefUnix::OpenDF(mode);
    int fd;
    if (mode == kOpenReadOnly) {
        // Non-blocking, so that opening a pipe never waits for a writer.
        fd = ::open(fPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat st;
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else {
        fd = ::open(fPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    }
    if (fd < 0)
        return MacOStoPrivateError(-1);
    std::FILE *stream = fdopen(fd, mode == kOpenReadOnly ? "rb" : "w+b");
    if (!stream) {
        ::close(fd);
        return MacOStoPrivateError(-1);
    }
    fStream = stream;
    fOpen = 1;
    return 0;
}

int32_t WriteFileReplacing(const std::string &target, const char *data, uint64_t length, int32_t createError,
                           int32_t writeError)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    if (target.empty() || slash + 1 == target.size())
        return createError;   // names a folder, not a file

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        temporary = TemporaryName(folder);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST)
            return createError;
    }
    if (fd < 0)
        return createError;
    // A replaced file keeps its permissions, as a file emptied in place would.
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        fchmod(fd, st.st_mode & 07777);

    uint64_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, data + done, std::min<uint64_t>(length - done, 1u << 30));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return writeError;
        }
        done += static_cast<uint64_t>(n);
    }
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return writeError;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return createError;
    }
    return 0;
}

// ===========================================================================
// Two layers

int32_t EncryptTwoLayers(TypUtils &utils, char *block, uint32_t length, const std::string &userName,
                         const std::string &keyFolderPath, bool verbose, bool masterErrorLine)
{
    // Refused before any key file is touched: the outer layer would not fit.
    if (length > UINT32_MAX - kTwoHeaders)
        return kQorErrMemory;
    const std::string suffix = QorYearSuffix();
    TypCryptoUnix cipher;
    if (cipher.InitCreate(&utils) != 0)
        return -1;

    const std::string masterPath = keyFolderPath + "Clefs/Master." + suffix;
    Print(verbose, "Master Key: %s\n", masterPath.c_str());
    int32_t status =
        ApplyLayer(utils, cipher, masterPath, block + kKeyHeaderSize, length, verbose, "Crypt datalen2: %d\n");
    if (status != 0 && status != kQorErrMissing && masterErrorLine)
        Print(verbose, "QUORVANE ERR - Crypt (Master) failed \n\r");
    if (status == 0) {
        const std::string userPath = keyFolderPath + "Clefs/" + userName + "." + suffix;
        Print(verbose, "User Key: %s\n", userPath.c_str());
        status = ApplyLayer(utils, cipher, userPath, block, length + kKeyHeaderSize, verbose, "Crypt datalen: %d\n");
    }
    cipher.Kill();
    return status;
}

int32_t DecryptTwoLayers(TypUtils &utils, char *block, uint32_t length, bool verbose)
{
    TypCryptoUnix cipher;
    if (cipher.InitCreate(&utils) != 0)
        return -1;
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
        return -1;

    int32_t status = kQorErrMemory;
    char *block = nullptr;
    if (dataLength <= UINT32_MAX - kTwoHeaders && (block = utils.MyNewPtrUnfilled(
                                                      static_cast<uint32_t>(dataLength) + kTwoHeaders))) {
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
        return -1;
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
        return -1;
    char year[16];
    utils.GetYearAsText(year);
    Print(talk, "Year-1900: %s\n", year);

    // Read only, and only a regular file: a read-only source works. The file
    // goes right after the room of the two layers.
    char *block = nullptr;
    uint32_t plainLength = 0;
    int32_t status =
        ReadWholeFile(utils, Str(sourcePath), kTwoHeaders, talk, "Source length: %d\n", &block, &plainLength);
    if (status == 0)
        status = quorvane::EncryptTwoLayers(utils, block, plainLength, Str(userName), Str(keyFolderPath), talk, false);
    Print(talk, "End of encoding process\n");

    if (status == 0) {
        const uint64_t encryptedLength = static_cast<uint64_t>(plainLength) + kTwoHeaders;
        Print(talk, "TargetFile: %s\n", Str(targetPath).c_str());
        Print(talk, "TargetFile Len: %d\n", static_cast<int>(encryptedLength));
        status = quorvane::WriteFileReplacing(Str(targetPath), block, encryptedLength, -1, -1);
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
        return -1;
    utils.SetKeyFolderPath(keyFolderPath);
    Print(talk, "QUORVANE DECRYPTAGE - v1.02 - BRONIX\n");

    const std::string source = Str(sourcePath);
    char *block = nullptr;
    uint32_t length = 0;
    int32_t status = ReadWholeFile(utils, source, 0, talk, "Source Length: %d\n", &block, &length);
    if (status == 0)
        status = quorvane::DecryptTwoLayers(utils, block, length, talk);
    // The binary cipher carries no destination block: every plain byte is
    // the file's.
    const uint32_t plainLength = status == 0 ? length - kTwoHeaders : 0;

    // The target drops the last four characters (".qob"); a path that short
    // would name the source itself, which is never overwritten.
    const std::string target = source.size() >= 5 ? source.substr(0, source.size() - 4) : source;
    Print(talk, "TargetFile: %s\n", target.c_str());
    Print(talk, "TargetFile Lenght: %d\n", static_cast<int>(plainLength));
    if (status == 0 && source.size() < 5)
        status = -1;
    if (status == 0)
        status = quorvane::WriteFileReplacing(target, block + kTwoHeaders, plainLength, -1, -1);
    utils.MyDisposeptr(&block, 0);
    utils.Kill();
    return status;
}
