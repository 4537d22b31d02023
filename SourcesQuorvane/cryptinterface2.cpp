#include "cryptinterface2.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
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

namespace {

constexpr int32_t kErrMemory = -7;
constexpr int32_t kErrMissing = -43;
constexpr uint32_t kTwoHeaders = 2 * kKeyHeaderSize;

std::string Str(const char *text) { return text ? std::string(text) : std::string(); }

void Print(bool verbose, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Print(bool verbose, const char *format, ...)
{
    if (!verbose)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// One key-stream layer with the key file at `path`, which must exist (-43).
// In verbose mode the layer's length and the key's comment line (read after
// the advance) follow.
int32_t ApplyLayer(TypUtils &utils, TypCrypto &cipher, const std::string &path, const char *data, uint32_t length,
                   char **layer, uint32_t *layerLength, bool verbose, const char *lengthLine)
{
    TypFileRefUnix key;
    key.InitCreate(&utils);
    key.fPath = path;
    int32_t status = key.Exists() != 0 ? kErrMissing : cipher.Crypt(data, length, layer, layerLength, &key);
    if (status == 0 && verbose) {
        char comment[kKeyCommentSize] = {};
        cipher.GetKeyComment(comment, &key);
        Print(verbose, lengthLine, static_cast<int>(*layerLength));
        Print(verbose, "GetKeyComment: %s\n", comment);
    }
    key.CloseDF();
    key.Kill();
    if (status != 0) {
        utils.MyDisposeptr(layer, 0);
        *layerLength = 0;
    }
    return status;
}

// The whole file at `path` (mode 1: a regular file) in a new block. 0, -1
// for a missing file or a failed access, -7 when no block can be had or the
// file with `room` more bytes would not fit in 32 bits.
int32_t ReadWholeFile(TypUtils &utils, const std::string &path, uint64_t room, bool verbose, const char *lengthLine,
                      char **data, uint32_t *length)
{
    *data = nullptr;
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
            status = kErrMemory;
    }
    if (status == 0)
        status = source.SetFilePos(0);
    if (status == 0 && !(*data = utils.MyNewPtrUnfilled(static_cast<uint32_t>(size))))
        status = kErrMemory;
    if (status == 0)
        status = source.Read(*data, static_cast<uint64_t>(size));
    source.CloseDF();
    source.Kill();
    if (status != 0) {
        utils.MyDisposeptr(data, 0);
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

int32_t EncryptTwoLayers(TypUtils &utils, const char *data, uint32_t length, char **owned, const std::string &userName,
                         const std::string &keyFolderPath, bool verbose, bool masterErrorLine, char **result,
                         uint32_t *resultLength)
{
    *result = nullptr;
    *resultLength = 0;
    const std::string suffix = QorYearSuffix();
    TypCryptoUnix cipher;
    if (cipher.InitCreate(&utils) != 0) {
        if (owned)
            utils.MyDisposeptr(owned, 0);
        return -1;
    }

    // Refused before any key file is touched: the second layer would not fit.
    int32_t status = length > UINT32_MAX - kTwoHeaders ? kErrMemory : 0;
    char *master = nullptr;
    uint32_t masterLength = 0;
    if (status == 0) {
        const std::string masterPath = keyFolderPath + "Clefs/Master." + suffix;
        Print(verbose, "Master Key: %s\n", masterPath.c_str());
        status = ApplyLayer(utils, cipher, masterPath, data, length, &master, &masterLength, verbose,
                            "Crypt datalen2: %d\n");
        if (status != 0 && status != kErrMissing && masterErrorLine)
            Print(verbose, "QUORVANE ERR - Crypt (Master) failed \n\r");
    }
    if (owned)
        utils.MyDisposeptr(owned, 0);

    if (status == 0) {
        const std::string userPath = keyFolderPath + "Clefs/" + userName + "." + suffix;
        Print(verbose, "User Key: %s\n", userPath.c_str());
        status = ApplyLayer(utils, cipher, userPath, master, masterLength, result, resultLength, verbose,
                            "Crypt datalen: %d\n");
    }
    utils.MyDisposeptr(&master, 0);
    cipher.Kill();
    return status;
}

int32_t DecryptTwoLayers(TypUtils &utils, char *data, uint32_t length, char **owned, bool verbose, char **result,
                         uint32_t *resultLength)
{
    *result = nullptr;
    *resultLength = 0;
    TypCryptoUnix cipher;
    if (cipher.InitCreate(&utils) != 0) {
        if (owned)
            utils.MyDisposeptr(owned, 0);
        return -1;
    }

    char header[kKeyHeaderSize];
    const bool restore = !owned && length >= kKeyHeaderSize;
    if (restore)
        std::memcpy(header, data, kKeyHeaderSize);
    char *outer = nullptr;
    uint32_t outerLength = 0;
    int32_t status = cipher.UnCrypt(data, length, &outer, &outerLength);
    if (restore)
        std::memcpy(data, header, kKeyHeaderSize);
    if (owned)
        utils.MyDisposeptr(owned, 0);
    if (status == 0) {
        Print(verbose, "UnCrypt datalen2: %d\n", static_cast<int>(outerLength));
        status = cipher.UnCrypt(outer, outerLength, result, resultLength);
        if (status == 0)
            Print(verbose, "UnCrypt datalen: %d\n", static_cast<int>(*resultLength));
    }
    utils.MyDisposeptr(&outer, 0);
    cipher.Kill();
    if (status != 0) {
        utils.MyDisposeptr(result, 0);
        *resultLength = 0;
    }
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

    int32_t status = kErrMemory;
    char *encrypted = nullptr;
    uint32_t encryptedLength = 0;
    if (dataLength <= UINT32_MAX - kTwoHeaders)
        status = quorvane::EncryptTwoLayers(utils, data ? data : "", static_cast<uint32_t>(dataLength), nullptr,
                                            Str(userName), Str(keyFolderPath), talk, true, &encrypted,
                                            &encryptedLength);
    Print(talk, "End of encoding process\n");
    if (status == 0) {
        *result = encrypted;
        *resultLength = encryptedLength;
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

    if (dataLength > UINT32_MAX)
        return kErrMemory;
    char empty[1] = {0};
    char *plain = nullptr;
    uint32_t plainLength = 0;
    int32_t status = quorvane::DecryptTwoLayers(utils, data ? data : empty, static_cast<uint32_t>(dataLength),
                                                nullptr, talk, &plain, &plainLength);
    if (status == 0) {
        *result = plain;
        *resultLength = plainLength;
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

    // Read only, and only a regular file: a read-only source works.
    char *plain = nullptr;
    uint32_t plainLength = 0;
    int32_t status = ReadWholeFile(utils, Str(sourcePath), kTwoHeaders, talk, "Source length: %d\n", &plain,
                                   &plainLength);

    char *encrypted = nullptr;
    uint32_t encryptedLength = 0;
    if (status == 0)
        status = quorvane::EncryptTwoLayers(utils, plain, plainLength, &plain, Str(userName), Str(keyFolderPath), talk,
                                            false, &encrypted, &encryptedLength);
    utils.MyDisposeptr(&plain, 0);
    Print(talk, "End of encoding process\n");

    if (status == 0) {
        Print(talk, "TargetFile: %s\n", Str(targetPath).c_str());
        Print(talk, "TargetFile Len: %d\n", static_cast<int>(encryptedLength));
        status = quorvane::WriteFileReplacing(Str(targetPath), encrypted, encryptedLength, -1, -1);
    }
    utils.MyDisposeptr(&encrypted, 0);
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
    char *encrypted = nullptr;
    uint32_t encryptedLength = 0;
    int32_t status = ReadWholeFile(utils, source, 0, talk, "Source Length: %d\n", &encrypted, &encryptedLength);

    // The binary cipher carries no destination block: every plain byte is
    // the file's.
    char *plain = nullptr;
    uint32_t plainLength = 0;
    if (status == 0)
        status = quorvane::DecryptTwoLayers(utils, encrypted, encryptedLength, &encrypted, talk, &plain, &plainLength);
    utils.MyDisposeptr(&encrypted, 0);

    // The target drops the last four characters (".qob"); a path that short
    // would name the source itself, which is never overwritten.
    const std::string target = source.size() >= 5 ? source.substr(0, source.size() - 4) : source;
    Print(talk, "TargetFile: %s\n", target.c_str());
    Print(talk, "TargetFile Lenght: %d\n", static_cast<int>(plainLength));
    if (status == 0 && source.size() < 5)
        status = -1;
    if (status == 0)
        status = quorvane::WriteFileReplacing(target, plain, plainLength, -1, -1);
    utils.MyDisposeptr(&plain, 0);
    utils.Kill();
    return status;
}
