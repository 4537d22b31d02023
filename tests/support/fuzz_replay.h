// Replays the inputs of a fuzz target through its entry function in the
// regular suite: the seed corpus (tests/fuzz/corpus/<target>/) or the inputs
// that once made it fail (tests/fuzz/regressions/<target>/). A broken
// property of the target becomes a test failure naming the input.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "support/temp_dir.h"

namespace testsupport {

// The source tree: SENTORIVE_TEST_SOURCE_DIR, else the one the test was
// built from (also while the test runner only lists the tests), else ".".
inline std::filesystem::path SourceTree()
{
    if (const char *source = std::getenv("SENTORIVE_TEST_SOURCE_DIR"))
        return source;
#ifdef SENTORIVE_SOURCE_DIR
    return SENTORIVE_SOURCE_DIR;
#else
    return ".";
#endif
}

// The input files of tests/fuzz/<kind>/<target>/, sorted; none when the folder is missing.
inline std::vector<std::filesystem::path> FuzzInputFiles(const char *kind, const char *target)
{
    const std::filesystem::path folder = SourceTree() / "tests/fuzz" / kind / target;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Runs every input of the folder through `entry`; returns how many there were.
inline size_t ReplayFuzzInputs(const char *kind, const char *target, int (*entry)(const uint8_t *, size_t))
{
    struct Hook {
        Hook()
        {
            fuzzsupport::FailHook() = [](const char *what) { throw std::runtime_error(what); };
        }
        ~Hook() { fuzzsupport::FailHook() = nullptr; }
    } hook;
    const std::vector<std::filesystem::path> files = FuzzInputFiles(kind, target);
    for (const std::filesystem::path &file : files) {
        const std::string bytes = ReadFileBytes(file.string());
        try {
            entry(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        } catch (const std::exception &e) {
            ADD_FAILURE() << target << " input " << file.filename() << ": " << e.what();
        }
    }
    return files.size();
}

}  // namespace testsupport
