// The webmail's list and message replies as the main window reads them,
// without windows: any reply must give rows that keep to what it announced,
// and (below a size where reading by the rules word for word is quick) the
// rows that the tag reader's rules give when every block is counted from
// the top (PlainListRows, PlainAttachmentRows: also the tests' reference).
#pragma once

#include <algorithm>
#include <cstdint>

#include <QList>
#include <QString>

#include "MailboxReplies.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/tagreader_entry.h"

namespace fuzzentries {

namespace repliesdetail {

inline QString PlainValue(const QString &data, const QString &tag, int n = 1)
{
    QString value;
    int pos = 1;
    PlainExtractXMLBlock(data, tag, n, value, pos);
    return value;
}

inline bool PlainHas(const QString &data, const QString &tag)
{
    QString value;
    int pos = 1;
    return PlainExtractXMLBlock(data, tag, 1, value, pos);
}

}  // namespace repliesdetail

// The list: the i-th "ME" block read from the top for i = 1 to NB; the rows
// end at the first missing block (every later count misses it too).
inline QList<sentorive::MessageListRow> PlainListRows(const QString &data)
{
    using namespace repliesdetail;
    QList<sentorive::MessageListRow> rows;
    if (PlainHas(data, "WRONGPASS") || !PlainHas(data, "sid") || !PlainHas(data, "NB"))
        return rows;
    const int n = sentorive::ReplyNumber(PlainValue(data, "NB"));
    for (int i = 1; i <= n; ++i) {
        QString block;
        int pos = 1;
        if (!PlainExtractXMLBlock(data, "ME", i, block, pos))
            break;
        rows.append({PlainValue(block, "VU"), PlainValue(block, "TS"), PlainValue(block, "EM"),
                     PlainValue(block, "qtepj"), PlainValue(block, "SB"), PlainValue(block, "ID")});
    }
    return rows;
}

// The attachments: the k-th "n" and "s" blocks read from the top.
inline QList<sentorive::AttachmentRow> PlainAttachmentRows(const QString &data)
{
    using namespace repliesdetail;
    QList<sentorive::AttachmentRow> rows;
    if (!PlainHas(data, "MES") || !PlainHas(data, "BLOCKPJ"))
        return rows;
    const QString block = PlainValue(data, "BLOCKPJ");
    const int n = std::min(sentorive::ReplyNumber(PlainValue(block, "NBPJ")), sentorive::kMaxAttachmentRows);
    for (int k = 1; k <= n; ++k)
        rows.append({PlainValue(block, "n", k), PlainValue(block, "s", k)});
    return rows;
}

inline bool SameRows(const QList<sentorive::MessageListRow> &a, const QList<sentorive::MessageListRow> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.vu == y.vu && x.ts == y.ts && x.em == y.em && x.qtepj == y.qtepj && x.sb == y.sb && x.id == y.id;
    });
}

inline bool SameRows(const QList<sentorive::AttachmentRow> &a, const QList<sentorive::AttachmentRow> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto &x, const auto &y) { return x.name == y.name && x.size == y.size; });
}

// Input: the reply bytes (ISO-8859-1), read both as a list reply and as a
// message reply.
inline int FuzzMailboxReplies(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QString reply = QString::fromLatin1(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const sentorive::MessageListReply list = sentorive::ReadMessageListReply(reply);
    FUZZ_CHECK(!list.wrongPassword || (!list.listed && list.rows.isEmpty()));
    FUZZ_CHECK(list.listed || list.rows.isEmpty());
    FUZZ_CHECK(list.rows.size() <= std::max<int32_t>(list.count, 0));
    for (const sentorive::MessageListRow &row : list.rows)
        FUZZ_CHECK(row.id.size() <= reply.size() && row.sb.size() <= reply.size());

    const sentorive::MessageReply message = sentorive::ReadMessageReply(reply);
    FUZZ_CHECK(message.hasBody || (message.attachments.isEmpty() && !message.hasAttachments));
    FUZZ_CHECK(message.attachments.size() <= sentorive::kMaxAttachmentRows);
    FUZZ_CHECK(message.body.size() <= reply.size());

    // Read straight from the bytes: the same reply.
    const sentorive::MessageListReply fromBytes =
        sentorive::ReadMessageListReplyLatin1(QByteArrayView(data, qsizetype(size)));
    FUZZ_CHECK(fromBytes.wrongPassword == list.wrongPassword && fromBytes.listed == list.listed &&
               fromBytes.hasClientVersion == list.hasClientVersion && fromBytes.clientVersion == list.clientVersion &&
               fromBytes.clientVersion.isNull() == list.clientVersion.isNull() && fromBytes.hasCount == list.hasCount &&
               fromBytes.count == list.count && SameRows(fromBytes.rows, list.rows));

    // Read into the places of the blocks, each row's values read and their
    // texts made on demand: the same reply, null texts where the others are
    // null, in any order of reading.
    const sentorive::MessageListIndex index(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const sentorive::MessageListReply &head = index.Head();
    FUZZ_CHECK(head.rows.isEmpty() && head.wrongPassword == list.wrongPassword && head.listed == list.listed &&
               head.hasClientVersion == list.hasClientVersion && head.clientVersion == list.clientVersion &&
               head.clientVersion.isNull() == list.clientVersion.isNull() && head.hasCount == list.hasCount &&
               head.count == list.count && index.RowCount() == list.rows.size());
    const int indexed = std::min<int>(index.RowCount(), int(list.rows.size()));
    for (int k = 0; k < indexed; ++k) {
        const int r = k % 2 ? indexed - 1 - k / 2 : k / 2;  // from both ends
        const sentorive::MessageListRow &want = list.rows[r];
        using Index = sentorive::MessageListIndex;
        const QString *const wanted[] = {&want.id, &want.vu, &want.ts, &want.em, &want.sb, &want.qtepj};
        for (int f = 0; f < Index::FieldCount; ++f) {
            const QString value = index.Value(r, Index::Field(f));
            FUZZ_CHECK(value == *wanted[f] && value.isNull() == wanted[f]->isNull());
        }
        const sentorive::MessageListRow made = index.Row(r);
        FUZZ_CHECK(SameRows({made}, {want}) && made.sb.isNull() == want.sb.isNull());
        FUZZ_CHECK(index.Unread(r) == (want.vu == QLatin1String("0")) &&
                   index.Seen(r) == (want.vu == QLatin1String("1")));
    }

    // The reference reads each block from the top, quadratic in the rows: it
    // checks the replies of a few rows, where it stays quick (the suite's
    // tables check long ones).
    if (size <= 4096) {
        if (list.rows.size() <= 16)
            FUZZ_CHECK(SameRows(list.rows, PlainListRows(reply)));
        if (message.attachments.size() <= 16)
            FUZZ_CHECK(SameRows(message.attachments, PlainAttachmentRows(reply)));
    }
    return 0;
}

}  // namespace fuzzentries
