// Our HTTP/1.0 client: see httpsocket.h for the wire format and the events.
#include "rbframework/httpsocket.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <limits>

namespace rbf {

namespace {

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
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'-' || c == u'_';
}

struct Address {
    bool tls = false;
    QString host;          // what the socket connects to (no brackets)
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

QByteArray HTTPHeaders::value(QByteArrayView name) const
{
    for (const auto &f : fields)
        if (QByteArrayView(f.first).compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    return {};
}

bool HTTPHeaders::contains(QByteArrayView name) const
{
    for (const auto &f : fields)
        if (QByteArrayView(f.first).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// One request in flight and the state of its reply.
struct HTTPSocket::Request {
    enum class Stage { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    enum class Length { Known, Chunked, UntilClose };

    QString address;
    QAbstractSocket *socket = nullptr;
    QByteArray bytes;  // the whole request
    qint64 written = 0;
    QByteArray buffer;  // received, not yet parsed
    Stage stage = Stage::StatusLine;
    Length length = Length::UntilClose;
    int status = 0;
    HTTPHeaders headers;
    QByteArray content;
    qint64 contentLength = 0;
    qint64 chunkLeft = 0;
};

HTTPSocket::HTTPSocket(QObject *parent) : QObject(parent) {}

HTTPSocket::~HTTPSocket()
{
    release();
}

void HTTPSocket::SetFormData(const Dictionary &form)
{
    form_ = form;
}

QByteArray HTTPSocket::EncodeFormValue(const QVariant &value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toLatin1();
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (kEscaped[c]) {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0F]);
        } else if (c == ' ') {
            out.append('+');
        } else {
            out.append(ch);
        }
    }
    return out;
}

QByteArray HTTPSocket::FormBody(const Dictionary &form)
{
    QByteArray body;
    const auto &entries = form.entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            body.append('&');
        body.append(EncodeFormValue(entries[i].first));
        body.append('=');
        body.append(EncodeFormValue(entries[i].second));
    }
    return body;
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
    socket->SetFormData(form);
    socket->Post(address);
}

// Drops the request under way, silently: its socket no longer reaches us.
void HTTPSocket::release()
{
    ++generation_;
    connected_ = false;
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

    req_ = std::make_unique<Request>();
    req_->address = address;
    QByteArray &r = req_->bytes;
    if (post) {
        const QByteArray body = FormBody(form_);
        r = "POST " + target.path + " HTTP/1.0\r\n"
            "Accept: */*\r\n"
            "Accept-Language: en\r\n"
            "Host: " + target.hostField + "\r\n"
            "Content-type: application/x-www-form-urlencoded\r\n"
            "Content-length: " + QByteArray::number(body.size()) + "\r\n"
            "\r\n" + body;
    } else {
        r = "GET " + target.path + " HTTP/1.0\r\n"
            "Accept: */*\r\n"
            "Accept-Language: en\r\n"
            "Host: " + target.hostField + "\r\n"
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
}

void HTTPSocket::onConnected()
{
    if (!req_ || connected_)
        return;
    connected_ = true;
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
    req_->buffer.append(req_->socket->readAll());
    QByteArray fresh;
    if (const int error = parse(fresh)) {
        fail(error);
        return;
    }
    if (!fresh.isEmpty() && ReceiveProgress) {
        const quint64 gen = generation_;
        QPointer<HTTPSocket> self(this);
        const qint64 total = req_->length == Request::Length::Known ? req_->contentLength : 0;
        const auto handler = ReceiveProgress;
        handler(req_->content.size(), total, fresh);
        if (!self || gen != generation_)
            return;
    }
    if (req_->stage == Request::Stage::Done)
        finish();
}

// Reads what the buffer holds, moving through the reply's stages; new content
// bytes are appended to newContent. Gives BadReply for a malformed reply, else 0.
int HTTPSocket::parse(QByteArray &newContent)
{
    using Stage = Request::Stage;
    Request &q = *req_;
    auto takeLine = [&q](QByteArray &line) {
        const qsizetype nl = q.buffer.indexOf('\n');
        if (nl < 0)
            return false;
        line = q.buffer.left(nl);
        if (line.endsWith('\r'))
            line.chop(1);
        q.buffer.remove(0, nl + 1);
        return true;
    };
    auto addContent = [&q, &newContent](qint64 n) {
        const QByteArray piece = q.buffer.left(n);
        q.buffer.remove(0, n);
        q.content.append(piece);
        newContent.append(piece);
    };

    QByteArray line;
    while (q.stage != Stage::Done) {
        switch (q.stage) {
        case Stage::StatusLine: {
            if (!takeLine(line))
                return 0;
            // "HTTP/x.y NNN reason"
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() < 2 || !parts[0].startsWith("HTTP/") || parts[1].size() != 3)
                return BadReply;
            bool ok = false;
            const int code = parts[1].toInt(&ok);
            if (!ok || code < 100)
                return BadReply;
            q.status = code;
            q.headers.fields.clear();
            q.stage = Stage::Headers;
            break;
        }
        case Stage::Headers: {
            if (!takeLine(line))
                return 0;
            if (!line.isEmpty()) {
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    return BadReply;
                q.headers.fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                break;
            }
            // End of the headers: how long is the body?
            if (q.status < 200) {  // an interim reply; the real one follows
                q.stage = Stage::StatusLine;
                break;
            }
            if (q.status == 204 || q.status == 304) {
                q.stage = Stage::Done;
                break;
            }
            if (q.headers.value("Transfer-Encoding").toLower().contains("chunked")) {
                q.length = Request::Length::Chunked;
                q.stage = Stage::ChunkSize;
                break;
            }
            if (q.headers.contains("Content-Length")) {
                const QByteArray v = q.headers.value("Content-Length");
                bool ok = !v.isEmpty() && v.size() <= 18;
                for (char c : v)
                    ok = ok && c >= '0' && c <= '9';
                if (!ok)
                    return BadReply;
                q.length = Request::Length::Known;
                q.contentLength = v.toLongLong();
                q.stage = q.contentLength == 0 ? Stage::Done : Stage::Body;
                break;
            }
            q.length = Request::Length::UntilClose;
            q.stage = Stage::Body;
            break;
        }
        case Stage::Body: {
            if (q.buffer.isEmpty())
                return 0;
            if (q.length == Request::Length::Known) {
                addContent(std::min<qint64>(q.buffer.size(), q.contentLength - q.content.size()));
                if (q.content.size() >= q.contentLength) {
                    q.buffer.clear();
                    q.stage = Stage::Done;
                }
            } else {
                addContent(q.buffer.size());
            }
            break;
        }
        case Stage::ChunkSize: {
            if (!takeLine(line))
                return 0;
            const qsizetype semi = line.indexOf(';');
            const QByteArray digits = (semi < 0 ? line : line.left(semi)).trimmed();
            bool ok = !digits.isEmpty() && digits.size() <= 15;
            for (char c : digits)
                ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
            if (!ok)
                return BadReply;
            q.chunkLeft = digits.toLongLong(nullptr, 16);
            q.stage = q.chunkLeft == 0 ? Stage::Trailers : Stage::ChunkData;
            break;
        }
        case Stage::ChunkData: {
            if (q.buffer.isEmpty())
                return 0;
            const qint64 n = std::min<qint64>(q.buffer.size(), q.chunkLeft);
            addContent(n);
            q.chunkLeft -= n;
            if (q.chunkLeft == 0)
                q.stage = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkEnd: {
            if (!takeLine(line))
                return 0;
            if (!line.isEmpty())
                return BadReply;
            q.stage = Stage::ChunkSize;
            break;
        }
        case Stage::Trailers: {
            if (!takeLine(line))
                return 0;
            if (line.isEmpty())
                q.stage = Stage::Done;
            break;
        }
        case Stage::Done:
            break;
        }
    }
    return 0;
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
    if (req_->stage == Request::Stage::Body && req_->length == Request::Length::UntilClose)
        finish();
    else if (req_->stage == Request::Stage::Done)
        finish();
    else
        fail(ConnectionClosed);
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
    const int status = req_->status;
    const HTTPHeaders headers = std::move(req_->headers);
    const QByteArray content = std::move(req_->content);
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
