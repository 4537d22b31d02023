// The exchange journal reply read into plain rows, apart from the journal
// window, so that any reply can be checked without windows.
#pragma once

#include <QList>
#include <QString>

namespace sentorive {

// One row of a journal list: date ("T"), peer ("E" received, "D" sent),
// status ("S"), follow-up ("DS", read only after an "I") and subject ("SU"),
// each exactly as it came; a missing block gives an empty cell.
struct JournalRow {
    QString date, peer, status, followUp, subject;
};

struct JournalReply {
    QList<JournalRow> received;  // the "L" lines of the first "rx" that hold a "T"
    QList<JournalRow> sent;      // the same of the first "tx"
    int receivedLines = 0;       // "L" blocks read in "rx" and "tx"
    int sentLines = 0;
    bool hasError = false;  // the first "ERR" block, for the status line
    QString error;
};

// `data` holds the reply as ISO-8859-1 text.
JournalReply ReadJournalReply(const QString &data);

}  // namespace sentorive
