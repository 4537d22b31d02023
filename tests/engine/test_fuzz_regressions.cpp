// Replays the inputs of the fuzz targets through the same entry functions:
// the seed corpus (tests/fuzz/corpus/<target>/) and every input that once
// made a decoder fail (tests/fuzz/regressions/<target>/). Each input must
// run to its end with every property of its target holding; under the
// sanitizer build a memory fault or leak fails the test as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "support/fuzz_replay.h"

namespace {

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

class FuzzInputs : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzInputs, SeedCorpusRunsClean)
{
    // Every target has seeds, so a missing folder is a fault of the tree.
    EXPECT_GT(testsupport::ReplayFuzzInputs("corpus", GetParam().name, GetParam().entry), 0u) << GetParam().name;
}

std::string targetName(const testing::TestParamInfo<FuzzTarget> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Decoders, FuzzInputs, testing::ValuesIn(kTargets), targetName);

// One case for each target that has recorded failing inputs, so that every
// case replays at least one.
std::vector<FuzzTarget> targetsWithRecordedFailures()
{
    std::vector<FuzzTarget> targets;
    for (const FuzzTarget &target : kTargets)
        if (!testsupport::FuzzInputFiles("regressions", target.name).empty())
            targets.push_back(target);
    return targets;
}

class RecordedFailures : public testing::TestWithParam<FuzzTarget> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RecordedFailures);

TEST_P(RecordedFailures, RunClean)
{
    EXPECT_GT(testsupport::ReplayFuzzInputs("regressions", GetParam().name, GetParam().entry), 0u);
}

INSTANTIATE_TEST_SUITE_P(Decoders, RecordedFailures, testing::ValuesIn(targetsWithRecordedFailures()), targetName);

}  // namespace
