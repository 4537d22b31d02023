// The files the engine's entry points read and write beside the key files:
// the strict file handle, whole-file reading by path and replacing writes.
#pragma once

#include <cstdint>
#include <string>

#include <sys/stat.h>

#include "crypto.h"
#include "cryptounix.h"
#include "qorvstatus.h"

namespace quorvane {

// The file handle the engine uses for the files it reads and writes beside
// the key files:
// - mode 1 (read only) opens only a regular file (a folder, a device or a
//   pipe is refused as a file that cannot be opened);
// - mode 2 (create) never follows a symbolic link at the path's last step.
class TypFileRefStrict : public TypFileRefUnix {
public:
    int32_t OpenDF(int32_t mode) override;
};

// Whether this process may write into the existing file that `st`
// describes (at `path`): access() must grant it and so must the file's own
// write bits for the effective user (owner, group or others, the first
// class that applies). The bits count for a process with override rights
// too, whom access() grants every file: a file its owner made read-only is
// not replaced by one that could have written it only by overriding.
bool MayWrite(const std::string &path, const struct stat &st);

// Writes all `length` bytes to the open descriptor (again after an
// interruption); false when the system refuses some (a full disk).
bool WriteAll(int fd, const char *data, uint64_t length);

// Writes `length` bytes to `target` through a new file in the same folder
// (mode 0600 while it is written) that is renamed over the target only once
// every write and the close succeeded: a failed run leaves an existing
// target as it was, and a symbolic link, a pipe or a hard link at the
// target is replaced, never followed or written through. A replaced regular
// file keeps its permissions. Gives createError when the new file cannot be
// made or put in place, writeError when it cannot be written.
int32_t WriteFileReplacing(const std::string &target, const char *data, uint64_t length, int32_t createError,
                           int32_t writeError);

// The same written in pieces: Open makes the new file beside the target,
// Write appends to it, Commit closes it and renames it over the target
// (the statuses of WriteFileReplacing). A file neither committed nor
// committed successfully is removed (Abandon, also when the object goes away).
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile() { Abandon(); }
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    int32_t Open(const std::string &target, int32_t createError);
    // False when the system refuses some of the bytes (a full disk).
    bool Write(const char *data, uint64_t length);
    int32_t Commit(int32_t createError, int32_t writeError);
    void Abandon();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
};

// ReadWholeFile (crypto.h) for the file at `path`, opened read only as a regular file
// (TypFileRefStrict); a file that cannot be opened gives openError.
int32_t ReadWholeFile(TypUtils &utils, const std::string &path, const WholeFileRead &how, int32_t openError,
                      char **block, uint64_t *length);

}  // namespace quorvane
