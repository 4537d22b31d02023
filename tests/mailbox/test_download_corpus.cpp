// The attachment reply's Base64 decoding replays the fuzz seeds and any
// recorded failing input of its target, with its property checks as test
// failures.
#include <gtest/gtest.h>

#include "fuzz/pjbase64_entry.h"
#include "support/fuzz_replay.h"

namespace {

TEST(PJBase64Inputs, SeedsAndRecordedFailuresRunClean)
{
    EXPECT_GT(testsupport::ReplayFuzzInputs("corpus", "pjbase64", fuzzentries::FuzzPJBase64), 0u);
    testsupport::ReplayFuzzInputs("regressions", "pjbase64", fuzzentries::FuzzPJBase64);
}

}  // namespace
