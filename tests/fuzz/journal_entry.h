// The exchange journal reply as the journal window reads it, without
// windows: any reply gives no more rows than the lines it holds.
#pragma once

#include <cstdint>

#include <QString>

#include "JournalReply.h"
#include "fuzz/fuzz_support.h"

namespace fuzzentries {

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
                           row.subject.size() <= reply.size());
    return 0;
}

}  // namespace fuzzentries
