// The authenticated form as it reaches a server: App's form plus a caller's
// field, posted by the layer's HTTP socket to a loopback server that keeps
// the exact request bytes.
#include "shell/ShellTestSupport.h"

#include "shell/RequestForm.h"

#include <rbframework/httpsocket.h>
#include <rbframework/services.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using shelltest::ShellRun;

namespace {

// Accepts one connection, keeps what arrives, answers a small reply once
// the whole request is there.
class RecordingServer {
public:
    // The server and the posting socket live on the same thread, so both advance only while the
    // event loop runs, as it does during waitUntil. The first test posts App's form through
    // rbf::HTTPSocket, and this server collects the bytes until the request is complete, then
    // replies; the result is compared with expectedRequest byte for byte. The other tests need no
    // server: they read the digest straight from GetNewForm, under a fixed clock or with a
    // password file written before the start.
    RecordingServer()
    {
        // No port is given, so the system picks a free one, and port() tells which.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket *s = server_.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // A request may arrive in several pieces, so the bytes are gathered and the tests
                // for completeness run again at each readyRead.
                received += s->readAll();
                const qsizetype end = received.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // The search is case-sensitive and follows the client's own spelling. The name
                // with its colon and space has 16 characters: found at 100, the number starts at
                // 116 and runs up to the line end.
                const qsizetype lengthAt = received.indexOf("Content-length: ");
                const int length =
                    received.mid(lengthAt + 16, received.indexOf("\r\n", lengthAt) - lengthAt - 16).toInt();
                // The 4 stands for the blank line that ends the headers. Replying sooner could cut
                // off the body in received.
                if (received.size() < end + 4 + length)
                    return;
                // The announced length 12 is that of "<sid>x</sid>": 5 + 1 + 6.
                s->write("HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\n<sid>x</sid>");
                // Qt sends the bytes still waiting before it closes the connection, so the reply
                // is not lost.
                s->disconnectFromHost();
            });
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QByteArray received;

private:
    QTcpServer server_;
};

// The order and spelling of the headers count here, since the result is compared as one string.
// The length is taken from the body in bytes, after encoding.
QByteArray expectedRequest(quint16 port, const QByteArray &body)
{
    return "POST /webmail/liste.php HTTP/1.0\r\n"
           "Accept: */*\r\n"
           "Accept-Language: en\r\n"
           "Host: 127.0.0.1:" +
           QByteArray::number(port) +
           "\r\n"
           "Content-type: application/x-www-form-urlencoded\r\n"
           "Content-length: " +
           QByteArray::number(body.size()) +
           "\r\n"
           "\r\n" +
           body;
}

TEST(RequestPost, FormAndCallerFieldsOnTheWire)
{
    ShellRun run;
    ASSERT_TRUE(run.start());
    App &app = theApp();
    // The fields are set after the start, which would otherwise fill them from the key folder. The
    // underscore and the hyphen are there to be escaped.
    app.fkey = QStringLiteral("ca_bi-net");
    app.fpassword = QStringLiteral("secret");
    app.SetShortVersion(QStringLiteral("2.0 beta"));

    rbf::Dictionary form = app.GetNewForm();
    // A new name goes to the end of the form, which is why id is last in the body.
    form.setValue(QStringLiteral("id"), QStringLiteral("42"));
    const QString digest = sentorive::dailyPasswordDigest(QDate::currentDate(), QStringLiteral("secret"));

    RecordingServer server;
    rbf::HTTPSocket socket;
    bool done = false;
    QByteArray page;
    socket.PageReceived = [&](const QString &, int, const rbf::HTTPHeaders &, const QByteArray &content) {
        page = content;
        done = true;
    };
    // An error ends the wait too, so a failed post shows up at the page check at once and not
    // after a timeout.
    socket.Error = [&](int) { done = true; };
    socket.SetFormData(form);
    socket.Post(QStringLiteral("http://127.0.0.1:%1/webmail/liste.php").arg(server.port()));
    ASSERT_TRUE(shelltest::waitUntil([&] { return done; }));
    EXPECT_EQ(page, QByteArray("<sid>x</sid>"));

    // A space becomes "+", the underscore %5F and the hyphen %2D, while the dot in "2.0" stays as
    // it is.
    const QByteArray body = "qormail=ca%5Fbi%2Dnet&client=vuvidavivedaza&authentification=1&version=2.0+beta"
                            "&password=" +
                            digest.toLatin1() + "&id=42";
    EXPECT_EQ(server.received, expectedRequest(server.port(), body));
}

TEST(RequestPost, EachFormIsFreshAndReadsTheStateOfTheMoment)
{
    ShellRun run;
    ASSERT_TRUE(run.start());
    App &app = theApp();
    app.fkey = QStringLiteral("cabinet");
    // The digest is worked out when the form is made, so this form keeps the one for the empty
    // password although fpassword changes on the next line.
    const rbf::Dictionary before = app.GetNewForm();
    app.fpassword = QStringLiteral("tapé ensuite");
    rbf::Dictionary after = app.GetNewForm();
    after.setValue(QStringLiteral("etat"), QStringLiteral("1"));

    EXPECT_EQ(before.value(QStringLiteral("password")).toString(),
              sentorive::dailyPasswordDigest(QDate::currentDate(), QString()));
    EXPECT_EQ(after.value(QStringLiteral("password")).toString(),
              sentorive::dailyPasswordDigest(QDate::currentDate(), QStringLiteral("tapé ensuite")));
    EXPECT_EQ(before.count(), 5);  // a field added to one form is in no other
    EXPECT_EQ(after.count(), 6);

    // The day of the request counts: a clock at 23:59:59 and one second later.
    rbf::Date::SetTestClock([] { return QDateTime(QDate(2013, 3, 5), QTime(23, 59, 59)); });
    // The digest is read while the clock stands one second before midnight; the next form, one
    // second later, must use the new date.
    const QString lateDigest = app.GetNewForm().value(QStringLiteral("password")).toString();
    rbf::Date::SetTestClock([] { return QDateTime(QDate(2013, 3, 6), QTime(0, 0, 0)); });
    const QString nextDigest = app.GetNewForm().value(QStringLiteral("password")).toString();
    rbf::Date::SetTestClock({});
    EXPECT_EQ(lateDigest, sentorive::dailyPasswordDigest(QDate(2013, 3, 5), QStringLiteral("tapé ensuite")));
    EXPECT_EQ(nextDigest, sentorive::dailyPasswordDigest(QDate(2013, 3, 6), QStringLiteral("tapé ensuite")));
}

TEST(RequestPost, TheDigestIsTakenOverThePasswordsBytes)
{
    // Reference digests: md5sum of "2013-03-07" followed by the bytes.
    const struct {
        const char *label;
        QByteArray fileBytes;
        const char *digest;
    } cases[] = {
        {"ISO-8859-1 file", QByteArray("\xe9t\xe9"), "5f411b47db12a0c1126b4b1dd47dd7af"},
        {"UTF-8 file", QByteArray("\xc3\xa9t\xc3\xa9"), "193a6cabf343f99870d442bda3099377"},
        {"single byte E9", QByteArray("\xe9"), "7ce3d0514b04e2006aa4d596fb5d4847"},
    };
    // The bytes of the file are hashed as they stand. The same visible "été" is E9 74 E9 in one
    // file and C3 A9 74 C3 A9 in the other, so the digests differ. A lone E9 is not valid UTF-8
    // and would be lost if the file were decoded that way.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ShellRun run;
        // A fresh key name, so that no remembered password stands in for the file.
        const QString key = shelltest::uniqueName(QStringLiteral("cabinet"));
        run.writeKey(key);
        // The password file is named after the key and must exist before the start, which reads
        // it.
        run.writeFile(key + QStringLiteral(".mdp"), c.fileBytes);
        ASSERT_TRUE(run.start());
        ASSERT_EQ(theApp().fkey, key);
        rbf::Date::SetTestClock([] { return QDateTime(QDate(2013, 3, 7), QTime(10, 0, 0)); });
        const QString digest = theApp().GetNewForm().value(QStringLiteral("password")).toString();
        // A typed password goes as ISO-8859-1, like the file of the same bytes.
        theApp().fpassword = QStringLiteral("été");
        // The expected value is the same in all three rounds: how the file was encoded has no
        // effect on a password typed later.
        const QString typed = theApp().GetNewForm().value(QStringLiteral("password")).toString();
        rbf::Date::SetTestClock({});
        EXPECT_EQ(digest, QString::fromLatin1(c.digest));
        EXPECT_EQ(typed, QStringLiteral("5f411b47db12a0c1126b4b1dd47dd7af"));
    }
}

}  // namespace
