// The local test network: one loopback HTTP server that plays the network's
// directory service, the member's webmail server and the journal service,
// for one member and one mailbox. It runs on the event loop of the thread
// that owns it, so a test drives it from its own loop; the standalone
// program sentorive-testnet runs the same class.
//
// The server stores bytes only: message bodies are given to it already as
// envelopes (made by the caller through the plugin) or as plain text, and
// attachments as the encrypted attachment files the webmail hands out.
//
// Texts given as QString go on the wire as ISO-8859-1 (a character outside
// it becomes "?"); byte arrays go as they are.
#pragma once

#include "testnet/httpwire.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QTcpServer;

namespace sentorive::testnet {

// What a request asked for, by the path it was sent to.
enum class Endpoint {
    Directory,   // .../quid.php
    List,        // <root>liste.php
    Message,     // <root>getmessage.php
    Status,      // <root>setmessagestatus.php
    Delete,      // <root>delmessagestatus.php
    Attachment,  // <root>getpj.php
    Send,        // <root>sendsentormessage.php
    SenderInfo,  // <root>getinfosender.php?sender=... (GET)
    Journal,     // .../journal/affichageechanges.php
    Unknown,     // any other path (answered 404) or a refused request
};

// The file name of an endpoint without ".php" ("quid", "liste", ...,
// "journal"); "" for Unknown. endpointFromName also takes "all" as nullopt.
QString endpointName(Endpoint e);
std::optional<Endpoint> endpointFromName(const QString &name, bool *isAll = nullptr);

struct Attachment {
    QString name;        // as listed ("n") and asked back ("fichier")
    QByteArray data;     // the encrypted attachment file, sent in Base64
    QString listedSize;  // "s"; empty: data's size in decimal
};

struct Message {
    int id = 0;         // webmail number; 0 or less: the next free one
    QString date;       // "TS", shown as it stands
    QString sender;     // "EM"
    QString subject;    // "SB"
    bool read = false;  // "VU" 1 / 0
    QByteArray body;    // "MES": an envelope, or a plain body in ISO-8859-1
    QList<Attachment> attachments;
    QString countText;  // "qtepj"; empty: the number of attachments
};

struct SentMessage {
    QByteArray xmldest;      // the recipient tag list as received
    QStringList recipients;  // the values of its "TO" blocks
    QByteArray subject;      // "sujet" as received (an RFC 2047 word)
    QByteArray envelope;     // "message" as received
};

struct JournalLine {
    QString date;                     // "T"
    QString peer;                     // "E" (received) or "D" (sent)
    QString status;                   // "S"
    std::optional<QString> followUp;  // with a value: "I" then "DS"
    QString subject;                  // "SU"
};

// How the reply of an endpoint reaches the client.
struct Delivery {
    enum class Kind { Normal, Slow, Cut, Silent };
    Kind kind = Kind::Normal;
    int chunkBytes = 16;   // Slow: bytes per write
    int delayMs = 40;      // Slow: pause before each write
    qint64 cutAfter = -1;  // Cut: bytes sent before the close; -1: the head
                           // and half the body. Always short of the whole.

    static Delivery normal() { return {}; }
    static Delivery slow(int chunkBytes = 16, int delayMs = 40) { return {Kind::Slow, chunkBytes, delayMs, -1}; }
    static Delivery cut(qint64 after = -1) { return {Kind::Cut, 16, 40, after}; }
    // Reads the request, logs it, and never answers; the connection stays
    // open until the client closes it or the server goes.
    static Delivery silent() { return {Kind::Silent, 16, 40, -1}; }
};

struct LoggedRequest {
    QByteArray raw;       // the request bytes exactly as received
    HttpRequest request;  // parsed (empty for a refused request)
    Endpoint endpoint = Endpoint::Unknown;
    Pairs fields;                   // decoded form fields of the body (POST) or the query (GET)
    bool passwordAccepted = false;  // member and daily digest checked and good
    int httpStatus = 0;             // status of the reply made (0: none, when silent)

    QString path() const { return QString::fromLatin1(request.path()); }
    bool hasField(QByteArrayView name) const { return hasPair(fields, name); }
    QByteArray fieldBytes(QByteArrayView name) const { return pairValue(fields, name); }
    QString field(QByteArrayView name) const { return QString::fromLatin1(pairValue(fields, name)); }
    QStringList fieldNames() const;
};

class TestNetwork : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 8781;

    explicit TestNetwork(QObject *parent = nullptr);
    ~TestNetwork() override;

    // Listens on 127.0.0.1 at the port (0: a free port chosen by the system).
    bool listen(quint16 port = 0);
    QString errorString() const;
    void close();  // stops listening and drops every open connection
    bool isListening() const;
    quint16 port() const;

    QString baseUrl() const;       // "http://127.0.0.1:<port>/"
    QString directoryUrl() const;  // baseUrl + "quid.php"
    QString webmailRoot() const;   // baseUrl + "webmail/"
    QString journalUrl() const;    // baseUrl + "journal/affichageechanges.php"

    // The member: key name ("qormail") and password. An empty key name takes
    // any "qormail". The digest of today's and of yesterday's date is good.
    void setMember(const QString &keyName, const QByteArray &password);
    QString memberKey() const { return memberKey_; }
    // The date the digest is checked against (an invalid date: the local
    // date at the moment of each request).
    void setToday(QDate date) { today_ = date; }

    // Mailbox.
    int addMessage(Message message);  // returns its number; 0 when that number is taken
    int addPlainMessage(const QString &date, const QString &sender, const QString &subject, const QString &body,
                        bool read = false);
    int addEnvelopeMessage(const QString &date, const QString &sender, const QString &subject,
                           const QByteArray &envelope, bool read = false, QList<Attachment> attachments = {});
    bool removeMessage(int id);
    void clearMessages();
    QList<Message> messages() const { return messages_; }
    std::optional<Message> message(int id) const;

    QList<SentMessage> sentMessages() const { return sent_; }

    void setJournal(QList<JournalLine> received, QList<JournalLine> sent);
    // The page getinfosender.php gives for a sender (address compared
    // without regard to case); others get a short page naming the address.
    void setSenderPage(const QString &address, const QByteArray &html);

    // Faults and special answers. Precedence for one request: a canned
    // reply, then an error reply, then a refused password (forced or a bad
    // digest), then the normal answer. Only the normal answer changes the
    // mailbox.
    void setCannedReply(Endpoint e, std::optional<QByteArray> body);
    void setErrorReply(Endpoint e, const QString &text);  // "<ERR>text</ERR>"; "" clears
    void setNoWebmail(bool on) { setErrorReply(Endpoint::Directory, on ? QStringLiteral("NOWEBMAIL") : QString()); }
    void setRefusePassword(bool on) { refusePassword_ = on; }
    // Refuses the password of the next `count` requests to one endpoint
    // (-1: of every one; 0: of none again), whatever digest they carry.
    void setRefusePassword(Endpoint e, int count = -1) { refuseNext_.insert(int(e), count); }
    // The webmail root the directory gives; nullopt: webmailRoot(). An empty
    // text gives an empty "URL" block.
    void setAdvertisedRoot(std::optional<QString> root) { advertisedRoot_ = std::move(root); }
    // The newest client version the list reply announces in "cver"; "" sends none.
    void setClientVersion(const QString &version) { clientVersion_ = version; }
    void setHttpStatus(Endpoint e, int status);
    void setDelivery(Endpoint e, Delivery d);
    void setDelivery(Delivery d);  // every endpoint
    void resetFaults();

    // Log of every request received, oldest first.
    const QList<LoggedRequest> &log() const { return log_; }
    QList<LoggedRequest> log(Endpoint e) const;
    void clearLog() { log_.clear(); }
    // Runs the calling thread's event loop until the log holds at least
    // count requests, or the time is up.
    bool waitForRequests(qsizetype count, int timeoutMs = 5000);
    int openConnections() const;

signals:
    void requestReceived(const sentorive::testnet::LoggedRequest &request);

private:
    class Connection;
    struct Reply {
        int status = 200;
        QByteArray contentType = "text/html; charset=ISO-8859-1";
        QByteArray body;
    };

    void onNewConnection();
    void handle(Connection *c);
    Reply answer(LoggedRequest &entry);
    Reply answerNormally(LoggedRequest &entry);
    bool checkPassword(const Pairs &fields) const;
    Endpoint endpointOf(const QByteArray &path) const;
    Message *find(int id);
    // A sent message in the journal's sent lines, and in the mailbox when
    // it is addressed to the member.
    void deliverSent(const SentMessage &sent);

    QByteArray directoryReply() const;
    QByteArray listReply() const;
    QByteArray messageReply(const Pairs &fields) const;
    QByteArray journalReply() const;
    QByteArray senderPage(const QByteArray &sender) const;
    // The getpj reply of an attachment, encoded once per attachment file.
    QByteArray attachmentReply(const Attachment &attachment);

    QTcpServer *server_ = nullptr;
    QString memberKey_;
    QByteArray password_;
    QDate today_;
    QList<Message> messages_;
    int nextId_ = 1;
    QList<SentMessage> sent_;
    QList<JournalLine> journalReceived_;
    QList<JournalLine> journalSent_;
    QHash<QString, QByteArray> senderPages_;
    // Encoded attachment replies by the address of the attachment file they
    // were made of; each entry holds a shared copy of that file, so an
    // attachment whose file changed gets a new address and a new reply.
    QHash<const char *, std::pair<QByteArray, QByteArray>> attachmentReplies_;
    QHash<int, QByteArray> canned_;
    QHash<int, QString> errors_;
    QHash<int, int> httpStatus_;
    QHash<int, Delivery> delivery_;
    bool refusePassword_ = false;
    QHash<int, int> refuseNext_;  // by endpoint: requests still to refuse, -1 every one
    std::optional<QString> advertisedRoot_;
    QString clientVersion_;
    QList<LoggedRequest> log_;
};

}  // namespace sentorive::testnet
