// What the webmail does with a message the member sent: a line in the
// journal's sent list for every recipient, and a copy in the member's own
// mailbox when the member wrote to their own address.
#include "testnet/testnetwork.h"

#include <QDateTime>

#include <cctype>

namespace sentorive::testnet {

namespace {

// The subject as the list shows it: the "=?ISO-8859-1?Q?...?=" word decoded
// ("=" and two hexadecimal digits give one byte); any other text as it came.
QString subjectText(const QByteArray &word)
{
    static const QByteArray prefix = "=?ISO-8859-1?Q?";
    if (!word.startsWith(prefix) || !word.endsWith("?=") || word.size() < prefix.size() + 2)
        return QString::fromLatin1(word);
    const QByteArray inner = word.mid(prefix.size(), word.size() - prefix.size() - 2);
    QByteArray out;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const bool escape = inner.at(i) == '=' && i + 2 < inner.size() && std::isxdigit(uchar(inner.at(i + 1))) &&
                            std::isxdigit(uchar(inner.at(i + 2)));
        if (escape) {
            out.append(char(inner.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            out.append(inner.at(i));
        }
    }
    return QString::fromLatin1(out);
}

}  // namespace

void TestNetwork::deliverSent(const SentMessage &sent)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    const QString subject = subjectText(sent.subject);
    for (const QString &to : sent.recipients) {
        journalSent_.append(JournalLine{stamp, to, QStringLiteral("Remis"), std::nullopt, subject});
        const QString local = to.section(u'@', 0, 0);
        if (!memberKey_.isEmpty() && local.compare(memberKey_, Qt::CaseInsensitive) == 0)
            addEnvelopeMessage(stamp, to, subject, sent.envelope);
    }
}

}  // namespace sentorive::testnet
