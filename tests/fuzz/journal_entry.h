// The exchange journal reply as the journal window reads it, without
// windows: any reply gives no more rows than the lines it holds.
#pragma once

#include <cstdint>

#include <QString>

#include "JournalReply.h"
#include "TagReader.h"
#include "fuzz/fuzz_support.h"

namespace fuzzentries {

// The journal reply read the plain way, every block through the tag reader
// one read after another: what the reader must give, however it finds its
// lines.
inline QList<QStringList> JournalRowsByTagReader(const QString &reply, const QString &list, const QString &peer,
                                                 int &lines)
{
    QList<QStringList> rows;
    QString block, line, value;
    int pos = 1;
    if (!sentorive::ExtractXMLBlock(reply, list, 1, block, pos))
        return rows;
    int linePos = 1;
    while (sentorive::ExtractXMLBlock(block, QStringLiteral("L"), 1, line, linePos)) {
        ++lines;
        int p = 1;
        if (!sentorive::ExtractXMLBlock(line, QStringLiteral("T"), 1, value, p))
            continue;
        QStringList row{value, QString(), QString(), QString(), QString()};
        if (sentorive::ExtractXMLBlock(line, peer, 1, value, p))
            row[1] = value;
        if (sentorive::ExtractXMLBlock(line, QStringLiteral("S"), 1, value, p))
            row[2] = value;
        if (sentorive::ExtractXMLBlock(line, QStringLiteral("I"), 1, value, p) &&
            sentorive::ExtractXMLBlock(line, QStringLiteral("DS"), 1, value, p))
            row[3] = value;
        if (sentorive::ExtractXMLBlock(line, QStringLiteral("SU"), 1, value, p))
            row[4] = value;
        rows.append(row);
    }
    return rows;
}

inline QList<QStringList> JournalCells(const QList<sentorive::JournalRow> &rows)
{
    QList<QStringList> cells;
    for (const sentorive::JournalRow &r : rows)
        cells.append({r.date, r.peer, r.status, r.followUp, r.subject});
    return cells;
}

// The number of closing marks "</L" in the text, letter case ignored: each
// line read ends at one of its own.
inline int JournalLineMarks(const QString &text)
{
    return int(text.count(QStringLiteral("</L"), Qt::CaseInsensitive));
}

// Input: the reply bytes (ISO-8859-1).
inline int FuzzJournalReply(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QString reply = QString::fromLatin1(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const sentorive::JournalReply journal = sentorive::ReadJournalReply(reply);
    FUZZ_CHECK(journal.received.size() <= journal.receivedLines);
    FUZZ_CHECK(journal.sent.size() <= journal.sentLines);
    FUZZ_CHECK(journal.receivedLines <= JournalLineMarks(reply));
    FUZZ_CHECK(journal.sentLines <= JournalLineMarks(reply));
    FUZZ_CHECK(journal.hasError || journal.error.isEmpty());
    FUZZ_CHECK(journal.error.size() <= reply.size());
    for (const auto *rows : {&journal.received, &journal.sent})
        for (const sentorive::JournalRow &row : *rows)
            FUZZ_CHECK(row.date.size() + row.peer.size() + row.status.size() + row.followUp.size() +
                           row.subject.size() <=
                       reply.size());

    // The same rows and lines as the plain reading (small inputs: that one
    // costs the square of the length on hostile replies).
    if (size <= 16384) {
        int receivedLines = 0, sentLines = 0;
        FUZZ_CHECK(JournalCells(journal.received) ==
                   JournalRowsByTagReader(reply, QStringLiteral("rx"), QStringLiteral("E"), receivedLines));
        FUZZ_CHECK(JournalCells(journal.sent) ==
                   JournalRowsByTagReader(reply, QStringLiteral("tx"), QStringLiteral("D"), sentLines));
        FUZZ_CHECK(receivedLines == journal.receivedLines && sentLines == journal.sentLines);
    }
    return 0;
}

}  // namespace fuzzentries
