// The list and message replies read with the reader that keeps its marks
// give exactly what the tag reader's rules give when every block is counted
// from the top, on replies full of stray, nested and unfinished marks.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include "mailbox/MailboxReplies.h"
#include "shell/TagReader.h"

#include <algorithm>

namespace {

// The tag reader's rules taken word for word: every mark searched afresh from
// the pass's start.
bool plainExtract(const QString &data, const QString &tag, int n, QString &value, int &pos)
{
    const auto find = [&](const QString &needle, int from) {
        from = std::max(from, 1);
        const qsizetype at = data.indexOf(needle, from - 1, Qt::CaseInsensitive);
        return at < 0 ? 0 : int(at) + 1;
    };
    int start = pos;
    bool found = false;
    for (int i = 1; i <= n; ++i) {
        const int h = find(QLatin1Char('<') + tag, start);
        const int l = h != 0 ? find(QStringLiteral(">"), h + 1) : 0;
        const int m = find(QLatin1String("</") + tag, start);
        if (h == 0 || l == 0 || m == 0) {
            value.clear();
            found = false;
            break;
        }
        if (i == n) {
            value = m - l - 1 > 0 ? data.mid(l, m - l - 1) : QString();
            found = true;
        }
        start = m + int(tag.size());
    }
    pos = start;
    return found;
}

QString plainValue(const QString &data, const QString &tag, int n = 1)
{
    QString value;
    int pos = 1;
    plainExtract(data, tag, n, value, pos);
    return value;
}

bool plainHas(const QString &data, const QString &tag)
{
    QString value;
    int pos = 1;
    return plainExtract(data, tag, 1, value, pos);
}

// The list: the i-th "ME" block read from the top for i = 1 to NB; the rows
// end at the first missing block (every later count misses it too).
QList<sentorive::MessageListRow> plainRows(const QString &data)
{
    QList<sentorive::MessageListRow> rows;
    if (plainHas(data, "WRONGPASS") || !plainHas(data, "sid") || !plainHas(data, "NB"))
        return rows;
    const int n = sentorive::ReplyNumber(plainValue(data, "NB"));
    for (int i = 1; i <= n; ++i) {
        QString block;
        int pos = 1;
        if (!plainExtract(data, "ME", i, block, pos))
            break;
        rows.append({plainValue(block, "VU"), plainValue(block, "TS"), plainValue(block, "EM"),
                     plainValue(block, "qtepj"), plainValue(block, "SB"), plainValue(block, "ID")});
    }
    return rows;
}

// The attachments: the k-th "n" and "s" blocks read from the top.
QList<sentorive::AttachmentRow> plainAttachments(const QString &data)
{
    QList<sentorive::AttachmentRow> rows;
    if (!plainHas(data, "MES") || !plainHas(data, "BLOCKPJ"))
        return rows;
    const QString block = plainValue(data, "BLOCKPJ");
    const int n = std::min(sentorive::ReplyNumber(plainValue(block, "NBPJ")), sentorive::kMaxAttachmentRows);
    for (int k = 1; k <= n; ++k)
        rows.append({plainValue(block, "n", k), plainValue(block, "s", k)});
    return rows;
}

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

// Replies made of the marks that matter, in any order.
QString randomReply(QRandomGenerator &random)
{
    static const QStringList pieces = {
        "<ME>",  "</ME",  "</ME>", "<me x='1'>", ">",      "<",     "</",     "<ID>",      "</ID>",      "<IDX>7</IDX>",
        "<VU>0", "</VU>", "a",     "\n",         "<n>",    "</n>",  "<s>",    "</s>",      "<NBPJ>",     "</NBPJ>",
        "3",     "<NB>",  "</NB>", "<sid>",      "</sid>", "<MES>", "</MES>", "<BLOCKPJ>", "</BLOCKPJ>", "é"};
    QString reply;
    const int count = int(random.bounded(80));
    for (int i = 0; i < count; ++i)
        reply += pieces.at(int(random.bounded(pieces.size())));
    return reply;
}

TEST(ReaderReplies, KeptMarksGiveTheSameBlocksAsSearchingAfresh)
{
    QRandomGenerator random(20261219);
    const QStringList tags = {"ME", "me", "n", "ID", "s", "NB", ""};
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
            const bool plainFound = plainExtract(reply, tag, n, plainValueOut, plainPos);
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
        "<MES>m</MES><BLOCKPJ><NBPJ>150</NBPJ>" + QStringLiteral("<n>f</n><s>9</s>").repeated(150) + "</BLOCKPJ>",
    };
    QRandomGenerator random(4);
    QStringList replies = fixed;
    for (int i = 0; i < 3000; ++i)
        replies.append(QStringLiteral("<sid>s</sid><NB>7</NB><MES>m</MES><BLOCKPJ><NBPJ>5</NBPJ>") +
                       randomReply(random) + QStringLiteral("</BLOCKPJ>") + randomReply(random));
    for (const QString &reply : replies) {
        SCOPED_TRACE(reply.left(300).toStdString());
        EXPECT_EQ(rowTexts(sentorive::ReadMessageListReply(reply).rows), rowTexts(plainRows(reply)));
        EXPECT_EQ(rowTexts(sentorive::ReadMessageReply(reply).attachments), rowTexts(plainAttachments(reply)));
    }
    EXPECT_EQ(sentorive::ReadMessageReply(fixed.last()).attachments.size(), 100);
}

}  // namespace
