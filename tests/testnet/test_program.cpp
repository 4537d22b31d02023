// The mailbox folder and the standalone program sentorive-testnet.
#include "testnet/mailboxfolder.h"
#include "testnet/programfixture.h"
#include "testnet/testclient.h"
#include "testnet/testnetwork.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include "support/qt_temp_dir.h"

using namespace sentorive::testnet;
using namespace sentorive::testnet::client;

namespace {

// Makes the folders on the way as well, which the files under "02-bilan.pj" need. No text mode is
// used, so line ends reach the disk as they are written in the test. A failed ASSERT leaves this
// helper only; the calling test goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// A folder with a plain message, an envelope with two attachments and a
// journal, as a person would write it.
void fillFolder(const QString &dir)
{
    // This message has CR LF line ends and a Latin-1 subject, the next one bare line feeds: the
    // loader has to take both.
    writeFile(dir + "/01-bienvenue.msg",
              "Date: 05/03/2024 10:15\r\nFrom: secretariat@quorvane.test\r\nSubject: Bienvenue \xe0 vous\r\n"
              "Read: 1\r\n\r\nCorps en clair.\r\nDeux lignes.\r\n");
    writeFile(dir + "/02-bilan.msg", "Id: 7\nFrom: corr@quorvane.test\nDate: 06/03/2024\nSubject: Bilan\nCount: 5\n\n"
                                     "Clef : corr\n\n#BINASCII1#\nQUJD\n#ENDBINASCII1#\n");
    // The size is given because the data begins with a zero byte, at which a plain C string would
    // end. The folder has the message file's name with .pj in place of .msg, which is what ties
    // the attachments to it.
    writeFile(dir + "/02-bilan.pj/scan.pdf.qoz", QByteArray("\x00\x01\x02qoz", 6));
    writeFile(dir + "/02-bilan.pj/note.txt.qoz", "note");
    writeFile(dir + "/03-sans-numero.msg", "Subject: Trois\n\nc");
    // Six fields parted by tabs: kind, date, address, state, reading note and subject. The tx line
    // leaves the fifth one empty, and the "#" line is a remark.
    writeFile(dir + "/journal.txt", "# journal de test\nrx\t05/03/2024\tdupont@x\tLu\tLu le 06/03\tBilan\n"
                                    "tx\t04/03/2024\tmartin@x\tEnvoy\xe9\t\tDemande\n");
    // Has neither the .msg ending nor the journal's name, so it must not show up as a fourth
    // message.
    writeFile(dir + "/notes.txt", "not a message");
}

TEST(MailboxFolder, LoadsMessagesAttachmentsAndJournal)
{
    testsupport::QtTempDir dir;
    fillFolder(dir.path());
    TestNetwork net;
    QString error;
    ASSERT_TRUE(loadMailboxFolder(dir.path(), net, &error)) << error.toStdString();

    const QList<Message> ms = net.messages();
    ASSERT_EQ(ms.size(), 3);
    EXPECT_EQ(ms[0].id, 8);  // above the fixed number 7, in the files' order
    EXPECT_EQ(ms[0].date, "05/03/2024 10:15");
    EXPECT_EQ(ms[0].sender, "secretariat@quorvane.test");
    EXPECT_EQ(ms[0].subject, QStringLiteral("Bienvenue à vous"));
    EXPECT_TRUE(ms[0].read);
    EXPECT_EQ(ms[0].body, "Corps en clair.\r\nDeux lignes.\r\n");
    EXPECT_EQ(ms[1].id, 7);
    EXPECT_FALSE(ms[1].read);
    // The Count header replaces the number of attachments shown in the list: 5 here, although the
    // folder holds two files.
    EXPECT_EQ(ms[1].countText, "5");
    // The bytes after the first empty line are kept as they are, further empty lines included.
    EXPECT_EQ(ms[1].body, "Clef : corr\n\n#BINASCII1#\nQUJD\n#ENDBINASCII1#\n");
    ASSERT_EQ(ms[1].attachments.size(), 2);
    // scan.pdf.qoz was written first, yet note.txt.qoz comes first: the order is that of the
    // names.
    EXPECT_EQ(ms[1].attachments[0].name, "note.txt.qoz");
    EXPECT_EQ(ms[1].attachments[1].name, "scan.pdf.qoz");
    EXPECT_EQ(ms[1].attachments[1].data, QByteArray("\x00\x01\x02qoz", 6));
    // Numbering goes on past the fixed number: 8 went to the first file, so the third gets 9.
    EXPECT_EQ(ms[2].id, 9);
    EXPECT_EQ(ms[2].subject, "Trois");

    ASSERT_TRUE(net.listen());
    // No member name is set, and the requests made as "m" below are answered all the same. The
    // password still counts.
    net.setMember(QString(), "pw");
    const FormFields f = {{"qormail", "m"}, {"password", dailyDigest(QDate::currentDate(), "pw")}};
    const Exchange journal = exchange(net.port(), formPost(net.port(), "/journal/affichageechanges.php", f));
    EXPECT_TRUE(journal.body().contains("<L><T>05/03/2024</T><E>dupont@x</E><S>Lu</S><I>1</I><DS>Lu le 06/03</DS>"
                                        "<SU>Bilan</SU></L>"));
    EXPECT_TRUE(journal.body().contains("<L><T>04/03/2024</T><D>martin@x</D><S>Envoy\xe9</S><SU>Demande</SU></L>"));
    const Exchange list = exchange(net.port(), formPost(net.port(), "/webmail/liste.php", f));
    EXPECT_TRUE(list.body().contains("<ID>7</ID><VU>0</VU><TS>06/03/2024</TS><EM>corr@quorvane.test</EM>"
                                     "<SB>Bilan</SB><qtepj>5</qtepj>"));
}

TEST(MailboxFolder, FaultsNameTheFileAndAddNothing)
{
    struct Case {
        const char *file;
        QByteArray content;
        const char *message;
    };
    // The number after the file name is the faulty line, counted from 1. The first journal line
    // has three fields of the six; the second has six, but its kind is neither rx nor tx.
    const Case cases[] = {
        {"a.msg", "Date: x\nSubject y\n\nbody", "a.msg:2: a header line is \"Name: value\""},
        {"a.msg", "Read: oui\n\nbody", "a.msg:1: Read is 0 or 1"},
        {"a.msg", "Id: -3\n\nbody", "a.msg:1: Id is a number above 0"},
        {"a.msg", "Priority: 1\n\nbody", "a.msg:1: unknown header \"Priority\""},
        {"a.msg", "Date: x", "a.msg: no empty line after the header lines"},
        {"journal.txt", "rx\tonly\tthree\n", "journal.txt:1: a journal line is rx or tx"},
        {"journal.txt", "xx\t1\t2\t3\t4\t5\n", "journal.txt:1: a journal line is rx or tx"},
    };
    for (const Case &c : cases) {
        testsupport::QtTempDir dir;
        // This file is sound and its name sorts before the faulty ones. It must still not reach
        // the network: a folder is taken whole or not at all.
        writeFile(dir.path() + "/0-good.msg", "Subject: ok\n\nbody");
        writeFile(dir.path() + '/' + c.file, c.content);
        TestNetwork net;
        QString error;
        EXPECT_FALSE(loadMailboxFolder(dir.path(), net, &error)) << c.file;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.message))) << error.toStdString();
        EXPECT_TRUE(net.messages().isEmpty());
    }

    testsupport::QtTempDir dir;
    writeFile(dir.path() + "/a.msg", "Id: 4\n\nbody");
    // The fault is laid on the later file in name order, the one that meets a number already
    // taken.
    writeFile(dir.path() + "/b.msg", "Id: 4\n\nbody");
    TestNetwork net;
    QString error;
    EXPECT_FALSE(loadMailboxFolder(dir.path(), net, &error));
    EXPECT_TRUE(error.contains("b.msg: Id 4 is used twice")) << error.toStdString();
    EXPECT_FALSE(loadMailboxFolder(dir.path() + "/none", net, &error));
    EXPECT_TRUE(error.endsWith("none: no such folder"));
}

// The program, started as a person starts it.
class Program : public ProgramFixture {
protected:
    // Starts it and reads the address it prints; 0 when it did not come up.
    quint16 start(const QStringList &args)
    {
        // Waits for the end of the first line only. Whatever is printed after it may not be in
        // output yet, so tests wait for later lines with waitForOutput.
        if (!startProgram(args, "\n", 10000))
            return 0;
        // The first line says where it listens.
        return output.startsWith("sentorive-testnet listening on ") ? listeningPort(output) : 0;
    }

    // Reads what it printed until the text shows up.
    bool waitForOutput(const QByteArray &text) { return readOutputUntil(proc, output, text, 5000); }
};

TEST_F(Program, ServesAMailboxFolderAndPrintsEachRequest)
{
    testsupport::QtTempDir dir;
    fillFolder(dir.path() + "/boite");
    // Written without a line end, to match the password the digest below is made from.
    writeFile(dir.path() + "/mdp", "s3cret");
    const quint16 port = start({"--port", "0", "--member", "membre", "--password-file", dir.path() + "/mdp",
                                "--mailbox", dir.path() + "/boite", "--cver", "9.0"});
    ASSERT_NE(port, 0) << output.constData() << proc.readAllStandardError().constData();
    // Comes after the first line, so it has to be waited for. The three messages are the .msg
    // files of the folder; notes.txt and the journal do not count.
    EXPECT_TRUE(waitForOutput("  messages:     3\n"));
    EXPECT_TRUE(output.contains("  directory:    http://127.0.0.1:" + QByteArray::number(port) + "/quid.php\n"));

    const QByteArray digest = dailyDigest(QDate::currentDate(), "s3cret");
    const Exchange list =
        exchange(port, formPost(port, "/webmail/liste.php", {{"qormail", "membre"}, {"password", digest}}));
    EXPECT_TRUE(list.body().contains("<cver>9.0</cver>\n<NB>3</NB>")) << list.reply.constData();

    const Exchange msg = exchange(
        port, formPost(port, "/webmail/getmessage.php", {{"qormail", "membre"}, {"password", digest}, {"id", "7"}}));
    // The size is the file's length in bytes, 6, its zero byte included.
    EXPECT_TRUE(msg.body().contains("<n>scan.pdf.qoz</n><s>6</s>"));
    // One line per request; the digest itself is never printed.
    EXPECT_TRUE(waitForOutput("POST /webmail/getmessage.php 200 qormail=membre password=(good) id=7\n"));
    // The list was asked for before the message, so once the later line has been seen this one is
    // in output too.
    EXPECT_TRUE(output.contains("POST /webmail/liste.php 200 qormail=membre password=(good)\n"));
    EXPECT_FALSE(output.contains(digest));
}

TEST_F(Program, FaultOptionsReachTheReplies)
{
    // Several faults at once, on different endpoints. No password file is given, so the digest of
    // the date alone is the good one.
    const quint16 port = start({"--port", "0", "--member", "m", "--nowebmail", "--wrongpass", "--error",
                                "journal=Service en maintenance", "--cut", "getmessage", "--silent", "getpj"});
    ASSERT_NE(port, 0) << proc.readAllStandardError().constData();
    // The directory answers without a password, so --wrongpass does not touch it.
    EXPECT_EQ(exchange(port, formPost(port, "/quid.php", {{"qormail", "m"}})).body(), "<ERR>NOWEBMAIL</ERR>\n");
    const FormFields f = {{"qormail", "m"}, {"password", dailyDigest(QDate::currentDate(), "")}};
    EXPECT_EQ(exchange(port, formPost(port, "/webmail/liste.php", f)).body(), "<WRONGPASS>1</WRONGPASS>\n");
    // The error text set for the journal wins over the refused password, which applies to it as
    // well.
    EXPECT_EQ(exchange(port, formPost(port, "/journal/affichageechanges.php", f)).body(),
              "<ERR>Service en maintenance</ERR>\n");
    const Exchange cut = exchange(port, formPost(port, "/webmail/getmessage.php", f));
    EXPECT_TRUE(cut.closedByServer);
    // Whole, the reply would be the 25 bytes of the refusal; a cut one must stay below that.
    EXPECT_LT(cut.body().size(), QByteArray("<WRONGPASS>1</WRONGPASS>\n").size());
    // No answer will come, so the wait is cut down to 300 ms.
    const Exchange silent = exchange(port, formPost(port, "/webmail/getpj.php", f), 300);
    EXPECT_TRUE(silent.timedOut);
    EXPECT_TRUE(silent.reply.isEmpty());
    // A request left without an answer is still reported.
    EXPECT_TRUE(waitForOutput("POST /webmail/getpj.php (no answer)"));
}

// The password refused on one endpoint only, for its first request: the
// refused send of the demo, then a send that goes.
TEST_F(Program, WrongpassOnRefusesOneEndpointForItsFirstRequests)
{
    const quint16 port = start({"--port", "0", "--member", "m", "--wrongpass-on", "sendsentormessage=1"});
    ASSERT_NE(port, 0) << proc.readAllStandardError().constData();
    // The same fields serve both endpoints; the list has no use for the last two.
    const FormFields f = {{"qormail", "m"},
                          {"password", dailyDigest(QDate::currentDate(), "")},
                          {"xmldest", "<TO>m@x</TO>"},
                          {"message", "m"}};
    const QByteArray wrong = "<WRONGPASS>1</WRONGPASS>\n";
    // Goes first, to show that a request to another endpoint is neither refused nor uses up the
    // one refusal. The NE checks only rule out the refusal and leave the rest of the reply open.
    EXPECT_NE(exchange(port, formPost(port, "/webmail/liste.php", f)).body(), wrong);
    EXPECT_EQ(exchange(port, formPost(port, "/webmail/sendsentormessage.php", f)).body(), wrong);
    EXPECT_NE(exchange(port, formPost(port, "/webmail/sendsentormessage.php", f)).body(), wrong);
}

TEST_F(Program, RefusesBadOptionsAndABusyPort)
{
    struct Case {
        QStringList args;
        int code;
        const char *message;
    };
    // Holds a port inside the test process for the last case. It has to live until the loop is
    // over.
    TestNetwork busy;
    ASSERT_TRUE(busy.listen());
    // Bad options end with code 2, before any serving; a port that cannot be had ends with 1.
    const Case cases[] = {
        {{"--slow", "nowhere"}, 2, "--slow: unknown endpoint \"nowhere\""},
        {{"--port", "70000"}, 2, "--port takes a number from 0 to 65535"},
        {{"--error", "liste"}, 2, "--error takes endpoint=text"},
        {{"--wrongpass-on", "liste=0"}, 2, "--wrongpass-on takes endpoint or endpoint=count"},
        {{"--wrongpass-on", "all"}, 2, "--wrongpass-on takes one endpoint"},
        {{"--wrongpass-on", "nowhere=2"}, 2, "--wrongpass-on: unknown endpoint \"nowhere\""},
        {{"--mailbox", "/nonexistent/boite"}, 2, "/nonexistent/boite: no such folder"},
        {{"--password-file", "/nonexistent/mdp"}, 2, "the password file /nonexistent/mdp cannot be read"},
        {{"--mailbox", "a", "--demo", "b"}, 2, "give --mailbox or --demo, not both"},
        {{"extra"}, 2, "unexpected argument \"extra\""},
        {{"--port", QString::number(busy.port())}, 1, "cannot listen on 127.0.0.1:"},
    };
    for (const Case &c : cases) {
        QProcess p;
        // Port 0 goes first, so that no case depends on a fixed port. The cases with a --port of
        // their own name the option twice, and the later value has to win.
        p.start(QStringLiteral(SENTORIVE_TESTNET_EXE), QStringList{"--port", "0"} + c.args);
        // Fails as well when the program accepts the options and keeps serving.
        ASSERT_TRUE(p.waitForFinished(10000)) << c.args.join(' ').toStdString();
        // Checked before the code, since the exit code means nothing after a crash.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.code) << c.args.join(' ').toStdString();
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.contains(c.message)) << err.constData();
    }
}

}  // namespace
