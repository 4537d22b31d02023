// Replays the inputs of the fuzz targets through the same entry functions:
// the seed corpus (tests/fuzz/corpus/<target>/) and every input that once
// made a decoder fail (tests/fuzz/regressions/<target>/). Each input must
// run to its end with every property of its target holding; under the
// sanitizer build a memory fault or leak fails the test as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct FuzzTarget {
    const char *name;
    int (*entry)(const uint8_t *, size_t);
};

const FuzzTarget kTargets[] = {
    {"asciitobin", fuzzentries::FuzzArmour},
    {"uncrypt", fuzzentries::FuzzUnCrypt},
    {"decryptermem4", fuzzentries::FuzzDecrypterMem4},
    {"splitsignedblock", fuzzentries::FuzzSplitSignedBlock},
    {"demimer", fuzzentries::FuzzDemimer},
    {"deisochaine", fuzzentries::FuzzDeISOChaine},
    {"verificationcrcclefs", fuzzentries::FuzzKeyFileCheck},
    {"infoclefs", fuzzentries::FuzzInfoClefs},
    {"loadstruct", fuzzentries::FuzzLoadStruct},
    {"decrypterpj", fuzzentries::FuzzDecrypterPJ},
};

[[noreturn]] void Throw(const char *what)
{
    throw std::runtime_error(what);
}

std::vector<fs::path> Inputs(const std::string &folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzInputs : public testing::TestWithParam<FuzzTarget> {
protected:
    void SetUp() override { fuzzsupport::FailHook() = &Throw; }
    void TearDown() override { fuzzsupport::FailHook() = nullptr; }

    static std::string Folder(const char *kind, const char *target)
    {
        const char *source = std::getenv("SENTORIVE_TEST_SOURCE_DIR");
        return std::string(source ? source : ".") + "/tests/fuzz/" + kind + "/" + target;
    }

    // Runs every input of the folder; returns how many there were.
    static size_t Replay(const std::string &folder, const FuzzTarget &target)
    {
        const std::vector<fs::path> files = Inputs(folder);
        for (const fs::path &file : files) {
            const std::string bytes = testsupport::ReadFileBytes(file.string());
            try {
                target.entry(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
            } catch (const std::exception &e) {
                ADD_FAILURE() << target.name << " input " << file.filename() << ": " << e.what();
            }
        }
        return files.size();
    }
};

TEST_P(FuzzInputs, SeedCorpusRunsClean)
{
    // Every target has seeds, so a missing folder is a fault of the tree.
    EXPECT_GT(Replay(Folder("corpus", GetParam().name), GetParam()), 0u) << GetParam().name;
}

TEST_P(FuzzInputs, RecordedFailuresRunClean)
{
    Replay(Folder("regressions", GetParam().name), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Decoders, FuzzInputs, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<FuzzTarget> &info) { return std::string(info.param.name); });

}  // namespace
