#include "JournalReply.h"

#include "TagReader.h"

namespace sentorive {

namespace {

// The "L" blocks of a list, one after another, exactly as successive reads
// of App::ExtractXMLBlock from position 1 give them. Each read finds the
// first "<L" from its start; a stray closing mark before that opening gives
// an empty line and moves the start only past itself, so many reads can meet
// the same opening: it is searched once for all of them, which keeps a
// hostile reply from costing time in the square of its length.
class LineReader {
public:
    explicit LineReader(const QString &list) : list_(list) {}

    bool next(QString &line)
    {
        if (open_ < start_) {
            open_ = list_.indexOf(QLatin1String("<L"), start_, Qt::CaseInsensitive);
            if (open_ < 0)
                return false;
            end_ = list_.indexOf(QLatin1Char('>'), open_ + 1);
        }
        if (end_ < 0)
            return false;
        const qsizetype close = list_.indexOf(QLatin1String("</L"), start_, Qt::CaseInsensitive);
        if (close < 0)
            return false;
        const qsizetype count = close - end_ - 1;
        line = count > 0 ? list_.mid(end_ + 1, count) : QString();
        start_ = close + 1;  // into the closing mark, past its "<"
        return true;
    }

private:
    const QString &list_;
    qsizetype start_ = 0;
    qsizetype open_ = -1;  // the opening mark of the reads from start_ on
    qsizetype end_ = -1;   // the ">" that ends it
};

// The lines of one list block ("rx" or "tx"); `peerTag` names the peer block.
QList<JournalRow> readLines(const QString &list, const QString &peerTag, int &lines)
{
    QList<JournalRow> rows;
    LineReader reader(list);
    QString line;
    while (reader.next(line)) {
        ++lines;
        // Each search starts where the last block found left the position.
        int pos = 1;
        QString value;
        if (!ExtractXMLBlock(line, QStringLiteral("T"), 1, value, pos))
            continue;
        JournalRow row;
        row.date = value;
        if (ExtractXMLBlock(line, peerTag, 1, value, pos))
            row.peer = value;
        if (ExtractXMLBlock(line, QStringLiteral("S"), 1, value, pos))
            row.status = value;
        if (ExtractXMLBlock(line, QStringLiteral("I"), 1, value, pos) &&
            ExtractXMLBlock(line, QStringLiteral("DS"), 1, value, pos))
            row.followUp = value;
        if (ExtractXMLBlock(line, QStringLiteral("SU"), 1, value, pos))
            row.subject = value;
        rows.append(row);
    }
    return rows;
}

}  // namespace

JournalReply ReadJournalReply(const QString &data)
{
    JournalReply reply;
    QString block;
    int pos = 1;
    if (ExtractXMLBlock(data, QStringLiteral("rx"), 1, block, pos))
        reply.received = readLines(block, QStringLiteral("E"), reply.receivedLines);
    pos = 1;
    if (ExtractXMLBlock(data, QStringLiteral("tx"), 1, block, pos))
        reply.sent = readLines(block, QStringLiteral("D"), reply.sentLines);
    pos = 1;
    if (ExtractXMLBlock(data, QStringLiteral("ERR"), 1, block, pos)) {
        reply.hasError = true;
        reply.error = block;
    }
    return reply;
}

}  // namespace sentorive
