// The user export reader replays the fuzz seeds and any recorded failing
// input of its target, with its property checks as test failures.
#include <gtest/gtest.h>

#include "fuzz/userexport_entry.h"
#include "support/fuzz_replay.h"

namespace {

TEST(UserExportInputs, SeedsAndRecordedFailuresRunClean)
{
    EXPECT_GT(testsupport::ReplayFuzzInputs("corpus", "userexport", fuzzentries::FuzzUserExport), 0u);
    testsupport::ReplayFuzzInputs("regressions", "userexport", fuzzentries::FuzzUserExport);
}

}  // namespace
