// Test-side client of the test network: plain QTcpSocket exchanges run in
// the test's own event loop (the server lives on the same thread), and the
// form post written byte for byte as the program's HTTP/1.0 client writes it.
#pragma once

#include "support/event_loop.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace sentorive::testnet::client {

using testsupport::waitFor;

struct Exchange {
    QByteArray reply;         // every byte the server sent
    QList<qsizetype> pieces;  // sizes of the pieces as they arrived
    bool connected = false;
    bool closedByServer = false;
    bool timedOut = false;

    QByteArray head() const { return reply.left(reply.indexOf("\r\n\r\n") + 4); }
    QByteArray body() const
    {
        const qsizetype i = reply.indexOf("\r\n\r\n");
        return i < 0 ? QByteArray() : reply.mid(i + 4);
    }
};

// Connects, writes the request (in the given pieces, one per turn of the
// event loop), and reads until the server closes or the time is up.
inline Exchange exchangePieces(quint16 port, const QList<QByteArray> &requestPieces, int timeoutMs = 5000)
{
    Exchange ex;
    QTcpSocket socket;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        ex.timedOut = true;
        loop.quit();
    });
    qsizetype next = 0;
    QTimer writer;
    writer.setInterval(5);
    QObject::connect(&writer, &QTimer::timeout, &loop, [&] {
        if (next < requestPieces.size()) {
            socket.write(requestPieces[next++]);
            socket.flush();
        }
        if (next >= requestPieces.size())
            writer.stop();
    });
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        ex.connected = true;
        writer.start();
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        const QByteArray data = socket.readAll();
        ex.pieces.append(data.size());
        ex.reply += data;
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        ex.closedByServer = true;
        loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            loop.quit();
    });
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    timer.start(timeoutMs);
    loop.exec();
    if (socket.bytesAvailable() > 0)
        ex.reply += socket.readAll();
    socket.abort();
    return ex;
}

// Reads what a started program prints on its standard output, appending it
// to `output`, until that holds `text` or the time is up; whether it does.
inline bool readOutputUntil(QProcess &process, QByteArray &output, const QByteArray &text, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        output += process.readAllStandardOutput();
        if (output.contains(text))
            return true;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !process.waitForReadyRead(int(left))) {
            output += process.readAllStandardOutput();
            return output.contains(text);
        }
    }
}

// The line "sentorive-testnet listening on http://127.0.0.1:<port>/" that
// sentorive-testnet prints once it serves (after the demo notes, if any):
// the root address (capture 1) and the port (capture 2).
inline QRegularExpressionMatch listeningLine(const QByteArray &output)
{
    static const QRegularExpression line(
        QStringLiteral("^sentorive-testnet listening on (http://127\\.0\\.0\\.1:(\\d+)/)\n"),
        QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(output));
}

// The port of that line; 0 when there is none.
inline quint16 listeningPort(const QByteArray &output)
{
    const QRegularExpressionMatch m = listeningLine(output);
    return m.hasMatch() ? quint16(m.captured(2).toUInt()) : 0;
}

inline Exchange exchange(quint16 port, const QByteArray &request, int timeoutMs = 5000)
{
    return exchangePieces(port, {request}, timeoutMs);
}

// Encodes a name or a value as the program's form post does.
inline QByteArray encodeFormComponent(const QByteArray &text)
{
    static const char escaped[] = "%&=,/\\][{}`~-_()*^$#!+;<>\r\n";
    QByteArray out;
    for (char c : text) {
        bool esc = false;
        for (const char *e = escaped; *e; ++e)
            esc = esc || c == *e;
        if (esc)
            out += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0').toUpper();
        else if (c == ' ')
            out += '+';
        else
            out += c;
    }
    return out;
}

using FormFields = QList<std::pair<QByteArray, QByteArray>>;

inline QByteArray formBody(const FormFields &fields)
{
    QByteArray body;
    for (const auto &[n, v] : fields)
        body += '&' + encodeFormComponent(n) + '=' + encodeFormComponent(v);
    return body.mid(1);
}

// The whole request: request line, exactly the program's headers, body.
inline QByteArray formPost(quint16 port, const QByteArray &path, const FormFields &fields)
{
    const QByteArray body = formBody(fields);
    QByteArray r = "POST " + path + " HTTP/1.0\r\n";
    r += "Accept: */*\r\n";
    r += "Accept-Language: en\r\n";
    r += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    r += "Content-type: application/x-www-form-urlencoded\r\n";
    r += "Content-length: " + QByteArray::number(body.size()) + "\r\n";
    r += "\r\n";
    r += body;
    return r;
}

inline QByteArray httpGet(quint16 port, const QByteArray &target)
{
    return "GET " + target + " HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";
}

// The reply the server is expected to send for a body: status 200, its
// three headers, the body.
inline QByteArray okReply(const QByteArray &body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace sentorive::testnet::client
