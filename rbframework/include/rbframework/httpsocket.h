// HTTPSocket: our own HTTP/1.0 client for the network's services.
//
// One request at a time per socket: a form post of a Dictionary (the wire
// format below, byte for byte) or a plain GET of an address. http goes over a
// QTcpSocket, https over a QSslSocket that verifies the server's certificate
// chain and host name against the system's authorities (a certificate that
// does not verify ends the request with TlsFailed; nothing is sent).
//
// Events are std::function members, called on the event-loop thread:
//   Connected()                                   the server was reached (for https: after the handshake)
//   SendProgress(bytesSent, bytesLeft) -> bool    request bytes written so far and still to write;
//                                                 answering true cancels the request (as Disconnect)
//   ReceiveProgress(received, total, newData)     content bytes received so far, the reply's
//                                                 Content-Length (0 when it names none), the content
//                                                 bytes new since the last call (a view, valid during
//                                                 the call only); at most every kProgressIntervalMs,
//                                                 and always with the whole content before PageReceived
//   PageReceived(address, status, headers, content)  the whole reply; content is the body, decoded
//                                                 from chunks when the server sent it chunked; the
//                                                 socket keeps no copy, so the handler may take it
//   Error(code)                                   the request failed; code from ErrorCode below
// Exactly one of PageReceived or Error ends each request, and IsConnected()
// is already false when it is called. A handler may post again, disconnect
// or delete the socket.
//
// Addresses: "http://" or "https://" (letter case ignored), a host name or
// IPv4 address or [IPv6] literal, an optional port, then the path. An address
// with any other scheme, a blank, a control character or a character outside
// ASCII, or a malformed host or port, is refused: Error(BadAddress) is
// delivered from the event loop (never inside Post or Get) and nothing is
// written anywhere. Callers percent-encode queries themselves.
//
// The reply: status line and headers, then the body up to Content-Length,
// chunked, or up to the close. Redirects are not followed: a 3xx reply is a
// page like any other. Bytes are given as they came; the program decodes
// ISO-8859-1 itself.
//
// Bounds: a reply's body holds at most MaxReplyBytes() bytes (280,000,000
// unless SetMaxReplyBytes says less) and its header section at most 64 KiB;
// past a bound the request ends with Error(BadReply) and nothing of the reply
// is kept (a Content-Length above the bound fails before the body is read).
// A request whose connection stays silent, no byte either way, for 120 s ends
// with Error(NetworkFailed). A PostAndForget request ends after 120 s at most,
// whatever the server does.
//
// Form-post wire format (Post):
//   body: "name=value" pairs joined by "&", in the Dictionary's order; each
//     name and value encoded: each of  % & = , / \ ] [ { } ` ~ - _ ( ) * ^ $ # ! + ; < > CR LF
//     becomes "%" and two upper-case hexadecimal digits, a blank becomes "+",
//     every other byte passes unchanged. Text values go as ISO-8859-1 bytes (a
//     character outside ISO-8859-1 becomes "?"); QByteArray values go as their bytes.
//   request: "POST <path> HTTP/1.0" CRLF, then exactly these headers, in this order:
//     "Accept: */*", "Accept-Language: en", "Host: <host part as written>",
//     "Content-type: application/x-www-form-urlencoded", "Content-length: <body bytes>",
//     each ending in CRLF, then CRLF and the body.
// Get writes "GET <path> HTTP/1.0" CRLF, the Accept, Accept-Language and Host
// headers, and CRLF.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>

#include "rbframework/dictionary.h"
#include "rbframework/http_codes.h"

class QTimer;

namespace rbf {

class HTTPSocket : public QObject, public HTTPCodes {
    Q_OBJECT
public:
    // The error codes given to Error and kDefaultMaxReplyBytes are in http_codes.h.
    // How long a connection may stay silent; also the whole life of a PostAndForget request.
    static constexpr int kTimeLimitMs = 120000;
    // Received bytes are read in pieces of this size.
    static constexpr qint64 kReadPieceBytes = 1024 * 1024;
    // ReceiveProgress comes at most this often, and once more with the whole
    // content before PageReceived.
    static constexpr int kProgressIntervalMs = 25;

    explicit HTTPSocket(QObject *parent = nullptr);
    ~HTTPSocket() override;
    HTTPSocket(const HTTPSocket &) = delete;
    HTTPSocket &operator=(const HTTPSocket &) = delete;

    // The name-value set that the next Post sends (kept until replaced).
    void SetFormData(const Dictionary &form);
    const Dictionary &FormData() const { return form_; }

    // Start a request; a request still under way on this socket is cancelled
    // first, and none of its events comes any more.
    void Post(const QString &address);
    void Get(const QString &address);

    // The bound of the body of the replies to the requests started from now on
    // (at most kDefaultMaxReplyBytes; a value below 0 counts as 0).
    void SetMaxReplyBytes(qint64 bytes);
    qint64 MaxReplyBytes() const { return maxReplyBytes_; }

    // Tests only: the time limit of the requests started from now on, in
    // place of kTimeLimitMs (0 or less restores it).
    static void SetTimeLimitForTests(int ms);

    // True from Connected until the request ends or is cancelled.
    bool IsConnected() const { return connected_; }
    // Cancels the request under way, if any; no event follows.
    void Disconnect();

    // Posts the form to the address on a socket of its own, whose events nobody
    // handles; it deletes itself once the reply has come or the request failed.
    static void PostAndForget(const QString &address, const Dictionary &form);

    // The wire pieces of a form post (also useful to servers and tests).
    static QByteArray EncodeFormValue(const QVariant &value);
    static QByteArray FormBody(const Dictionary &form);

    std::function<void()> Connected;
    std::function<bool(qint64 bytesSent, qint64 bytesLeft)> SendProgress;
    std::function<void(qint64 bytesReceived, qint64 totalBytes, QByteArrayView newData)> ReceiveProgress;
    std::function<void(const QString &address, int httpStatus, const HTTPHeaders &headers, QByteArray &content)>
        PageReceived;
    std::function<void(int code)> Error;

private:
    struct Request;
    void start(const QString &address, bool post);
    void release();
    void onConnected();
    void onBytesWritten(qint64 n);
    void onReadyRead();
    void onClosed();
    void onSocketError(int qtError);
    void onTimeLimit();
    void heard();
    bool reportProgress(bool now);
    void finish();
    void fail(int code);

    Dictionary form_;
    std::unique_ptr<Request> req_;
    qint64 maxReplyBytes_ = kDefaultMaxReplyBytes;
    quint64 generation_ = 0;
    bool connected_ = false;
    bool selfDelete_ = false;
    QTimer *silence_ = nullptr;   // restarted by every byte either way
    QTimer *lifetime_ = nullptr;  // PostAndForget only: the request's whole time
    QTimer *progress_ = nullptr;  // the end of the interval between two receive progress events
};

}  // namespace rbf
