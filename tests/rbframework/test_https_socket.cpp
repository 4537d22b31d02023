// HTTPSocket over TLS: the certificate is verified, never waved through.
#include <gtest/gtest.h>

#include <QFile>
#include <QSslConfiguration>

#include "rbframework/httpsocket.h"
#include "test_http_server.h"

using httptest::Connection;
using httptest::Recorder;
using httptest::TestServer;
using httptest::waitFor;
using rbf::HTTPSocket;

namespace {

// Gives empty bytes when the file can't be opened. A certificate or key built from them is null,
// which the asserts in SetUp turn into a failure.
QByteArray readTlsFile(const char *name)
{
    const QString dir = qEnvironmentVariable("SENTORIVE_TEST_SOURCE_DIR") + "/tests/rbframework/tls/";
    QFile f(dir + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

class HttpsSocket : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        httptest::ensureApp();
        // Trust the test authority, as a system would trust its own.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The authority goes into a copy, so it counts only once the copy is set back as the
        // default. That default is process-wide: TLS sockets created afterwards start from it.
        config.addCaCertificates(QSslCertificate::fromData(readTlsFile("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(config);
    }

    void SetUp() override
    {
        // A fatal failure here or in the asserts below keeps the test body from running, so no
        // test starts with a null certificate or key.
        if (!QSslSocket::supportsSsl())
            GTEST_FAIL() << "no TLS backend";
        serverCert = QSslCertificate(readTlsFile("server.pem"));
        // The algorithm has to match the key in the file: QSslKey doesn't detect it, and a
        // mismatch gives a null key.
        serverKey = QSslKey(readTlsFile("server.key"), QSsl::Ec);
        rogueCert = QSslCertificate(readTlsFile("rogue.pem"));
        rogueKey = QSslKey(readTlsFile("rogue.key"), QSsl::Ec);
        otherNameCert = QSslCertificate(readTlsFile("othername.pem"));
        otherNameKey = QSslKey(readTlsFile("othername.key"), QSsl::Ec);
        for (const QSslCertificate *c : {&serverCert, &rogueCert, &otherNameCert})
            ASSERT_FALSE(c->isNull());
        for (const QSslKey *k : {&serverKey, &rogueKey, &otherNameKey})
            ASSERT_FALSE(k->isNull());
    }

    QSslCertificate serverCert, rogueCert, otherNameCert;
    QSslKey serverKey, rogueKey, otherNameKey;
};

}  // namespace

TEST_F(HttpsSocket, PostsTheExactRequestOverVerifiedTls)
{
    TestServer server;
    server.useTls(serverCert, serverKey);
    // The text is 19 bytes but the header announces 17, so the page has to end at "</UR": the
    // client must stop at Content-Length, not at the end of the data.
    server.onRequest = [](Connection &c) {
        TestServer::reply(c, "HTTP/1.0 200 OK\r\nContent-Length: 17\r\n\r\n<URL>https://</URL>");
    };
    rbf::Dictionary form;
    form.setValue("qormail", "cabinet");
    form.setValue("version", "1.0");
    HTTPSocket socket;
    Recorder rec;
    rec.attach(socket);
    socket.SetFormData(form);
    socket.Post(server.url("/quid.php"));
    ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
    ASSERT_EQ(rec.pages, 1) << "error " << rec.errorCode;
    EXPECT_EQ(rec.content, "<URL>https://</UR");
    EXPECT_TRUE(rec.connectedAtConnect);
    EXPECT_FALSE(rec.connectedAtEnd);
    ASSERT_EQ(server.connections.size(), 1u);
    // 15 + 1 + 11 = 27 bytes, so the expected header below reads "Content-length: 27".
    const QByteArray body = "qormail=cabinet&version=1.0";
    EXPECT_EQ(server.connections[0]->received,
              "POST /quid.php HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en\r\nHost: " + server.hostField() +
                  "\r\nContent-type: application/x-www-form-urlencoded\r\nContent-length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

// An untrusted certificate, or a trusted one issued for another name: TlsFailed,
// and the server never sees a byte of the request. The address is always
// 127.0.0.1, so that no name has to resolve.
TEST_F(HttpsSocket, UnverifiedServersGetNothing)
{
    // The references point at the fixture's members, which outlive the table.
    struct Case {
        const char *name;
        const QSslCertificate &cert;
        const QSslKey &key;
    };
    const Case cases[] = {
        {"self-signed certificate", rogueCert, rogueKey},
        {"trusted certificate for another name", otherNameCert, otherNameKey},
    };
    // The other name's certificate is sound for its own name: only the name fails.
    EXPECT_EQ(QSslCertificate::verify({otherNameCert}, "webmail.autre-reseau.test"), QList<QSslError>());
    // QSslCertificate::verify checks against the default configuration's authorities, so this pair
    // of checks depends on the one added in SetUpTestSuite.
    EXPECT_NE(QSslCertificate::verify({otherNameCert}, "127.0.0.1"), QList<QSslError>());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        server.useTls(c.cert, c.key);
        bool served = false;
        server.onRequest = [&](Connection &conn) {
            served = true;
            TestServer::reply(conn, "HTTP/1.0 200 OK\r\n\r\nsecret page");
        };
        HTTPSocket socket;
        Recorder rec;
        rec.attach(socket);
        rbf::Dictionary form;
        form.setValue("password", "0c9669ec677a29edba9daea8a68227df");
        socket.SetFormData(form);
        socket.Post(server.url("/liste.php"));
        ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
        // Runs on after the socket has ended, so that a late page, a second error or stray request
        // bytes would still show in the checks below.
        httptest::spin(50);
        EXPECT_EQ(rec.pages, 0);
        EXPECT_EQ(rec.errors, 1);
        EXPECT_EQ(rec.errorCode, HTTPSocket::TlsFailed);
        // Verification has to come before the connected event, or a handler could act on a server
        // that is then refused.
        EXPECT_FALSE(rec.order.contains("connected"));
        EXPECT_FALSE(served);
        // Stricter than the served flag, which only shows that the handler ran: this also catches
        // bytes that never led to a call of it.
        for (const auto &conn : server.connections)
            EXPECT_TRUE(conn->received.isEmpty());
    }
}

// A plain HTTP server behind an https address answers the handshake with
// text: no page, a TLS error.
TEST_F(HttpsSocket, PlainServerBehindHttpsFails)
{
    QTcpServer plain;
    // Port 0 lets the system pick a free port; serverPort() gives it to the address below.
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        QTcpSocket *s = plain.nextPendingConnection();
        // The first bytes to arrive are the client's TLS greeting. They are read and dropped, then
        // answered in plain text where a TLS record is due.
        QObject::connect(s, &QIODevice::readyRead, s, [s] {
            s->readAll();
            s->write("HTTP/1.0 400 Bad Request\r\n\r\n");
            // Closes only after the pending reply has been written, so the client gets the text
            // and not just a closed connection.
            s->disconnectFromHost();
        });
    });
    HTTPSocket socket;
    Recorder rec;
    rec.attach(socket);
    socket.Get("https://127.0.0.1:" + QString::number(plain.serverPort()) + "/");
    ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
    EXPECT_EQ(rec.pages, 0);
    EXPECT_EQ(rec.errors, 1);
    EXPECT_EQ(rec.errorCode, HTTPSocket::TlsFailed);
}
