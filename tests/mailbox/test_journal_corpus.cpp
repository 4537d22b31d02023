// The journal reply reader replays the fuzz seeds and any recorded failing
// input of its target, with its property checks as test failures.
#include <gtest/gtest.h>

#include "fuzz/journal_entry.h"
#include "support/fuzz_replay.h"

namespace {

TEST(JournalReplyInputs, SeedsAndRecordedFailuresRunClean)
{
    EXPECT_GT(testsupport::ReplayFuzzInputs("corpus", "journalreply", fuzzentries::FuzzJournalReply), 0u);
    testsupport::ReplayFuzzInputs("regressions", "journalreply", fuzzentries::FuzzJournalReply);
}

// A stray closing mark before a line's opening mark makes the reader meet
// that line twice: first as an empty line (no row), then whole.
TEST(JournalReplyInputs, ALineMetTwice)
{
    const sentorive::JournalReply reply = sentorive::ReadJournalReply(QStringLiteral("<rx></L><L><T>a</T></L></rx>"));
    EXPECT_EQ(reply.receivedLines, 2);
    ASSERT_EQ(reply.received.size(), 1);
    EXPECT_EQ(reply.received[0].date, QStringLiteral("a"));
}

}  // namespace

namespace {

// Many stray closing marks before one line: each is an empty line of its
// own, and the reply is still read at once (the opening mark is searched
// once for all of them).
TEST(JournalReplyInputs, ManyStrayClosingMarks)
{
    QString reply = QStringLiteral("<rx>");
    for (int i = 0; i < 200000; ++i)
        reply += QStringLiteral("</L");
    reply += QStringLiteral("<L><T>date</T><E>e</E></L></rx>");
    const sentorive::JournalReply journal = sentorive::ReadJournalReply(reply);
    EXPECT_EQ(journal.receivedLines, 200001);
    ASSERT_EQ(journal.received.size(), 1);
    EXPECT_EQ(journal.received[0].date, QStringLiteral("date"));
    EXPECT_EQ(journal.received[0].peer, QStringLiteral("e"));
}

}  // namespace
