// Our HTTP/1.0 client: see httpsocket.h for the wire format and the events.
#include "rbframework/httpsocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>

#include "rbframework/http_reply_parser.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rbf {

namespace {

// The time limit in place of kTimeLimitMs, set by tests; 0 when none.
int gTimeLimitMs = 0;

int timeLimitMs()
{
    return gTimeLimitMs > 0 ? gTimeLimitMs : HTTPSocket::kTimeLimitMs;
}

// Nobody reads the reply of a PostAndForget request: a small bound will do.
constexpr qint64 kForgottenReplyBytes = 64 * 1024;

// Bytes that the form encoding writes as "%XX".
constexpr std::array<bool, 256> makeEscapeTable()
{
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("%&=,/\\][{}`~-_()*^$#!+;<>\r\n"))
        t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kEscaped = makeEscapeTable();

bool isHostChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' ||
           c == u'_';
}

struct Address {
    bool tls = false;
    QString host;  // what the socket connects to (no brackets)
    quint16 port = 0;
    QByteArray hostField;  // the host part as written, for the Host header
    QByteArray path;       // the request target
};

// Splits an address into what the request needs; false when it is refused.
bool parseAddress(const QString &address, Address &out)
{
    for (QChar c : address) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F)  // control characters, blanks, DEL, anything beyond ASCII
            return false;
    }
    const qsizetype sep = address.indexOf(u"://");
    if (sep < 0)
        return false;
    const QString scheme = address.left(sep).toLower();
    if (scheme == u"http")
        out.tls = false;
    else if (scheme == u"https")
        out.tls = true;
    else
        return false;

    const QString rest = address.mid(sep + 3);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
        ++end;
    const QString authority = rest.left(end);
    QString target = rest.mid(end);
    const qsizetype hash = target.indexOf(u'#');
    if (hash >= 0)
        target.truncate(hash);
    if (target.isEmpty() || target.startsWith(u'?'))
        target.prepend(u'/');

    QString host;
    QString port;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return false;
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return false;
            port = after.mid(1);
            if (port.isEmpty())
                return false;
        }
        if (host.isEmpty())
            return false;
        for (QChar c : host)
            if (!(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' || c == u'.'))
                return false;
    } else {
        const qsizetype colon = authority.indexOf(u':');
        host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0) {
            port = authority.mid(colon + 1);
            if (port.isEmpty())
                return false;
        }
        if (host.isEmpty())
            return false;
        for (QChar c : host)
            if (!isHostChar(c))
                return false;
    }
    out.port = out.tls ? 443 : 80;
    if (!port.isEmpty()) {
        if (port.size() > 5)
            return false;
        for (QChar c : port)
            if (!c.isDigit())
                return false;
        const int p = port.toInt();
        if (p < 1 || p > 65535)
            return false;
        out.port = quint16(p);
    }
    out.host = host;
    out.hostField = authority.toLatin1();
    out.path = target.toLatin1();
    return true;
}

}  // namespace

// One request in flight and the state of its reply.
struct HTTPSocket::Request {
    explicit Request(qint64 maxReplyBytes) : reply(maxReplyBytes) {}
    QString address;
    QAbstractSocket *socket = nullptr;
    QByteArray bytes;  // the whole request
    qint64 written = 0;
    HTTPReplyParser reply;
    QByteArray piece;     // received bytes pass through it on their way to the parser
    qint64 reported = 0;  // content bytes ReceiveProgress was told of
    QElapsedTimer sinceProgress;
};

HTTPSocket::HTTPSocket(QObject *parent)
    : QObject(parent), silence_(new QTimer(this)), lifetime_(new QTimer(this)), progress_(new QTimer(this))
{
    for (QTimer *t : {silence_, lifetime_}) {
        t->setSingleShot(true);
        connect(t, &QTimer::timeout, this, &HTTPSocket::onTimeLimit);
    }
    // Content held back by the interval is told of when the interval ends,
    // also when nothing more comes for a while.
    progress_->setSingleShot(true);
    progress_->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire a little early
    connect(progress_, &QTimer::timeout, this, [this] {
        if (req_)
            reportProgress(false);
    });
}

HTTPSocket::~HTTPSocket()
{
    release();
}

void HTTPSocket::SetFormData(const Dictionary &form)
{
    form_ = form;
}

namespace {

// A form value's bytes: a byte array as it stands, any other value as its
// text in ISO-8859-1.
QByteArray formBytes(const QVariant &value)
{
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toLatin1();
}

// Encodes the bytes at o, which has room for three bytes each (the worst
// case), in one pass; gives the end of what it wrote.
char *encodeFormBytes(const QByteArray &bytes, char *o)
{
    static const char hex[] = "0123456789ABCDEF";
    const char *in = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Runs of letters and digits (most of an envelope's armour) go
        // sixteen bytes at a time; the buffer always has room for them.
        const __m128i bias = _mm_set1_epi8(char(0x80));
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            const __m128i digit =
                _mm_cmplt_epi8(_mm_add_epi8(_mm_sub_epi8(v, _mm_set1_epi8('0')), bias), _mm_set1_epi8(char(10 - 128)));
            const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
            const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(_mm_sub_epi8(lower, _mm_set1_epi8('a')), bias),
                                                  _mm_set1_epi8(char(26 - 128)));
            const unsigned plain = unsigned(_mm_movemask_epi8(_mm_or_si128(digit, letter)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
            if (plain == 0xFFFF) {
                o += 16;
                i += 16;
                continue;
            }
            const int run = __builtin_ctz(~plain);
            o += run;
            i += run;
            break;
        }
        if (i >= n)
            break;
#endif
        const char ch = in[i++];
        const auto c = static_cast<unsigned char>(ch);
        if (kEscaped[c]) {
            o[0] = '%';
            o[1] = hex[c >> 4];
            o[2] = hex[c & 0x0F];
            o += 3;
        } else {
            *o++ = c == ' ' ? '+' : ch;
        }
    }
    return o;
}

}  // namespace

QByteArray HTTPSocket::EncodeFormValue(const QVariant &value)
{
    const QByteArray bytes = formBytes(value);
    QByteArray out(bytes.size() * 3, Qt::Uninitialized);
    out.truncate(encodeFormBytes(bytes, out.data()) - out.data());
    return out;
}

QByteArray HTTPSocket::FormBody(const Dictionary &form)
{
    const auto &entries = form.entries();
    if (entries.isEmpty())
        return QByteArray();
    // Every name and value encoded in place into one buffer sized once for
    // the worst case, then cut: no value (an envelope of megabytes) is
    // copied again after it is encoded.
    QList<QByteArray> parts;
    parts.reserve(2 * entries.size());
    qsizetype most = 0;
    for (const auto &entry : entries) {
        parts.append(formBytes(entry.first));
        parts.append(formBytes(entry.second));
        most += 3 * (parts[parts.size() - 2].size() + parts.last().size()) + 2;
    }
    QByteArray body(most, Qt::Uninitialized);
    char *o = body.data();
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        if (i > 0)
            *o++ = '&';
        o = encodeFormBytes(parts[i], o);
        *o++ = '=';
        o = encodeFormBytes(parts[i + 1], o);
    }
    body.truncate(o - body.data());
    return body;
}

void HTTPSocket::SetMaxReplyBytes(qint64 bytes)
{
    maxReplyBytes_ = std::clamp<qint64>(bytes, 0, kDefaultMaxReplyBytes);
}

void HTTPSocket::SetTimeLimitForTests(int ms)
{
    gTimeLimitMs = ms > 0 ? ms : 0;
}

void HTTPSocket::Post(const QString &address)
{
    start(address, true);
}

void HTTPSocket::Get(const QString &address)
{
    start(address, false);
}

void HTTPSocket::Disconnect()
{
    release();
}

void HTTPSocket::PostAndForget(const QString &address, const Dictionary &form)
{
    auto *socket = new HTTPSocket(QCoreApplication::instance());
    socket->selfDelete_ = true;
    socket->SetMaxReplyBytes(kForgottenReplyBytes);
    socket->SetFormData(form);
    socket->Post(address);
}

// Drops the request under way, silently: its socket no longer reaches us.
void HTTPSocket::release()
{
    ++generation_;
    connected_ = false;
    silence_->stop();
    lifetime_->stop();
    progress_->stop();
    if (req_) {
        if (QAbstractSocket *s = req_->socket) {
            // Not deleted at once: this may run inside one of its own signals.
            s->disconnect(this);
            s->setParent(nullptr);
            s->abort();
            s->deleteLater();
        }
        req_.reset();
    }
}

void HTTPSocket::start(const QString &address, bool post)
{
    release();
    const quint64 gen = generation_;

    Address target;
    if (!parseAddress(address, target)) {
        QTimer::singleShot(0, this, [this, gen] {
            if (gen == generation_)
                fail(BadAddress);
        });
        return;
    }

    req_ = std::make_unique<Request>(maxReplyBytes_);
    req_->address = address;
    QByteArray &r = req_->bytes;
    if (post) {
        const QByteArray body = FormBody(form_);
        r = "POST " + target.path +
            " HTTP/1.0\r\n"
            "Accept: */*\r\n"
            "Accept-Language: en\r\n"
            "Host: " +
            target.hostField +
            "\r\n"
            "Content-type: application/x-www-form-urlencoded\r\n"
            "Content-length: " +
            QByteArray::number(body.size()) +
            "\r\n"
            "\r\n" +
            body;
    } else {
        r = "GET " + target.path +
            " HTTP/1.0\r\n"
            "Accept: */*\r\n"
            "Accept-Language: en\r\n"
            "Host: " +
            target.hostField +
            "\r\n"
            "\r\n";
    }

    if (target.tls && !QSslSocket::supportsSsl()) {
        QTimer::singleShot(0, this, [this, gen] {
            if (gen == generation_)
                fail(TlsFailed);
        });
        return;
    }

    QAbstractSocket *s = target.tls ? new QSslSocket(this) : new QTcpSocket(this);
    req_->socket = s;
    s->setProxy(QNetworkProxy::NoProxy);
    // The socket holds at most one piece: a large reply streams through a
    // small block that stays in the cache instead of fresh blocks of megabytes.
    s->setReadBufferSize(kReadPieceBytes);
    connect(s, &QAbstractSocket::bytesWritten, this, &HTTPSocket::onBytesWritten);
    connect(s, &QIODevice::readyRead, this, &HTTPSocket::onReadyRead);
    connect(s, &QAbstractSocket::disconnected, this, &HTTPSocket::onClosed);
    connect(s, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { onSocketError(int(e)); });
    if (target.tls) {
        auto *ssl = static_cast<QSslSocket *>(s);
        // The default configuration verifies the peer against the system's
        // authorities; errors are never ignored, so a failed check aborts.
        connect(ssl, &QSslSocket::encrypted, this, &HTTPSocket::onConnected);
        ssl->connectToHostEncrypted(target.host, target.port);
    } else {
        connect(s, &QAbstractSocket::connected, this, &HTTPSocket::onConnected);
        s->connectToHost(target.host, target.port);
    }
    silence_->start(timeLimitMs());
    if (selfDelete_)
        lifetime_->start(timeLimitMs());
}

// A byte went one way or the other: the silence starts again.
void HTTPSocket::heard()
{
    if (req_)
        silence_->start(timeLimitMs());
}

void HTTPSocket::onTimeLimit()
{
    if (req_)
        fail(NetworkFailed);
}

void HTTPSocket::onConnected()
{
    if (!req_ || connected_)
        return;
    connected_ = true;
    heard();
    const quint64 gen = generation_;
    QPointer<HTTPSocket> self(this);
    if (Connected) {
        const auto handler = Connected;  // a copy: the handler may delete this socket
        handler();
        if (!self || gen != generation_)
            return;
    }
    req_->socket->write(req_->bytes);
}

void HTTPSocket::onBytesWritten(qint64 n)
{
    if (!req_)
        return;
    heard();
    req_->written = std::min<qint64>(req_->written + n, req_->bytes.size());
    if (!SendProgress)
        return;
    const quint64 gen = generation_;
    QPointer<HTTPSocket> self(this);
    const auto handler = SendProgress;
    const bool cancel = handler(req_->written, req_->bytes.size() - req_->written);
    if (cancel && self && gen == generation_)
        release();
}

void HTTPSocket::onReadyRead()
{
    if (!req_)
        return;
    QAbstractSocket *s = req_->socket;
    HTTPReplyParser &reply = req_->reply;
    QByteArray &piece = req_->piece;
    if (piece.isEmpty())
        piece.resize(kReadPieceBytes);
    bool heardAny = false;
    while (reply.state() == HTTPReplyParser::State::Incomplete && s->bytesAvailable() > 0) {
        const qint64 n = s->read(piece.data(), piece.size());
        if (n <= 0)
            break;
        heardAny = true;
        reply.feed(QByteArrayView(piece.constData(), n));
    }
    // Bytes after the end of the reply are not read.
    if (!heardAny)
        return;
    heard();
    if (reply.state() == HTTPReplyParser::State::Failed) {
        fail(reply.error());
        return;
    }
    const bool done = reply.state() == HTTPReplyParser::State::Done;
    if (!reportProgress(done))
        return;
    if (done)
        finish();
}

// Tells ReceiveProgress of the content that came since it was last told, at
// most once per kProgressIntervalMs unless `now`: a window that redraws on
// each event is not redrawn for every piece of a fast download. False when
// the handler ended the request or deleted the socket.
bool HTTPSocket::reportProgress(bool now)
{
    const HTTPReplyParser &reply = req_->reply;
    const qint64 size = reply.content().size();
    if (size <= req_->reported || !ReceiveProgress)
        return true;
    if (!now && req_->sinceProgress.isValid()) {
        const qint64 left = kProgressIntervalMs - req_->sinceProgress.elapsed();
        if (left > 0) {
            if (!progress_->isActive())
                progress_->start(int(left));
            return true;
        }
    }
    progress_->stop();
    const qint64 from = req_->reported;
    req_->reported = size;
    req_->sinceProgress.start();
    const quint64 gen = generation_;
    QPointer<HTTPSocket> self(this);
    const auto handler = ReceiveProgress;
    handler(size, std::max<qint64>(reply.announcedLength(), 0), QByteArrayView(reply.content()).sliced(from));
    return self && gen == generation_ && req_;
}

void HTTPSocket::onClosed()
{
    if (!req_)
        return;
    // Whatever came with the close is still to be read.
    if (req_->socket->bytesAvailable() > 0) {
        const quint64 gen = generation_;
        QPointer<HTTPSocket> self(this);
        onReadyRead();
        if (!self || gen != generation_ || !req_)
            return;
    }
    if (req_->reply.close() == HTTPReplyParser::State::Done) {
        if (reportProgress(true))
            finish();
    } else {
        fail(req_->reply.error());
    }
}

void HTTPSocket::onSocketError(int qtError)
{
    if (!req_)
        return;
    switch (QAbstractSocket::SocketError(qtError)) {
    case QAbstractSocket::RemoteHostClosedError:
        onClosed();
        return;
    case QAbstractSocket::ConnectionRefusedError:
        fail(ConnectionRefused);
        return;
    case QAbstractSocket::HostNotFoundError:
        fail(HostNotFound);
        return;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        fail(TlsFailed);
        return;
    default:
        fail(NetworkFailed);
        return;
    }
}

void HTTPSocket::finish()
{
    if (!req_)
        return;
    const QString address = req_->address;
    const int status = req_->reply.status();
    const HTTPHeaders headers = req_->reply.takeHeaders();
    QByteArray content = req_->reply.takeContent();
    release();
    if (selfDelete_) {
        deleteLater();
        return;
    }
    if (PageReceived) {
        const auto handler = PageReceived;
        handler(address, status, headers, content);
    }
}

void HTTPSocket::fail(int code)
{
    release();
    if (selfDelete_) {
        deleteLater();
        return;
    }
    if (Error) {
        const auto handler = Error;
        handler(code);
    }
}

}  // namespace rbf
