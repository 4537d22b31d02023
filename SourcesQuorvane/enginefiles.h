// File helpers shared by the engine's entry points: key file names and
// paths, and the one reader of whole files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "crypto.h"
#include "cryptounix.h"
#include "qorvstatus.h"

namespace quorvane {

// The folder of the key files inside a key folder.
inline constexpr std::string_view kKeyFilesFolder = "Clefs/";

// A key file's name: key name + "." + year suffix.
std::string KeyFileName(std::string_view keyName, std::string_view yearSuffix);
// A key file's path: key folder path (ending with "/") + "Clefs/" + file name.
std::string KeyFilePath(std::string_view keyFolderPath, std::string_view fileName);
// The year suffix of a full year (year - 1900); 0 gives the current year's.
std::string YearSuffixOf(int64_t year);

// How ReadWholeFile places the file and what it answers for each failure.
struct WholeFileRead {
    uint32_t before = 0;                   // free bytes in front of the file's bytes
    uint32_t after = 0;                    // free bytes behind them
    uint64_t minimum = 0;                  // a shorter file gives shortError
    uint64_t maximum = UINT32_MAX;         // file + free bytes beyond it give tooLongError
    int32_t lengthError = kQorErrFailure;  // the length cannot be had
    int32_t shortError = kQorErrFailure;
    int32_t tooLongError = kQorErrMemory;
    int32_t readError = kQorErrFailure;  // positioning or reading failed
    // Told the outcome of measuring the file and its length (0 on failure).
    std::function<void(int32_t status, int64_t length)> measured;
};

// The file handle the engine uses for the files it reads and writes beside
// the key files:
// - mode 1 (read only) opens only a regular file (a folder, a device or a
//   pipe is refused as a file that cannot be opened);
// - mode 2 (create) never follows a symbolic link at the path's last step.
class TypFileRefStrict : public TypFileRefUnix {
public:
    int32_t OpenDF(int32_t mode) override;
};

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

// Reads the whole of an open file into a new block of before + length +
// after bytes (*length: the file's length). On failure *block is nullptr.
// The file stays open.
int32_t ReadWholeFile(TypUtils &utils, TypFileRef &file, const WholeFileRead &how, char **block, uint64_t *length);
// The same for the file at `path`, opened read only as a regular file
// (TypFileRefStrict); a file that cannot be opened gives openError.
int32_t ReadWholeFile(TypUtils &utils, const std::string &path, const WholeFileRead &how, int32_t openError,
                      char **block, uint64_t *length);

}  // namespace quorvane
