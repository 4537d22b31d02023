// The sender information window against the local test network: opened and
// closed by "Infos", kept in step with the selection, the page fetched with
// a GET whose query is percent-encoded, its failure, its place beside the
// main window and the links of the page; the filter that gives the viewer
// only pages it reads in good time.
#include "ReaderTestSupport.h"

#include "fuzz/senderpage_entry.h"
#include "mailbox/SenderPage.h"
#include "mailbox/WInfosEmetteur.h"
#include "support/fuzz_replay.h"

#include <gtest/gtest.h>
#include "rbf_testing.h"

#include <QElapsedTimer>

using readertest::Endpoint;
using readertest::ReaderRun;

namespace {

QString repeated(const char *piece, int times)
{
    return QString::fromLatin1(piece).repeated(times);
}

// The "+" and "&" would be read in a raw query as a blank and as the end of the value. This
// address therefore shows whether the query is percent-encoded.
const char kOddSender[] = "dupont+cardio&co@medecin.quorvane.test";
const char kOtherSender[] = "martin@medecin.quorvane.test";

// Every test begins with a started reader and two listed messages: row 0 from the odd address, row
// 1 from the other, each with its own page on the test server.
class SenderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(r.start());
        r.net.setSenderPage(QString::fromLatin1(kOddSender),
                            "<html><body><p>Dr Dupont, cardiologue</p>"
                            "<a href=\"https://annuaire.test/dupont\">fiche</a></body></html>");
        r.net.setSenderPage(QString::fromLatin1(kOtherSender), "<html><body><p>Dr Martin</p></body></html>");
        r.net.addPlainMessage(QStringLiteral("d1"), QString::fromLatin1(kOddSender), QStringLiteral("s1"),
                              QStringLiteral("b1"), true);
        r.net.addPlainMessage(QStringLiteral("d2"), QString::fromLatin1(kOtherSender), QStringLiteral("s2"),
                              QStringLiteral("b2"), true);
        // The messages were added after the start, so the list is asked for again before two rows
        // are waited for.
        r.w->BevelConnexion()->Push();
        ASSERT_TRUE(r.waitForList(2));
    }

    // Read anew from the main window at each call: null while no sender window is open. A pointer
    // taken from it must not be used after that window closes.
    WInfosEmetteur *sender() const { return r.w->ffeninfos.get(); }
    // Counts the requests the server has received since the start, failed loads included.
    qsizetype pages() const { return r.net.log(Endpoint::SenderInfo).size(); }
    // The count alone is not enough, for the server logs a request before the viewer has its page.
    // The label must be empty again, neither searching nor in error, and the viewer filled. The
    // count given is the total since the start, not the number of new pages.
    bool waitForPage(qsizetype count)
    {
        return shelltest::waitUntil([&] {
            return pages() >= count && sender() && sender()->StaticText1()->Text().isEmpty() &&
                   !sender()->HTMLViewer1()->HTMLText().isEmpty();
        });
    }

    ReaderRun r;
};

TEST_F(SenderWindow, InfosOpensThePageOfTheSelectedSenderAndClosesItAgain)
{
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    ASSERT_TRUE(r.w->SenderInfos()->Enabled());
    r.w->SenderInfos()->Push();
    // A WindowRef instead of a plain pointer: it turns empty when the window goes, which is how
    // the second push is checked below.
    rbf::WindowRef<WInfosEmetteur> s = sender();
    ASSERT_TRUE(s);
    // Read before the event loop runs again, so the label is set by the push itself and not by an
    // answer of the server.
    EXPECT_EQ(s->StaticText1()->Text(), QStringLiteral("Recherche en cours..."));
    ASSERT_TRUE(waitForPage(1));
    EXPECT_TRUE(s->HTMLViewer1()->PlainText().contains(QStringLiteral("Dr Dupont, cardiologue")));

    const auto page = r.net.log(Endpoint::SenderInfo);
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(page[0].request.method, QByteArray("GET"));
    // "+" becomes %2B, "&" becomes %26 and "@" becomes %40. Decoded by the server, the single
    // field gives the address back whole; a bare "&" would have made a second field.
    EXPECT_EQ(page[0].request.target,
              QByteArray("/webmail/getinfosender.php?sender=dupont%2Bcardio%26co%40medecin.quorvane.test"));
    EXPECT_EQ(page[0].field("sender"), QString::fromLatin1(kOddSender));
    EXPECT_EQ(page[0].fieldNames(), QStringList({QStringLiteral("sender")}));  // no form, no password

    r.w->SenderInfos()->Push();
    EXPECT_FALSE(r.w->ffeninfos);
    EXPECT_FALSE(s);
    shelltest::spin(30);
    // The second push only closes: a window opened again would have asked for the page a second
    // time.
    EXPECT_EQ(pages(), 1);
}

TEST_F(SenderWindow, WithNoRowSelectedItOpensEmptyAndAsksNothing)
{
    // The action is called directly, without the button. Nothing is loaded, so nothing ends the
    // search either, and the label keeps its first text.
    r.w->SenderInfos_Action();
    ASSERT_NE(sender(), nullptr);
    EXPECT_EQ(sender()->Title(), QStringLiteral("Untitled"));
    EXPECT_EQ(sender()->StaticText1()->Text(), QStringLiteral("Recherche en cours..."));
    EXPECT_TRUE(sender()->HTMLViewer1()->HTMLText().isEmpty());
    shelltest::spin(100);
    EXPECT_EQ(pages(), 0);
}

TEST_F(SenderWindow, SelectionChangesEmptyAndLoadIt)
{
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    r.w->SenderInfos()->Push();
    ASSERT_TRUE(waitForPage(1));

    // Two rows: an empty page, nothing asked.
    r.w->ListBox1()->SetSelected(1, true);
    // Checked without a wait: the old page must go as soon as the selection is no longer one row,
    // or the window would show a sender that does not match it.
    EXPECT_TRUE(sender()->HTMLViewer1()->HTMLText().isEmpty());
    EXPECT_TRUE(sender()->HTMLViewer1()->URL().isEmpty());
    shelltest::spin(50);
    EXPECT_EQ(pages(), 1);

    // One of them again: its sender's page.
    r.w->ListBox1()->SetListIndex(1);
    // The total is 2 because selecting two rows asked for nothing.
    ASSERT_TRUE(waitForPage(2));
    EXPECT_TRUE(sender()->HTMLViewer1()->PlainText().contains(QStringLiteral("Dr Martin")));
    EXPECT_EQ(r.net.log(Endpoint::SenderInfo).last().field("sender"), QString::fromLatin1(kOtherSender));

    // No row: empty again.
    r.w->ListBox1()->SetListIndex(-1);
    EXPECT_TRUE(sender()->HTMLViewer1()->HTMLText().isEmpty());
}

TEST_F(SenderWindow, ClosedByItsOwnBoxThenInfosOpensANewOne)
{
    r.w->ListBox1()->SetListIndex(1);
    ASSERT_TRUE(r.waitForMessage());
    r.w->SenderInfos()->Push();
    // Used only up to the close below; after that the window is reached through sender() again.
    WInfosEmetteur *first = sender();
    ASSERT_TRUE(waitForPage(1));
    rbf::testing::WidgetOf(first)->close();  // the close box
    // The close box must empty the main window's reference as "Infos" does. Were it kept, the next
    // push would take the window for open and close it instead of opening a new one.
    EXPECT_FALSE(r.w->ffeninfos);

    r.w->SenderInfos()->Push();
    ASSERT_NE(sender(), nullptr);
    ASSERT_TRUE(waitForPage(2));
    EXPECT_TRUE(sender()->HTMLViewer1()->PlainText().contains(QStringLiteral("Dr Martin")));
}

TEST_F(SenderWindow, AFailedLoadShowsErreurUntilTheNextLoad)
{
    // The cut delivery applies to the sender page only, so the list and the message still come as
    // usual.
    r.net.setDelivery(Endpoint::SenderInfo, sentorive::testnet::Delivery::cut());
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    r.w->SenderInfos()->Push();
    ASSERT_TRUE(shelltest::waitUntil([&] { return sender()->StaticText1()->Text() == QStringLiteral("Erreur !"); }));

    r.net.resetFaults();
    r.w->ListBox1()->SetListIndex(1);
    // The failed request counts as the first, so the good one is the second. waitForPage also
    // wants an empty label, which proves that "Erreur !" has gone.
    ASSERT_TRUE(waitForPage(2));
}

TEST_F(SenderWindow, SitsBesideTheMainWindowAndFollowsIt)
{
    r.w->SenderInfos_Action();
    WInfosEmetteur *s = sender();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->FrameKind(), rbf::Frame::Drawer);
    EXPECT_EQ(s->ParentWindow(), r.w);
    EXPECT_EQ(s->Width(), 238);
    EXPECT_EQ(s->Height(), 300);
    // QRect::right() is the last column inside the frame, so the drawer begins one further: a
    // frame at 100 and 500 wide has its right at 599 and the drawer at 600.
    EXPECT_EQ(rbf::testing::WidgetOf(s)->pos().x(), rbf::testing::WidgetOf(r.w)->frameGeometry().right() + 1);
    rbf::testing::WidgetOf(r.w)->move(rbf::testing::WidgetOf(r.w)->pos() + QPoint(40, 25));
    // The move of the main window reaches the drawer through events, so its new place is waited
    // for.
    ASSERT_TRUE(shelltest::waitUntil([&] {
        return rbf::testing::WidgetOf(s)->pos().x() == rbf::testing::WidgetOf(r.w)->frameGeometry().right() + 1;
    }));
    EXPECT_EQ(rbf::testing::WidgetOf(s)->pos().y(), rbf::testing::WidgetOf(r.w)->frameGeometry().top());
}

TEST_F(SenderWindow, LinksOfThePageOpenOnlyAfterYes)
{
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    r.w->SenderInfos()->Push();
    ASSERT_TRUE(waitForPage(1));
    const QString html = sender()->HTMLViewer1()->HTMLText();
    // The answers are used in the order they are queued: No for the first click, Yes for the
    // second. Two questions and one opened address must result.
    rbf::UITestScript ui;
    ui.QueueYes(false);
    ui.QueueYes(true);
    sender()->HTMLViewer1()->ClickLink(QStringLiteral("https://annuaire.test/dupont"));
    sender()->HTMLViewer1()->ClickLink(QStringLiteral("https://annuaire.test/dupont"));
    const QString question = QStringLiteral("Ouverture de l'url suivante : https://annuaire.test/dupont");
    EXPECT_EQ(ui.Messages(), QStringList({question, question}));
    EXPECT_EQ(ui.URLs(), QStringList({QStringLiteral("https://annuaire.test/dupont")}));
    EXPECT_EQ(sender()->HTMLViewer1()->HTMLText(), html);  // the viewer itself went nowhere
    EXPECT_EQ(pages(), 1);
}

// The depth is the greatest number of elements open at once, with the closings HTML implies. In
// "<ul><li>a<ul><li>b<li>c</ul><li>d</ul>" it is 4: ul, li, ul, li. The li of "c" takes the place
// of the one of "b", and the li of "d" that of the first.
TEST(SenderPage, DepthAsTheViewerCanNestIt)
{
    // Past the bound the result is bound + 1, however deep the page is: a thousand nested fonts
    // give that and not 1000. The callers learn only that the page is too deep.
    const int bound = sentorive::kMaxSenderPageDepth;
    // The p rows mark where an implied closing ends. "<p><b><i>a" repeated stays at 3, since a new
    // p closes the old one with its b and i. "<p><div>a" repeated passes the bound, since a p
    // inside a div does not close the p outside it.
    const struct {
        QString page;
        // Blanks count differently in the two kinds of tag: "< div>" opens an element, so "a < b"
        // gives 1, while "</ div>" closes nothing. "<=" opens nothing, as no name follows.
        int depth;
    } table[] = {
        {QString(), 0},
        {QStringLiteral("<p>Dr <b>A</b></p><p>b</p>"), 2},
        {repeated("<div>", bound) + repeated("</div>", bound), bound},
        {repeated("<div>", bound + 1), bound + 1},
        {repeated("<div>x</div>", 10000), 1},
        // Empty elements and tags closed by "/>" hold nothing.
        {repeated("<br><img src=a.png><hr/><META charset=utf-8><div/>", 1000), 1},
        // A new li or p ends the one before; an unclosed font does not.
        {repeated("<li>a", 1000), 1},
        {repeated("<p>a", 1000), 1},
        {repeated("<font>", 1000), bound + 1},
        {repeated("<li><b>a", 1000), 2},
        {repeated("<li><p>a<font>b", 1000), 3},
        {QStringLiteral("<ul><li>a<ul><li>b<li>c</ul><li>d</ul>"), 4},
        {QStringLiteral("<table>") + repeated("<tr><td>a<th>b", 1000), 3},
        {QStringLiteral("<dl>") + repeated("<dt>a<dd>b", 1000), 2},
        {repeated("<p><b><i>a", 1000), 3},
        {repeated("<p><div>a", 1000), bound + 1},
        {repeated("<ul><li>a", 1000), bound + 1},
        // A closing tag closes the innermost element of its name and what is
        // inside it; one of no open element, or without a name, closes nothing.
        {QStringLiteral("<b><i><u></b><i>"), 3},
        {QStringLiteral("</div></div><div>"), 1},
        {repeated("<div></ div>", 1000), bound + 1},
        {repeated("<DIV><span></Div>", 1000), 2},
        // Closing marks inside a quoted value, a comment or a declaration
        // close nothing.
        {repeated("<div title=\"</div>\">", 1000), bound + 1},
        {repeated("<div data-x='</div>'>", 1000), bound + 1},
        {repeated("<div><!-- </div> -->", 1000), bound + 1},
        {repeated("<div><!x </div>", 1000), bound + 1},
        {repeated("< div>", 1000), bound + 1},
        {QStringLiteral("<!DOCTYPE html><html><body>a <= b > c</body></html>"), 2},
        {QStringLiteral("a < b"), 1},
    };
    // Some pages run to many thousands of characters, so a failure names its row by the first 80.
    for (const auto &row : table)
        EXPECT_EQ(sentorive::SenderPageDepth(row.page), row.depth) << row.page.left(80).toStdString();
}

TEST(SenderPage, ThePageAsTheViewerGetsIt)
{
    // A page within the bounds is written again as it nests: every element
    // closed, values quoted, no comment, no "<" in text or values.
    const struct {
        const char *page;
        // The exact text wanted. In "<b><i>x</b>y</i>" the closing of b closes the i inside it
        // first, and the later "</i>" finds no open element and is dropped: "<b><i>x</i></b>y".
        const char *viewer;
    } table[] = {
        {"<p class=fiche>Dr <B>Dupont</b>, cardiologue", "<p class=\"fiche\">Dr <b>Dupont</b>, cardiologue</p>"},
        {"<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"},
        {"<p>a<b>b<p>c<table><tr><td>1<td>2<tr><td>3</table>",
         "<p>a<b>b</b></p><p>c<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table></p>"},
        {"<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
        {"<a href='x.php?a=1&amp;b=\"2\"' target=_blank>fiche</a>",
         "<a href=\"x.php?a=1&amp;b=&quot;2&quot;\" target=\"_blank\">fiche</a>"},
        {"<div title=\"a<b>c\" nowrap>1 <= 2 > 0</div>", "<div title=\"a&lt;b&gt;c\" nowrap>1 &lt;= 2 &gt; 0</div>"},
        {"<!DOCTYPE html><!-- note --><br/><div/>fin</p>", "<br><div></div>fin"},
    };
    for (const auto &row : table) {
        const QString viewer = sentorive::SenderPageForViewer(QString::fromUtf8(row.page));
        EXPECT_EQ(viewer.toStdString(), row.viewer) << row.page;
        // Written a second time, a page must not change: an "&amp;" escaped again would become
        // "&amp;amp;" and fail here.
        EXPECT_EQ(sentorive::SenderPageForViewer(viewer), viewer) << row.page;  // already as it nests
    }

    // Too deep: the text alone.
    const QString deep = repeated("<div>", 20000) + QStringLiteral("Dr <i>Dupont</i>") + repeated("</div>", 20000);
    // Even the i, harmless by itself, is dropped: once the page is too deep no element of it is
    // kept.
    EXPECT_EQ(sentorive::SenderPageForViewer(deep).toStdString(), "Dr Dupont");
    // Fonts run on in a line, so their texts are joined without a break. Lists begin new lines:
    // 300 items give 299 breaks, with none before the first or after the last, however many tags
    // stand between two items.
    EXPECT_EQ(sentorive::SenderPageForViewer(repeated("<font>a", 300)), repeated("a", 300));
    EXPECT_EQ(sentorive::SenderPageForViewer(repeated("<ul><li><b>x", 300)).toStdString(),
              ("x" + repeated("<br>x", 299)).toStdString());

    // Too long: the text of its beginning, and a line that says so.
    const QString longPage = repeated("<p>Dr Dupont</p>", int(sentorive::kMaxSenderPageChars / 16) + 1);
    const QString shown = sentorive::SenderPageForViewer(longPage);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Dr Dupont<br>Dr Dupont<br>")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("(Page trop longue : seul le début de son texte est affiché.)")));
    // "<p>Dr Dupont</p>" has 16 characters, so the division gives the paragraphs that fit. The
    // page has one more than that, and its name must not appear.
    EXPECT_EQ(shown.count(QStringLiteral("Dr Dupont")), sentorive::kMaxSenderPageChars / 16);
    // Exactly at the limit the page is still HTML. It comes back unchanged only while the limit is
    // a multiple of 16, so that the cut falls after a "</p>"; a paragraph cut in its middle would
    // be closed by the rewriting.
    EXPECT_EQ(sentorive::SenderPageForViewer(longPage.left(sentorive::kMaxSenderPageChars)),
              longPage.left(sentorive::kMaxSenderPageChars));
}

TEST(SenderPage, FuzzSeedsAndRecordedInputsRunClean)
{
    // The seeds must be found, or the replay would pass without having run anything. The folder of
    // recorded failures may be empty, so its count is not checked.
    EXPECT_GT(testsupport::ReplayFuzzInputs("corpus", "senderpage", fuzzentries::FuzzSenderPage), 0u);
    testsupport::ReplayFuzzInputs("regressions", "senderpage", fuzzentries::FuzzSenderPage);
}

TEST_F(SenderWindow, APageAboveTheSizeIsCutAndOneAboveTheReplyBoundRefused)
{
    // Above the size shown as HTML: the text of its beginning and a line
    // that says so. Above the bound of a sender page: a failed load.
    const QByteArray line("<p>Dr Dupont, cardiologue</p>\n");
    // A line has 30 characters. The division loses less than one line, so ten more always pass the
    // limit. All are ASCII, so bytes and characters are the same number.
    r.net.setSenderPage(QString::fromLatin1(kOddSender),
                        line.repeated(int(sentorive::kMaxSenderPageChars / line.size()) + 10));
    r.net.setSenderPage(QString::fromLatin1(kOtherSender),
                        line.repeated(int(sentorive::kMaxSenderPageBytes / line.size()) + 10));
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    r.w->SenderInfos()->Push();
    ASSERT_TRUE(waitForPage(1));
    const QString shown = sender()->HTMLViewer1()->PlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Dr Dupont, cardiologue"))) << shown.left(80).toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("(Page trop longue : seul le début de son texte est affiché.)")));

    r.w->ListBox1()->SetListIndex(1);
    ASSERT_TRUE(shelltest::waitUntil([&] { return sender()->StaticText1()->Text() == QStringLiteral("Erreur !"); }));
    // The first sender's text was shown before; the refused page must leave the viewer empty and
    // not that text under another sender's row.
    EXPECT_TRUE(sender()->HTMLViewer1()->HTMLText().isEmpty());
    EXPECT_EQ(pages(), 2);
}

TEST_F(SenderWindow, ADeeplyNestedPageIsShownAsItsTextOnEveryLoad)
{
    // Nested far past the bound: the viewer gets the text alone, at the
    // first load and when another selection loads the page again.
    const QByteArray deep = QByteArray("<div>").repeated(5000) + "Dr Profond" + QByteArray("</div>").repeated(5000);
    r.net.setSenderPage(QString::fromLatin1(kOddSender), deep);
    // These fonts are never closed, so the depth comes from opening tags alone, unlike the
    // balanced divs of the other sender.
    r.net.setSenderPage(QString::fromLatin1(kOtherSender), QByteArray("<font>Dr Martin ").repeated(5000));
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    r.w->SenderInfos()->Push();
    ASSERT_TRUE(waitForPage(1));
    EXPECT_EQ(sender()->HTMLViewer1()->HTMLText(), QStringLiteral("Dr Profond"));
    EXPECT_EQ(sender()->HTMLViewer1()->PlainText(), QStringLiteral("Dr Profond"));

    for (int row : {1, 0}) {
        r.w->ListBox1()->SetListIndex(row);
        // The total is read after the selection, so "+ 1" fits only while the new request has not
        // yet reached the server's log. Selecting a row must therefore not wait for the page.
        ASSERT_TRUE(waitForPage(pages() + 1));
        EXPECT_FALSE(sender()->HTMLViewer1()->HTMLText().contains(QLatin1Char('<') + QStringLiteral("div")));
        EXPECT_FALSE(sender()->HTMLViewer1()->HTMLText().contains(QLatin1Char('<') + QStringLiteral("font")));
    }
    // One load from "Infos" and one for each row of the loop. Row 0 came last, hence the first
    // sender's text again.
    EXPECT_EQ(pages(), 3);
    EXPECT_EQ(sender()->HTMLViewer1()->PlainText(), QStringLiteral("Dr Profond"));
    // Kept only where asked, never in the system's temporary folder.
    const QString folder = qEnvironmentVariable("SENTORIVE_SCREENSHOT_DIR");
    // Unset or empty, the variable gives an empty text and no picture is made. The folder has to
    // exist already, as saving an image does not create it.
    if (!folder.isEmpty()) {
        EXPECT_TRUE(rbf::testing::WidgetOf(sender())->grab().toImage().save(
            folder + QStringLiteral("/sentorive-senderpage.png")));
    }
}

}  // namespace
