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
        config.addCaCertificates(QSslCertificate::fromData(readTlsFile("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(config);
    }

    void SetUp() override
    {
        if (!QSslSocket::supportsSsl())
            GTEST_FAIL() << "no TLS backend";
        serverCert = QSslCertificate(readTlsFile("server.pem"));
        serverKey = QSslKey(readTlsFile("server.key"), QSsl::Ec);
        rogueCert = QSslCertificate(readTlsFile("rogue.pem"));
        rogueKey = QSslKey(readTlsFile("rogue.key"), QSsl::Ec);
        ASSERT_FALSE(serverCert.isNull());
        ASSERT_FALSE(serverKey.isNull());
        ASSERT_FALSE(rogueCert.isNull());
        ASSERT_FALSE(rogueKey.isNull());
    }

    QSslCertificate serverCert, rogueCert;
    QSslKey serverKey, rogueKey;
};

}  // namespace

TEST_F(HttpsSocket, PostsTheExactRequestOverVerifiedTls)
{
    TestServer server;
    server.useTls(serverCert, serverKey);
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
    const QByteArray body = "qormail=cabinet&version=1.0";
    EXPECT_EQ(server.connections[0]->received,
              "POST /quid.php HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en\r\nHost: " + server.hostField() +
                  "\r\nContent-type: application/x-www-form-urlencoded\r\nContent-length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

// An untrusted certificate, or one for another name: TlsFailed, and the server
// never sees a byte of the request.
TEST_F(HttpsSocket, UnverifiedServersGetNothing)
{
    struct Case {
        const char *name;
        bool rogue;
        QString host;
    };
    const Case cases[] = {
        {"self-signed certificate", true, "127.0.0.1"},
        {"certificate for another name", false, "localhost"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        if (c.rogue)
            server.useTls(rogueCert, rogueKey);
        else
            server.useTls(serverCert, serverKey);
        bool served = false;
        server.onRequest = [&](Connection &conn) {
            served = true;
            TestServer::reply(conn, "HTTP/1.0 200 OK\r\n\r\nsecret page");
        };
        HTTPSocket socket;
        Recorder rec;
        rec.attach(socket);
        rbf::Dictionary form;
        form.setValue("password", "0cc175b9c0f1b6a831c399e269772661");
        socket.SetFormData(form);
        socket.Post("https://" + c.host + ":" + QString::number(server.serverPort()) + "/liste.php");
        ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
        httptest::spin(50);
        EXPECT_EQ(rec.pages, 0);
        EXPECT_EQ(rec.errors, 1);
        EXPECT_EQ(rec.errorCode, HTTPSocket::TlsFailed);
        EXPECT_FALSE(rec.order.contains("connected"));
        EXPECT_FALSE(served);
        for (const auto &conn : server.connections)
            EXPECT_TRUE(conn->received.isEmpty());
    }
}

// A plain HTTP server behind an https address answers the handshake with
// text: no page, a TLS error.
TEST_F(HttpsSocket, PlainServerBehindHttpsFails)
{
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        QTcpSocket *s = plain.nextPendingConnection();
        QObject::connect(s, &QIODevice::readyRead, s, [s] {
            s->readAll();
            s->write("HTTP/1.0 400 Bad Request\r\n\r\n");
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
