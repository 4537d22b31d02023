/*
 * Opens, reads and replaces files on raw descriptors, so that flags and checks can turn away
 * links, pipes and folders before stdio gets a stream. A replacing write goes through Open, Write
 * and Commit of one object: the bytes go to a temporary name in the target's folder, and rename
 * puts them in place in one step. Abandon may run at any point and is the common clean-up for
 * failed steps and the destructor.
 */
#include "enginefiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name for a new file in `folder` that nobody else can predict easily.
std::string TemporaryName(const std::string &folder)
{
    uint64_t random = 0;
    // With GRND_NONBLOCK the call fails rather than waits while the system's pool is not ready.
    // Time and process id then stand in, and the counter keeps two names from the same clock tick
    // apart.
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
        // The check runs on the open descriptor, not on the path, so the file tested is the file
        // that is read.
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
    // fdopen takes over the descriptor only when it succeeds, so a failure has to close it here.
    if (!stream) {
        ::close(fd);
        return MacOStoPrivateError(-1);
    }
    fStream = stream;
    fOpen = 1;
    return 0;
}

bool MayWrite(const std::string &path, const struct stat &st)
{
    if (::access(path.c_str(), W_OK) != 0)
        return false;
    const uid_t uid = geteuid();
    // For user 0 one write bit of any class is enough; mode 0444 is refused even where access()
    // grants it.
    if (uid == 0)
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (st.st_uid == uid)
        return (st.st_mode & S_IWUSR) != 0;
    bool inGroup = st.st_gid == getegid();
    if (!inGroup) {
        gid_t groups[256];
        const int count = getgroups(256, groups);
        for (int i = 0; i < count && !inGroup; ++i)
            inGroup = groups[i] == st.st_gid;
    }
    // One class decides alone: with mode 0606 a group member is refused although others may write.
    return (st.st_mode & (inGroup ? S_IWGRP : S_IWOTH)) != 0;
}

bool WriteAll(int fd, const char *data, uint64_t length)
{
    uint64_t done = 0;
    while (done < length) {
        // One call is capped at 1 GiB; a short count just moves `done` on and the loop sends the
        // rest.
        ssize_t n = ::write(fd, data + done, std::min<uint64_t>(length - done, 1u << 30));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

int32_t ReplacingFile::Open(const std::string &target, int32_t createError)
{
    Abandon();
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // Without a slash, npos + 1 wraps to 0, which equals the size only for an empty target.
    if (target.empty() || slash + 1 == target.size())
        return createError;  // names a folder, not a file

    // O_EXCL turns a name already taken into EEXIST, and only that error earns another random
    // name.
    for (int attempt = 0; attempt < 64 && fd_ < 0; ++attempt) {
        temporary_ = TemporaryName(folder);
        // Only its owner may read the new file while it is written.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        temporary_.clear();
        return createError;
    }
    target_ = target;
    return 0;
}

bool ReplacingFile::Write(const char *data, uint64_t length)
{
    return fd_ >= 0 && WriteAll(fd_, data, length);
}

int32_t ReplacingFile::Commit(int32_t createError, int32_t writeError)
{
    if (fd_ < 0)
        return createError;
    // A replaced file keeps its permissions, as a file emptied in place would.
    struct stat st;
    // lstat sees a link itself, so a symbolic link at the target passes no mode on and the new
    // file stays at 0600.
    if (lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        fchmod(fd_, st.st_mode & 07777);
    const int closed = ::close(fd_);
    // Cleared before Abandon can run, which would otherwise close the same number twice.
    fd_ = -1;
    if (closed != 0) {
        Abandon();
        return writeError;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        Abandon();
        return createError;
    }
    // The file now bears the target's name; with this cleared, the destructor has nothing to
    // unlink.
    temporary_.clear();
    return 0;
}

void ReplacingFile::Abandon()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

int32_t WriteFileReplacing(const std::string &target, const char *data, uint64_t length, int32_t createError,
                           int32_t writeError)
{
    ReplacingFile file;
    const int32_t status = file.Open(target, createError);
    if (status != 0)
        return status;
    if (!file.Write(data, length)) {
        file.Abandon();
        return writeError;
    }
    return file.Commit(createError, writeError);
}

int32_t ReadWholeFile(TypUtils &utils, const std::string &path, const WholeFileRead &how, int32_t openError,
                      char **block, uint64_t *length)
{
    *block = nullptr;
    *length = 0;
    TypFileRefStrict source;
    source.InitCreate(&utils);
    source.fPath = path;
    int32_t status = source.OpenDF(kOpenReadOnly) == 0 ? kQorOK : openError;
    if (status == kQorOK)
        status = ReadWholeFile(utils, source, how, block, length);
    source.CloseDF();
    source.Kill();
    return status;
}

}  // namespace quorvane
