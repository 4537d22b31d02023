/*
 * Loads a mailbox folder in two stages: the files are first read and parsed into local lists, and
 * the network receives nothing until all of them were good and their numbers did not clash. The
 * helpers share one convention: they return false with a finished message in *error, which the
 * loader hands up unchanged. Messages whose id is not positive after parsing are numbered last,
 * once the highest number in use is known.
 */
#include "testnet/mailboxfolder.h"

#include "testnet/testnetwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace sentorive::testnet {

namespace {

bool readFile(const QString &path, QByteArray *data, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot be read (%2)").arg(path, f.errorString());
        return false;
    }
    *data = f.readAll();
    return true;
}

bool parseMessage(const QString &path, const QByteArray &data, Message *m, QString *error)
{
    qsizetype pos = 0;
    int lineNo = 0;
    for (;;) {
        ++lineNo;
        qsizetype nl = data.indexOf('\n', pos);
        if (nl < 0) {
            *error = QStringLiteral("%1: no empty line after the header lines").arg(path);
            return false;
        }
        QByteArray line = data.mid(pos, nl - pos);
        // Moving past the line feed before the line is looked at leaves pos on the first body byte
        // when the empty line ends the loop. In "Id: 7\n\nHi" the line feeds are at 5 and 6, so
        // pos ends at 7.
        pos = nl + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon (-1) and also one that starts with it (0), whose name
        // would be empty.
        if (colon <= 0) {
            *error = QStringLiteral("%1:%2: a header line is \"Name: value\"").arg(path).arg(lineNo);
            return false;
        }
        const QByteArray written = line.left(colon).trimmed();
        const QByteArray name = written.toLower();
        const QString value = QString::fromLatin1(line.mid(colon + 1).trimmed());
        if (name == "id") {
            bool ok = false;
            // toInt also clears ok for a number too large for an int. A header given twice is no
            // error; the later line wins.
            m->id = value.toInt(&ok);
            if (!ok || m->id <= 0) {
                *error = QStringLiteral("%1:%2: Id is a number above 0").arg(path).arg(lineNo);
                return false;
            }
        } else if (name == "date") {
            m->date = value;
        } else if (name == "from") {
            m->sender = value;
        } else if (name == "subject") {
            m->subject = value;
        } else if (name == "read") {
            if (value != u"0" && value != u"1") {
                *error = QStringLiteral("%1:%2: Read is 0 or 1").arg(path).arg(lineNo);
                return false;
            }
            m->read = value == u"1";
        } else if (name == "count") {
            m->countText = value;
        } else {
            *error =
                QStringLiteral("%1:%2: unknown header \"%3\"").arg(path).arg(lineNo).arg(QString::fromLatin1(written));
            return false;
        }
    }
    m->body = data.mid(pos);
    return true;
}

bool parseJournal(const QString &path, const QByteArray &data, QList<JournalLine> *rx, QList<JournalLine> *tx,
                  QString *error)
{
    const QList<QByteArray> lines = data.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        // A final line feed makes split() return one more, empty element, which is skipped here.
        // "#" counts only as the very first character.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // split() keeps empty fields, so an empty follow-up (two tabs in a row) still gives six. A
        // tab inside the subject would give seven and be refused.
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 6 || (f[0] != "rx" && f[0] != "tx")) {
            *error = QStringLiteral("%1:%2: a journal line is rx or tx and five fields, separated by tabs")
                         .arg(path)
                         .arg(i + 1);
            return false;
        }
        JournalLine l;
        l.date = QString::fromLatin1(f[1]);
        l.peer = QString::fromLatin1(f[2]);
        l.status = QString::fromLatin1(f[3]);
        if (!f[4].isEmpty())
            l.followUp = QString::fromLatin1(f[4]);
        l.subject = QString::fromLatin1(f[5]);
        (f[0] == "rx" ? rx : tx)->append(l);
    }
    return true;
}

}  // namespace

bool loadMailboxFolder(const QString &folder, TestNetwork &network, QString *error)
{
    QString scratch;
    // Callers may pass null; the helpers write through the pointer without a check, so it must
    // point somewhere.
    if (!error)
        error = &scratch;
    const QDir dir(folder);
    if (!dir.exists()) {
        *error = QStringLiteral("%1: no such folder").arg(folder);
        return false;
    }

    QList<Message> loaded;
    const QStringList files = dir.entryList({QStringLiteral("*.msg")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        const QString path = dir.filePath(name);
        QByteArray data;
        Message m;
        if (!readFile(path, &data, error) || !parseMessage(path, data, &m, error))
            return false;
        // completeBaseName() drops only the last suffix: "a.b.msg" looks for "a.b.pj".
        const QDir pj(dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".pj")));
        if (pj.exists()) {
            for (const QString &file : pj.entryList(QDir::Files, QDir::Name)) {
                Attachment a;
                a.name = file;
                if (!readFile(pj.filePath(file), &a.data, error))
                    return false;
                m.attachments.append(a);
            }
        }
        loaded.append(m);
    }

    QList<JournalLine> rx, tx;
    const QString journal = dir.filePath(QStringLiteral("journal.txt"));
    if (QFileInfo::exists(journal)) {
        QByteArray data;
        if (!readFile(journal, &data, error) || !parseJournal(journal, data, &rx, &tx, error))
            return false;
    }

    // Numbers given in the files are checked before anything is added.
    QList<int> ids;
    // Each file either added one message or ended the load, so files[i] is the file that loaded[i]
    // came from.
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        const int id = loaded[i].id;
        if (id > 0 && (ids.contains(id) || network.message(id))) {
            *error = QStringLiteral("%1: Id %2 is used twice").arg(dir.filePath(files[i])).arg(id);
            return false;
        }
        if (id > 0)
            ids.append(id);
    }
    // Messages without a number get one above every number in use, so that
    // the list keeps the files' order.
    int next = 1;
    // With 4 the highest number in the network and 9 the highest in the folder, unnumbered
    // messages get 10, 11 and so on.
    for (const Message &m : network.messages())
        next = std::max(next, m.id + 1);
    for (int id : ids)
        next = std::max(next, id + 1);
    for (Message &m : loaded) {
        if (m.id <= 0)
            m.id = next++;
        // The first change to the network; no failure return may follow this point, or a failed
        // load would leave messages behind.
        network.addMessage(m);
    }
    // Without journal lines the network keeps the journal it had.
    if (!rx.isEmpty() || !tx.isEmpty())
        network.setJournal(rx, tx);
    return true;
}

}  // namespace sentorive::testnet
