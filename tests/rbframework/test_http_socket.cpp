// HTTPSocket against a loopback server that records the exact request bytes.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <QCoreApplication>

#include "rbframework/dictionary.h"
#include "rbframework/httpsocket.h"
#include "test_http_server.h"

using httptest::Connection;
using httptest::Recorder;
using httptest::TestServer;
using httptest::waitFor;
using rbf::HTTPSocket;

namespace {

// Fixture for the tests that need a running event loop. The form encoding tests below use plain
// TEST, since they call static functions and open no connection.
class HttpSocket : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so the application object exists before a
    // test makes a socket or a timer.
    static void SetUpTestSuite() { httptest::ensureApp(); }
};

// The head that a form post must have, byte for byte and in this field order. bodyLength counts
// bytes after escaping, and an empty form still gets "Content-length: 0". The path is put in as it
// stands.
QByteArray postHead(const QByteArray &path, const QByteArray &host, qsizetype bodyLength)
{
    return "POST " + path +
           " HTTP/1.0\r\n"
           "Accept: */*\r\n"
           "Accept-Language: en\r\n"
           "Host: " +
           host +
           "\r\n"
           "Content-type: application/x-www-form-urlencoded\r\n"
           "Content-length: " +
           QByteArray::number(bodyLength) +
           "\r\n"
           "\r\n";
}

// The length lets the client finish without waiting for the close. Being at namespace scope, the
// reply can be used in the server lambdas without a capture.
const QByteArray kOk = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

}  // namespace

// Each character that the form encoding escapes, and the ones it keeps.
TEST(HttpFormEncoding, EscapesExactlyTheListedCharacters)
{
    // The value is a QVariant so that text, raw bytes and numbers go through the same call. The
    // kind matters: text is turned into ISO-8859-1 first, while a QByteArray is taken byte for
    // byte.
    struct Case {
        QVariant value;
        QByteArray wire;
    };
    // The letter é given as text becomes the one byte E9, but given as the UTF-8 bytes C3 A9 it
    // stays two bytes. The sizes 5 and 7 in the raw case are explicit: five bytes go in, and the
    // "-" grows to "%2D", which makes seven. A null string gives an empty value.
    const Case cases[] = {
        {QString("%&=,/\\][{}`~-_()*^$#!+;<>\r\n"),
         "%25%26%3D%2C%2F%5C%5D%5B%7B%7D%60%7E%2D%5F%28%29%2A%5E%24%23%21%2B%3B%3C%3E%0D%0A"},
        {QString("a b-c/d"), "a+b%2Dc%2Fd"},
        {QString("  "), "++"},
        {QString("Az09.?:@'\"|"), "Az09.?:@'\"|"},
        {QString("%41"), "%2541"},                   // "%" first: an escape is never escaped again
        {QString::fromUtf8("é\u00ff"), "\xE9\xFF"},  // ISO-8859-1 bytes, passed unchanged
        {QString::fromUtf8("\u20ac"), "?"},          // outside ISO-8859-1
        {QByteArray("\x80 \xC3\xA9-", 5), QByteArray("\x80+\xC3\xA9%2D", 7)},  // bytes given as bytes
        {QString("1.2 beta"), "1.2+beta"},
        {QString("d41d8cd98f00b204e9800998ecf8427e"), "d41d8cd98f00b204e9800998ecf8427e"},
        {QString(), ""},
        {42, "42"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HTTPSocket::EncodeFormValue(c.value), c.wire) << c.value.toString().toStdString();
}

// Names are escaped by the same rule as values, so "a=b" goes out as "a%3Db" and cannot be taken
// for a pair. An empty value still writes its name and the equals sign.
TEST(HttpFormEncoding, BodyFollowsInsertionOrder)
{
    rbf::Dictionary form;
    EXPECT_EQ(HTTPSocket::FormBody(form), "");
    form.setValue("zeta", "1");
    form.setValue("alpha", "");
    form.setValue("a=b", "c&d");
    form.setValue("zeta", "2");  // replacing keeps the place
    EXPECT_EQ(HTTPSocket::FormBody(form), "zeta=2&alpha=&a%3Db=c%26d");
}

// The form post on the wire, byte for byte.
TEST_F(HttpSocket, PostWritesTheExactRequest)
{
    TestServer server;
    server.onRequest = [](Connection &c) { TestServer::reply(c, kOk); };

    // The last two fields carry the hard parts: "_" in a name becomes "%5F", "é" goes out as the
    // single byte E9, and the blank, percent, angle brackets and line end of the value are each
    // rewritten while the colon stays.
    rbf::Dictionary form;
    form.setValue("qormail", "cabinet");
    form.setValue("client", "vuvidavivedaza");
    form.setValue("authentification", "1");
    form.setValue("version", "1.2 b");
    form.setValue("password", "0c9669ec677a29edba9daea8a68227df");
    form.setValue("sujet", "a b-c/d");
    form.setValue("my_field", QString::fromUtf8("Réponse: 100% <ok>\r\n"));
    // Written out by hand rather than built with FormBody, so a mistake in the encoder cannot hide
    // in the expected value. In "R\xE9ponse" the hex escape ends at "p" because that is no hex
    // digit; a letter from a to f there would be swallowed by it.
    const QByteArray body = "qormail=cabinet&client=vuvidavivedaza&authentification=1&version=1.2+b"
                            "&password=0c9669ec677a29edba9daea8a68227df&sujet=a+b%2Dc%2Fd"
                            "&my%5Ffield=R\xE9ponse:+100%25+%3Cok%3E%0D%0A";

    HTTPSocket socket;
    Recorder rec;
    rec.attach(socket);
    // Post takes no form of its own, it sends the one set here, so this must come first.
    socket.SetFormData(form);
    socket.Post(server.url("/webmail/liste.php"));
    ASSERT_TRUE(waitFor([&] { return rec.ended(); }));

    // An ASSERT, not an EXPECT, because the next line indexes the first connection and must not
    // run when there is none.
    ASSERT_EQ(server.connections.size(), 1u);
    EXPECT_EQ(server.connections[0]->received, postHead("/webmail/liste.php", server.hostField(), body.size()) + body);
    EXPECT_EQ(rec.pages, 1);
    EXPECT_EQ(rec.errors, 0);
    EXPECT_EQ(rec.content, "ok");
    EXPECT_EQ(rec.status, 200);
    EXPECT_EQ(rec.address, server.url("/webmail/liste.php"));
}

// No SetFormData call at all: the post still goes out with its content type and a length of 0, and
// nothing follows the blank line.
TEST_F(HttpSocket, EmptyFormPostsAnEmptyBody)
{
    TestServer server;
    server.onRequest = [](Connection &c) { TestServer::reply(c, kOk); };
    HTTPSocket socket;
    Recorder rec;
    rec.attach(socket);
    socket.Post(server.url("/quid.php"));
    ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
    ASSERT_EQ(server.connections.size(), 1u);
    EXPECT_EQ(server.connections[0]->received, postHead("/quid.php", server.hostField(), 0));
}

// The request target and the Host header taken from different addresses.
TEST_F(HttpSocket, RequestLineAndHostFromTheAddress)
{
    TestServer server;
    server.onRequest = [](Connection &c) { TestServer::reply(c, kOk); };
    const QString base = "http://127.0.0.1:" + QString::number(server.serverPort());
    const QByteArray host = server.hostField();
    struct Case {
        QString address;
        QByteArray firstLine;
    };
    // An address without a path asks for "/", also when a query follows directly. Percent escapes
    // in the query go out unchanged, not decoded or escaped again. The fragment is dropped, since
    // it is meant for the client. The scheme is matched in either case, while the path keeps its
    // capitals.
    const Case cases[] = {
        {base, "GET / HTTP/1.0"},
        {base + "/", "GET / HTTP/1.0"},
        {base + "?sender=a%40b", "GET /?sender=a%40b HTTP/1.0"},
        {base + "/w/getinfosender.php?sender=dr%2Bx%40net.fr",
         "GET /w/getinfosender.php?sender=dr%2Bx%40net.fr HTTP/1.0"},
        {base + "/page.html#part", "GET /page.html HTTP/1.0"},
        {"HTTP://127.0.0.1:" + QString::number(server.serverPort()) + "/Up", "GET /Up HTTP/1.0"},
    };
    for (const Case &c : cases) {
        // The server is shared by the cases, so the count taken before each request shows that
        // exactly one connection was added by it.
        const size_t before = server.connections.size();
        HTTPSocket socket;
        Recorder rec;
        rec.attach(socket);
        socket.Get(c.address);
        ASSERT_TRUE(waitFor([&] { return rec.ended(); })) << c.address.toStdString();
        ASSERT_EQ(server.connections.size(), before + 1);
        // The whole request is compared, so a GET carrying a content type, a length or a body
        // would fail here too.
        EXPECT_EQ(server.connections.back()->received,
                  c.firstLine + "\r\nAccept: */*\r\nAccept-Language: en\r\nHost: " + host + "\r\n\r\n")
            << c.address.toStdString();
        EXPECT_EQ(rec.pages, 1);
    }
}

// Addresses that must never reach a request line: an error from the event
// loop, no connection at all.
TEST_F(HttpSocket, BadAddressesAreRefusedWithoutSending)
{
    // A real listening server, so that an address wrongly let through with its port would show up
    // as a connection at the end of the test.
    TestServer server;
    const QString port = QString::number(server.serverPort());
    // Other schemes or none, a missing host, blanks and control characters, a character outside
    // ASCII, ports that are empty, doubled or outside 1 to 65535, a user part and an unclosed
    // bracket. The address with CR LF would otherwise add a header line of its own to the request.
    // The NUL is built from a QChar because a plain literal would end at it.
    const QString cases[] = {
        "",
        "ftp://127.0.0.1:" + port + "/",
        "javascript:alert(1)",
        "127.0.0.1:" + port + "/quid.php",
        "http://",
        "http://:" + port + "/",
        "http://127.0.0.1:" + port + "/a b",
        "http://127.0.0.1:" + port + "/a\tb",
        "http://127.0.0.1:" + port + "/a\r\nX-Injected: 1",
        "http://127.0.0.1:" + port + "/\x7f",
        QString::fromUtf8("http://127.0.0.1:") + port + QString::fromUtf8("/r\u00e9ponse"),
        "http://127.0.0.1:" + port + QString(QChar(0)) + "/",
        " http://127.0.0.1:" + port + "/",
        "http://127.0.0.1:/",
        "http://127.0.0.1:0/",
        "http://127.0.0.1:65536/",
        "http://127.0.0.1:" + port + ":" + port + "/",
        "http://user@127.0.0.1:" + port + "/",
        "http://[::1/",
    };
    for (const QString &address : cases) {
        HTTPSocket socket;
        Recorder rec;
        rec.attach(socket);
        socket.Get(address);
        // The error must not come from inside Get, or a caller would be called back before its own
        // call had returned.
        EXPECT_FALSE(rec.ended()) << "reported inside the call: " << address.toStdString();
        ASSERT_TRUE(waitFor([&] { return rec.ended(); })) << address.toStdString();
        EXPECT_EQ(rec.errors, 1) << address.toStdString();
        EXPECT_EQ(rec.errorCode, HTTPSocket::BadAddress) << address.toStdString();
        EXPECT_FALSE(rec.connectedAtEnd);
        // No "connected" before the error shows that the address was refused before a connection
        // was tried.
        EXPECT_EQ(rec.order, QStringList{"error"});

        rbf::Dictionary form;
        form.setValue("a", "b");
        socket.SetFormData(form);
        // Attaching a second recorder replaces the handlers of the first, so the Post on the same
        // socket is judged on its own events.
        Recorder rec2;
        rec2.attach(socket);
        socket.Post(address);
        ASSERT_TRUE(waitFor([&] { return rec2.ended(); })) << address.toStdString();
        EXPECT_EQ(rec2.errorCode, HTTPSocket::BadAddress);
    }
    // Gives a stray connection time to arrive, without which the check for no connections could
    // pass too early.
    httptest::spin(50);
    EXPECT_TRUE(server.connections.empty());
}

// How the body's end is found: length, close, chunks; and replies read as pages.
TEST_F(HttpSocket, RepliesEndByLengthCloseOrChunks)
{
    // With serverCloses false the client has to see the end of the reply by itself. An empty
    // headerName means that no header is looked up for the case.
    struct Case {
        const char *name;
        QByteArray reply;
        bool serverCloses;
        int status;
        QByteArray content;
        QByteArray headerName;
        QByteArray headerValue;
    };
    // In the chunked case the sizes are hex: "5" for "hello" and "a" for the ten bytes of ",
    // world!!!". Where chunks and a length of 99 come together, the chunks decide and the two
    // bytes are the whole page. Names are looked up in another case than they were sent, so the
    // lookup must ignore case. The binary reply needs its sizes, 38 bytes of head plus 4 of body,
    // because its NUL byte would end a plain literal.
    const Case cases[] = {
        {"length, connection left open", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nX-A: 1\r\n\r\nhello", false, 200,
         "hello", "x-a", "1"},
        {"length, extra bytes ignored", "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabcdef", true, 200, "abc",
         "Content-Length", "3"},
        {"until close", "HTTP/1.0 200 OK\r\nServer: t\r\n\r\n<URL>http://x/</URL>", true, 200, "<URL>http://x/</URL>",
         "server", "t"},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\na\r\n, world!!!\r\n0\r\nX-T: "
         "y\r\n\r\n",
         false, 200, "hello, world!!!", "transfer-encoding", "chunked"},
        {"chunked wins over length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false, 200,
         "ok", "", ""},
        {"redirect not followed",
         "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 4\r\n\r\nmove", true, 302, "move",
         "location", "http://127.0.0.1:1/x"},
        {"server error is a page", "HTTP/1.0 500 Oops\r\nContent-Length: 3\r\n\r\nbad", true, 500, "bad", "", ""},
        {"no content", "HTTP/1.0 204 No Content\r\n\r\n", false, 204, "", "", ""},
        {"empty length", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, 200, "", "", ""},
        {"interim reply skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", true,
         200, "hi", "", ""},
        {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi", true, 200, "hi", "", ""},
        {"binary body", QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n\x00\xE9\r\n", 42), true, 200,
         QByteArray("\x00\xE9\r\n", 4), "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps its count of connections at one unless the client opens
        // another, such as for the redirect.
        TestServer server;
        server.onRequest = [&c](Connection &conn) { TestServer::reply(conn, c.reply, c.serverCloses); };
        HTTPSocket socket;
        Recorder rec;
        rec.attach(socket);
        socket.Get(server.url("/x"));
        ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
        // Lets a second event show itself: waiting stops at the first page or error, so a doubled
        // one would go unseen without these milliseconds.
        httptest::spin(20);
        EXPECT_EQ(rec.pages, 1);
        EXPECT_EQ(rec.errors, 0);
        EXPECT_EQ(rec.status, c.status);
        EXPECT_EQ(rec.content, c.content);
        if (!c.headerName.isEmpty()) {
            EXPECT_EQ(rec.headers.value(c.headerName), c.headerValue);
        }
        // The recorder starts with connectedAtEnd true, so false here also proves that the end was
        // reported. Inside the page handler the socket already counts as disconnected.
        EXPECT_FALSE(rec.connectedAtEnd);
        EXPECT_FALSE(socket.IsConnected());
        EXPECT_EQ(server.connections.size(), 1u);  // nothing followed, no redirect
    }
}

// Replies that end too early or are not HTTP: an error, never a page.
TEST_F(HttpSocket, BrokenRepliesAreErrors)
{
    // The code tells two kinds of failure apart: ConnectionClosed for a reply that was right so
    // far but stopped too early, BadReply for bytes that break the format.
    struct Case {
        const char *name;
        QByteArray reply;
        int code;
    };
    // "A" announces ten bytes, of which three come. A whole chunk of three with no "0" chunk after
    // it is unfinished as well, so a close there does not count as the end of the body. Twenty hex
    // digits F are 80 bits, more than a 64-bit count can hold.
    const Case cases[] = {
        {"closed before any reply", "", HTTPSocket::ConnectionClosed},
        {"closed inside the headers", "HTTP/1.0 200 OK\r\nContent-Le", HTTPSocket::ConnectionClosed},
        {"closed before the length", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789",
         HTTPSocket::ConnectionClosed},
        {"closed inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\nabc",
         HTTPSocket::ConnectionClosed},
        {"closed before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
         HTTPSocket::ConnectionClosed},
        {"not HTTP", "<html>hello</html>\r\n\r\n", HTTPSocket::BadReply},
        {"bad status code", "HTTP/1.0 2000 OK\r\n\r\n", HTTPSocket::BadReply},
        {"header without colon", "HTTP/1.0 200 OK\r\nbroken header\r\n\r\n", HTTPSocket::BadReply},
        {"bad length", "HTTP/1.0 200 OK\r\nContent-Length: 12a\r\n\r\n", HTTPSocket::BadReply},
        {"negative length", "HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", HTTPSocket::BadReply},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", HTTPSocket::BadReply},
        {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n",
         HTTPSocket::BadReply},
        {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXX0\r\n\r\n",
         HTTPSocket::BadReply},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        // The server closes after each of these replies, so a format error must be found before
        // the close is taken for the reason.
        server.onRequest = [&c](Connection &conn) { TestServer::reply(conn, c.reply, true); };
        HTTPSocket socket;
        Recorder rec;
        rec.attach(socket);
        socket.Get(server.url("/x"));
        ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
        httptest::spin(20);
        EXPECT_EQ(rec.pages, 0);
        EXPECT_EQ(rec.errors, 1);
        EXPECT_EQ(rec.errorCode, c.code);
        EXPECT_FALSE(rec.connectedAtEnd);
    }
}

TEST_F(HttpSocket, RefusedConnectionIsAnError)
{
    // The inner scope lets a server take a free port and gives the port up again when it ends.
    // With nobody listening there any more, connecting is refused. The tests below get a closed
    // port in the same way.
    quint16 port;
    {
        TestServer closed;
        port = closed.serverPort();
    }
    HTTPSocket socket;
    Recorder rec;
    rec.attach(socket);
    socket.SetFormData(rbf::Dictionary());
    socket.Post("http://127.0.0.1:" + QString::number(port) + "/quid.php");
    ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
    EXPECT_EQ(rec.order, QStringList{"error"});
    EXPECT_EQ(rec.errorCode, HTTPSocket::ConnectionRefused);
    EXPECT_FALSE(rec.connectedAtEnd);
}

// Events in order, the socket connected while the request runs and no
// longer once it has ended.
TEST_F(HttpSocket, EventOrderAndConnectedState)
{
    TestServer server;
    bool connectedWhileServing = false;
    // Declared before the server's handler is set, because that handler asks this socket for its
    // state while the request is being served.
    HTTPSocket socket;
    server.onRequest = [&](Connection &c) {
        connectedWhileServing = socket.IsConnected();
        TestServer::reply(c, kOk);
    };
    Recorder rec;
    rec.attach(socket);
    EXPECT_FALSE(socket.IsConnected());
    socket.Post(server.url("/liste.php"));
    EXPECT_FALSE(socket.IsConnected());  // not before the server was reached
    ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
    EXPECT_TRUE(rec.connectedAtConnect);
    EXPECT_TRUE(connectedWhileServing);
    EXPECT_FALSE(rec.connectedAtEnd);
    // At least four events, one of each kind: connected, send, receive and page. Send and receive
    // may come several times, so the exact number is left open.
    ASSERT_GE(rec.order.size(), 4);
    EXPECT_EQ(rec.order.first(), "connected");
    EXPECT_EQ(rec.order.last(), "page");
    const qsizetype firstReceive = rec.order.indexOf("receive");
    // The first content is told of after the last send progress. If no "receive" came at all, the
    // index would be -1 and the check would fail.
    EXPECT_GT(firstReceive, rec.order.lastIndexOf("send"));
    EXPECT_EQ(rec.order.count("page"), 1);
}

// Send progress covers the whole request; sent + left is always its size.
TEST_F(HttpSocket, SendProgressCountsTheWholeRequest)
{
    TestServer server;
    server.onRequest = [](Connection &c) { TestServer::reply(c, kOk); };
    rbf::Dictionary form;
    // Three mebibytes of a letter that is not escaped, so the body has a known size and is too
    // large to be expected in a single write.
    form.setValue("message", QString(3 * 1024 * 1024, 'x'));
    // The 8 is the length of "message=". The body is 3145728 + 8 = 3145736 bytes, and the head is
    // built with that same number because its digits count towards the total.
    const qint64 total = postHead("/send.php", server.hostField(), 3 * 1024 * 1024 + 8).size() + 3 * 1024 * 1024 + 8;

    HTTPSocket socket;
    Recorder rec;
    rec.attach(socket);
    socket.SetFormData(form);
    socket.Post(server.url("/send.php"));
    ASSERT_TRUE(waitFor([&] { return rec.ended(); }, 30000));
    ASSERT_EQ(rec.pages, 1);
    ASSERT_FALSE(rec.sends.empty());
    qint64 previous = 0;
    for (const auto &[sent, left] : rec.sends) {
        EXPECT_EQ(sent + left, total);
        // Equal values are allowed in a row, a step back is not.
        EXPECT_GE(sent, previous);
        previous = sent;
    }
    EXPECT_EQ(rec.sends.back().first, total);
    EXPECT_EQ(rec.sends.back().second, 0);
    EXPECT_EQ(server.connections[0]->received.size(), total);
}

// Answering true to send progress cancels: no further event.
TEST_F(HttpSocket, SendProgressAnswerTrueCancels)
{
    TestServer server;
    server.onRequest = [](Connection &c) { TestServer::reply(c, kOk); };
    rbf::Dictionary form;
    form.setValue("message", QString(4 * 1024 * 1024, 'y'));
    HTTPSocket socket;
    Recorder rec;
    rec.attach(socket);
    int sendEvents = 0;
    // Replaces the recorder's handler, which answers false. The first event answers true and
    // cancels; a wrongly sent second one would be counted, and so be seen below.
    socket.SendProgress = [&](qint64, qint64) { return ++sendEvents == 1; };
    socket.SetFormData(form);
    socket.Post(server.url("/send.php"));
    ASSERT_TRUE(waitFor([&] { return sendEvents > 0; }));
    // Cancelling is silent, so there is no event to wait for. The test can just give late ones
    // time to come.
    httptest::spin(300);
    EXPECT_EQ(sendEvents, 1);
    EXPECT_FALSE(rec.ended());
    EXPECT_FALSE(socket.IsConnected());
}

// Receive progress: content bytes so far, the length (or 0), the new bytes.
TEST_F(HttpSocket, ReceiveProgressWithAndWithoutLength)
{
    // Three blocks of different letters, so that lost, doubled or swapped pieces change the
    // content and not just its size.
    const QByteArray content = QByteArray(20000, 'a') + QByteArray(20000, 'b') + QByteArray(20000, 'c');
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "Content-Length" : "until close");
        TestServer server;
        const QByteArray head =
            withLength ? "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(content.size()) + "\r\n\r\n"
                       : QByteArray("HTTP/1.0 200 OK\r\n\r\n");
        // The 40 ms between pieces are longer than the progress interval, so the pieces can be
        // told of one by one. At least two events are asked for below, not three, as the network
        // may join pieces.
        server.onRequest = [&](Connection &c) {
            TestServer::replyInPieces(c, {head + content.left(20000), content.mid(20000, 20000), content.mid(40000)},
                                      40);
        };
        HTTPSocket socket;
        Recorder rec;
        rec.attach(socket);
        socket.Get(server.url("/getpj.php"));
        ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
        ASSERT_EQ(rec.pages, 1);
        EXPECT_EQ(rec.content, content);
        EXPECT_EQ(rec.receivedData, content);
        ASSERT_GE(rec.receives.size(), 2u);
        qint64 previous = 0;
        for (const auto &[received, total] : rec.receives) {
            // Strictly more each time: an event that brings no new content byte would fail here.
            EXPECT_GT(received, previous);
            previous = received;
            // Without a Content-Length the total is told as 0 for the whole reply, also in the
            // last event.
            EXPECT_EQ(total, withLength ? content.size() : 0);
        }
        EXPECT_EQ(rec.receives.back().first, content.size());
    }
}

// A fast reply in many small pieces: progress comes at most every 25 ms, the
// new bytes of each event join up to the content, and the last event tells
// the whole content before the page comes.
TEST_F(HttpSocket, ReceiveProgressAtMostEveryInterval)
{
    // 150 pieces of 1000 bytes, sent 2 ms apart, so about a dozen of them fall into one interval.
    // The letter changes from piece to piece, which shows a wrong order when the data is joined.
    QList<QByteArray> pieces;
    QByteArray content;
    for (int i = 0; i < 150; ++i) {
        pieces.append(QByteArray(1000, char('a' + i % 26)));
        content += pieces.last();
    }
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "Content-Length" : "until close");
        TestServer server;
        // The head travels in front of the first piece. It is taken off again at the end of the
        // turn, as the list is used for both turns.
        pieces[0].prepend(withLength
                              ? "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(content.size()) + "\r\n\r\n"
                              : QByteArray("HTTP/1.0 200 OK\r\n\r\n"));
        server.onRequest = [&](Connection &c) { TestServer::replyInPieces(c, pieces, 2); };
        HTTPSocket socket;
        QByteArray joined;
        QList<qint64> received;
        QList<qint64> at;
        QElapsedTimer clock;
        clock.start();
        int pages = 0;
        // -1 stands for a page that came before any progress, which can't be mistaken for a count
        // of bytes.
        qint64 receivedAtPage = -1;
        socket.ReceiveProgress = [&](qint64 n, qint64, QByteArrayView data) {
            received.append(n);
            at.append(clock.elapsed());
            joined += data;
        };
        socket.PageReceived = [&](const QString &, int, const rbf::HTTPHeaders &, QByteArray &) {
            ++pages;
            receivedAtPage = received.isEmpty() ? -1 : received.last();
        };
        socket.Get(server.url("/getpj.php"));
        ASSERT_TRUE(waitFor([&] { return pages == 1; }));
        EXPECT_EQ(joined, content);
        EXPECT_EQ(receivedAtPage, content.size());
        // The loop below leaves out the gap before the last event, because the end of the content
        // is told of at once and does not wait for the interval. With an interval of 25 ms the
        // other gaps must measure at least 24.
        ASSERT_GE(received.size(), 2);
        // (Whole milliseconds on both sides: one may be lost to rounding.)
        for (qsizetype i = 1; i + 1 < at.size(); ++i)
            EXPECT_GE(at[i] - at[i - 1], HTTPSocket::kProgressIntervalMs - 1) << "event " << i;
        // Keeps the last 1000 bytes, which are the piece itself. In the first turn this removes
        // the 43 bytes of the head with its length, so the second turn can put its own head there.
        pieces[0].remove(0, pieces[0].size() - 1000);
    }
}

// Content held back by the interval is told of when it ends, also while the
// server pauses before the rest.
TEST_F(HttpSocket, ReceiveProgressHeldBackIsToldWhenTheIntervalEnds)
{
    TestServer server;
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n";
    server.onRequest = [&](Connection &c) {
        QPointer<QTcpSocket> s = c.socket;
        // The socket is also the timer's context object, so a piece that is still due is dropped
        // if the socket is destroyed first.
        const auto send = [s](int ms, QByteArray bytes, bool last) {
            QTimer::singleShot(ms, s, [s, bytes, last] {
                s->write(bytes);
                s->flush();
                if (last)
                    s->disconnectFromHost();
            });
        };
        // The first 1000 bytes can be told of at once. The next come 5 ms later, inside the
        // interval, and are held back. The last come after 600 ms, so a report of 2000 has to come
        // from the interval running out during the pause.
        send(0, head + QByteArray(1000, 'a'), false);
        send(5, QByteArray(1000, 'b'), false);
        send(600, QByteArray(1000, 'c'), true);
    };
    HTTPSocket socket;
    QList<qint64> received;
    bool paged = false;
    socket.ReceiveProgress = [&](qint64 n, qint64, QByteArrayView) { received.append(n); };
    socket.PageReceived = [&](const QString &, int, const rbf::HTTPHeaders &, QByteArray &) { paged = true; };
    socket.Get(server.url("/getpj.php"));
    ASSERT_TRUE(waitFor([&] { return paged; }));
    // Without the interval's end the first 2000 bytes would be told of only with the last ones.
    EXPECT_TRUE(received.contains(2000)) << received.size();
    EXPECT_EQ(received.last(), 3000);
}

// A new request on a busy socket cancels the old one: nothing of it comes.
TEST_F(HttpSocket, NewRequestCancelsTheOneUnderWay)
{
    TestServer server;
    // Plain pointers are enough: the server owns each Connection through a unique_ptr, so they
    // stay valid when its vector grows.
    std::vector<Connection *> waiting;
    server.onRequest = [&](Connection &c) {
        if (c.received.contains("/first"))
            waiting.push_back(&c);  // answered only later
        else
            TestServer::reply(c, "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsecond");
    };
    HTTPSocket socket;
    Recorder rec;
    rec.attach(socket);
    socket.Get(server.url("/first"));
    // The first request must have reached the server whole before the second starts, or the test
    // would cancel a connection attempt instead of a request under way.
    ASSERT_TRUE(waitFor([&] { return !waiting.empty(); }));
    ASSERT_TRUE(socket.IsConnected());
    socket.Get(server.url("/second"));
    // The old connection is given up inside the call, and the new one cannot have been made yet.
    EXPECT_FALSE(socket.IsConnected());
    ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
    // The late answer to the cancelled request. The helper does nothing if the server's socket is
    // already gone; otherwise the bytes must not reach the recorder.
    TestServer::reply(*waiting[0], "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
    httptest::spin(200);
    EXPECT_EQ(rec.pages, 1);
    EXPECT_EQ(rec.errors, 0);
    EXPECT_EQ(rec.content, "second");
    EXPECT_EQ(rec.address, server.url("/second"));
    EXPECT_EQ(rec.order.count("connected"), 2);  // the first connected, then the second
}

// Cancelling before the connection exists, and Disconnect while waiting.
TEST_F(HttpSocket, DisconnectSilencesTheRequest)
{
    TestServer server;
    std::vector<Connection *> waiting;
    server.onRequest = [&](Connection &c) { waiting.push_back(&c); };
    {
        // No event loop turn runs between these four calls, so both requests are cancelled while
        // their first event is still to come.
        HTTPSocket socket;
        Recorder rec;
        rec.attach(socket);
        socket.Get(server.url("/a"));
        socket.Disconnect();  // before it could connect
        socket.Get("ftp://nowhere/");
        socket.Disconnect();  // the bad-address error is not delivered either
        httptest::spin(200);
        EXPECT_FALSE(rec.ended());
        EXPECT_TRUE(rec.order.isEmpty());
    }
    HTTPSocket socket;
    Recorder rec;
    rec.attach(socket);
    socket.Get(server.url("/b"));
    // Both conditions are needed: the server holds the request, and the client knows that it is
    // connected. Disconnect then cuts a request that is really waiting for its reply.
    ASSERT_TRUE(waitFor([&] { return waiting.size() >= 1 && socket.IsConnected(); }));
    socket.Disconnect();
    EXPECT_FALSE(socket.IsConnected());
    for (Connection *c : waiting)
        TestServer::reply(*c, kOk);
    httptest::spin(200);
    EXPECT_FALSE(rec.ended());
}

// Handlers may delete the socket, or post again, from inside an event.
TEST_F(HttpSocket, HandlersMayDeleteOrReuseTheSocket)
{
    TestServer server;
    server.onRequest = [](Connection &c) { TestServer::reply(c, kOk); };

    // A plain pointer, as the handler deletes the object itself and an owning pointer would delete
    // it a second time.
    auto *doomed = new HTTPSocket;
    bool pageSeen = false;
    doomed->PageReceived = [&](const QString &, int, const rbf::HTTPHeaders &, const QByteArray &) {
        // Set before the delete, because that can destroy the handler together with its captures.
        // The socket in turn must not touch its own members after the handler returns.
        pageSeen = true;
        delete doomed;
    };
    doomed->Get(server.url("/x"));
    ASSERT_TRUE(waitFor([&] { return pageSeen; }));

    auto *doomed2 = new HTTPSocket;
    int received = 0;
    // Harder than the page case, since the delete comes while the reply is still being read. The
    // page that would follow must not be told to anyone, and no second progress event may come.
    doomed2->ReceiveProgress = [&](qint64, qint64, QByteArrayView) {
        ++received;
        delete doomed2;
    };
    doomed2->Get(server.url("/y"));
    ASSERT_TRUE(waitFor([&] { return received > 0; }));
    httptest::spin(50);
    EXPECT_EQ(received, 1);

    quint16 closedPort;
    {
        TestServer closed;
        closedPort = closed.serverPort();
    }
    HTTPSocket socket;
    Recorder rec;
    rec.attach(socket);
    int errors = 0;
    // Takes the place of the recorder's error handler, so rec sees just the retry. The new Get
    // starts while the old request is still reporting its error, and the clean-up of the old one
    // must not end the new one.
    socket.Error = [&](int) {
        if (++errors == 1)
            socket.Get(server.url("/retry"));
    };
    socket.Get("http://127.0.0.1:" + QString::number(closedPort) + "/");
    ASSERT_TRUE(waitFor([&] { return rec.pages == 1; }));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(rec.address, server.url("/retry"));
}

// The fire-and-forget post: sent exactly, its socket gone after the reply
// or after a failure.
TEST_F(HttpSocket, PostAndForgetDeletesItself)
{
    // A fire-and-forget socket is a direct child of the application object, which makes it
    // countable here though no pointer to it is returned.
    auto live = [] { return qApp->findChildren<HTTPSocket *>(Qt::FindDirectChildrenOnly).size(); };
    // Counts are compared with this start value, so sockets that exist already do not matter.
    const qsizetype before = live();

    TestServer server;
    server.onRequest = [](Connection &c) { TestServer::reply(c, "HTTP/1.0 200 OK\r\n\r\nignored"); };
    rbf::Dictionary form;
    form.setValue("id", "12");
    form.setValue("etat", "1");
    HTTPSocket::PostAndForget(server.url("/setmessagestatus.php"), form);
    // The socket exists as soon as the call returns; the loop has not run yet, so it cannot be
    // gone again.
    EXPECT_EQ(live(), before + 1);
    ASSERT_TRUE(waitFor([&] { return live() == before; }));
    ASSERT_EQ(server.connections.size(), 1u);
    // "id=12&etat=1" is 5 + 1 + 6 = 12 bytes, the length given in the head.
    EXPECT_EQ(server.connections[0]->received,
              postHead("/setmessagestatus.php", server.hostField(), 12) + "id=12&etat=1");

    quint16 closedPort;
    {
        TestServer closed;
        closedPort = closed.serverPort();
    }
    HTTPSocket::PostAndForget("http://127.0.0.1:" + QString::number(closedPort) + "/delmessagestatus.php", form);
    HTTPSocket::PostAndForget("bad address", form);
    // Both sockets are still there, even the one with the bad address, because that failure too is
    // dealt with from the event loop.
    EXPECT_EQ(live(), before + 2);
    ASSERT_TRUE(waitFor([&] { return live() == before; }));
}

// Replies past a bound end with BadReply as soon as the bound is passed
// (an announced length above it at once, with no body byte read); nothing of
// them reaches a page and the connection is closed. A body of exactly the
// bound is a page.
TEST_F(HttpSocket, RepliesPastTheirBoundAreErrors)
{
    EXPECT_EQ(HTTPSocket().MaxReplyBytes(), 280000000);
    const qint64 bound = 100000;
    // 16384 bytes, which is hex 4000, the size written before each of the endless chunks.
    const QByteArray block(16384, 'x');
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char *name;
        qint64 bound;  // 0: the default
        QByteArray head;
        QByteArray piece;  // written again and again while the client reads; none: the head alone
    };
    // The single chunk above the bound is announced as hex 18691, 99985 bytes. With the 16 already
    // read that makes 100001, one too many. Of the endless chunks six fit, 98304 bytes, and the
    // seventh goes past. The cases for headers, interim replies, the chunk-size line and the
    // trailer have little or no content, so they must end by bounds other than the one on content.
    const Case cases[] = {
        {"length above the default bound", 0, "HTTP/1.0 200 OK\r\nContent-Length: 280000001\r\n\r\n", ""},
        {"length above a smaller bound", bound, "HTTP/1.0 200 OK\r\nContent-Length: 100001\r\n\r\n", ""},
        {"endless body up to the close", bound, "HTTP/1.0 200 OK\r\n\r\n", block},
        {"endless chunks", bound, chunked, "4000\r\n" + block + "\r\n"},
        {"chunk above the bound", bound, chunked + "10\r\n0123456789abcdef\r\n18691\r\n", ""},
        {"endless header line", 0, "HTTP/1.0 200 OK\r\nX-Long: ", block},
        {"endless header fields", 0, "HTTP/1.0 200 OK\r\n", "X-Field: " + QByteArray(100, 'f') + "\r\n"},
        {"endless interim replies", 0, "", "HTTP/1.1 100 Continue\r\nX-A: b\r\n\r\n"},
        {"endless chunk-size line", 0, chunked + "1;", block},
        {"endless trailer", 0, chunked + "2\r\nok\r\n0\r\n", "X-Trailer: " + QByteArray(100, 't') + "\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        server.onRequest = [&c](Connection &conn) {
            // In neither branch does the server close the connection, so the client has to end the
            // request on its own.
            if (c.piece.isEmpty())
                TestServer::reply(conn, c.head, false);
            else
                TestServer::replyForever(conn, c.head, c.piece);
        };
        HTTPSocket socket;
        if (c.bound)
            socket.SetMaxReplyBytes(c.bound);
        Recorder rec;
        rec.attach(socket);
        socket.Get(server.url("/getpj.php"));
        ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
        EXPECT_EQ(rec.pages, 0);
        EXPECT_EQ(rec.errors, 1);
        EXPECT_EQ(rec.errorCode, HTTPSocket::BadReply);
        EXPECT_FALSE(rec.connectedAtEnd);
        // Progress must not hand out more than the bound either, even though those bytes came
        // before the failure.
        EXPECT_LE(rec.receivedData.size(), c.bound ? c.bound : 280000000);
        ASSERT_EQ(server.connections.size(), 1u);
        // Seen from the server's side: the connection is really closed, not just reported as
        // ended.
        EXPECT_TRUE(waitFor([&] { return server.connections[0]->closed; }));
    }

    const QByteArray exact(bound, 'e');
    // The same 100000 bytes ended by length, by close and by chunks; hex 186A0 is 100000.
    const QByteArray fits[] = {
        "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + exact,
        "HTTP/1.0 200 OK\r\n\r\n" + exact,
        chunked + "186A0\r\n" + exact + "\r\n0\r\n\r\n",
    };
    for (const QByteArray &reply : fits) {
        // The label takes the first 48 bytes, enough to tell the three heads apart without
        // printing the body.
        SCOPED_TRACE(reply.left(48).toStdString());
        TestServer server;
        server.onRequest = [&reply](Connection &conn) { TestServer::reply(conn, reply); };
        HTTPSocket socket;
        socket.SetMaxReplyBytes(bound);
        Recorder rec;
        rec.attach(socket);
        socket.Get(server.url("/getpj.php"));
        ASSERT_TRUE(waitFor([&] { return rec.ended(); }));
        EXPECT_EQ(rec.pages, 1);
        EXPECT_EQ(rec.content, exact);
    }
}

// A connection silent for the time limit ends with NetworkFailed and is
// closed, before the reply or in its middle; a slow server that keeps
// sending is not silent.
TEST_F(HttpSocket, SilentConnectionsEndAfterTheTimeLimit)
{
    // Holds for the whole test and goes back to 0 when the test leaves, also through a failed
    // ASSERT.
    httptest::ShortTimeLimit limit(200);
    // Silence from the start, and silence after five of ten announced bytes. The server keeps the
    // connection open in both cases, so the time limit has to end the request.
    const QByteArray parts[] = {"", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n01234"};
    for (const QByteArray &part : parts) {
        SCOPED_TRACE(part.toStdString());
        TestServer server;
        server.onRequest = [&part](Connection &conn) { TestServer::reply(conn, part, false); };
        HTTPSocket socket;
        Recorder rec;
        rec.attach(socket);
        socket.Get(server.url("/liste.php"));
        ASSERT_TRUE(waitFor([&] { return rec.ended(); }, 3000));
        EXPECT_EQ(rec.order.first(), "connected");
        EXPECT_EQ(rec.order.last(), "error");
        EXPECT_EQ(rec.errors, 1);
        EXPECT_EQ(rec.errorCode, HTTPSocket::NetworkFailed);
        EXPECT_FALSE(rec.connectedAtEnd);
        ASSERT_EQ(server.connections.size(), 1u);
        EXPECT_TRUE(waitFor([&] { return server.connections[0]->closed; }, 3000));
    }

    // 350 ms in all is longer than the limit of 200, but no gap is longer than 50, so each piece
    // must start the waiting anew. The last piece also closes, which ends this body without a
    // length.
    TestServer slow;
    slow.onRequest = [](Connection &conn) {  // a byte every 50 ms, 350 ms in all
        TestServer::replyInPieces(conn, {"HTTP/1.0 200 OK\r\n\r\n", "s", "l", "o", "w", "l", "y", "!"}, 50);
    };
    HTTPSocket socket;
    Recorder rec;
    rec.attach(socket);
    socket.Get(slow.url("/liste.php"));
    ASSERT_TRUE(waitFor([&] { return rec.ended(); }, 3000));
    EXPECT_EQ(rec.errors, 0);
    EXPECT_EQ(rec.pages, 1);
    EXPECT_EQ(rec.content, "slowly!");
}

// Fire-and-forget requests that a server leaves hanging, silent or sending
// without end, are all closed once the time limit has passed.
TEST_F(HttpSocket, StalledPostAndForgetRequestsAreClosedAfterTheLimit)
{
    httptest::ShortTimeLimit limit(400);
    auto live = [] { return qApp->findChildren<HTTPSocket *>(Qt::FindDirectChildrenOnly).size(); };
    const qsizetype before = live();

    TestServer silent;
    // The constructor has started listening already. The backlog size takes effect when listening
    // starts, so the server is closed and opened again, with room for more than the 300
    // connections that come at once.
    silent.close();
    silent.setListenBacklogSize(512);
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    TestServer endless;
    // A byte every 20 ms means this connection is never silent for 400 ms. It must be ended by a
    // limit on the whole request, unlike the slow reply above, which could outlast its limit and
    // still be a page.
    endless.onRequest = [](Connection &conn) {
        QPointer<QTcpSocket> s = conn.socket;
        s->write("HTTP/1.0 200 OK\r\n\r\n");
        // The timer is a child of the socket and stops with it, so nothing is written after the
        // socket has been destroyed.
        auto *drip = new QTimer(s);
        QObject::connect(drip, &QTimer::timeout, s, [s] { s->write("."); });
        drip->start(20);
    };

    rbf::Dictionary form;
    form.setValue("id", "12");
    form.setValue("etat", "1");
    const int stalled = 300;
    for (int i = 0; i < stalled; ++i)
        HTTPSocket::PostAndForget(silent.url("/setmessagestatus.php"), form);
    for (int i = 0; i < 3; ++i)
        HTTPSocket::PostAndForget(endless.url("/delmessagestatus.php"), form);
    EXPECT_EQ(live(), before + stalled + 3);

    // Counts the clients that have deleted themselves; what the two servers saw is checked
    // separately below.
    ASSERT_TRUE(waitFor([&] { return live() == before; }, 5000)) << live() - before << " still open";
    // all_of is true for an empty list, which is why the number of connections is compared as
    // well.
    auto allClosed = [](const TestServer &server) {
        return std::all_of(server.connections.begin(), server.connections.end(),
                           [](const auto &c) { return c->closed; });
    };
    EXPECT_TRUE(waitFor([&] { return silent.connections.size() == stalled && allClosed(silent); }, 5000));
    EXPECT_TRUE(waitFor([&] { return endless.connections.size() == 3 && allClosed(endless); }, 5000));
}
