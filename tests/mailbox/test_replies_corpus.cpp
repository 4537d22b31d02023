// The list and message reply readers replay the fuzz seeds and any recorded
// failing input of their target, with its property checks as test failures.
#include <gtest/gtest.h>

#include "fuzz/replies_entry.h"
#include "support/fuzz_replay.h"

namespace {

TEST(MailboxRepliesInputs, SeedsAndRecordedFailuresRunClean)
{
    EXPECT_GT(testsupport::ReplayFuzzInputs("corpus", "mailboxreplies", fuzzentries::FuzzMailboxReplies), 0u);
    testsupport::ReplayFuzzInputs("regressions", "mailboxreplies", fuzzentries::FuzzMailboxReplies);
}

// The seeds themselves read as the window shows them.
TEST(MailboxRepliesInputs, SeedRepliesGiveTheirRows)
{
    const QString list = QStringLiteral("<LISTE>\n<sid>s</sid>\n<NB>3</NB>\n<ME><ID>1</ID><VU>0</VU><SB>a</SB></"
                                        "ME>\n<ME><ID>2</ID><VU>1</VU></ME>\n</LISTE>");
    const sentorive::MessageListReply rows = sentorive::ReadMessageListReply(list);
    ASSERT_TRUE(rows.listed);
    EXPECT_EQ(rows.count, 3);
    ASSERT_EQ(rows.rows.size(), 2);  // the first missing block ends the list
    EXPECT_EQ(rows.rows[0].id, QStringLiteral("1"));
    EXPECT_EQ(rows.rows[0].sb, QStringLiteral("a"));
    EXPECT_EQ(rows.rows[1].vu, QStringLiteral("1"));

    const sentorive::MessageListReply refused =
        sentorive::ReadMessageListReply(QStringLiteral("<WRONGPASS>1</WRONGPASS><sid>s</sid>"));
    EXPECT_TRUE(refused.wrongPassword);
    EXPECT_FALSE(refused.listed);

    const sentorive::MessageReply message = sentorive::ReadMessageReply(QStringLiteral(
        "<ID>7</ID><MES>corps</MES><BLOCKPJ><PJ><n>a.pdf</n><s>12</s></PJ><NBPJ>999999</NBPJ></BLOCKPJ>"));
    ASSERT_TRUE(message.hasBody);
    EXPECT_EQ(message.body, QStringLiteral("corps"));
    EXPECT_EQ(message.idText, QStringLiteral("7"));
    EXPECT_EQ(message.attachments.size(), sentorive::kMaxAttachmentRows);  // a huge count is held
    EXPECT_EQ(message.attachments[0].name, QStringLiteral("a.pdf"));
}

}  // namespace
