// The tag reader over server replies: prefix and case-insensitive matching,
// the moving search position, and the failure paths.
#include "shell/TagReader.h"

#include <QStringList>

#include <gtest/gtest.h>

#include "fuzz/tagreader_entry.h"
#include "support/fuzz_replay.h"

using sentorive::ExtractXMLBlock;

namespace {

struct ReadCase {
    const char *name;
    const char16_t *reply;
    const char16_t *tag;
    int n;
    int startPos;
    bool found;
    const char16_t *value;
    int endPos;
};

class TagRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TagRead, ValueAndPosition)
{
    const ReadCase &c = GetParam();
    QString value = QStringLiteral("before");
    int pos = c.startPos;
    const bool found = ExtractXMLBlock(QString::fromUtf16(c.reply), QString::fromUtf16(c.tag), c.n, value, pos);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(value, QString::fromUtf16(c.value));
    EXPECT_EQ(pos, c.endPos);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TagRead,
    ::testing::Values(
        // "<ID>3</ID>": h 1, l 4, m 6; the position ends inside the closing mark.
        ReadCase{"simple", u"<ID>3</ID>", u"ID", 1, 1, true, u"3", 8},
        // The longer name that begins with the tag is found first.
        ReadCase{"prefixFindsLongerName", u"<IDX>7</IDX><ID>3</ID>", u"ID", 1, 1, true, u"7", 9},
        ReadCase{"letterCaseIgnored", u"<ID>42</ID>", u"id", 1, 1, true, u"42", 9},
        ReadCase{"textAfterTheName", u"<ID class=\"a\">5</ID>", u"ID", 1, 1, true, u"5", 18},
        ReadCase{"secondOfOne", u"<ID>3</ID>", u"ID", 2, 1, false, u"", 8},
        ReadCase{"secondOfTwo", u"<ME>a</ME><ME>b</ME>", u"ME", 2, 1, true, u"b", 18},
        // n below 1 runs no pass: value and position stay.
        ReadCase{"zeroPasses", u"<ID>3</ID>", u"ID", 0, 1, false, u"before", 1},
        ReadCase{"negativePasses", u"<ID>3</ID>", u"ID", -2, 5, false, u"before", 5},
        ReadCase{"nestedEndsAtFirstClose", u"<A>x<A>y</A>z</A>", u"A", 1, 1, true, u"x<A>y", 10},
        ReadCase{"missingTagKeepsPosition", u"<URL>u</URL>", u"ERR", 1, 4, false, u"", 4},
        ReadCase{"missingCloseMark", u"<ID>3", u"ID", 1, 1, false, u"", 1},
        ReadCase{"missingGreaterThan", u"<ID", u"ID", 1, 1, false, u"", 1},
        // A stray closing mark before the block: an empty value, not a negative count.
        ReadCase{"strayCloseFirst", u"x</ID>y<ID>5</ID>", u"ID", 1, 1, true, u"", 4},
        ReadCase{"fromCarriedPosition", u"x</ID>y<ID>5</ID>", u"ID", 1, 4, true, u"5", 15},
        ReadCase{"emptyValue", u"<SB></SB>", u"SB", 1, 1, true, u"", 7},
        ReadCase{"latin1Value", u"<SB>R\xe9sum\xe9</SB>", u"SB", 1, 1, true, u"R\xe9sum\xe9", 13},
        // Letter case folded as the framework folds it: the Kelvin sign is a
        // "k" and the long s an "s", inside the name and right after "<".
        ReadCase{"kelvinSignInName", u"<BLOC\u212APJ>x</BLOC\u212APJ>", u"BLOCKPJ", 1, 1, true, u"x", 18},
        ReadCase{"longSInName", u"<\u017Fid>s</\u017FID>", u"SID", 1, 1, true, u"s", 10},
        // Inside an attachment block, "n" also matches "NBPJ".
        ReadCase{"shortTagMatchesCountBlock", u"<NBPJ>2</NBPJ><n>a.txt</n>", u"n", 1, 1, true, u"2", 9},
        ReadCase{"shortTagSecondBlock", u"<NBPJ>2</NBPJ><n>a.txt</n>", u"n", 2, 1, true, u"a.txt", 24},
        ReadCase{"emptyReply", u"", u"ID", 1, 1, false, u"", 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TagReader, SuccessiveReadsCarryThePosition)
{
    const QString reply = QStringLiteral("<NB>3</NB><ME>one</ME>junk<ME>two</ME><ME>three</ME>");
    QStringList seen;
    int pos = 1;
    QString value;
    while (ExtractXMLBlock(reply, QStringLiteral("ME"), 1, value, pos))
        seen << value;
    EXPECT_EQ(seen, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    // The failed read left the position just past the last block found.
    EXPECT_EQ(pos, reply.size() - 2);
}

TEST(TagReader, FieldsReadInsideABlockValue)
{
    const QString reply = QStringLiteral("<sid>x</sid><ME><ID>12</ID><VU>0</VU><SB>Objet</SB></ME>");
    QString block;
    int pos = 1;
    ASSERT_TRUE(ExtractXMLBlock(reply, QStringLiteral("ME"), 1, block, pos));
    QString id, vu, sb;
    int p1 = 1, p2 = 1, p3 = 1;
    EXPECT_TRUE(ExtractXMLBlock(block, QStringLiteral("ID"), 1, id, p1));
    EXPECT_TRUE(ExtractXMLBlock(block, QStringLiteral("VU"), 1, vu, p2));
    EXPECT_TRUE(ExtractXMLBlock(block, QStringLiteral("SB"), 1, sb, p3));
    EXPECT_EQ(id, QStringLiteral("12"));
    EXPECT_EQ(vu, QStringLiteral("0"));
    EXPECT_EQ(sb, QStringLiteral("Objet"));
}

TEST(TagReader, TheReplyIsNotChanged)
{
    const QString reply = QStringLiteral("<URL>http://h/</URL>");
    const QString copy = reply;
    QString value;
    int pos = 1;
    ExtractXMLBlock(reply, QStringLiteral("URL"), 1, value, pos);
    EXPECT_EQ(reply, copy);
    EXPECT_EQ(value, QStringLiteral("http://h/"));
}

// The fuzz seeds and any recorded failing input, each read as the fuzz
// target reads it, against the rules read word for word.
TEST(TagReader, SeedsAndRecordedFailuresRunClean)
{
    EXPECT_GT(testsupport::ReplayFuzzInputs("corpus", "extractxmlblock", fuzzentries::FuzzExtractXMLBlock), 0u);
    testsupport::ReplayFuzzInputs("regressions", "extractxmlblock", fuzzentries::FuzzExtractXMLBlock);
}

}  // namespace
