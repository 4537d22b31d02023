#include "JournalReply.h"

#include "TagReader.h"

namespace sentorive {

namespace {

// The lines of one list block ("rx" or "tx"); `peerTag` names the peer block.
QList<JournalRow> readLines(const QString &list, const QString &peerTag, int &lines)
{
    QList<JournalRow> rows;
    int linePos = 1;
    QString line;
    while (ExtractXMLBlock(list, QStringLiteral("L"), 1, line, linePos)) {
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
