// The exchange journal window against the local test network: its request,
// the reading of every shape of reply into its two lists and its status
// line, progress and errors, and the main window's journal button.
#include "ReaderTestSupport.h"

#include "mailbox/JournalReply.h"
#include "mailbox/WInfosEmetteur.h"
#include "mailbox/WJournal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "rbf_testing.h"

using readertest::Endpoint;
using readertest::ReaderRun;

namespace {

using Rows = QList<QStringList>;

// Reads the five columns the journal lists use, in order, so the result can be compared whole with
// a literal table. A list without rows gives an empty table, equal to {}.
Rows rowsOf(rbf::Listbox *list)
{
    Rows rows;
    for (int r = 0; r < list->ListCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 5; ++c)
            cells << list->Cell(r, c);
        rows << cells;
    }
    return rows;
}

// The list is taken by value, so the caller's stays as it was. Sorting both sides lets field names
// be compared without regard to order, while a missing, extra or doubled name still fails.
QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Each test begins with the journal address on the local server, the program started and an empty
// message list read. No journal request has been made yet, so the tests can count from zero.
class Journal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the program starts, so that no journal window can ask any other address. The
        // server belongs to the member r and already exists when SetUp runs.
        WJournal::SetJournalUrlForTesting(r.net.journalUrl());
        ASSERT_TRUE(r.start());
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a main
        // window.
        ASSERT_TRUE(r.waitForList(0));
    }
    // The override is static and would outlive the fixture, leaving the next test with the address
    // of a server that is gone. TearDown runs even when SetUp failed.
    void TearDown() override { WJournal::SetJournalUrlForTesting(QString()); }

    // A total since the start of the test: nothing here clears the log, so the 2 and 3 passed to
    // waitForReply are totals as well.
    qsizetype requests() const { return r.net.log(Endpoint::Journal).size(); }
    // Null when no journal is open. The pointer is read anew from the main window's reference, so
    // it must not be kept across a close.
    WJournal *journal() const { return r.w->fwjournal.get(); }

    // Opens the journal with the main window's button and waits for its first reply.
    WJournal *open()
    {
        // Counted before the click, so that before + 1 can only be reached by the request this
        // click sends.
        const qsizetype before = requests();
        r.w->BevelButtonjournal()->Push();
        WJournal *j = journal();
        // An ASSERT would return without a value, which a function returning a pointer cannot do.
        // The callers therefore assert on the result themselves.
        EXPECT_NE(j, nullptr);
        if (j) {
            EXPECT_TRUE(waitForReply(j, before + 1));
        }
        return j;
    }

    // Waits until `count` requests were answered and read.
    bool waitForReply(WJournal *j, qsizetype count)
    {
        // The server can log a request before the window has read the answer, so the count alone
        // is not enough. The socket must also be closed and the status line must have left its
        // three working texts; any other text ends the wait, an empty one or an error included.
        return shelltest::waitUntil([&] {
            const QString status = j->StatusText()->Text();
            return requests() >= count && !j->HTTPSocketJournal()->IsConnected() &&
                   status != QStringLiteral("Recherche du Webmail...") &&
                   status != QStringLiteral("Connexion au Webmail établie") &&
                   !status.startsWith(QStringLiteral("Réception en cours"));
        });
    }

    ReaderRun r;
};

TEST_F(Journal, RequestIsTheRequestFormAloneAtTheJournalAddress)
{
    WJournal *j = open();
    ASSERT_NE(j, nullptr);
    const auto log = r.net.log(Endpoint::Journal);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].request.method, QByteArray("POST"));
    EXPECT_EQ(log[0].path(), QStringLiteral("/journal/affichageechanges.php"));
    // The whole lists are compared, so a field too many fails just as a missing one does.
    EXPECT_EQ(sorted(log[0].fieldNames()), sorted({"qormail", "client", "authentification", "version", "password"}));
    EXPECT_TRUE(log[0].passwordAccepted);

    // Asked even without a password (the digest of the date alone); a
    // refusal is only shown.
    theApp().fpassword.clear();
    j->BevelButton1()->Push();
    // Two requests in all: the one made on opening and this one.
    ASSERT_TRUE(waitForReply(j, 2));
    EXPECT_FALSE(r.net.log(Endpoint::Journal)[1].passwordAccepted);
    EXPECT_EQ(j->StatusText()->Text(), QStringLiteral("WRONGPASS"));
    EXPECT_TRUE(theApp().fpassword.isEmpty());
}

TEST_F(Journal, RepliesOfEveryShape)
{
    WJournal *j = open();
    ASSERT_NE(j, nullptr);
    // Arguments are in column order: date, correspondent, status, follow-up, subject. The expected
    // texts are UTF-8, whereas the replies below hold Latin-1 bytes such as \xe9.
    auto row = [](const char *a, const char *b, const char *c, const char *d, const char *s) {
        return QStringList{QString::fromUtf8(a), QString::fromUtf8(b), QString::fromUtf8(c), QString::fromUtf8(d),
                           QString::fromUtf8(s)};
    };
    const struct {
        const char *what;
        QByteArray reply;
        Rows received, sent;
        const char *status;
    } table[] = {
        {"only ERR", "<ERR>Service en maintenance</ERR>", {}, {}, "Service en maintenance"},
        {"rx, tx and ERR",
         "<rx><L><T>05/03</T><E>dupont@x</E><S>Lu</S><I>1</I><DS>Lu le 06/03</DS><SU>Bilan</SU></L></rx>"
         "<tx><L><T>04/03</T><D>martin@x</D><S>Remis</S><SU>Demande</SU></L></tx><ERR>partiel</ERR>",
         {row("05/03", "dupont@x", "Lu", "Lu le 06/03", "Bilan")},
         {row("04/03", "martin@x", "Remis", "", "Demande")},
         "partiel"},
        {"empty reply", "", {}, {}, ""},
        {"a line without T is skipped",
         "<rx><L><E>a@x</E><S>Lu</S><SU>perdu</SU></L><L><T>06/03</T><E>b@x</E><S>Lu</S><SU>gard\xe9</SU></L></rx>",
         {row("06/03", "b@x", "Lu", "", "gardé")},
         {},
         ""},
        {"no I: Suivi empty",
         "<rx><L><T>t</T><E>e</E><S>s</S><SU>su</SU></L></rx>",
         {row("t", "e", "s", "", "su")},
         {},
         ""},
        {"I without DS",
         "<rx><L><T>t</T><E>e</E><S>s</S><I>1</I><SU>su</SU></L></rx>",
         {row("t", "e", "s", "", "su")},
         {},
         ""},
        {"DS without I",
         "<rx><L><T>t</T><E>e</E><S>s</S><DS>suivi</DS><SU>su</SU></L></rx>",
         {row("t", "e", "s", "", "su")},
         {},
         ""},
        {"T, S, E and no SU: the search for S begins after E",
         "<rx><L><T>t</T><S>s</S><E>e</E></L></rx>",
         {row("t", "e", "", "", "")},
         {},
         ""},
        {"block names in any case",
         "<RX><l><t>t</t><e>e</e><s>s</s><su>su</su></l></RX><Tx><L><T>u</T></L></Tx>",
         {row("t", "e", "s", "", "su")},
         {row("u", "", "", "", "")},
         ""},
        {"no S but SU: the subject taken for the status",
         "<rx><L><T>t</T><E>e</E><SU>su</SU></L></rx>",
         {row("t", "e", "su", "", "")},
         {},
         ""},
        {"sent line without D but with I and DS",
         "<tx><L><T>t</T><S>s</S><I>1</I><DS>suivi</DS></L></tx>",
         {},
         {row("t", "suivi", "", "", "")},
         ""},
        {"cells exactly as they came",
         "<rx><L><T> 05/03 </T><E>&lt;a&amp;b&gt;</E><S>Re\xe7u</S><SU>  </SU></L></rx><ERR> \xe9</ERR>",
         {row(" 05/03 ", "&lt;a&amp;b&gt;", "Reçu", "", "  ")},
         {},
         " é"},
        {"only the first rx, tx and ERR",
         "<rx><L><T>1</T></L></rx><rx><L><T>2</T></L></rx><tx><L><T>3</T></L></tx><tx><L><T>4</T></L></tx>"
         "<ERR>un</ERR><ERR>deux</ERR>",
         {row("1", "", "", "", "")},
         {row("3", "", "", "", "")},
         "un"},
        {"rows in the order of the lines",
         "<tx><L><T>b</T></L><L><T>a</T></L><L><T>c</T></L></tx>",
         {},
         {row("b", "", "", "", ""), row("a", "", "", "", ""), row("c", "", "", "", "")},
         ""},
    };
    // Starts at 1, the request made on opening, so the first case waits for a total of 2 and each
    // later case for one more.
    qsizetype n = requests();
    for (const auto &c : table) {
        // Set before the click, so that the request of this case gets this reply.
        r.net.setCannedReply(Endpoint::Journal, c.reply);
        j->BevelButton1()->Push();
        ASSERT_TRUE(waitForReply(j, ++n)) << c.what;
        // The same window serves every case, so rows left from the case before would show here.
        // After "rx, tx and ERR" has put one row in each list, "empty reply" expects none.
        EXPECT_EQ(rowsOf(j->ListBoxrecus()), c.received) << c.what;
        EXPECT_EQ(rowsOf(j->ListBoxemis()), c.sent) << c.what;
        EXPECT_EQ(j->StatusText()->Text(), QString::fromUtf8(c.status)) << c.what;

        // The reader alone gives the same, and never more rows than lines.
        const sentorive::JournalReply reply = sentorive::ReadJournalReply(QString::fromLatin1(c.reply));
        EXPECT_EQ(reply.received.size(), c.received.size()) << c.what;
        // A line without T is counted but gives no row, so the rows may be fewer than the lines.
        EXPECT_LE(reply.received.size(), reply.receivedLines) << c.what;
        EXPECT_LE(reply.sent.size(), reply.sentLines) << c.what;
    }
}

TEST_F(Journal, ProgressAndErrorsInTheStatusLine)
{
    WJournal *j = open();
    ASSERT_NE(j, nullptr);
    // Puts one row in the list, so that the cut reply further down has something to keep.
    r.net.setCannedReply(Endpoint::Journal, QByteArray("<rx><L><T>t</T><E>e</E><S>s</S><SU>su</SU></L></rx>"));
    j->BevelButton1()->Push();
    ASSERT_TRUE(waitForReply(j, 2));
    ASSERT_EQ(j->ListBoxrecus()->ListCount(), 1);

    j->StatusText()->SetText(QStringLiteral("avant"));
    // The progress handler is called directly, with a total of 0. No percentage can be worked out
    // from it, so the line keeps its text.
    j->HTTPSocketJournal_ReceiveProgress(100, 0, {});
    EXPECT_EQ(j->StatusText()->Text(), QStringLiteral("avant"));
    // The percentage is rounded to the nearest whole number: 1 of 3 is 33.3 and shows 33, 2 of 3
    // is 66.7 and shows 67, where cutting off the decimals would give 66.
    const struct {
        qint64 received, total;
        const char *text;
    } progress[] = {
        {2048, 2048, "Réception en cours : 100 %"},
        {1, 3, "Réception en cours : 33 %"},
        {512, 2048, "Réception en cours : 25 %"},
        {2, 3, "Réception en cours : 67 %"},
    };
    for (const auto &p : progress) {
        j->HTTPSocketJournal_ReceiveProgress(p.received, p.total, {});
        EXPECT_EQ(j->StatusText()->Text(), QString::fromUtf8(p.text));
    }

    // A socket error keeps the rows of the last reply.
    r.net.setDelivery(Endpoint::Journal, sentorive::testnet::Delivery::cut());
    j->BevelButton1()->Push();
    // The line still shows "Réception en cours : 67 %" from the loop above, so the wait cannot end
    // before the window has written something else there.
    ASSERT_TRUE(waitForReply(j, 3));
    EXPECT_EQ(j->StatusText()->Text(),
              QStringLiteral("Erreur :  ") + QString::number(rbf::HTTPSocket::ConnectionClosed));
    EXPECT_EQ(j->ListBoxrecus()->ListCount(), 1);
}

TEST_F(Journal, OneWindowForTwoClicksAndANewOneAfterFermer)
{
    r.w->BevelButtonjournal()->Push();
    // This reference becomes empty when the window closes, which the checks after the menu command
    // rely on.
    rbf::WindowRef<WJournal> first = journal();
    ASSERT_TRUE(first);
    // The first reply has not been waited for, so the second click can come while the request is
    // under way.
    r.w->BevelButtonjournal()->Push();
    EXPECT_EQ(journal(), first.get());
    ASSERT_TRUE(waitForReply(first.get(), 1));
    // Gives a second request time to reach the server; without it a count of 1 could be read too
    // early.
    shelltest::spin(50);
    EXPECT_EQ(requests(), 1);
    // Counts the open windows by their type, so a second journal unknown to the main window would
    // be found too.
    int journals = 0;
    for (rbf::Window *w : rbf::Window::OpenWindows())
        journals += dynamic_cast<WJournal *>(w) != nullptr;
    EXPECT_EQ(journals, 1);

    first->DoMenuItem(QStringLiteral("FichierFermer"));  // Cmd+W
    EXPECT_FALSE(first);
    EXPECT_FALSE(r.w->fwjournal);

    r.w->BevelButtonjournal()->Push();
    ASSERT_NE(journal(), nullptr);
    EXPECT_NE(journal(), first.get());
    // A total of 2: the new window made its own request on opening.
    ASSERT_TRUE(waitForReply(journal(), 2));

    // Its close box clears the main window's reference too.
    rbf::testing::WidgetOf(journal())->close();
    EXPECT_FALSE(r.w->fwjournal);
}

TEST_F(Journal, DragEnterPostsLikeAClick)
{
    WJournal *j = open();
    ASSERT_NE(j, nullptr);
    // The handler returns false and yet sends the request.
    EXPECT_FALSE(j->BevelButton1()->DragEnter());
    ASSERT_TRUE(waitForReply(j, 2));
    EXPECT_EQ(requests(), 2);
}

TEST_F(Journal, WindowAsLaidOut)
{
    WJournal *j = open();
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->Title(), QStringLiteral("Journal des transmissions"));
    EXPECT_EQ(j->Width(), 800);
    EXPECT_EQ(j->Height(), 663);
    EXPECT_EQ(j->FrameKind(), rbf::Frame::Document);
    EXPECT_FALSE(j->Separator1()->Visible());
    EXPECT_EQ(j->BevelButton1()->Caption(), QStringLiteral("Actualiser"));
    EXPECT_EQ(j->StaticText1()->Text(), QStringLiteral("Liste des messages Envoyés des 7 derniers jours"));
    EXPECT_EQ(j->StaticText2()->Text(), QStringLiteral("Liste des messages Reçus des 7 derniers jours"));
    EXPECT_EQ(j->ListBoxemis()->Heading(1), QStringLiteral("Destinataire"));
    EXPECT_EQ(j->ListBoxrecus()->Heading(1), QStringLiteral("Emetteur"));
    EXPECT_EQ(j->ListBoxemis()->Heading(3), QStringLiteral("Suivi"));

    // The upper list takes the height gained; the lower one moves with the bottom.
    rbf::testing::WidgetOf(j)->resize(rbf::testing::WidgetOf(j)->width() + 100,
                                      rbf::testing::WidgetOf(j)->height() + 100);
    // Lets the resize events be handled before the controls are measured.
    shelltest::spin(30);
    EXPECT_EQ(j->ListBoxemis()->Height(), 374);
    EXPECT_EQ(j->ListBoxemis()->Width(), 885);
    EXPECT_EQ(j->ListBoxrecus()->Top(), 489);
    EXPECT_EQ(j->ListBoxrecus()->Height(), 254);
    EXPECT_EQ(j->StaticText2()->Top(), 464);
}

}  // namespace

namespace {

// The journal and sender windows closing while the program quits clear
// their reference and never make a new main window.
TEST_F(Journal, ChildWindowsClosingDuringQuitMakeNoMainWindow)
{
    // Neither window's reply is waited for, so both may still be loading when the program quits.
    r.w->BevelButtonjournal()->Push();
    r.w->SenderInfos_Action();
    rbf::WindowRef<WJournal> journalWindow = journal();
    // References of the test's own: once the main window has closed, r.w can no longer be used to
    // reach its children.
    rbf::WindowRef<WInfosEmetteur> senderWindow = r.w->ffeninfos.get();
    ASSERT_TRUE(journalWindow);
    ASSERT_TRUE(senderWindow);
    rbf::testing::WidgetOf(r.w)->close();  // the close box: the program quits
    EXPECT_TRUE(rbf::Application::QuitRequested());
    rbf::testing::WidgetOf(journalWindow)->close();
    rbf::testing::WidgetOf(senderWindow)->close();
    EXPECT_FALSE(journalWindow);
    EXPECT_FALSE(senderWindow);
    // Instance() is checked as well as the open windows, since a main window could exist without
    // being the registered one.
    EXPECT_EQ(Window1::Instance(), nullptr);
    for (rbf::Window *w : rbf::Window::OpenWindows())
        EXPECT_EQ(dynamic_cast<Window1 *>(w), nullptr);
}

}  // namespace
