// The HTTP side of the local test network: an incremental parser of the
// requests that the program's HTTP/1.0 client writes, the form decoding of
// their bodies and queries, and the daily password digest the webmail checks.
// Plain Qt Core; no socket code here, so it is tested on bytes alone.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>

#include <utility>

namespace sentorive::testnet {

using Pairs = QList<std::pair<QByteArray, QByteArray>>;

// First value of a name in a list of pairs; header names are compared
// without regard to ASCII case when caseInsensitive is true.
QByteArray pairValue(const Pairs &pairs, QByteArrayView name, bool caseInsensitive = false);
bool hasPair(const Pairs &pairs, QByteArrayView name, bool caseInsensitive = false);

// Decodes one name or value of a URL-encoded form: "+" is a blank, "%" and
// two hexadecimal digits is that byte; a "%" not followed by two hexadecimal
// digits stays as it is. Every other byte passes unchanged.
QByteArray decodeFormComponent(QByteArrayView text);

// Splits "a=1&b=2" into decoded pairs, in order. Empty segments are skipped;
// a segment without "=" gives its decoded name with an empty value.
Pairs decodeForm(QByteArrayView body);

// Lower-case hexadecimal MD5 of the date written YYYY-MM-DD followed
// directly by the password bytes.
QByteArray dailyDigest(QDate date, QByteArrayView password);

struct HttpRequest {
    QByteArray method;   // "POST", "GET"
    QByteArray target;   // as on the request line: path and query
    QByteArray version;  // "HTTP/1.0"
    Pairs headers;       // names and values as sent, in order
    QByteArray body;

    QByteArray path() const;   // target up to its "?"
    QByteArray query() const;  // what follows the first "?", empty when none
    QByteArray header(QByteArrayView name) const { return pairValue(headers, name, true); }
};

// Reads one request from the bytes a connection delivers, in any pieces.
// The head ends at the first empty line (CR LF or a bare LF); the body is
// Content-Length bytes. Requests it cannot take are refused with an HTTP
// status: 400 (malformed), 411 (a POST without length), 413 (too large),
// 501 (a transfer coding), 505 (not HTTP/1.x).
class RequestParser {
public:
    enum class State { NeedMore, Complete, Bad };

    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    static constexpr qsizetype maxBodyBytes = 64 * 1024 * 1024;

    State feed(QByteArrayView data);
    State state() const { return state_; }
    const HttpRequest &request() const { return request_; }
    // The request's bytes as received (head and body; for a refused request,
    // what had come when it was refused).
    QByteArray raw() const { return buffer_.left(consumed_ > 0 ? consumed_ : buffer_.size()); }
    int badStatus() const { return badStatus_; }
    QByteArray badReason() const { return badReason_; }

private:
    State fail(int status, QByteArray reason);
    State parseHead(qsizetype headEnd, qsizetype bodyStart);

    QByteArray buffer_;
    State state_ = State::NeedMore;
    HttpRequest request_;
    qsizetype bodyStart_ = -1;
    qsizetype bodyLength_ = 0;
    qsizetype consumed_ = 0;
    int badStatus_ = 0;
    QByteArray badReason_;
};

}  // namespace sentorive::testnet
