// The tag reader over server replies: prefix and case-insensitive matching,
// the moving search position, and the failure paths.
#include "shell/TagReader.h"

#include <QStringList>

#include <gtest/gtest.h>

using sentorive::ExtractXMLBlock;

namespace {

struct ReadCase {
    const char *name;
    const char *reply;  // ISO-8859-1 bytes
    const char *tag;
    int n;
    int startPos;
    bool found;
    const char *value;
    int endPos;
};

class TagRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TagRead, ValueAndPosition)
{
    const ReadCase &c = GetParam();
    QString value = QStringLiteral("before");
    int pos = c.startPos;
    const bool found = ExtractXMLBlock(QString::fromLatin1(c.reply), QString::fromLatin1(c.tag), c.n, value, pos);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(value, QString::fromLatin1(c.value));
    EXPECT_EQ(pos, c.endPos);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TagRead,
    ::testing::Values(
        // "<ID>3</ID>": h 1, l 4, m 6; the position ends inside the closing mark.
        ReadCase{"simple", "<ID>3</ID>", "ID", 1, 1, true, "3", 8},
        // The longer name that begins with the tag is found first.
        ReadCase{"prefixFindsLongerName", "<IDX>7</IDX><ID>3</ID>", "ID", 1, 1, true, "7", 9},
        ReadCase{"letterCaseIgnored", "<ID>42</ID>", "id", 1, 1, true, "42", 9},
        ReadCase{"textAfterTheName", "<ID class=\"a\">5</ID>", "ID", 1, 1, true, "5", 18},
        ReadCase{"secondOfOne", "<ID>3</ID>", "ID", 2, 1, false, "", 8},
        ReadCase{"secondOfTwo", "<ME>a</ME><ME>b</ME>", "ME", 2, 1, true, "b", 18},
        // n below 1 runs no pass: value and position stay.
        ReadCase{"zeroPasses", "<ID>3</ID>", "ID", 0, 1, false, "before", 1},
        ReadCase{"negativePasses", "<ID>3</ID>", "ID", -2, 5, false, "before", 5},
        ReadCase{"nestedEndsAtFirstClose", "<A>x<A>y</A>z</A>", "A", 1, 1, true, "x<A>y", 10},
        ReadCase{"missingTagKeepsPosition", "<URL>u</URL>", "ERR", 1, 4, false, "", 4},
        ReadCase{"missingCloseMark", "<ID>3", "ID", 1, 1, false, "", 1},
        ReadCase{"missingGreaterThan", "<ID", "ID", 1, 1, false, "", 1},
        // A stray closing mark before the block: an empty value, not a negative count.
        ReadCase{"strayCloseFirst", "x</ID>y<ID>5</ID>", "ID", 1, 1, true, "", 4},
        ReadCase{"fromCarriedPosition", "x</ID>y<ID>5</ID>", "ID", 1, 4, true, "5", 15},
        ReadCase{"emptyValue", "<SB></SB>", "SB", 1, 1, true, "", 7},
        ReadCase{"latin1Value", "<SB>R\xe9sum\xe9</SB>", "SB", 1, 1, true, "R\xe9sum\xe9", 13},
        // Inside an attachment block, "n" also matches "NBPJ".
        ReadCase{"shortTagMatchesCountBlock", "<NBPJ>2</NBPJ><n>a.txt</n>", "n", 1, 1, true, "2", 9},
        ReadCase{"shortTagSecondBlock", "<NBPJ>2</NBPJ><n>a.txt</n>", "n", 2, 1, true, "a.txt", 24},
        ReadCase{"emptyReply", "", "ID", 1, 1, false, "", 1}),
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

}  // namespace
