/*
 * Turns raw bytes into HTTP requests and decodes form fields. RequestParser collects input until
 * the empty line after the head, parseHead checks the head and sets where the body starts and how
 * long it is, and feed then waits for that many bytes. The state leaves NeedMore once, for
 * Complete or Bad, and later input is ignored. On completion, consumed_ marks the end of the
 * request in the buffer.
 */
#include "testnet/httpwire.h"

#include <QCryptographicHash>

namespace sentorive::testnet {

namespace {

bool sameName(QByteArrayView a, QByteArrayView b, bool caseInsensitive)
{
    if (!caseInsensitive)
        return a == b;
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Gives -1 for a character that is no hexadecimal digit, which decodeFormComponent uses to test an
// escape before decoding it.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isTokenChar(char c)
{
    // RFC 9110 token characters.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

QByteArray trimBlanks(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && (v[b] == ' ' || v[b] == '\t'))
        ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t'))
        --e;
    return v.sliced(b, e - b).toByteArray();
}

}  // namespace

// The first match wins. A missing name and an empty value both give an empty result; hasPair tells
// them apart.
QByteArray pairValue(const Pairs &pairs, QByteArrayView name, bool caseInsensitive)
{
    for (const auto &[n, v] : pairs)
        if (sameName(n, name, caseInsensitive))
            return v;
    return {};
}

bool hasPair(const Pairs &pairs, QByteArrayView name, bool caseInsensitive)
{
    for (const auto &p : pairs)
        if (sameName(p.first, name, caseInsensitive))
            return true;
    return false;
}

QByteArray decodeFormComponent(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.append(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The output is not decoded again, so
            // "%2541" becomes "%41".
            out.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

// Splits before decoding, so an escaped "&" or "=" stays inside its field. "a=1&&b" gives a with
// "1" and b with an empty value; "a=b=c" gives a with "b=c".
Pairs decodeForm(QByteArrayView body)
{
    Pairs pairs;
    qsizetype start = 0;
    while (start <= body.size()) {
        qsizetype amp = body.indexOf('&', start);
        if (amp < 0)
            amp = body.size();
        const QByteArrayView segment = body.sliced(start, amp - start);
        if (!segment.isEmpty()) {
            const qsizetype eq = segment.indexOf('=');
            if (eq < 0)
                pairs.append({decodeFormComponent(segment), QByteArray()});
            else
                pairs.append({decodeFormComponent(segment.first(eq)), decodeFormComponent(segment.sliced(eq + 1))});
        }
        start = amp + 1;
    }
    return pairs;
}

// The date comes first in the hashed text, so both sides must use the same day to get the same
// lower-case digest.
QByteArray dailyDigest(QDate date, QByteArrayView password)
{
    QByteArray text = date.toString(u"yyyy-MM-dd").toLatin1();
    text.append(password.data(), password.size());
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

QByteArray HttpRequest::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray HttpRequest::query() const
{
    // Cuts at the first question mark, as path() does: "/a?b?c" has the path "/a" and the query
    // "b?c".
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

RequestParser::State RequestParser::fail(int status, QByteArray reason)
{
    state_ = State::Bad;
    badStatus_ = status;
    badReason_ = std::move(reason);
    return state_;
}

RequestParser::State RequestParser::feed(QByteArrayView data)
{
    if (state_ != State::NeedMore)
        return state_;
    buffer_.append(data.data(), data.size());

    // A negative bodyStart_ means the head is not parsed yet. The search starts again from the
    // first byte on each call, so a line end split between two calls is still found.
    if (bodyStart_ < 0) {
        // Look for the empty line that ends the head.
        qsizetype lineStart = 0;
        for (;;) {
            const qsizetype nl = buffer_.indexOf('\n', lineStart);
            if (nl < 0)
                break;
            qsizetype lineEnd = nl;
            // Takes a bare LF as well as CR LF.
            if (lineEnd > lineStart && buffer_[lineEnd - 1] == '\r')
                --lineEnd;
            if (lineEnd == lineStart) {
                if (lineStart == 0)
                    return fail(400, "empty line before the request line");
                if (parseHead(lineStart, nl + 1) == State::Bad)
                    return state_;
                break;
            }
            lineStart = nl + 1;
        }
        if (bodyStart_ < 0) {
            // Bounds what is buffered while no empty line arrives; parseHead repeats the test for
            // a head that comes complete in one call.
            if (buffer_.size() > maxHeadBytes)
                return fail(400, "request head too large");
            return state_;
        }
    }

    // Without a Content-Length the length is 0, so a GET completes with its head. With the body at
    // 40, a length of 5 and 50 bytes buffered, consumed_ is 45 and 5 bytes are left over.
    if (buffer_.size() - bodyStart_ >= bodyLength_) {
        request_.body = buffer_.mid(bodyStart_, bodyLength_);
        consumed_ = bodyStart_ + bodyLength_;
        state_ = State::Complete;
    }
    return state_;
}

RequestParser::State RequestParser::parseHead(qsizetype headEnd, qsizetype bodyStart)
{
    if (headEnd > maxHeadBytes)
        return fail(400, "request head too large");
    const QByteArray head = buffer_.left(headEnd);
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return fail(400, "no request line");

    // Exactly one space may separate the parts: a doubled space gives a fourth, empty part and is
    // refused.
    const QList<QByteArray> parts = lines.first().split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty())
        return fail(400, "malformed request line");
    for (char c : parts[0])
        if (c < 'A' || c > 'Z')
            return fail(400, "malformed method");
    if (!parts[1].startsWith('/'))
        return fail(400, "request target is not a path");
    // The cast keeps bytes from 0x80 up from counting as negative, and so as control characters,
    // where char is signed.
    for (char c : parts[1])
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return fail(400, "control character in the request target");
    if (!parts[2].startsWith("HTTP/1."))
        return fail(505, "not HTTP/1.x");
    request_.method = parts[0];
    request_.target = parts[1];
    request_.version = parts[2];

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.startsWith(' ') || line.startsWith('\t'))
            return fail(400, "folded header line");
        const qsizetype colon = line.indexOf(':');
        // Covers both a missing colon (-1) and an empty name (0).
        if (colon <= 0)
            return fail(400, "header line without a name");
        const QByteArray name = line.left(colon);
        for (char c : name)
            if (!isTokenChar(c))
                return fail(400, "malformed header name");
        request_.headers.append({name, trimBlanks(QByteArrayView(line).sliced(colon + 1))});
    }

    if (hasPair(request_.headers, "Transfer-Encoding", true))
        return fail(501, "transfer codings are not taken");

    bool haveLength = false;
    qsizetype length = 0;
    for (const auto &[n, v] : request_.headers) {
        if (n.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        // Twelve digits at most keep the conversion below within 64 bits.
        if (v.isEmpty() || v.size() > 12)
            return fail(v.size() > 12 ? 413 : 400, "bad Content-Length");
        for (char c : v)
            if (c < '0' || c > '9')
                return fail(400, "bad Content-Length");
        const qsizetype value = v.toLongLong();
        // Repeated headers pass if their values agree: 5 and 5 is taken, 5 and 6 is refused.
        if (haveLength && value != length)
            return fail(400, "conflicting Content-Length headers");
        haveLength = true;
        length = value;
    }
    if (!haveLength && request_.method == "POST")
        return fail(411, "POST without Content-Length");
    if (length > maxBodyBytes)
        return fail(413, "request body too large");

    // Set after the last check, so feed sees a body start only for an accepted head.
    bodyStart_ = bodyStart;
    bodyLength_ = length;
    return state_;
}

}  // namespace sentorive::testnet
