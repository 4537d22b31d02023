/*
 * Plays the server side of the network on the loopback address, answering HTTP/1.0 requests from
 * messages, journal lines and sender pages held in memory. A new socket becomes a Connection whose
 * parser collects the request; handle() then logs it, has answer() build a reply and sends that
 * reply as the endpoint's delivery setting says. Faults set beforehand (canned bodies, error
 * texts, statuses, password refusals, deliveries) are looked up when a request is handled, so a
 * change applies from the next request on. All of this runs in the event loop of the thread that
 * owns the object, so a caller must let that loop turn for requests to be served.
 */
#include "testnet/testnetwork.h"

#include <QEventLoop>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace sentorive::testnet {

namespace {

// The name is the script's file name without ".php"; endpointOf() adds the suffix to compare it
// with a path.
struct EndpointInfo {
    Endpoint endpoint;
    const char *name;
};

// Searched in both directions, by value and by name. Endpoint::Unknown has no row, so it has no
// name and setDelivery() for all endpoints leaves it alone.
constexpr EndpointInfo endpointTable[] = {
    {Endpoint::Directory, "quid"},          {Endpoint::List, "liste"},
    {Endpoint::Message, "getmessage"},      {Endpoint::Status, "setmessagestatus"},
    {Endpoint::Delete, "delmessagestatus"}, {Endpoint::Attachment, "getpj"},
    {Endpoint::Send, "sendsentormessage"},  {Endpoint::SenderInfo, "getinfosender"},
    {Endpoint::Journal, "journal"},
};

constexpr QByteArrayView webmailPath = "/webmail/";
// Matched against the end of a path, whereas webmailPath is matched against its start.
constexpr QByteArrayView journalPath = "/journal/affichageechanges.php";

QByteArray latin1(const QString &s)
{
    // The replies declare ISO-8859-1, so text outside that character set cannot be carried and is
    // lost here.
    return s.toLatin1();
}

// Wraps the value in an opening and a closing tag without escaping it, so markup inside a value
// nests as it stands. The 5 in the reservation counts the brackets and the slash: block("OK", "1")
// needs 2 * 2 + 1 + 5 = 10 bytes for <OK>1</OK>.
QByteArray block(QByteArrayView tag, QByteArrayView value)
{
    QByteArray out;
    out.reserve(tag.size() * 2 + value.size() + 5);
    out.append('<').append(tag).append('>').append(value).append("</").append(tag).append('>');
    return out;
}

// An exact match for QByteArray arguments, which could otherwise convert to a view or to a
// QString.
QByteArray block(QByteArrayView tag, const QByteArray &value)
{
    return block(tag, QByteArrayView(value));
}
QByteArray block(QByteArrayView tag, const QString &value)
{
    // The temporary array lives until the end of the full expression, so the view on it stays
    // valid while the other overload copies the bytes.
    return block(tag, QByteArrayView(latin1(value)));
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        // A status set by a test need not be listed: 418 goes out as "HTTP/1.0 418 Status".
        return "Status";
    }
}

// Works byte by byte, so Latin-1 letters pass unchanged and "a<b" becomes "a&lt;b". Both kinds of
// quotes are replaced too, which makes the result usable inside attribute values.
QByteArray htmlEscape(QByteArrayView text)
{
    QByteArray out;
    for (char c : text) {
        switch (c) {
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '&':
            out.append("&amp;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&#39;");
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

// The endpoints for which handle() checks the password and answer() may refuse it. The directory
// and the sender page are answered without one.
bool isAuthenticated(Endpoint e)
{
    return e != Endpoint::Directory && e != Endpoint::SenderInfo && e != Endpoint::Unknown;
}

// A message number as the program sends it: decimal digits with an optional
// sign, nothing else.
std::optional<int> parseId(const QByteArray &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    // toInt() tolerates surrounding spaces and a leading plus, so these are turned away here: "7"
    // and "-7" parse, " 7" and "+7" do not. The test for empty text must precede front() and
    // back(), which need at least one byte.
    if (!ok || text.isEmpty() || text.front() == ' ' || text.back() == ' ' || text.front() == '+')
        return std::nullopt;
    return v;
}

// Collects the text between each <TO> and the next </TO>; 4 and 5 are the lengths of these tags.
// In "<TO>a</TO><TO>b</TO>" the first pair opens at 0 and closes at 5, giving "a", and the search
// resumes at 10. An unclosed tag ends the scan but keeps what was found before it, and an empty
// pair yields an empty entry.
QStringList recipientsOf(const QByteArray &xmldest)
{
    QStringList out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = xmldest.indexOf("<TO>", pos);
        if (open < 0)
            break;
        const qsizetype close = xmldest.indexOf("</TO>", open + 4);
        if (close < 0)
            break;
        out.append(QString::fromLatin1(xmldest.mid(open + 4, close - open - 4)));
        pos = close + 5;
    }
    return out;
}

}  // namespace

// Gives a null string for an endpoint without a row in the table.
QString endpointName(Endpoint e)
{
    for (const auto &info : endpointTable)
        if (info.endpoint == e)
            return QString::fromLatin1(info.name);
    return {};
}

// Accepts "liste" as well as "liste.php", with case mattering. The word "all" sets *isAll but
// still returns no endpoint, so a caller that allows it must look at the flag before treating an
// empty result as an error.
std::optional<Endpoint> endpointFromName(const QString &name, bool *isAll)
{
    if (isAll)
        *isAll = name == u"all";
    QString n = name;
    if (n.endsWith(u".php"))
        n.chop(4);
    for (const auto &info : endpointTable)
        if (n == QLatin1String(info.name))
            return info.endpoint;
    return std::nullopt;
}

// Keeps the order of the request and any repeated names.
QStringList LoggedRequest::fieldNames() const
{
    QStringList names;
    for (const auto &p : fields)
        names.append(QString::fromLatin1(p.first));
    return names;
}

// One accepted socket: reads one request, then writes the reply as the
// endpoint's delivery says and closes.
class TestNetwork::Connection : public QObject {
public:
    // Takes the socket over from the server, so that deleting the connection deletes its socket as
    // well.
    Connection(QTcpSocket *s, QObject *parent) : QObject(parent), socket(s) { s->setParent(this); }

    QTcpSocket *socket;
    RequestParser parser;
    bool handled = false;
    // The reply, the count of bytes already written and the timer serve slow delivery, which goes
    // on after handle() has returned and so cannot keep them in local variables.
    QByteArray out;
    qint64 sent = 0;
    QTimer *timer = nullptr;
};

TestNetwork::TestNetwork(QObject *parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &TestNetwork::onNewConnection);
}

TestNetwork::~TestNetwork()
{
    // Connections are taken down while the members still exist, not later by the QObject
    // destructor, when they are gone.
    close();
}

// Reachable from this machine alone. With port 0 the system picks a free port, which port() then
// reports.
bool TestNetwork::listen(quint16 port)
{
    return server_->listen(QHostAddress::LocalHost, port);
}

QString TestNetwork::errorString() const
{
    return server_->errorString();
}

bool TestNetwork::isListening() const
{
    return server_->isListening();
}

quint16 TestNetwork::port() const
{
    return server_->serverPort();
}

void TestNetwork::close()
{
    server_->close();
    // The search is recursive, so it finds the sockets below their Connection objects.
    const auto conns = findChildren<QTcpSocket *>();
    for (QTcpSocket *s : conns) {
        // Cutting the signals first keeps abort() from setting off the disconnected handler, which
        // would schedule a deletion of the connection that is deleted directly below.
        s->disconnect();
        s->abort();
        if (auto *c = s->parent(); c && c != this)
            delete c;
    }
}

// Counts sockets still connected. One left waiting by silent delivery counts until the client
// hangs up or close() is called.
int TestNetwork::openConnections() const
{
    int n = 0;
    for (QTcpSocket *s : findChildren<QTcpSocket *>())
        if (s->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

// Built from the current port, which is 0 before listen() has succeeded, so the addresses are of
// use only while listening.
QString TestNetwork::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}
QString TestNetwork::directoryUrl() const
{
    return baseUrl() + QStringLiteral("quid.php");
}
QString TestNetwork::webmailRoot() const
{
    return baseUrl() + QStringLiteral("webmail/");
}
QString TestNetwork::journalUrl() const
{
    return baseUrl() + QStringLiteral("journal/affichageechanges.php");
}

// With an empty key name any "qormail" value is accepted. The password is kept as given, since
// checkPassword() derives a digest from it for the day in question.
void TestNetwork::setMember(const QString &keyName, const QByteArray &password)
{
    memberKey_ = keyName;
    password_ = password;
}

// An id of zero or less asks for the next free number; a positive one is kept if unused, and a
// duplicate stores nothing and returns 0.
int TestNetwork::addMessage(Message message)
{
    if (message.id <= 0) {
        message.id = nextId_;
    } else if (find(message.id)) {
        return 0;
    }
    // Keeps nextId_ above every stored id, so that an assigned number cannot clash. With nextId_
    // at 5, adding id 9 moves it to 10, while adding id 3 leaves it at 5.
    nextId_ = std::max(nextId_, message.id + 1);
    messages_.append(std::move(message));
    return messages_.last().id;
}

int TestNetwork::addPlainMessage(const QString &date, const QString &sender, const QString &subject,
                                 const QString &body, bool read)
{
    Message m;
    m.date = date;
    m.sender = sender;
    m.subject = subject;
    m.read = read;
    // The text goes into the body as Latin-1; addEnvelopeMessage() stores its bytes untouched.
    m.body = latin1(body);
    return addMessage(std::move(m));
}

int TestNetwork::addEnvelopeMessage(const QString &date, const QString &sender, const QString &subject,
                                    const QByteArray &envelope, bool read, QList<Attachment> attachments)
{
    Message m;
    m.date = date;
    m.sender = sender;
    m.subject = subject;
    m.read = read;
    m.body = envelope;
    m.attachments = std::move(attachments);
    return addMessage(std::move(m));
}

// nextId_ is not lowered, so the number of a removed message is not handed out again
// automatically.
bool TestNetwork::removeMessage(int id)
{
    for (qsizetype i = 0; i < messages_.size(); ++i) {
        if (messages_[i].id == id) {
            messages_.removeAt(i);
            return true;
        }
    }
    return false;
}

void TestNetwork::clearMessages()
{
    messages_.clear();
}

// Returns a copy, which stays valid whatever happens to the list afterwards.
std::optional<Message> TestNetwork::message(int id) const
{
    for (const Message &m : messages_)
        if (m.id == id)
            return m;
    return std::nullopt;
}

// The pointer leads into messages_ and must not be kept across an addition or a removal.
Message *TestNetwork::find(int id)
{
    for (Message &m : messages_)
        if (m.id == id)
            return &m;
    return nullptr;
}

void TestNetwork::setJournal(QList<JournalLine> received, QList<JournalLine> sent)
{
    journalReceived_ = std::move(received);
    journalSent_ = std::move(sent);
}

void TestNetwork::setSenderPage(const QString &address, const QByteArray &html)
{
    // Stored in lower case because senderPage() looks addresses up in lower case.
    senderPages_.insert(address.toLower(), html);
}

// An empty array is a canned reply too and sends an empty body; std::nullopt is what removes the
// setting.
void TestNetwork::setCannedReply(Endpoint e, std::optional<QByteArray> body)
{
    if (body)
        canned_.insert(int(e), *body);
    else
        canned_.remove(int(e));
}

void TestNetwork::setErrorReply(Endpoint e, const QString &text)
{
    if (text.isEmpty())
        errors_.remove(int(e));
    else
        errors_.insert(int(e), text);
}

// Changes the status line and nothing else. The request is still carried out, so a delete answered
// with 500 does remove the message.
void TestNetwork::setHttpStatus(Endpoint e, int status)
{
    if (status == 200)
        httpStatus_.remove(int(e));
    else
        httpStatus_.insert(int(e), status);
}

void TestNetwork::setDelivery(Endpoint e, Delivery d)
{
    delivery_.insert(int(e), d);
}

void TestNetwork::setDelivery(Delivery d)
{
    // Overwrites deliveries set earlier for single endpoints.
    for (const auto &info : endpointTable)
        delivery_.insert(int(info.endpoint), d);
}

// Clears the settings that distort replies. Messages, journal, sender pages, member, sent messages
// and log stay.
void TestNetwork::resetFaults()
{
    canned_.clear();
    errors_.clear();
    httpStatus_.clear();
    delivery_.clear();
    refusePassword_ = false;
    refuseNext_.clear();
    advertisedRoot_.reset();
    clientVersion_.clear();
}

QList<LoggedRequest> TestNetwork::log(Endpoint e) const
{
    QList<LoggedRequest> out;
    for (const LoggedRequest &r : log_)
        if (r.endpoint == e)
            out.append(r);
    return out;
}

// The count is the total in the log, not the number of new requests: with two logged already, 3
// waits for one more. Nothing can arrive between the first test and the loop, as requests are
// handled on this same thread when events are processed.
bool TestNetwork::waitForRequests(qsizetype count, int timeoutMs)
{
    if (log_.size() >= count)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &TestNetwork::requestReceived, &loop, [&] {
        if (log_.size() >= count)
            loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    return log_.size() >= count;
}

void TestNetwork::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        auto *c = new Connection(socket, this);
        connect(socket, &QTcpSocket::readyRead, c, [this, c] {
            if (c->handled)
                return;  // one request per connection; anything after it is ignored
            // A request may come in pieces. The parser keeps what it has and the handler returns
            // to the event loop until the request is complete or found bad.
            c->parser.feed(c->socket->readAll());
            if (c->parser.state() != RequestParser::State::NeedMore) {
                c->handled = true;
                handle(c);
            }
        });
        // Deletion is put off because the signal comes from the socket that the connection owns.
        connect(socket, &QTcpSocket::disconnected, c, &QObject::deleteLater);
    }
}

void TestNetwork::handle(Connection *c)
{
    LoggedRequest entry;
    entry.raw = c->parser.raw();
    Reply reply;
    Delivery delivery;
    // A request the parser rejects is logged as well, with its raw bytes but without endpoint or
    // fields, and gets the parser's status and reason as plain text.
    if (c->parser.state() == RequestParser::State::Bad) {
        reply.status = c->parser.badStatus();
        reply.contentType = "text/plain; charset=ISO-8859-1";
        reply.body = c->parser.badReason() + '\n';
    } else {
        entry.request = c->parser.request();
        entry.endpoint = endpointOf(entry.request.path());
        entry.fields =
            entry.request.method == "GET" ? decodeForm(entry.request.query()) : decodeForm(entry.request.body);
        if (isAuthenticated(entry.endpoint))
            entry.passwordAccepted = checkPassword(entry.fields);
        delivery = delivery_.value(int(entry.endpoint), Delivery::normal());
        // Silent delivery skips answer() altogether, so such a request changes no message and uses
        // up no counted refusal.
        if (delivery.kind != Delivery::Kind::Silent)
            reply = answer(entry);
    }

    if (delivery.kind == Delivery::Kind::Silent) {
        // Status 0 marks a request that got no reply. The socket stays open, leaving the client to
        // wait until it gives up.
        entry.httpStatus = 0;
        log_.append(entry);
        emit requestReceived(log_.last());
        return;
    }

    entry.httpStatus = reply.status;
    // Logged before the signal goes out, since waitForRequests() counts the log when the signal
    // reaches it.
    log_.append(entry);

    QByteArray head = "HTTP/1.0 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";

    // A receiver of the signal may call close(), which deletes the connection. The guard is then
    // null and must be tested before c is touched.
    QPointer<Connection> guard(c);
    emit requestReceived(log_.last());
    if (!guard || c->socket->state() != QAbstractSocket::ConnectedState)
        return;

    switch (delivery.kind) {
    case Delivery::Kind::Normal:
    case Delivery::Kind::Silent:
        // Written apart, so that a large body is handed on without a copy.
        c->socket->write(head);
        c->socket->write(reply.body);
        // Bytes still queued are sent before the socket closes.
        c->socket->disconnectFromHost();
        break;
    case Delivery::Kind::Cut: {
        const QByteArray out = head + reply.body;
        // A negative cutAfter means the whole head and half the body. The clamp makes sure at
        // least one byte is missing: with a head of 100 and a body of 40 bytes, the default sends
        // 120 of 140 and a cutAfter of 500 sends 139. Content-Length still states the full size,
        // so the client can tell that the body is short.
        qint64 n = delivery.cutAfter < 0 ? head.size() + reply.body.size() / 2 : delivery.cutAfter;
        n = std::clamp<qint64>(n, 0, out.size() - 1);
        c->socket->write(out.left(n));
        c->socket->disconnectFromHost();
        break;
    }
    case Delivery::Kind::Slow: {
        c->out = head + reply.body;
        c->sent = 0;
        c->timer = new QTimer(c);
        // A chunk of zero bytes would make no progress and the timer would run on for as long as
        // the client stayed.
        const int chunk = std::max(1, delivery.chunkBytes);
        connect(c->timer, &QTimer::timeout, c, [c, chunk] {
            if (c->socket->state() != QAbstractSocket::ConnectedState) {
                c->timer->stop();
                return;
            }
            // The last piece may be shorter: 250 bytes in chunks of 100 go out as 100, 100 and 50.
            const qint64 n = std::min<qint64>(chunk, c->out.size() - c->sent);
            c->socket->write(c->out.constData() + c->sent, n);
            c->socket->flush();
            c->sent += n;
            if (c->sent >= c->out.size()) {
                c->timer->stop();
                c->socket->disconnectFromHost();
            }
        });
        // The first chunk also waits one interval. With a delay of 0 a chunk goes out each time
        // the event loop gets to the timer.
        c->timer->start(std::max(0, delivery.delayMs));
        break;
    }
    }
}

Endpoint TestNetwork::endpointOf(const QByteArray &path) const
{
    if (path == "/quid.php" || path.endsWith("/quid.php"))
        return Endpoint::Directory;
    if (path.endsWith(journalPath))
        return Endpoint::Journal;
    if (path.startsWith(webmailPath)) {
        const QByteArray rest = path.mid(webmailPath.size());
        for (const auto &info : endpointTable) {
            // These two have addresses of their own, tested above, so "/webmail/journal.php" is
            // unknown.
            if (info.endpoint == Endpoint::Directory || info.endpoint == Endpoint::Journal)
                continue;
            if (rest == QByteArray(info.name) + ".php")
                return info.endpoint;
        }
    }
    return Endpoint::Unknown;
}

bool TestNetwork::checkPassword(const Pairs &fields) const
{
    if (!memberKey_.isEmpty() && QString::fromLatin1(pairValue(fields, "qormail")) != memberKey_)
        return false;
    const QByteArray sent = pairValue(fields, "password");
    const QDate today = today_.isValid() ? today_ : QDate::currentDate();
    // Yesterday's digest is accepted too, so one computed just before midnight still passes just
    // after it. A valid today_ replaces the system date, which lets a test fix the day.
    return sent == dailyDigest(today, password_) || sent == dailyDigest(today.addDays(-1), password_);
}

// Decides by precedence: unknown path, wrong method, canned body, error text, password refusal,
// normal answer. The first that applies wins, so a canned or error reply leaves the stored
// messages unchanged and ignores the password.
TestNetwork::Reply TestNetwork::answer(LoggedRequest &entry)
{
    Reply r;
    const Endpoint e = entry.endpoint;
    if (e == Endpoint::Unknown) {
        r.status = 404;
        r.body = "<html><body>Not found</body></html>\n";
        return r;
    }
    const QByteArray wanted = e == Endpoint::SenderInfo ? "GET" : "POST";
    if (entry.request.method != wanted) {
        r.status = 405;
        r.body = "<html><body>Method not allowed</body></html>\n";
        return r;
    }
    r.status = httpStatus_.value(int(e), 200);

    if (canned_.contains(int(e))) {
        r.body = canned_.value(int(e));
    } else if (errors_.contains(int(e))) {
        r.body = block("ERR", errors_.value(int(e))) + '\n';
    } else if (isAuthenticated(e) &&
               (refusePassword_ || refuseNext_.value(int(e), 0) != 0 || !entry.passwordAccepted)) {
        // A positive count is used up by each refusal, whatever caused it: 2 refuses twice and
        // then lets the password decide. A negative count is not decremented and refuses until it
        // is reset.
        if (int &left = refuseNext_[int(e)]; left > 0)
            --left;
        // The journal reports a refusal as an error text, the other endpoints as a tag of its own.
        r.body = e == Endpoint::Journal ? block("ERR", QByteArrayView("WRONGPASS")) + '\n'
                                        : block("WRONGPASS", QByteArrayView("1")) + '\n';
    } else {
        // Takes the body alone, so a status set for the endpoint survives.
        r.body = answerNormally(entry).body;
    }
    return r;
}

TestNetwork::Reply TestNetwork::answerNormally(LoggedRequest &entry)
{
    Reply r;
    const Pairs &f = entry.fields;
    const QByteArray ok = block("OK", QByteArrayView("1")) + '\n';
    const QByteArray noMessage = block("ERR", QByteArrayView("NOMESSAGE")) + '\n';
    switch (entry.endpoint) {
    case Endpoint::Directory:
        if (!memberKey_.isEmpty() && QString::fromLatin1(pairValue(f, "qormail")) != memberKey_)
            r.body = block("ERR", QByteArrayView("NOMEMBER")) + '\n';
        else
            r.body = directoryReply();
        break;
    case Endpoint::List:
        r.body = listReply();
        break;
    case Endpoint::Message:
        r.body = messageReply(f);
        break;
    case Endpoint::Status: {
        // A malformed id and an id that matches no message end in the same NOMESSAGE reply.
        const auto id = parseId(pairValue(f, "id"));
        Message *m = id ? find(*id) : nullptr;
        if (!m) {
            r.body = noMessage;
            break;
        }
        // Any other value leaves the read mark as it is and is still answered with OK.
        const QByteArray etat = pairValue(f, "etat");
        if (etat == "1")
            m->read = true;
        else if (etat == "0")
            m->read = false;
        r.body = ok;
        break;
    }
    case Endpoint::Delete: {
        const auto id = parseId(pairValue(f, "id"));
        // The removal happens inside the condition, so deleting the same message a second time
        // gives NOMESSAGE.
        r.body = id && removeMessage(*id) ? ok : noMessage;
        break;
    }
    case Endpoint::Attachment: {
        const auto id = parseId(pairValue(f, "id"));
        const Message *m = id ? find(*id) : nullptr;
        const QByteArray name = pairValue(f, "fichier");
        // Stands unless a file matches, which covers both a missing message and a missing file. Of
        // two attachments with the same name, the first is sent.
        r.body = block("ERR", QByteArrayView("NOFILE")) + '\n';
        if (m) {
            for (const Attachment &a : m->attachments) {
                if (latin1(a.name) == name) {
                    r.body = attachmentReply(a);
                    break;
                }
            }
        }
        break;
    }
    case Endpoint::Send: {
        SentMessage s;
        s.xmldest = pairValue(f, "xmldest");
        s.recipients = recipientsOf(s.xmldest);
        s.subject = pairValue(f, "sujet");
        s.envelope = pairValue(f, "message");
        // Such a message is neither delivered nor recorded. If both parts are missing, the missing
        // envelope is the one reported.
        if (s.envelope.isEmpty() || s.recipients.isEmpty()) {
            r.body = block("ERR", QByteArrayView(s.envelope.isEmpty() ? "NOMESSAGE" : "NORECIPIENT")) + '\n';
            break;
        }
        // Comes before the append, which moves the contents out of s.
        deliverSent(s);
        sent_.append(std::move(s));
        r.body = ok;
        break;
    }
    case Endpoint::SenderInfo:
        r.body = senderPage(pairValue(f, "sender"));
        break;
    case Endpoint::Journal:
        r.body = journalReply();
        break;
    case Endpoint::Unknown:
        break;
    }
    return r;
}

QByteArray TestNetwork::directoryReply() const
{
    // By default the client is led back to this same server; an advertised root sends it
    // elsewhere.
    return block("URL", advertisedRoot_ ? *advertisedRoot_ : webmailRoot()) + '\n';
}

QByteArray TestNetwork::listReply() const
{
    QByteArray out = "<LISTE>\n";
    out += block("sid", QByteArrayView("testnet")) + '\n';
    if (!clientVersion_.isEmpty())
        out += block("cver", clientVersion_) + '\n';
    out += block("NB", QByteArray::number(messages_.size())) + '\n';
    for (const Message &m : messages_) {
        QByteArray me;
        me += block("ID", QByteArray::number(m.id));
        me += block("VU", QByteArrayView(m.read ? "1" : "0"));
        me += block("TS", m.date);
        me += block("EM", m.sender);
        me += block("SB", m.subject);
        // A count text replaces the real number of attachments, so the list can disagree with what
        // the message holds.
        me += block("qtepj", m.countText.isEmpty() ? QByteArray::number(m.attachments.size()) : latin1(m.countText));
        out += block("ME", me) + '\n';
    }
    out += "</LISTE>\n";
    return out;
}

QByteArray TestNetwork::messageReply(const Pairs &fields) const
{
    const auto id = parseId(pairValue(fields, "id"));
    const auto m = id ? message(*id) : std::nullopt;
    if (!m)
        return block("ERR", QByteArrayView("NOMESSAGE")) + '\n';
    // "ID" before "MES" so that nothing in a body is taken for the number;
    // each "NBPJ" after the names, since a search for "n" also finds it.
    QByteArray out = block("ID", QByteArray::number(m->id)) + '\n';
    out += block("MES", m->body) + '\n';
    if (!m->attachments.isEmpty()) {
        QByteArray pj;
        for (const Attachment &a : m->attachments) {
            // The listed size can likewise be overridden; attachmentReply() still sends the real
            // data.
            const QByteArray size = a.listedSize.isEmpty() ? QByteArray::number(a.data.size()) : latin1(a.listedSize);
            pj += block("PJ", block("n", a.name) + block("s", size));
        }
        pj += block("NBPJ", QByteArray::number(m->attachments.size()));
        out += block("BLOCKPJ", pj) + '\n';
    }
    return out;
}

QByteArray TestNetwork::journalReply() const
{
    // Both directions share one layout and differ in the tag of the peer, "E" for received lines
    // and "D" for sent ones. The "I" and "DS" blocks appear only for a line with a follow-up.
    auto lines = [](const QList<JournalLine> &list, QByteArrayView peerTag) {
        QByteArray out;
        for (const JournalLine &l : list) {
            QByteArray line = block("T", l.date) + block(peerTag, l.peer) + block("S", l.status);
            if (l.followUp)
                line += block("I", QByteArrayView("1")) + block("DS", *l.followUp);
            line += block("SU", l.subject);
            out += block("L", line) + '\n';
        }
        return out;
    };
    QByteArray out = "<JOURNAL>\n";
    out += block("rx", '\n' + lines(journalReceived_, "E")) + '\n';
    out += block("tx", '\n' + lines(journalSent_, "D")) + '\n';
    out += "</JOURNAL>\n";
    return out;
}

// Keeps encoded replies so that repeated downloads do not encode the file again. The key is the
// address of the data; the entry holds a QByteArray sharing that buffer, so the address cannot be
// reused for other data while the entry exists.
QByteArray TestNetwork::attachmentReply(const Attachment &attachment)
{
    auto it = attachmentReplies_.find(attachment.data.constData());
    if (it == attachmentReplies_.end() || it->first.size() != attachment.data.size()) {
        // Replies of files no attachment holds any more are dropped first.
        for (auto old = attachmentReplies_.begin(); old != attachmentReplies_.end();)
            old = old->first.isDetached() ? attachmentReplies_.erase(old) : std::next(old);
        it = attachmentReplies_.insert(attachment.data.constData(),
                                       {attachment.data, block("PJBASE64", attachment.data.toBase64()) + '\n'});
    }
    return it->second;
}

QByteArray TestNetwork::senderPage(const QByteArray &sender) const
{
    const QString key = QString::fromLatin1(sender).toLower();
    // Tested by presence, so a registered page that is empty is sent as it is and not replaced by
    // the built one.
    if (senderPages_.contains(key))
        return senderPages_.value(key);
    QByteArray page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
                      "</head><body>";
    if (sender.isEmpty()) {
        page += latin1(QStringLiteral("<p>Expéditeur inconnu</p>"));
    } else {
        // The address comes from the request and is escaped, so that markup in it shows as text.
        // It keeps the case it was sent in.
        page += latin1(QStringLiteral("<h3>Expéditeur</h3><p>")) + htmlEscape(sender) + "</p>";
    }
    page += "</body></html>\n";
    return page;
}

}  // namespace sentorive::testnet
