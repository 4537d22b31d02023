// The test network over real loopback: plain sockets send the program's
// requests and the replies are checked byte for byte.
#include "testnet/testclient.h"
#include "testnet/testnetwork.h"

#include <gtest/gtest.h>

using namespace sentorive::testnet;
using namespace sentorive::testnet::client;

namespace {

// The digests written out in the tests are those of this date and of the day before, with the
// password "secret".
const QDate today(2024, 3, 5);

// Each test gets a new fixture and so a network of its own: message numbers start at 1 again, and
// the log and the faults are empty.
class TestNet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // listening port.
        ASSERT_TRUE(net.listen()) << net.errorString().toStdString();
        net.setMember(QStringLiteral("membre"), "secret");
        net.setToday(today);
    }

    // The program's RequestForm for the member, with a digest of the date.
    FormFields form(const QByteArray &digest = "185da5c3ecdb3b9bd4b395d6625a53ff") const
    {
        // The member has to stay the first field: the digest test replaces the name by its
        // position. The blank in the version makes the requests carry an encoded character.
        return {{"qormail", "membre"},
                {"client", "vuvidavivedaza"},
                {"authentification", "1"},
                {"version", "1.0 b"},
                {"password", digest}};
    }

    // Sends the fields of base, or the member's form when base is empty, followed by extra. A
    // request without any field can therefore not be made through this helper.
    Exchange post(const QByteArray &path, FormFields extra = {}, FormFields base = {})
    {
        FormFields fields = base.isEmpty() ? form() : base;
        fields += extra;
        return exchange(net.port(), formPost(net.port(), path, fields));
    }

    QByteArray webmail(const char *name) const { return QByteArray("/webmail/") + name; }

    TestNetwork net;
};

TEST_F(TestNet, DirectoryGivesTheWebmailRootOnTheSameServer)
{
    // The directory request carries no password field and is answered even so.
    const Exchange ex =
        post("/quid.php", {}, {{"qormail", "membre"}, {"client", "vuvidavivedaza"}, {"version", "1.0"}});
    const QByteArray root = "http://127.0.0.1:" + QByteArray::number(net.port()) + "/webmail/";
    EXPECT_EQ(ex.reply, okReply("<URL>" + root + "</URL>\n"));
    EXPECT_TRUE(ex.closedByServer);
    EXPECT_EQ(net.webmailRoot().toLatin1(), root);

    ASSERT_EQ(net.log().size(), 1);
    const LoggedRequest &r = net.log().first();
    EXPECT_EQ(r.endpoint, Endpoint::Directory);
    EXPECT_EQ(r.fieldNames(), QStringList({"qormail", "client", "version"}));
    EXPECT_EQ(r.httpStatus, 200);
}

TEST_F(TestNet, DirectoryAnswers)
{
    struct Case {
        const char *what;
        std::function<void(TestNetwork &)> set;
        QByteArray qormail;
        QByteArray body;
    };
    // The table reads the network's own root while it is built, before a case has changed it. The
    // last case expects that root again, although an earlier one advertised another.
    const Case cases[] = {
        {"no webmail", [](TestNetwork &n) { n.setNoWebmail(true); }, "membre", "<ERR>NOWEBMAIL</ERR>\n"},
        {"other error", [](TestNetwork &n) { n.setErrorReply(Endpoint::Directory, "MAINTENANCE"); }, "membre",
         "<ERR>MAINTENANCE</ERR>\n"},
        {"empty root", [](TestNetwork &n) { n.setAdvertisedRoot(QString()); }, "membre", "<URL></URL>\n"},
        {"other root", [](TestNetwork &n) { n.setAdvertisedRoot(QStringLiteral("http://127.0.0.1:1/x/")); }, "membre",
         "<URL>http://127.0.0.1:1/x/</URL>\n"},
        {"unknown member", [](TestNetwork &) {}, "autre", "<ERR>NOMEMBER</ERR>\n"},
        {"no password needed", [](TestNetwork &n) { n.setRefusePassword(true); }, "membre",
         "<URL>" + net.webmailRoot().toLatin1() + "</URL>\n"},
    };
    for (const Case &c : cases) {
        // Without this the first case's NOWEBMAIL would still be set when the next ones run.
        net.resetFaults();
        c.set(net);
        const Exchange ex =
            post("/quid.php", {}, {{"qormail", c.qormail}, {"client", "vuvidavivedaza"}, {"version", "1"}});
        EXPECT_EQ(ex.body(), c.body) << c.what;
    }
}

TEST_F(TestNet, ListReplyHoldsOneBlockPerMessageInOrder)
{
    // Gets number 1, the first one given out.
    net.addPlainMessage("05/03/2024 10:15", "dupont@quorvane.test", QStringLiteral("Résultats"), "corps");
    Message m;
    m.id = 40;
    m.date = "04/03/2024";
    m.sender = "martin@quorvane.test";
    m.subject = "Compte-rendu";
    m.read = true;
    m.attachments = {Attachment{"a.pdf", "x", {}}, Attachment{"b.pdf", "y", {}}};
    // A number the caller has set is kept, and numbering goes on from the highest: the next
    // message gets 41.
    ASSERT_EQ(net.addMessage(m), 40);
    ASSERT_EQ(net.addPlainMessage("x", "y", "z", "b"), 41);  // numbers go on after the highest
    // Taken out again, so that the reply below has two blocks, in the order of adding.
    net.removeMessage(41);
    net.setClientVersion("2.5");

    const Exchange ex = post(webmail("liste.php"));
    // qtepj is the number of attachments when no count text is set: 0 and 2 here. The subject goes
    // out in Latin-1, so é is the single byte E9.
    const QByteArray expected = "<LISTE>\n<sid>testnet</sid>\n<cver>2.5</cver>\n<NB>2</NB>\n"
                                "<ME><ID>1</ID><VU>0</VU><TS>05/03/2024 10:15</TS><EM>dupont@quorvane.test</EM>"
                                "<SB>R\xe9sultats</SB><qtepj>0</qtepj></ME>\n"
                                "<ME><ID>40</ID><VU>1</VU><TS>04/03/2024</TS><EM>martin@quorvane.test</EM>"
                                "<SB>Compte-rendu</SB><qtepj>2</qtepj></ME>\n"
                                "</LISTE>\n";
    EXPECT_EQ(ex.reply, okReply(expected));
    EXPECT_TRUE(net.log().first().passwordAccepted);

    // An empty version leaves the cver line out altogether instead of sending an empty element.
    net.setClientVersion(QString());
    net.clearMessages();
    EXPECT_EQ(post(webmail("liste.php")).body(), "<LISTE>\n<sid>testnet</sid>\n<NB>0</NB>\n</LISTE>\n");
}

TEST_F(TestNet, PasswordDigestOfTodayOrYesterdayIsGood)
{
    struct Case {
        const char *what;
        QByteArray qormail;
        QByteArray digest;
        bool accepted;
    };
    // Two days count, the set date and the one before it; the day after is refused like the older
    // ones. The digest is compared as text, so the right digits in capitals do not pass, and a
    // good digest does not help another member's name.
    const Case cases[] = {
        {"today", "membre", "185da5c3ecdb3b9bd4b395d6625a53ff", true},
        {"yesterday", "membre", "d8b4af93be09963db7d92147039c4a27", true},
        {"two days ago", "membre", dailyDigest(today.addDays(-2), "secret"), false},
        {"tomorrow", "membre", dailyDigest(today.addDays(1), "secret"), false},
        {"upper-case digits", "membre", "18849995C79514252F467F1DF63B9671", false},
        {"other password", "membre", dailyDigest(today, "Secret"), false},
        {"date alone", "membre", dailyDigest(today, ""), false},
        {"other member", "autre", "185da5c3ecdb3b9bd4b395d6625a53ff", false},
        {"no digest", "membre", "", false},
    };
    net.addPlainMessage("d", "s", "subject", "body");
    for (const Case &c : cases) {
        // The log is emptied for each case, so that its first entry is this case's request.
        net.clearLog();
        FormFields f = form(c.digest);
        // qormail is the first field of form().
        f[0].second = c.qormail;
        const Exchange ex = post(webmail("liste.php"), {}, f);
        if (c.accepted)
            EXPECT_TRUE(ex.body().contains("<sid>testnet</sid>")) << c.what;
        else
            EXPECT_EQ(ex.body(), "<WRONGPASS>1</WRONGPASS>\n") << c.what;
        ASSERT_EQ(net.log().size(), 1);
        // The log has to tell the same as the reply, for refused requests too.
        EXPECT_EQ(net.log().first().passwordAccepted, c.accepted) << c.what;
    }

    // A member without a password: the digest of the date alone is good.
    net.setMember(QStringLiteral("membre"), QByteArray());
    EXPECT_TRUE(post(webmail("liste.php"), {}, form("3ab97a2dae3f6e8b46a4d2078a45b29d")).body().contains("<sid>"));
}

TEST_F(TestNet, DigestFollowsTheLocalDateWhenNoneIsSet)
{
    // A null date takes the fixed day away, and the network goes by the local date again.
    net.setToday(QDate());
    const QDate now = QDate::currentDate();
    // Today's digest stays good should midnight pass before the server reads it.
    EXPECT_TRUE(post(webmail("liste.php"), {}, form(dailyDigest(now, "secret"))).body().contains("<sid>"));
    // Three days back lies outside the two accepted days, also when midnight passes during the
    // test.
    EXPECT_EQ(post(webmail("liste.php"), {}, form(dailyDigest(now.addDays(-3), "secret"))).body(),
              "<WRONGPASS>1</WRONGPASS>\n");
}

TEST_F(TestNet, MessageReplyCarriesNumberBodyAndAttachments)
{
    const QByteArray envelope = "Clef : corr\nClef : Master\n\n#BINASCII1#\nABCD\n#ENDBINASCII1#\n";
    // The last member of an attachment is the size text. Left empty, the size comes from the data,
    // 300 here; "7" is shown as given although the data has three bytes.
    const int id = net.addEnvelopeMessage(
        "d", "corr@quorvane.test", "s", envelope, false,
        {Attachment{QStringLiteral("scan é.pdf"), QByteArray(300, 'q'), {}}, Attachment{"note.txt", "abc", "7"}});
    const Exchange ex = post(webmail("getmessage.php"), {{"id", QByteArray::number(id)}});
    // The envelope goes between the MES tags as it is, line feeds included. NBPJ follows the
    // attachments inside the same block.
    const QByteArray expected = "<ID>1</ID>\n<MES>" + envelope +
                                "</MES>\n"
                                "<BLOCKPJ><PJ><n>scan \xe9.pdf</n><s>300</s></PJ><PJ><n>note.txt</n><s>7</s></PJ>"
                                "<NBPJ>2</NBPJ></BLOCKPJ>\n";
    EXPECT_EQ(ex.reply, okReply(expected));

    // A message without attachments gets no BLOCKPJ at all, and its text is sent in Latin-1.
    const int plain = net.addPlainMessage("d", "s", "t", QStringLiteral("Température 38°\r\nfin"));
    EXPECT_EQ(post(webmail("getmessage.php"), {{"id", QByteArray::number(plain)}}).body(),
              "<ID>2</ID>\n<MES>Temp\xe9rature 38\xb0\r\nfin</MES>\n");

    // The number has to be digits and nothing else: " 1" and "1x" are refused although message 1
    // exists, and they get the same answer as an unknown number.
    for (const QByteArray &bad : {QByteArray("99"), QByteArray(""), QByteArray("1x"), QByteArray(" 1")})
        EXPECT_EQ(post(webmail("getmessage.php"), {{"id", bad}}).body(), "<ERR>NOMESSAGE</ERR>\n") << bad.constData();
}

TEST_F(TestNet, StatusUpdateMarksReadAndUnread)
{
    const int id = net.addPlainMessage("d", "s", "t", "b");
    EXPECT_EQ(post(webmail("setmessagestatus.php"), {{"id", QByteArray::number(id)}, {"etat", "1"}}).body(),
              "<OK>1</OK>\n");
    EXPECT_TRUE(net.message(id)->read);
    EXPECT_TRUE(post(webmail("liste.php")).body().contains("<VU>1</VU>"));
    // The reply is not looked at; the message's state tells whether the update was made.
    post(webmail("setmessagestatus.php"), {{"id", QByteArray::number(id)}, {"etat", "0"}});
    EXPECT_FALSE(net.message(id)->read);
    // The message is unread at this point, so this shows that "x" does not pass for 1.
    post(webmail("setmessagestatus.php"), {{"id", QByteArray::number(id)}, {"etat", "x"}});
    EXPECT_FALSE(net.message(id)->read);
    // Numbers start at 1, so 0 names no message.
    EXPECT_EQ(post(webmail("setmessagestatus.php"), {{"id", "0"}, {"etat", "1"}}).body(), "<ERR>NOMESSAGE</ERR>\n");

    // log() with an endpoint gives that endpoint's requests alone, without the list request made
    // in between.
    const LoggedRequest last = net.log(Endpoint::Status).last();
    EXPECT_EQ(last.field("id"), "0");
    EXPECT_EQ(last.field("etat"), "1");
}

TEST_F(TestNet, DeletionRemovesTheMessage)
{
    const int a = net.addPlainMessage("d", "s", "a", "b");
    const int b = net.addPlainMessage("d", "s", "b", "b");
    EXPECT_EQ(post(webmail("delmessagestatus.php"), {{"id", QByteArray::number(a)}, {"nbpj", "0"}}).body(),
              "<OK>1</OK>\n");
    ASSERT_EQ(net.messages().size(), 1);
    EXPECT_EQ(net.messages().first().id, b);
    // The same number a second time finds nothing, and the other message must not go in its place.
    EXPECT_EQ(post(webmail("delmessagestatus.php"), {{"id", QByteArray::number(a)}, {"nbpj", "0"}}).body(),
              "<ERR>NOMESSAGE</ERR>\n");
    EXPECT_TRUE(post(webmail("liste.php")).body().contains("<NB>1</NB>"));
    // The nbpj value had no part in the result; it is checked in the log, where the request's
    // fields are kept.
    EXPECT_EQ(net.log(Endpoint::Delete).first().field("nbpj"), "0");
}

TEST_F(TestNet, AttachmentTravelsInBase64)
{
    QByteArray qoz;
    // 7 and 256 have no common factor, so the bytes run through all 256 values, zero included.
    // 1000 is 3 × 333 + 1, which makes the base64 text end in "==".
    for (int i = 0; i < 1000; ++i)
        qoz += char(i * 7);
    const int id = net.addEnvelopeMessage("d", "s", "t", "#BINASCII1#", false,
                                          {Attachment{QStringLiteral("compte-rendu é.pdf"), qoz, {}}});
    // The name arrives as Latin-1 bytes and has to match the attachment's name, which is held as
    // text.
    const Exchange ex =
        post(webmail("getpj.php"), {{"id", QByteArray::number(id)}, {"fichier", "compte-rendu \xe9.pdf"}});
    // The base64 text is one unbroken line.
    EXPECT_EQ(ex.reply, okReply("<PJBASE64>" + qoz.toBase64() + "</PJBASE64>\n"));

    // An unknown name and an unknown message get the same answer here, NOFILE, while the other
    // requests say NOMESSAGE for a bad number.
    for (const FormFields &bad : {FormFields{{"id", QByteArray::number(id)}, {"fichier", "autre.pdf"}},
                                  FormFields{{"id", "-1"}, {"fichier", "compte-rendu \xe9.pdf"}}})
        EXPECT_EQ(post(webmail("getpj.php"), bad).body(), "<ERR>NOFILE</ERR>\n");
}

TEST_F(TestNet, SentMessageIsKeptAsReceived)
{
    // The "+", "/" and "=" of the envelope have a meaning in a form or are escaped in it, so they
    // show whether the bytes survive the trip.
    const QByteArray envelope = "Clef : membre\nClef : Master\n\n#BINASCII1#\nAB+/=\n#ENDBINASCII1#\n";
    const Exchange ex = post(webmail("sendsentormessage.php"),
                             {{"xmldest", "<TO>dupont@quorvane.test</TO><TO>martin_x@quorvane.test</TO>"},
                              {"sujet", "=?ISO-8859-1?Q?R=E9sultats du 5?="},
                              {"message", envelope}});
    EXPECT_EQ(ex.body(), "<OK>1</OK>\n");
    ASSERT_EQ(net.sentMessages().size(), 1);
    const SentMessage s = net.sentMessages().first();
    // One entry for each TO element, in the order sent. The "_" in the second address is escaped
    // on the way and has to come back.
    EXPECT_EQ(s.recipients, QStringList({"dupont@quorvane.test", "martin_x@quorvane.test"}));
    // The subject is kept as the encoded word that was sent; it is decoded only for the journal
    // line and the member's copy.
    EXPECT_EQ(s.subject, "=?ISO-8859-1?Q?R=E9sultats du 5?=");
    EXPECT_EQ(s.envelope, envelope);

    // Without a message field nothing is sent, although a recipient is given.
    EXPECT_EQ(post(webmail("sendsentormessage.php"), {{"xmldest", "<TO>a@b</TO>"}, {"sujet", "s"}}).body(),
              "<ERR>NOMESSAGE</ERR>\n");
    EXPECT_EQ(post(webmail("sendsentormessage.php"), {{"xmldest", ""}, {"message", "m"}}).body(),
              "<ERR>NORECIPIENT</ERR>\n");
    // The two refused requests have added nothing.
    EXPECT_EQ(net.sentMessages().size(), 1);
}

TEST_F(TestNet, SenderPageIsAGetWithTheAddressInTheQuery)
{
    // The page is set under one spelling and asked for under another: the case of the address does
    // not matter.
    net.setSenderPage("Dupont@Quorvane.test", "<html>Dr Dupont</html>");
    Exchange ex = exchange(net.port(), httpGet(net.port(), "/webmail/getinfosender.php?sender=dupont%40quorvane.test"));
    EXPECT_EQ(ex.reply, okReply("<html>Dr Dupont</html>"));
    EXPECT_EQ(net.log().last().field("sender"), "dupont@quorvane.test");
    // The request carries no digest, so the log says it was not accepted. The page is served all
    // the same.
    EXPECT_FALSE(net.log().last().passwordAccepted);

    // An address the page does not know is named on the page, escaped; a
    // "+" left unescaped in the query reads as a blank, as the web server reads it.
    ex = exchange(net.port(), httpGet(net.port(), "/webmail/getinfosender.php?sender=a%2Bb%26%3Cc%3E@x+y"));
    // %2B gives a "+" and the bare "+" a blank, so the two differ in one query. The log holds the
    // decoded address, the page the escaped one.
    EXPECT_EQ(net.log().last().field("sender"), "a+b&<c>@x y");
    EXPECT_TRUE(ex.body().contains("<p>a+b&amp;&lt;c&gt;@x y</p>")) << ex.body().constData();
    // The one endpoint asked with GET: a POST is refused with 405, even with a good digest among
    // its fields.
    EXPECT_TRUE(post("/webmail/getinfosender.php", {{"sender", "a@b"}})
                    .reply.startsWith("HTTP/1.0 405 Method Not Allowed\r\n"));
}

TEST_F(TestNet, JournalReplyListsReceivedAndSentLines)
{
    net.setJournal(
        {JournalLine{"05/03/2024 09:00", "dupont@x", QStringLiteral("Reçu"), QStringLiteral("Lu le 05/03"), "Bilan"},
         JournalLine{"04/03/2024", "martin@x", "Lu", std::nullopt, "Suite"}},
        {JournalLine{"03/03/2024", "durand@x", QStringLiteral("Envoyé"), std::nullopt, "Demande"}});
    const Exchange ex = post("/journal/affichageechanges.php");
    // The other party's address stands in E for a received line and in D for a sent one.
    const QByteArray expected = "<JOURNAL>\n<rx>\n"
                                "<L><T>05/03/2024 09:00</T><E>dupont@x</E><S>Re\xe7u</S><I>1</I><DS>Lu le 05/03</DS>"
                                "<SU>Bilan</SU></L>\n"
                                "<L><T>04/03/2024</T><E>martin@x</E><S>Lu</S><SU>Suite</SU></L>\n"
                                "</rx>\n<tx>\n"
                                "<L><T>03/03/2024</T><D>durand@x</D><S>Envoy\xe9</S><SU>Demande</SU></L>\n"
                                "</tx>\n</JOURNAL>\n";
    EXPECT_EQ(ex.reply, okReply(expected));
    EXPECT_EQ(net.log().first().endpoint, Endpoint::Journal);

    // The journal refuses in its own form, an ERR element, where the webmail endpoints send
    // WRONGPASS.
    EXPECT_EQ(post("/journal/affichageechanges.php", {}, form("0")).body(), "<ERR>WRONGPASS</ERR>\n");
}

TEST_F(TestNet, RefusedPasswordChangesNothing)
{
    // Gets number 1, the one the requests below name. With its attachment it could serve each of
    // them if the password were not refused.
    const int id = net.addEnvelopeMessage("d", "s", "t", "m", false, {Attachment{"a", "x", {}}});
    net.setRefusePassword(true);
    const QByteArray wrong = "<WRONGPASS>1</WRONGPASS>\n";
    EXPECT_EQ(post(webmail("liste.php")).body(), wrong);
    EXPECT_EQ(post(webmail("getmessage.php"), {{"id", "1"}}).body(), wrong);
    EXPECT_EQ(post(webmail("setmessagestatus.php"), {{"id", "1"}, {"etat", "1"}}).body(), wrong);
    EXPECT_EQ(post(webmail("delmessagestatus.php"), {{"id", "1"}, {"nbpj", "1"}}).body(), wrong);
    EXPECT_EQ(post(webmail("getpj.php"), {{"id", "1"}, {"fichier", "a"}}).body(), wrong);
    EXPECT_EQ(post(webmail("sendsentormessage.php"), {{"xmldest", "<TO>a</TO>"}, {"message", "m"}}).body(), wrong);
    EXPECT_EQ(post("/journal/affichageechanges.php").body(), "<ERR>WRONGPASS</ERR>\n");
    // The message would be gone had the deletion been carried out, so this is checked before its
    // state is read.
    ASSERT_TRUE(net.message(id));
    EXPECT_FALSE(net.message(id)->read);
    EXPECT_TRUE(net.sentMessages().isEmpty());
    // The digest itself was good: the log says so, the answer is forced.
    EXPECT_TRUE(net.log().first().passwordAccepted);
}

TEST_F(TestNet, CannedAndErrorRepliesTakePrecedence)
{
    const int id = net.addPlainMessage("d", "s", "t", "b");
    // Three faults on one endpoint, taken away one after the other. The order is canned reply,
    // then error text, then refused password.
    net.setCannedReply(Endpoint::Status, QByteArray("<anything/>"));
    net.setErrorReply(Endpoint::Status, "IGNORED");
    net.setRefusePassword(true);
    EXPECT_EQ(post(webmail("setmessagestatus.php"), {{"id", QByteArray::number(id)}, {"etat", "1"}}).reply,
              okReply("<anything/>"));
    // The canned reply stands in for the whole handling, so the status was not changed.
    EXPECT_FALSE(net.message(id)->read);

    // No value takes the canned reply away, and the error text set before comes through.
    net.setCannedReply(Endpoint::Status, std::nullopt);
    EXPECT_EQ(post(webmail("setmessagestatus.php"), {{"id", QByteArray::number(id)}, {"etat", "1"}}).body(),
              "<ERR>IGNORED</ERR>\n");
    net.setErrorReply(Endpoint::List, "PANNE");
    EXPECT_EQ(post(webmail("liste.php")).body(), "<ERR>PANNE</ERR>\n");
    // An empty text takes the error away, which leaves the refused password.
    net.setErrorReply(Endpoint::Status, QString());
    EXPECT_EQ(post(webmail("setmessagestatus.php"), {{"id", QByteArray::number(id)}, {"etat", "1"}}).body(),
              "<WRONGPASS>1</WRONGPASS>\n");
    EXPECT_FALSE(net.message(id)->read);

    net.resetFaults();
    // Changes the status line alone: the message is handled as usual and the body still says OK.
    net.setHttpStatus(Endpoint::Send, 500);
    const Exchange ex = post(webmail("sendsentormessage.php"), {{"xmldest", "<TO>a</TO>"}, {"message", "m"}});
    EXPECT_TRUE(ex.reply.startsWith("HTTP/1.0 500 Internal Server Error\r\n"));
    EXPECT_EQ(ex.body(), "<OK>1</OK>\n");
}

TEST_F(TestNet, OtherPathsAndMethodsAreRefusedAndLogged)
{
    struct Case {
        QByteArray request;
        int status;
        Endpoint endpoint;
    };
    // Paths have to match exactly: a missing slash, one too many or a missing folder gives 404. A
    // wrong method on a known path keeps its endpoint in the log. The last two are refused by the
    // request parser, before an endpoint could be told, and are logged as Unknown.
    const Case cases[] = {
        {formPost(net.port(), "/webmailliste.php", form()), 404, Endpoint::Unknown},
        {formPost(net.port(), "/webmail/liste.php/", form()), 404, Endpoint::Unknown},
        {formPost(net.port(), "/liste.php", form()), 404, Endpoint::Unknown},
        {httpGet(net.port(), "/webmail/liste.php"), 405, Endpoint::List},
        {"POST /webmail/liste.php HTTP/1.0\r\n\r\n", 411, Endpoint::Unknown},
        {"BAD\r\n\r\n", 400, Endpoint::Unknown},
    };
    for (const Case &c : cases) {
        net.clearLog();
        const Exchange ex = exchange(net.port(), c.request);
        EXPECT_TRUE(ex.reply.startsWith("HTTP/1.0 " + QByteArray::number(c.status) + ' ')) << c.request.constData();
        EXPECT_TRUE(ex.closedByServer);
        ASSERT_EQ(net.log().size(), 1);
        EXPECT_EQ(net.log().first().httpStatus, c.status);
        EXPECT_EQ(net.log().first().endpoint, c.endpoint);
        // The bytes received are kept even for a request that could not be parsed.
        EXPECT_EQ(net.log().first().raw, c.request);
    }
}

TEST_F(TestNet, LogKeepsRawBytesAndDecodedFieldsInOrder)
{
    const FormFields fields = {{"qormail", "membre"},
                               {"client", "vuvidavivedaza"},
                               {"authentification", "1"},
                               {"version", "1.0 b"},
                               {"password", "185da5c3ecdb3b9bd4b395d6625a53ff"},
                               {"id", "12"},
                               {"fichier", "r\xe9sultat (1)_final-v2.pdf"}};
    const QByteArray request = formPost(net.port(), webmail("getpj.php"), fields);
    // Makes sure the request really carries a "+" and the escapes, and that é goes as a plain
    // byte; without them the decoded fields below would prove little.
    ASSERT_TRUE(request.contains("version=1.0+b&"));
    ASSERT_TRUE(request.contains("fichier=r\xe9sultat+%281%29%5Ffinal%2Dv2.pdf"));
    // Sent in small pieces, as a slow client would.
    QList<QByteArray> pieces;
    // mid() shortens the last piece by itself when fewer than 40 bytes are left.
    for (qsizetype i = 0; i < request.size(); i += 40)
        pieces.append(request.mid(i, 40));
    exchangePieces(net.port(), pieces);

    ASSERT_EQ(net.log().size(), 1);
    const LoggedRequest r = net.log().first();
    EXPECT_EQ(r.raw, request);
    EXPECT_EQ(r.path(), "/webmail/getpj.php");
    // The length is that of the encoded body, in which an escaped character takes three bytes.
    EXPECT_EQ(r.request.header("Content-length"), QByteArray::number(formBody(fields).size()));
    // The same pairs in the same order, as bytes; field() turns a value into text from Latin-1.
    EXPECT_EQ(r.fields, fields);
    EXPECT_EQ(r.field("fichier"), QStringLiteral("résultat (1)_final-v2.pdf"));
    EXPECT_EQ(r.endpoint, Endpoint::Attachment);
}

TEST_F(TestNet, SignalAndWaitFollowTheLog)
{
    int seen = 0;
    QObject::connect(&net, &TestNetwork::requestReceived, [&](const LoggedRequest &r) {
        ++seen;
        EXPECT_EQ(r.endpoint, Endpoint::List);
    });
    post(webmail("liste.php"));
    // The signal has been sent by the time the client has its reply.
    EXPECT_EQ(seen, 1);
    // Counts the requests already in the log, so this holds at once. The next call asks for one
    // more than will come and has to run into its time limit.
    EXPECT_TRUE(net.waitForRequests(1, 10));
    EXPECT_FALSE(net.waitForRequests(2, 50));
}

// Several clients at once, each answered on its own connection.
TEST_F(TestNet, ConcurrentClientsAreEachAnswered)
{
    net.addPlainMessage("d", "s", "t", "b");
    QList<QTcpSocket *> sockets;
    QList<QByteArray> replies(5);
    int closed = 0;
    // Declared after replies and closed, so it is destroyed before them. The sockets belong to it
    // and go with it, while what their handlers write to still exists.
    QEventLoop loop;
    for (int i = 0; i < 5; ++i) {
        auto *s = new QTcpSocket(&loop);
        sockets.append(s);
        // Sockets 1 and 3 ask for the list, 0, 2 and 4 for the message, so a reply sent to the
        // wrong connection can be told by its content.
        const QByteArray req = i % 2
                                   ? formPost(net.port(), webmail("liste.php"), form())
                                   : formPost(net.port(), webmail("getmessage.php"), form() + FormFields{{"id", "1"}});
        QObject::connect(s, &QTcpSocket::connected, s, [s, req] { s->write(req); });
        // Adds to the reply, since one reply may arrive in several reads.
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, &replies, i] { replies[i] += s->readAll(); });
        // The server closes each connection after its reply, and the fifth close ends the loop.
        QObject::connect(s, &QTcpSocket::disconnected, &loop, [&] {
            if (++closed == 5)
                loop.quit();
        });
        s->connectToHost(QStringLiteral("127.0.0.1"), net.port());
    }
    // Ends the loop if a connection is not closed; the count below then shows that the replies are
    // incomplete.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(closed, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(replies[i].contains(i % 2 ? "<sid>" : "<MES>b</MES>")) << i;
    EXPECT_EQ(net.log().size(), 5);
}

// The ways a reply can be delivered. The list of six messages gives a reply long enough to be
// split, and its normal form is kept to compare with.
class Deliveries : public TestNet {
protected:
    void SetUp() override
    {
        TestNet::SetUp();
        for (int i = 0; i < 6; ++i)
            net.addPlainMessage("05/03/2024", "dupont@quorvane.test", "Sujet " + QString::number(i), "corps");
        // Taken before a test sets another delivery. It has to be the same for a later request, so
        // the messages must not change in between.
        normal = post(webmail("liste.php")).reply;
        ASSERT_TRUE(normal.startsWith("HTTP/1.0 200 OK"));
        // Drops the request just made, so that the tests count their own alone.
        net.clearLog();
    }
    QByteArray normal;
};

TEST_F(Deliveries, SlowReplyArrivesWholeInPieces)
{
    net.setDelivery(Endpoint::List, Delivery::slow(32, 15));
    const Exchange ex = post(webmail("liste.php"));
    EXPECT_EQ(ex.reply, normal);
    EXPECT_TRUE(ex.closedByServer);
    EXPECT_GE(ex.pieces.size(), 3);
    // The client may read several pieces of 32 bytes at once, so a read can be any multiple of 32.
    // Only the end of the reply may give another size.
    for (qsizetype n : ex.pieces)
        EXPECT_EQ(n % 32 == 0 || n == ex.pieces.last(), true);
}

TEST_F(Deliveries, CutReplyClosesBeforeItsLength)
{
    net.setDelivery(Endpoint::List, Delivery::cut());
    Exchange ex = post(webmail("liste.php"));
    EXPECT_TRUE(ex.closedByServer);
    EXPECT_TRUE(normal.startsWith(ex.reply));
    const qsizetype headSize = normal.indexOf("\r\n\r\n") + 4;
    // With no number given, the head goes out whole and the body stops halfway, rounded down: 101
    // bytes of body would give 50.
    EXPECT_EQ(ex.reply.size(), headSize + (normal.size() - headSize) / 2);
    // The head still announces the full length, which is how a client can tell that the reply was
    // cut.
    EXPECT_TRUE(ex.head().contains("Content-Length: " + QByteArray::number(normal.size() - headSize)));

    for (qint64 n : {qint64(0), qint64(10), qint64(1) << 40}) {
        net.setDelivery(Endpoint::List, Delivery::cut(n));
        ex = post(webmail("liste.php"));
        // A number counts from the start of the reply, head included: 10 leaves "HTTP/1.0 2", and
        // 0 nothing at all. A number beyond the end still drops the last byte, so the reply does
        // not arrive whole.
        EXPECT_EQ(ex.reply, normal.left(std::min<qint64>(n, normal.size() - 1))) << n;
        EXPECT_TRUE(ex.closedByServer);
    }
    // Only the endpoint named is cut.
    EXPECT_TRUE(post("/quid.php", {}, {{"qormail", "membre"}}).body().startsWith("<URL>"));
}

TEST_F(Deliveries, SilentServerLogsAndNeverAnswers)
{
    const int id = net.messages().first().id;
    // Set without an endpoint, the delivery holds for all of them.
    net.setDelivery(Delivery::silent());
    // Uses exchange directly to pass a short time limit, because the wait is certain to run out.
    const Exchange ex = exchange(net.port(),
                                 formPost(net.port(), webmail("setmessagestatus.php"),
                                          form() + FormFields{{"id", QByteArray::number(id)}, {"etat", "1"}}),
                                 300);
    EXPECT_TRUE(ex.connected);
    EXPECT_TRUE(ex.timedOut);
    EXPECT_TRUE(ex.reply.isEmpty());
    ASSERT_EQ(net.log().size(), 1);
    // Status 0 marks a request that got no answer. Its fields are logged like those of any other.
    EXPECT_EQ(net.log().first().httpStatus, 0);
    EXPECT_EQ(net.log().first().field("etat"), "1");
    EXPECT_FALSE(net.message(id)->read);                               // not handled at all
    // The server learns that the client has left through the event loop, so the count may drop a
    // little later.
    EXPECT_TRUE(waitFor([&] { return net.openConnections() == 0; }));  // the client went

    // A connection it holds open goes when the client goes, or when the server closes.
    QTcpSocket held;
    held.connectToHost(QStringLiteral("127.0.0.1"), net.port());
    ASSERT_TRUE(held.waitForConnected(2000));
    held.write(formPost(net.port(), webmail("liste.php"), form()));
    // Two, because the request from the first half of the test is still in the log.
    ASSERT_TRUE(net.waitForRequests(2));
    EXPECT_EQ(net.openConnections(), 1);
    net.close();
    // Closing drops the held connection at once, with no wait for the client.
    EXPECT_EQ(net.openConnections(), 0);
    EXPECT_FALSE(net.isListening());
}

TEST(Endpoints, HaveNamesForTheProgramsOptions)
{
    // A name is taken with or without its .php ending.
    const std::pair<const char *, Endpoint> names[] = {
        {"quid", Endpoint::Directory},          {"liste", Endpoint::List},
        {"getmessage.php", Endpoint::Message},  {"setmessagestatus", Endpoint::Status},
        {"delmessagestatus", Endpoint::Delete}, {"getpj", Endpoint::Attachment},
        {"sendsentormessage", Endpoint::Send},  {"getinfosender", Endpoint::SenderInfo},
        {"journal", Endpoint::Journal},
    };
    for (const auto &[name, e] : names) {
        EXPECT_EQ(endpointFromName(QString::fromLatin1(name)), e) << name;
        // The name given for an endpoint has to lead back to it, whatever spelling it was found
        // by.
        EXPECT_EQ(endpointFromName(endpointName(e)), e);
    }
    // "all" is no endpoint, so the result is empty in both calls below and the flag alone tells it
    // from an unknown name. The flag is true before the second call, which shows that it is also
    // set back to false.
    bool all = false;
    EXPECT_EQ(endpointFromName(QStringLiteral("all"), &all), std::nullopt);
    EXPECT_TRUE(all);
    EXPECT_EQ(endpointFromName(QStringLiteral("autre"), &all), std::nullopt);
    EXPECT_FALSE(all);
}

}  // namespace
