// The tag reader replays the fuzz seeds and the recorded inputs of its
// target (large replies once slow to read among them), with its property
// checks as test failures.
#include <gtest/gtest.h>

#include "fuzz/tagreader_entry.h"
#include "support/fuzz_replay.h"

namespace {

TEST(TagReaderInputs, SeedsAndRecordedInputsRunClean)
{
    EXPECT_GT(testsupport::ReplayFuzzInputs("corpus", "extractxmlblock", fuzzentries::FuzzExtractXMLBlock), 0u);
    EXPECT_GT(testsupport::ReplayFuzzInputs("regressions", "extractxmlblock", fuzzentries::FuzzExtractXMLBlock), 0u);
}

}  // namespace
