/*
 * Prepares a demo network in two separate steps: one writes key files and a password file to disk,
 * the other encrypts sample texts with such keys and puts them into a TestNetwork. The keys must
 * exist before the fill, because the engine is pointed at the same folder under quorvaneFolder.
 * Texts and key names reach the engine as Latin-1, paths in the encoding of the file system. Both
 * steps return false with *error set on the failures they handle and append to *notes on the way,
 * so neither pointer may be null.
 */
#include "testnet/demofill.h"

#include "testnet/testnetwork.h"

#include "rbframework/plugin_host.h"
#include "support/keyfile_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace sentorive::testnet {

namespace {

using CrypterMem4 = int32_t (*)(RbfObject, RbfString, RbfString *, RbfString, RbfString, RbfString, RbfString,
                                RbfString *);
using CrypterPieceJointe2 = int32_t (*)(RbfObject, RbfString, RbfString, RbfString, RbfString, RbfString, int32_t);

// The compiler cannot compare this text with the CrypterMem4 type, so the two must be changed
// together. Unlike the texts in quorvane_methods.h, it starts with the class name and a dot.
constexpr char crypterMem4Text[] =
    "QuorvaneClass.RBCrypterMem4(rdonnees as string, byref rresultat as string, rusername as string, "
    "rkeyfolderpath as string, rfieldto as string, rparam as string, byref rmessageid as string) as integer";
constexpr char crypterPieceJointe2Text[] =
    "QuorvaneClass.RBCrypterPieceJointe2(rfileNameSourceFile as string, rfileNameDestFile as string,rusername as "
    "string, rkeyfolderpath as string, rfieldto as string, format as integer) as integer";

QString keyFolderPath(const DemoOptions &o)
{
    // absolutePath() gives no final slash except for the root: "/srv/demo" becomes "/srv/demo/",
    // while "/" stays as it is. Callers append "Clefs" directly and rely on that slash.
    QString path = QDir(o.quorvaneFolder).absolutePath();
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString address(const QString &key)
{
    return key + u'@' + QLatin1String(demoMailDomain);
}

// Counts back from the current time, so the demo looks recent whenever it is filled; 50 gives a
// time two days and two hours ago.
QString stamp(qint64 hoursAgo)
{
    return QDateTime::currentDateTime().addSecs(-3600 * hoursAgo).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// One byte for each character, so "é" becomes the single byte 0xE9 and not the two bytes of UTF-8.
std::string bytesOf(const QString &text)
{
    return text.toLatin1().toStdString();
}

// File names must match what is on disk, so they take Qt's file name encoding and not the Latin-1
// of bytesOf.
std::string localPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

}  // namespace

bool makeDemoKeys(const DemoOptions &o, QStringList *notes, QString *error)
{
    const QString clefs = keyFolderPath(o) + QStringLiteral("Clefs");
    // mkpath also succeeds when the folder is already there, so a second run passes this point.
    if (!QDir().mkpath(clefs)) {
        *error = QStringLiteral("the key folder %1 cannot be made").arg(clefs);
        return false;
    }
    // Read once, so the three keys carry the same year even if the run crosses New Year.
    const int year = QDate::currentDate().year();
    const QStringList names = {QStringLiteral("Master"), o.member, o.correspondent};
    for (const QString &name : names) {
        testsupport::KeySpec keyFile;
        keyFile.name = bytesOf(name);
        keyFile.year = year;
        // Keeps the id to 32 characters at most: 5 for the prefix and up to 27 of the name.
        keyFile.id = bytesOf(QStringLiteral("DEMO-") + name.left(27));
        const QString file = clefs + u'/' + QString::fromStdString(keyFile.FileName());
        // Tested before the key bytes are drawn, so a key already in use is never replaced; texts
        // encrypted with it would otherwise become unreadable.
        if (QFileInfo::exists(file)) {
            notes->append(QStringLiteral("kept the key file %1").arg(file));
            continue;
        }
        keyFile.key.resize(1 << 20);
        QRandomGenerator::system()->generate(keyFile.key.begin(), keyFile.key.end());
        // Turns the exception into the error text. Keys written in earlier rounds stay on disk,
        // and the next run keeps them.
        try {
            testsupport::WriteKeyFile(localPath(clefs), keyFile);
        } catch (const std::exception &e) {
            *error =
                QStringLiteral("the key file %1 cannot be written: %2").arg(file, QString::fromLocal8Bit(e.what()));
            return false;
        }
        notes->append(QStringLiteral("made the key file %1").arg(file));
    }

    // The name holds no year, unlike the keys, which are made for the current one: a run in a
    // later year can add new keys and still keep this password.
    const QString mdp = clefs + u'/' + o.member + QStringLiteral(".mdp");
    if (QFileInfo::exists(mdp)) {
        notes->append(QStringLiteral("kept the password file %1").arg(mdp));
        return true;
    }
    // A fresh random password: a demo folder gets no built-in one.
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    QByteArray password;
    // sizeof counts the closing zero byte, hence the -1: 33 - 1 leaves 32 characters, and
    // bounded(32) draws an index from 0 to 31.
    for (int i = 0; i < 12; ++i)
        password += alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
    QFile f(mdp);
    // NewOnly makes the open fail if the file has appeared since the check above, so it is not
    // overwritten. The flush brings write errors out here, while they can still be reported.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(password) != password.size() || !f.flush()) {
        *error = QStringLiteral("the password file %1 cannot be written").arg(mdp);
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    notes->append(QStringLiteral("made the password file %1").arg(mdp));
    return true;
}

bool fillDemo(TestNetwork &net, const DemoOptions &o, QStringList *notes, QString *error)
{
    const QString pluginPath = o.pluginPath.isEmpty() ? QStringLiteral(SENTORIVE_TESTNET_PLUGIN_PATH) : o.pluginPath;
    const std::string keyFolder = localPath(keyFolderPath(o));
    const QString sender = address(o.correspondent);
    // Only rbf::PluginError becomes an error text; other exceptions pass on to the caller. The
    // host lives in this block, so the bound functions and cls are used nowhere after it.
    try {
        rbf::PluginHost host(localPath(pluginPath));
        const auto crypter = host.bind<CrypterMem4>(crypterMem4Text);
        const auto crypterPJ = host.bind<CrypterPieceJointe2>(crypterPieceJointe2Text);
        const rbf::PluginClass &cls = host.pluginClass("QuorvaneClass");

        // The envelope of a text from the correspondent to the member.
        const auto encrypt = [&](const QString &body, QByteArray *envelope) {
            // Line ends as the program's composer writes them (LF): the engine
            // gives each CR back as a line end, so CR LF would read as two.
            const QString text = QString(body).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            rbf::PluginObject object = cls.newObject();
            rbf::CallScope scope;
            // Both are byref results and start as null. The id has to be passed because the
            // signature asks for it, but it is not used afterwards.
            RbfString result = nullptr, id = nullptr;
            // The correspondent is the user who encrypts and the member the one addressed, in that
            // order; swapping them would reverse the direction of the message.
            const int32_t status =
                crypter(object.get(), scope.string(bytesOf(text)), &result, scope.string(bytesOf(o.correspondent)),
                        scope.string(keyFolder), scope.string(bytesOf(o.member)), scope.string(""), &id);
            *envelope = QByteArray::fromStdString(rbf::CallScope::bytes(result));
            return status;
        };

        // Written with CR LF like the bodies it is added to; encrypt turns both into LF.
        const QString signature = QStringLiteral("\r\n\r\nBien confraternellement,\r\nDr ") + o.correspondent;

        net.addPlainMessage(stamp(50), QStringLiteral("secretariat@") + QLatin1String(demoMailDomain),
                            QStringLiteral("Bienvenue sur le réseau de test"),
                            QStringLiteral("Bonjour,\r\n\r\nCe message n'est pas crypté : son corps est en clair.\r\n"
                                           "Température : 37,5 °C ; tension <= 13/8.\r\n"
                                           "Aide en ligne : https://www.quorvane.test/aide/index.html pour en "
                                           "savoir plus.\r\n\r\nLe secrétariat du réseau"),
                            true);

        struct Encrypted {
            qint64 hoursAgo;
            QString subject;
            QString body;
            bool read;
            bool withAttachment;
        };
        // Subjects, ages and read marks are repeated by hand in the journal below: 30 hours and
        // read matches "Lu", 5 and 1 hours and unread match "Non lu". Change both places together.
        const Encrypted encrypted[] = {
            {30, QStringLiteral("Rendez-vous de contrôle"),
             QStringLiteral("Cher confrère,\r\n\r\nMme Durand est attendue en consultation de contrôle le mois "
                            "prochain ; je vous tiendrai informé.") +
                 signature,
             true, false},
            {5, QStringLiteral("Résultats d'analyses"),
             QStringLiteral("Cher confrère,\r\n\r\nVoici les résultats de M. Martin :\r\n"
                            "Glycémie à jeun : 1,02 g/l\r\nCréatinine : 9 mg/l\r\nHbA1c <= 6,5 %\r\n\r\n"
                            "Rien d'inquiétant à ce jour.") +
                 signature,
             false, false},
            {1, QStringLiteral("Compte-rendu opératoire"),
             QStringLiteral("Cher confrère,\r\n\r\nVous trouverez le compte-rendu opératoire de M. Petit en pièce "
                            "jointe.") +
                 signature,
             false, true},
        };
        for (const Encrypted &e : encrypted) {
            QByteArray envelope;
            const int32_t status = encrypt(e.body, &envelope);
            // A text that cannot be encrypted ends the fill, and the messages added before it stay
            // in the network. A failed attachment is milder: it leaves a note and its message
            // still goes in.
            if (status != 0) {
                *error = QStringLiteral("the engine could not encrypt \"%1\" (status %2); is %3Clefs/ holding the "
                                        "keys Master, %4 and %5 of this year?")
                             .arg(e.subject)
                             .arg(status)
                             .arg(keyFolderPath(o), o.member, o.correspondent);
                return false;
            }
            QList<Attachment> attachments;
            if (e.withAttachment) {
                // The folder is deleted at the end of this block, so the encrypted file has to be
                // read into memory before then.
                QTemporaryDir tmp;
                const QString source = tmp.filePath(QStringLiteral("compte-rendu.txt"));
                const QString dest = tmp.filePath(QStringLiteral("compte-rendu.qoz"));
                QFile f(source);
                if (f.open(QIODevice::WriteOnly))
                    f.write(QStringLiteral("Compte-rendu opératoire de M. Petit\r\n\r\nIntervention sans "
                                           "complication.\r\nSortie prévue à J+3.\r\n")
                                .toLatin1());
                f.close();
                rbf::PluginObject object = cls.newObject();
                // Hides the status of the message on purpose of scope: this one belongs to the
                // attachment, and -1 stands until the engine has answered.
                int32_t status = -1;
                {
                    rbf::CallScope scope;
                    status = crypterPJ(object.get(), scope.string(localPath(source)), scope.string(localPath(dest)),
                                       scope.string(bytesOf(o.correspondent)), scope.string(keyFolder),
                                       scope.string(bytesOf(o.member)), 1);
                }
                QFile qoz(dest);
                // The attachment keeps the name of the plain file but carries the encrypted bytes.
                // If the engine reports 0 and the file still cannot be opened, the note below
                // shows status 0.
                if (status == 0 && qoz.open(QIODevice::ReadOnly))
                    attachments.append(Attachment{QStringLiteral("compte-rendu.txt"), qoz.readAll(), {}});
                else
                    notes->append(QStringLiteral("the attachment of \"%1\" was left out (engine status %2)")
                                      .arg(e.subject)
                                      .arg(status));
            }
            net.addEnvelopeMessage(stamp(e.hoursAgo), sender, e.subject, envelope, e.read, attachments);
        }
    } catch (const rbf::PluginError &e) {
        *error = QString::fromLocal8Bit(e.what());
        return false;
    }

    // Reached only when all messages are in. The first list mirrors the three encrypted messages;
    // the second holds one line the other way, dated 26 hours ago and marked as read an hour
    // later.
    net.setJournal(
        {JournalLine{stamp(30), sender, QStringLiteral("Lu"), std::nullopt, QStringLiteral("Rendez-vous de contrôle")},
         JournalLine{stamp(5), sender, QStringLiteral("Non lu"), std::nullopt, QStringLiteral("Résultats d'analyses")},
         JournalLine{stamp(1), sender, QStringLiteral("Non lu"), std::nullopt,
                     QStringLiteral("Compte-rendu opératoire")}},
        {JournalLine{stamp(26), sender, QStringLiteral("Remis"), QStringLiteral("Lu le ") + stamp(25),
                     QStringLiteral("Demande d'avis")}});
    // The names are escaped because they land in HTML, and toLatin1 has to agree with the charset
    // named in the page. Passing both to one arg call keeps a "%2" inside the first name from
    // being replaced.
    net.setSenderPage(sender, QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                             "charset=ISO-8859-1\"></head><body><h3>Dr %1</h3>"
                                             "<p>Membre du réseau de test</p><p>%2</p></body></html>\n")
                                  .arg(o.correspondent.toHtmlEscaped(), sender.toHtmlEscaped())
                                  .toLatin1());
    notes->append(QStringLiteral("%1 messages for %2 (one plain, three encrypted by %3)")
                      .arg(net.messages().size())
                      .arg(o.member, o.correspondent));
    return true;
}

}  // namespace sentorive::testnet
