// The list and message replies read with the reader that keeps its marks
// give exactly what the tag reader's rules give when every block is counted
// from the top, on replies full of stray, nested and unfinished marks.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include "fuzz/replies_entry.h"
#include "mailbox/MailboxReplies.h"
#include "shell/TagReader.h"

#include <algorithm>

namespace {

using fuzzentries::PlainAttachmentRows;
using fuzzentries::PlainExtractXMLBlock;
using fuzzentries::PlainListRows;

QStringList rowTexts(const QList<sentorive::MessageListRow> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out.append(QStringList{r.vu, r.ts, r.em, r.qtepj, r.sb, r.id}.join('|'));
    return out;
}

QStringList rowTexts(const QList<sentorive::AttachmentRow> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out.append(r.name + '|' + r.size);
    return out;
}

// Everything a list reply holds, as one text to compare.
QString listSummary(const sentorive::MessageListReply &reply)
{
    return QStringList{QString::number(reply.wrongPassword),
                       QString::number(reply.listed),
                       QString::number(reply.hasClientVersion),
                       reply.clientVersion,
                       QString::number(reply.clientVersion.isNull()),
                       QString::number(reply.hasCount),
                       QString::number(reply.count),
                       rowTexts(reply.rows).join('\n')}
        .join(';');
}

// Replies made of the marks that matter, in any order: the list's fields in
// both letter cases, and names written with the Kelvin sign and the long s,
// which fold to "k" and "s".
QString randomReply(QRandomGenerator &random)
{
    static const QStringList pieces = {"<ME>",
                                       "</ME",
                                       "</ME>",
                                       "<me x='1'>",
                                       ">",
                                       "<",
                                       "</",
                                       "<ID>",
                                       "</ID>",
                                       "<IDX>7</IDX>",
                                       "<VU>0",
                                       "</VU>",
                                       "a",
                                       "\n",
                                       "<n>",
                                       "</n>",
                                       "<s>",
                                       "</s>",
                                       "<NBPJ>",
                                       "</NBPJ>",
                                       "3",
                                       "<NB>",
                                       "</NB>",
                                       "<sid>",
                                       "</sid>",
                                       "<MES>",
                                       "</MES>",
                                       "<BLOCKPJ>",
                                       "</BLOCKPJ>",
                                       "é",
                                       "<Ts>",
                                       "</TS",
                                       "<eM>",
                                       "</em>",
                                       "<SBX>",
                                       "</sB>",
                                       "<QtePj>",
                                       "</qtepj>",
                                       "<\u017F>",
                                       "</\u017F",
                                       "<\u017Fb>",
                                       "</\u017FID>",
                                       "<BLOC\u212APJ>",
                                       "</BLOC\u212Apj>",
                                       "<\u212A>",
                                       "\u212A",
                                       "\u017F",
                                       "<<"};
    QString reply;
    const int count = int(random.bounded(80));
    for (int i = 0; i < count; ++i)
        reply += pieces.at(int(random.bounded(pieces.size())));
    return reply;
}

TEST(ReaderReplies, KeptMarksGiveTheSameBlocksAsSearchingAfresh)
{
    QRandomGenerator random(20261219);
    const QStringList tags = {"ME", "me", "n", "ID", "s", "NB", "", "k", "BLOCKPJ", "\u212A", "SB"};
    for (int round = 0; round < 3000; ++round) {
        const QString reply = randomReply(random);
        SCOPED_TRACE(reply.toStdString());
        const QString tag = tags.at(int(random.bounded(tags.size())));
        sentorive::TagBlockReader reader(reply, tag);
        int pos = int(random.bounded(-2, 4)), plainPos = pos;
        // Forward reads with the position carried, counts from 0 to 3, and
        // now and then a jump back or past the end.
        for (int call = 0; call < 12; ++call) {
            const int n = int(random.bounded(0, 4));
            QString value = "kept", plainValueOut = "kept";
            const bool found = reader.Extract(n, value, pos);
            const bool plainFound = PlainExtractXMLBlock(reply, tag, n, plainValueOut, plainPos);
            ASSERT_EQ(found, plainFound) << "call " << call << " n " << n;
            ASSERT_EQ(value, plainValueOut);
            ASSERT_EQ(pos, plainPos);
            if (random.bounded(6) == 0)
                pos = plainPos = int(random.bounded(-1, int(reply.size()) + 3));
        }
    }
}

TEST(ReaderReplies, ListAndAttachmentRowsAreThoseCountedFromTheTop)
{
    const QString many = QStringLiteral("<sid>s</sid><NB>9</NB>") + QStringLiteral("</ME").repeated(5) +
                         QStringLiteral("<ME><ID>1</ID></ME><ME><ID>2</ID></ME>");
    const QStringList fixed = {
        // Stray closing marks before the blocks, and blocks inside blocks.
        many,
        "<sid>s</sid><NB>3</NB><ME><ID>1</ID><ME><ID>2</ID></ME></ME><ME>x</ME>",
        // A closing mark before the opening mark's ">".
        "<sid></sid><NB>2</NB><ME </ME><VU>0</VU>></ME><ME><VU>1</VU></ME>",
        // The count inside the attachment block before the names (prefix "n").
        "<MES>m</MES><BLOCKPJ><NBPJ>3</NBPJ><n>a</n><s>1</s><n>b</n><s>2</s></BLOCKPJ>",
        "<MES>m</MES><BLOCKPJ><n>a</n></s><s>1</s></n><n>b<NBPJ>4</NBPJ></BLOCKPJ>",
        // The reply's own fields, and letters beyond ASCII beside the names.
        "<WRONGPASS><sid>s</sid><NB>1</NB><ME><ID>1</ID></ME></wrongpass>",
        "<sid>s</sid><CVER>2.1</cver><nb>2</Nb><ME><\u00C9M>x</EM><EM>\u00E9</EM></ME><M\u00C9><ME>y</ME>",
        "<sid>s</sid><cver></cver><NB>1</NB><ME><ID>\u00FF</ID></ME>",
        "<sid>s</sid><cver>1<NB>3</NB></cver><ME><ID>1</ID></ME>",
        "<MES>m</MES><BLOCKPJ><NBPJ>150</NBPJ>" + QStringLiteral("<n>f</n><s>9</s>").repeated(150) + "</BLOCKPJ>",
    };
    QRandomGenerator random(4);
    QStringList replies = fixed;
    for (int i = 0; i < 3000; ++i)
        replies.append(QStringLiteral("<sid>s</sid><NB>7</NB><MES>m</MES><BLOCKPJ><NBPJ>5</NBPJ>") +
                       randomReply(random) + QStringLiteral("</BLOCKPJ>") + randomReply(random));
    for (const QString &reply : replies) {
        SCOPED_TRACE(reply.left(300).toStdString());
        EXPECT_EQ(rowTexts(sentorive::ReadMessageListReply(reply).rows), rowTexts(PlainListRows(reply)));
        EXPECT_EQ(rowTexts(sentorive::ReadMessageReply(reply).attachments), rowTexts(PlainAttachmentRows(reply)));
        // Read straight from the bytes, the same reply (the marks beyond
        // ISO-8859-1 become "?").
        const QByteArray bytes = reply.toLatin1();
        const QString decoded = QString::fromLatin1(bytes);
        const sentorive::MessageListReply fromBytes = sentorive::ReadMessageListReplyLatin1(bytes);
        EXPECT_EQ(listSummary(fromBytes), listSummary(sentorive::ReadMessageListReply(decoded)));
        EXPECT_EQ(rowTexts(fromBytes.rows), rowTexts(PlainListRows(decoded)));
        // Kept as the places of the blocks, the rows read on demand from the
        // last to the first: the same head and rows.
        const sentorive::MessageListIndex index(bytes);
        sentorive::MessageListReply head = fromBytes;
        head.rows.clear();
        EXPECT_EQ(listSummary(index.Head()), listSummary(head));
        QList<sentorive::MessageListRow> backwards;
        for (int r = index.RowCount() - 1; r >= 0; --r)
            backwards.prepend(index.Row(r));
        EXPECT_EQ(rowTexts(backwards), rowTexts(fromBytes.rows));
    }
    EXPECT_EQ(sentorive::ReadMessageReply(fixed.last()).attachments.size(), 100);
}

// The values of a row share one buffer: changing one, or keeping one after
// the others are gone, leaves every other value as it was read.
TEST(ReaderReplies, ValuesOfARowStayApart)
{
    const QString reply = QStringLiteral("<sid>s</sid><NB>2</NB><ME><ID>12</ID><VU>0</VU><TS>t</TS><EM>e@x</EM>"
                                         "<SB>Objet</SB><qtepj>1</qtepj></ME><ME><ID>13</ID><SB></SB></ME>");
    sentorive::MessageListReply list = sentorive::ReadMessageListReply(reply);
    ASSERT_EQ(list.rows.size(), 2);
    sentorive::MessageListRow &row = list.rows[0];
    row.id.append(QStringLiteral("3456789"));
    row.vu[0] = QLatin1Char('1');
    EXPECT_EQ(rowTexts(list.rows), (QStringList{"1|t|e@x|1|Objet|123456789", "|||||13"}));
    // The subject alone left: it grows in place of the others.
    QString subject = row.sb;
    list.rows.clear();
    subject += QStringLiteral(" et suite");
    subject.prepend(QStringLiteral("Re: "));
    EXPECT_EQ(subject, QStringLiteral("Re: Objet et suite"));
    // An empty value is a null text, as before.
    EXPECT_TRUE(sentorive::ReadMessageListReply(reply).rows[1].sb.isNull());
}

}  // namespace
