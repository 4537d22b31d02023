// Test helpers for the HTTP socket: a loopback server that records the exact
// bytes of each request and answers as the test says, and an event recorder.
#pragma once

#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "rbframework/httpsocket.h"
#include "support/event_loop.h"
#include "support/qt_app.h"

// Byte strings in failure messages, readable, with escapes for the rest.
[[maybe_unused]] static void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    static const char hex[] = "0123456789ABCDEF";
    *os << '"';
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r')
            *os << "\\r";
        else if (c == '\n')
            *os << "\\n";
        else if (c == '\\' || c == '"')
            *os << '\\' << ch;
        else if (c < 0x20 || c >= 0x7F)
            *os << "\\x" << hex[c >> 4] << hex[c & 15];
        else
            *os << ch;
    }
    *os << '"';
}

namespace httptest {

// The application object and waiting on the event loop, as every test has them.
using testsupport::ensureApp;
using testsupport::spin;
using testsupport::waitFor;

// One connection the server accepted.
struct Connection {
    QPointer<QTcpSocket> socket;
    QByteArray received;
    bool complete = false;  // the whole request (headers and Content-length body) came
    bool closed = false;    // the client closed the connection
};

// Length of a complete request in data, or -1 while it is incomplete.
inline qsizetype requestLength(const QByteArray &data)
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    qsizetype body = 0;
    for (const QByteArray &line : data.left(end).split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-length:"))
            body = l.mid(15).trimmed().toLongLong();
    }
    return data.size() >= end + 4 + body ? end + 4 + body : -1;
}

class TestServer : public QTcpServer {
public:
    // Called once per connection when its whole request has come.
    std::function<void(Connection &)> onRequest;
    std::vector<std::unique_ptr<Connection>> connections;

    TestServer() { listen(QHostAddress::LocalHost, 0); }

    // Serve TLS with this certificate and key.
    void useTls(const QSslCertificate &cert, const QSslKey &key)
    {
        tls_ = true;
        cert_ = cert;
        key_ = key;
    }

    QString url(const QString &path = "/") const
    {
        return QString(tls_ ? "https" : "http") + "://127.0.0.1:" + QString::number(serverPort()) + path;
    }
    QByteArray hostField() const { return "127.0.0.1:" + QByteArray::number(serverPort()); }

    // Answers with these bytes, then closes (or keeps the connection open).
    static void reply(Connection &c, const QByteArray &bytes, bool close = true)
    {
        if (!c.socket)
            return;
        c.socket->write(bytes);
        if (close)
            c.socket->disconnectFromHost();
    }

    // Answers in pieces, one per event-loop turn some milliseconds apart.
    static void replyInPieces(Connection &c, const QList<QByteArray> &pieces, int gapMs, bool close = true)
    {
        QPointer<QTcpSocket> s = c.socket;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const bool last = i + 1 == pieces.size();
            QTimer::singleShot(int(i) * gapMs, s, [s, piece = pieces[i], last, close] {
                if (!s)
                    return;
                s->write(piece);
                s->flush();
                if (last && close)
                    s->disconnectFromHost();
            });
        }
    }

    // Answers with the head, then writes piece after piece for as long as the
    // client reads them (an endless reply).
    static void replyForever(Connection &c, const QByteArray &head, const QByteArray &piece)
    {
        QPointer<QTcpSocket> s = c.socket;
        if (!s)
            return;
        s->write(head);
        QObject::connect(s, &QTcpSocket::bytesWritten, s, [s, piece] {
            if (s && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 4 * piece.size())
                s->write(piece);
        });
        s->write(piece);
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto c = std::make_unique<Connection>();
        Connection *conn = c.get();
        QTcpSocket *s;
        if (tls_) {
            auto *ssl = new QSslSocket(this);
            ssl->setSocketDescriptor(fd);
            ssl->setLocalCertificate(cert_);
            ssl->setPrivateKey(key_);
            ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->startServerEncryption();
            s = ssl;
        } else {
            s = new QTcpSocket(this);
            s->setSocketDescriptor(fd);
        }
        conn->socket = s;
        connect(s, &QAbstractSocket::disconnected, this, [conn] { conn->closed = true; });
        connect(s, &QIODevice::readyRead, this, [this, conn] {
            conn->received.append(conn->socket->readAll());
            if (!conn->complete && requestLength(conn->received) >= 0) {
                conn->complete = true;
                if (onRequest)
                    onRequest(*conn);
            }
        });
        connections.push_back(std::move(c));
    }

private:
    bool tls_ = false;
    QSslCertificate cert_;
    QSslKey key_;
};

// Shortens the sockets' time limit for as long as it lives.
struct ShortTimeLimit {
    explicit ShortTimeLimit(int ms) { rbf::HTTPSocket::SetTimeLimitForTests(ms); }
    ~ShortTimeLimit() { rbf::HTTPSocket::SetTimeLimitForTests(0); }
    ShortTimeLimit(const ShortTimeLimit &) = delete;
    ShortTimeLimit &operator=(const ShortTimeLimit &) = delete;
};

// Everything a socket reported, in order.
struct Recorder {
    QStringList order;  // "connected", "send", "receive", "page", "error"
    std::vector<std::pair<qint64, qint64>> sends;
    std::vector<std::pair<qint64, qint64>> receives;
    QByteArray receivedData;
    int pages = 0;
    int errors = 0;
    int errorCode = 0;
    QString address;
    int status = 0;
    rbf::HTTPHeaders headers;
    QByteArray content;
    bool connectedAtEnd = true;  // what IsConnected said when the request ended
    bool connectedAtConnect = false;

    bool ended() const { return pages + errors > 0; }

    void attach(rbf::HTTPSocket &socket)
    {
        rbf::HTTPSocket *s = &socket;
        s->Connected = [this, s] {
            order << "connected";
            connectedAtConnect = s->IsConnected();
        };
        s->SendProgress = [this](qint64 sent, qint64 left) {
            order << "send";
            sends.emplace_back(sent, left);
            return false;
        };
        s->ReceiveProgress = [this](qint64 received, qint64 total, QByteArrayView data) {
            order << "receive";
            receives.emplace_back(received, total);
            receivedData += data;
        };
        s->PageReceived = [this, s](const QString &a, int st, const rbf::HTTPHeaders &h, const QByteArray &c) {
            order << "page";
            ++pages;
            address = a;
            status = st;
            headers = h;
            content = c;
            connectedAtEnd = s->IsConnected();
        };
        s->Error = [this, s](int code) {
            order << "error";
            ++errors;
            errorCode = code;
            connectedAtEnd = s->IsConnected();
        };
    }
};

}  // namespace httptest
