// The demo fill of sentorive-testnet, end to end: the program makes a key
// folder, encrypts its messages through the real plugin, serves them, and the
// engine opens them again with the member's key folder.
#ifdef SENTORIVE_TESTNET_DEMO

#include "testnet/programfixture.h"
#include "testnet/testclient.h"
#include "testnet/testnetwork.h"

#include "rbframework/plugin_host.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include "support/qt_temp_dir.h"

using namespace sentorive::testnet;
using namespace sentorive::testnet::client;

namespace {

using DecrypterMem4 = int32_t (*)(RbfObject, RbfString, RbfString *, RbfString, RbfString *);
using DecrypterPieceJointe2 = int32_t (*)(RbfObject, RbfString, RbfString, RbfString);

// Gives what stands between the first <tag> at or after from and the next </tag>. In "<ID>7</ID>"
// the tag ID opens at 0 and closes at 5, so one byte is taken from position 4: "7". A missing tag
// and an empty element both give empty bytes.
QByteArray tagValue(const QByteArray &reply, const QByteArray &tag, qsizetype from = 0)
{
    const qsizetype open = reply.indexOf("<" + tag + ">", from);
    const qsizetype close = reply.indexOf("</" + tag + ">", open);
    if (open < 0 || close < 0)
        return {};
    return reply.mid(open + tag.size() + 2, close - open - tag.size() - 2);
}

class Demo : public ProgramFixture {
protected:
    // Waits for the "  messages:" line and not just the first one, because the test looks for the
    // demo's key file lines in output with no further read. Port 0 stands for a program that did
    // not start.
    quint16 start(const QStringList &args) { return startProgram(args, "  messages:") ? listeningPort(output) : 0; }

    // The digest is worked out anew for each request from today's date and the password field, so
    // the password file has to be read before the first call.
    Exchange post(quint16 port, const QByteArray &path, FormFields extra = {})
    {
        FormFields f = {{"qormail", "membre"}, {"password", dailyDigest(QDate::currentDate(), password)}};
        return exchange(port, formPost(port, path, f + extra));
    }

    QByteArray password;
};

TEST_F(Demo, MessagesAreServedAndOpenWithTheMembersKeys)
{
    testsupport::QtTempDir dir;
    const QString folder = dir.path() + QStringLiteral("/Quorvane");
    const quint16 port = start(
        {"--port", "0", "--quiet", "--demo", folder, "--make-keys", "--member", "membre", "--correspondent", "dupont"});
    ASSERT_NE(port, 0) << output.constData() << proc.readAllStandardError().constData();
    // Key files carry the year counted from 1900 as their extension: in 2024 the member's key is
    // membre.124.
    const int year = QDate::currentDate().year() - 1900;
    for (const char *key : {"Master", "membre", "dupont"})
        EXPECT_TRUE(output.contains("demo: made the key file " + QFile::encodeName(folder) + "/Clefs/" + key + '.' +
                                    QByteArray::number(year)))
            << key;

    // The program writes the member's password next to the keys. It is read whole and used as it
    // is, so a line end in the file would count among the 12 bytes and spoil the digest.
    QFile mdp(folder + QStringLiteral("/Clefs/membre.mdp"));
    ASSERT_TRUE(mdp.open(QIODevice::ReadOnly));
    password = mdp.readAll();
    EXPECT_EQ(password.size(), 12);
    EXPECT_EQ(mdp.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    const QByteArray list = post(port, "/webmail/liste.php").body();
    ASSERT_TRUE(list.contains("<NB>4</NB>")) << list.constData();
    EXPECT_EQ(list.count("<VU>0</VU>"), 2);
    EXPECT_EQ(list.count("<VU>1</VU>"), 2);

    // The plugin is loaded into the test process too, so the messages are opened apart from the
    // program that encrypted them.
    rbf::PluginHost host(QFile::encodeName(QStringLiteral(SENTORIVE_TESTNET_PLUGIN_PATH)).toStdString());
    // The pointer type sets the order of the arguments: object, data, text out, key folder,
    // message id out. It has to agree with the declaration given here, as a call through a wrong
    // function type is undefined.
    const auto decrypt = host.bind<DecrypterMem4>(
        "QuorvaneClass.RBDecrypterMem4(rdonnees as string, byref rresultat as string, rkeyfolderpath as string,  "
        "byref rmessageid as string) as integer");
    const auto decryptPJ = host.bind<DecrypterPieceJointe2>(
        "QuorvaneClass.RBDecrypterPieceJointe2(rfileNameSourceFile as string, rpathDestFiles as string,"
        "rkeyfolderpath as string ) as integer");
    // The engine gets the demo folder itself, with a slash at its end, and not the Clefs folder
    // inside it.
    const std::string keyFolder = QFile::encodeName(folder + u'/').toStdString();

    int encrypted = 0;
    // Walks the list block by block. The ID is searched from the start of the current block, so it
    // belongs to that message.
    for (qsizetype at = list.indexOf("<ME>"); at >= 0; at = list.indexOf("<ME>", at + 1)) {
        const QByteArray id = tagValue(list, "ID", at);
        const QByteArray reply = post(port, "/webmail/getmessage.php", {{"id", id}}).body();
        const QByteArray mes = tagValue(reply, "MES");
        ASSERT_FALSE(mes.isEmpty()) << reply.constData();
        // A message without the marker is a plain one: its text is checked and it stays out of the
        // encrypted count.
        if (!mes.contains("#BINASCII")) {
            // The literal is split before the C because C is a hexadecimal digit and would be read
            // as part of the \xb0 escape.
            EXPECT_TRUE(mes.contains("Temp\xe9rature : 37,5 \xb0"
                                     "C"))
                << mes.constData();
            continue;
        }
        ++encrypted;
        rbf::PluginObject object = host.pluginClass("QuorvaneClass").newObject();
        rbf::CallScope scope;
        RbfString text = nullptr, messageId = nullptr;
        const int32_t status =
            decrypt(object.get(), scope.string(mes.toStdString()), &text, scope.string(keyFolder), &messageId);
        ASSERT_EQ(status, 0) << id.constData();
        EXPECT_NE(rbf::CallScope::bytes(text).find("Cher confr\xe8re,"), std::string::npos);
        EXPECT_EQ(rbf::CallScope::bytes(messageId).size(), 40u);

        // An attachment, when the engine could make one, opens too.
        const QByteArray name = tagValue(tagValue(reply, "BLOCKPJ"), "n");
        // Without a BLOCKPJ block the inner tagValue gives empty bytes and so does the outer one.
        // The message has been counted as encrypted by then.
        if (name.isEmpty())
            continue;
        const QByteArray base64 =
            tagValue(post(port, "/webmail/getpj.php", {{"id", id}, {"fichier", name}}).body(), "PJBASE64");
        testsupport::QtTempDir out;
        QFile qoz(out.filePath(QStringLiteral("pj.qoz")));
        ASSERT_TRUE(qoz.open(QIODevice::WriteOnly));
        qoz.write(QByteArray::fromBase64(base64));
        // Closing writes out what QFile still buffers; the engine opens the file by its name and
        // would otherwise find it short.
        qoz.close();
        EXPECT_EQ(decryptPJ(object.get(), scope.string(QFile::encodeName(qoz.fileName()).toStdString()),
                            scope.string(QFile::encodeName(out.path() + u'/').toStdString()), scope.string(keyFolder)),
                  0);
        // The extracted file bears the name from the reply, not that of pj.qoz.
        QFile extracted(out.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
        EXPECT_TRUE(extracted.readAll().startsWith("Compte-rendu op\xe9ratoire"));
    }
    // Four messages are listed and one is plain. Without this count the loop would also pass if it
    // had decrypted nothing.
    EXPECT_EQ(encrypted, 3);

    const QByteArray journal = post(port, "/journal/affichageechanges.php").body();
    EXPECT_EQ(tagValue(journal, "rx").count("<L>"), 3);
    EXPECT_EQ(tagValue(journal, "tx").count("<L>"), 1);
    const Exchange page =
        exchange(port, httpGet(port, "/webmail/getinfosender.php?sender=dupont%40medecin.quorvane.test"));
    EXPECT_TRUE(page.body().contains("<h3>Dr dupont</h3>"));

    // Made again on the same folder, the keys and the password are kept.
    proc.kill();
    // kill() only asks for the end; a QProcess cannot be started again while it still runs.
    proc.waitForFinished(5000);
    // The old text holds the waited-for line and the old port, so it must go before the second
    // start.
    output.clear();
    ASSERT_NE(start({"--port", "0", "--quiet", "--demo", folder, "--make-keys", "--member", "membre", "--correspondent",
                     "dupont"}),
              0);
    // Three key files and the password file.
    EXPECT_EQ(output.count("demo: kept the "), 4);
}

TEST_F(Demo, RefusesUnusableNamesAndMissingKeys)
{
    testsupport::QtTempDir dir;
    struct Case {
        QStringList args;
        int code;
        const char *message;
    };
    // Exit code 2 stands for options that are refused, 1 for a run that fails later, in the engine
    // or in loading the plugin. "Master" is refused as a member because the demo makes a key file
    // of that name itself.
    const Case cases[] = {
        {{"--demo", dir.path(), "--member", "membre"}, 2, "--demo needs --member and --correspondent"},
        {{"--demo", dir.path(), "--member", "../x", "--correspondent", "d"}, 2, "--demo needs"},
        {{"--demo", dir.path(), "--member", "m", "--correspondent", "m"}, 2, "--demo needs"},
        {{"--demo", dir.path(), "--member", "Master", "--correspondent", "d"}, 2, "--demo needs"},
        {{"--make-keys"}, 2, "--make-keys, --correspondent and --plugin go with --demo"},
        // No keys in the folder: the engine refuses, and the program says where it looked.
        {{"--demo", dir.path(), "--member", "m", "--correspondent", "d", "--password-file", "/dev/null"},
         1,
         "the engine could not encrypt"},
        {{"--demo", dir.path(), "--member", "m", "--correspondent", "d", "--password-file", "/dev/null", "--plugin",
          "/nonexistent/lib.so"},
         1,
         "/nonexistent/lib.so"},
    };
    for (const Case &c : cases) {
        QProcess p;
        p.start(QStringLiteral(SENTORIVE_TESTNET_EXE), QStringList{"--port", "0"} + c.args);
        // A program that took its options and went on serving would not finish, and fails here.
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), c.code) << c.args.join(' ').toStdString();
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.contains(c.message)) << err.constData();
    }
}

}  // namespace

#endif
