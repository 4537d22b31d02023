// The message view as a member meets it (the characters of a decrypted
// message, its links), and the roads of the main window that work but that
// nothing else holds: the sockets' status texts, "Stop", the password asked
// before each request that needs it, and the deletion's stops and menu.
#include "ReaderTestSupport.h"

#include "shell/wpassword.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include "rbf_testing.h"

using readertest::Endpoint;
using readertest::ReaderRun;
using readertest::WindowWatch;
using sentorive::testnet::Delivery;

namespace {

// Every text the status line shows while it lives, each change once.
class StatusTexts {
public:
    // The label is polled, not observed: its text is taken here, at each tick of the timer and
    // once more in texts(). The caller has to run the event loop between, as the waits of the
    // tests do.
    explicit StatusTexts(rbf::Label *label) : label_(label)
    {
        timer_.setInterval(1);
        // The connection names no context object. Its sender is a member, so it ends with this
        // object and the captured "this" is not used after it.
        QObject::connect(&timer_, &QTimer::timeout, [this] { take(); });
        timer_.start();
        take();
    }
    QStringList texts()
    {
        // A last take brings in a text set since the latest tick; the tests compare the last entry
        // with the final status.
        take();
        return texts_;
    }

private:
    // Only the last entry is compared, so a text that comes back later is entered again: A, A, B,
    // A is kept as A, B, A.
    void take()
    {
        const QString text = label_->Text();
        if (texts_.isEmpty() || texts_.last() != text)
            texts_.append(text);
    }
    // Not owned: the label must outlive this object, since the timer reads it at every tick.
    rbf::Label *label_;
    QTimer timer_;
    QStringList texts_;
};

// The percentages of "Réception en cours : N %" texts, in order; -1 for a
// text of that head in another form.
QList<int> percentages(const QStringList &texts)
{
    // The anchors make the whole text count: "Réception en cours : 42 %" gives 42, the same text
    // with anything after the "%" gives -1, and "Prêt" is passed over.
    static const QRegularExpression form(QStringLiteral("^Réception en cours : (\\d+) %$"));
    QList<int> out;
    for (const QString &t : texts) {
        if (!t.startsWith(QStringLiteral("Réception en cours")))
            continue;
        const QRegularExpressionMatch m = form.match(t);
        out.append(m.hasMatch() ? m.captured(1).toInt() : -1);
    }
    return out;
}

// Sends the press and the release straight to the table's viewport. sendEvent delivers at once, so
// the selection has changed, and a menu has been asked for and answered, before this returns.
void clickRow(rbf::Listbox *list, int row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTableView *view = rbf::testing::WidgetOf(list);
    QWidget *viewport = view->viewport();
    const QPoint at = view->visualRect(view->model()->index(row, 1)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), button, button, modifiers);
    QApplication::sendEvent(viewport, &press);
    // The button that caused the release is no longer held, hence NoButton for the state of the
    // buttons.
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), button, Qt::NoButton, modifiers);
    QApplication::sendEvent(viewport, &release);
}

// Answers each password prompt with the member's password, or cancels it.
WindowWatch<wpassword> *answerPrompts(bool withPassword)
{
    // The caller owns the watch. Each test holds it in a unique_ptr inside a block, so that it
    // ends before the next watch with another answer begins.
    return new WindowWatch<wpassword>([withPassword](wpassword *prompt) {
        if (withPassword) {
            prompt->EditField1()->SetText(QString::fromLatin1(readertest::kPassword));
            prompt->PushButton1()->Push();
        } else {
            prompt->PushButton2()->Push();
        }
    });
}

}  // namespace

// "Œ", "œ", "—", "€", "…" and "™" are in Windows-1252 but not in ISO-8859-1, so reading the
// decrypted bytes in the wrong one of the two would lose them.
TEST(ReaderView, ADecryptedMessageKeepsItsWindowsCharacters)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    const QString body = QStringLiteral("Œdème du cœur — bilan à 20 € « urgent ».\nDernière ligne… ™");
    r.addEncrypted(QStringLiteral("bilan"), body, false);
    ASSERT_TRUE(r.waitForList(1));
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    // The text a reply quotes, and the page the view shows.
    EXPECT_EQ(r.w->message()->Text(), body) << r.w->message()->Text().toStdString();
    // The expected page comes from the window's own conversion and follows any change of it. The
    // words looked for in the plain text below check apart from it that the characters survive.
    EXPECT_EQ(r.w->HTMLViewer1()->HTMLText(), Window1::ConversionHTML(body));
    const QString shown = r.w->HTMLViewer1()->PlainText();
    for (const char *word : {"Œdème", "cœur", "—", "20 €", "…", "™"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(word))) << word;
}

// The addresses hold what the making of the page could alter: quotes, "&" both bare and already
// written "&amp;", angle brackets, letters beyond ASCII, and "reply-to" in the host, the path and
// the query. The question and the opened address must both give them back unchanged.
TEST(ReaderView, EveryLinkAsksWithTheAddressAsWrittenAndOpensItOnlyOnYes)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    const QStringList addresses = {
        QStringLiteral("https://labo.test/r?id=4"),
        QStringLiteral("https://h.test/Reply-To/x"),
        QStringLiteral("https://h.test/p?reply-to=a@b.test"),
        QStringLiteral("https://h.test/maladie-d'Alzheimer"),
        QStringLiteral("https://h.test/?a=1&b=2"),
        QStringLiteral("https://h.test/?a=1&amp;b=2"),
        QStringLiteral("https://h.test/x<y>=z"),
        QStringLiteral("https://h.test/37°"),
        QStringLiteral("https://h.test/œdème-€"),
        QStringLiteral("https://reply-to.test/"),
    };
    r.addEncrypted(QStringLiteral("liens"),
                   QStringLiteral("Voir ") + addresses.join(QStringLiteral(" puis\r\n")) + QStringLiteral(" fin"),
                   false);
    ASSERT_TRUE(r.waitForList(1));
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage());
    // A status request follows a message that has come. Time is left for it here, so that it is
    // not counted below as something a viewer loaded.
    shelltest::spin(100);
    const qsizetype requests = r.net.log().size();
    const QString page = r.w->HTMLViewer1()->HTMLText();
    EXPECT_TRUE(page.contains(QStringLiteral("Lien https vers : <B>Reply-To</B>.test...")));

    for (const QString &address : addresses) {
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(address.toStdString() + (yes ? " yes" : " no"));
            // Clearing first leaves only this click's question and address to compare. The answer
            // is queued before the click because the question is asked and answered inside
            // ClickLink.
            r.run.ui.Clear();
            r.run.ui.QueueYes(yes);
            ASSERT_TRUE(r.w->HTMLViewer1()->ClickLink(address)) << "the page has no link to it";
            EXPECT_EQ(r.run.ui.Messages(), QStringList{QStringLiteral("Ouverture de l'url suivante : ") + address});
            EXPECT_EQ(r.run.ui.URLs(), yes ? QStringList{address} : QStringList());
        }
    }
    // After the twenty clicks, ten addresses with No and with Yes, both viewers must be as they
    // were: an accepted link goes to the system and does not replace the message.
    shelltest::spin(100);
    EXPECT_EQ(r.net.log().size(), requests) << "a viewer loaded something";
    EXPECT_FALSE(r.w->HTMLViewer1()->Loading());
    EXPECT_FALSE(r.w->HTMLViewer2()->Loading());
    EXPECT_EQ(r.w->HTMLViewer1()->HTMLText(), page);
    EXPECT_EQ(r.w->HTMLViewer2()->HTMLText(), QString());
}

TEST(ReaderView, ListAndMessageSocketsShowConnectedProgressAndErrors)
{
    ReaderRun r;
    // Forty messages and a slowed delivery make the list come in pieces, so that the polled label
    // is seen at two percentages or more. The long bodies do the same for the message reply.
    for (int i = 0; i < 40; ++i)
        r.net.addPlainMessage(QStringLiteral("19/12/2026"), QStringLiteral("x@y"), QStringLiteral("objet %1").arg(i),
                              QStringLiteral("corps ").repeated(60));
    r.net.setDelivery(Endpoint::List, Delivery::slow(400, 15));
    r.net.setDelivery(Endpoint::Message, Delivery::slow(60, 15));
    // The window asks for the list by itself once started, so the messages and the deliveries have
    // to be in place before.
    ASSERT_TRUE(r.start());
    StatusTexts list(r.w->StatusText());
    ASSERT_TRUE(r.waitForList(40, 20000));
    QStringList texts = list.texts();
    const qsizetype connected = texts.indexOf(QStringLiteral("Connexion au Webmail établie"));
    // indexOf gives -1 when the text never came. The test stops here then, because the text after
    // this one is read below.
    ASSERT_GE(connected, 0) << texts.join('|').toStdString();
    QList<int> steps = percentages(texts);
    ASSERT_GE(steps.size(), 2) << texts.join('|').toStdString();
    EXPECT_FALSE(steps.contains(-1));
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_LE(steps.last(), 100);
    // The list ends with a blank after "Prêt", the message further down without one. The texts are
    // compared exactly, so the two must not be made alike in only one place.
    EXPECT_EQ(texts.last(), QStringLiteral("Prêt "));
    EXPECT_TRUE(texts.at(connected + 1).startsWith(QStringLiteral("Réception en cours : ")));

    // A second recorder, begun before the selection, keeps the message's texts apart from the
    // list's. Its first entry is the "Prêt " the list left.
    StatusTexts message(r.w->StatusText());
    r.w->ListBox1()->SetListIndex(0);
    ASSERT_TRUE(r.waitForMessage(1, 20000));
    texts = message.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Connexion au Webmail établie"))) << texts.join('|').toStdString();
    steps = percentages(texts);
    EXPECT_GE(steps.size(), 2) << texts.join('|').toStdString();
    EXPECT_FALSE(steps.contains(-1));
    EXPECT_EQ(texts.last(), QStringLiteral("Prêt"));

    // A reply cut short: the socket's error code, two blanks after the colon.
    const QString error = QStringLiteral("Erreur :  ") + QString::number(rbf::HTTPSocket::ConnectionClosed);
    r.net.setDelivery(Endpoint::Message, Delivery::cut());
    r.w->ListBox1()->SetListIndex(1);
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.w->StatusText()->Text() == error; }, 8000))
        << r.w->StatusText()->Text().toStdString();
    // The message read before must not stay: after the failure neither the text for a reply nor
    // the page holds anything of it.
    EXPECT_EQ(r.w->message()->Text(), QString());
    EXPECT_EQ(r.w->HTMLViewer1()->HTMLText(), QString());

    r.net.setDelivery(Endpoint::List, Delivery::cut());
    r.w->BevelConnexion()->Push();
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.w->StatusText()->Text() == error; }, 8000))
        << r.w->StatusText()->Text().toStdString();
    // "Actualiser" and "Stop" take turns: a failed list request has to give the first back and
    // turn the second off, or the member could not try again.
    EXPECT_TRUE(r.w->BevelConnexion()->Enabled());
    EXPECT_FALSE(r.w->BevelAbort()->Enabled());
}

// The silent delivery holds the request open after the connection: the status stays at the
// connection text, and "Stop" is pushed with a request really under way.
TEST(ReaderView, StopEndsTheListRequestUnderWay)
{
    ReaderRun r;
    r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("s"), QStringLiteral("b"));
    r.net.setDelivery(Endpoint::List, Delivery::silent());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(shelltest::waitUntil(
        [&] { return r.w->StatusText()->Text() == QStringLiteral("Connexion au Webmail établie"); }, 8000));
    EXPECT_TRUE(r.w->BevelAbort()->Enabled());
    EXPECT_FALSE(r.w->BevelConnexion()->Enabled());

    r.w->BevelAbort()->Push();
    // These are read right after the push, with no wait: "Stop" itself resets the status, the
    // comment and the two buttons, not a later event of the socket.
    EXPECT_EQ(r.w->StatusText()->Text(), QStringLiteral("Prêt"));
    EXPECT_EQ(r.w->commentaire()->Text(), QString());
    EXPECT_EQ(r.w->ListBox1()->ListCount(), 0);
    EXPECT_FALSE(r.w->BevelAbort()->Enabled());
    EXPECT_TRUE(r.w->BevelConnexion()->Enabled());
    // The server learns of the closed connection only through the event loop, so this is waited
    // for. The further 200 ms would let a late socket event overwrite the status.
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.net.openConnections() == 0; }, 5000));
    shelltest::spin(200);
    EXPECT_EQ(r.w->StatusText()->Text(), QStringLiteral("Prêt")) << "no event after Stop";

    // "Actualiser" then lists as usual.
    r.net.setDelivery(Endpoint::List, Delivery::normal());
    r.w->BevelConnexion()->Push();
    EXPECT_TRUE(r.waitForList(1));
}

// One password serves three kinds of request. The test empties it just before each one and checks
// both what is sent and what the window keeps when the prompt is cancelled.
TEST(ReaderView, PasswordAskedBeforeTheMessageStatusAndDeletionRequests)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    QList<int> ids;
    for (int i = 0; i < 3; ++i)
        ids << r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("s%1").arg(i),
                                     QStringLiteral("corps %1").arg(i));
    ASSERT_TRUE(r.waitForList(3));
    rbf::Listbox *list = r.w->ListBox1();

    // The message request: cancelled, nothing is sent and the view stays empty.
    theApp().fpassword.clear();
    {
        // The watch has to exist before the selection, since the prompt opens and is answered
        // inside SetListIndex; the count is therefore right without a wait.
        std::unique_ptr<WindowWatch<wpassword>> prompt(answerPrompts(false));
        list->SetListIndex(0);
        EXPECT_EQ(prompt->count(), 1);
    }
    // A request sent in spite of the cancelling would need the event loop to reach the server, so
    // the log is read only after a while.
    shelltest::spin(100);
    EXPECT_TRUE(r.net.log(Endpoint::Message).isEmpty());
    EXPECT_EQ(r.w->message()->Text(), QString());
    // Answered, the request leaves with the password's digest.
    {
        std::unique_ptr<WindowWatch<wpassword>> prompt(answerPrompts(true));
        list->SetListIndex(1);
        EXPECT_EQ(prompt->count(), 1);
    }
    ASSERT_TRUE(r.waitForMessage(1));
    ASSERT_EQ(r.net.log(Endpoint::Message).size(), 1);
    EXPECT_TRUE(r.net.log(Endpoint::Message)[0].passwordAccepted);
    // The status request leaves by itself after the message. Waiting for it fixes the count at 1,
    // which the cancelled status request below is compared with.
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.net.log(Endpoint::Status).size() == 1; }));

    // The status request: the password went while the message came.
    r.net.setDelivery(Endpoint::Message, Delivery::slow(16, 30));
    list->SetListIndex(2);
    // The server must have the message request before the password is cleared. The slow delivery
    // then leaves the message still coming, so the prompt can only be for the status request that
    // follows it.
    ASSERT_TRUE(r.net.waitForRequests(r.net.log().size() + 1, 5000));
    theApp().fpassword.clear();
    {
        std::unique_ptr<WindowWatch<wpassword>> prompt(answerPrompts(false));
        ASSERT_TRUE(r.waitForMessage(2, 15000));
        EXPECT_EQ(prompt->count(), 1);
    }
    shelltest::spin(200);
    EXPECT_EQ(r.net.log(Endpoint::Status).size(), 1) << "no status request without a password";
    // Cancelling this second prompt costs only the status: the row's first column stays empty, yet
    // the message already received is shown.
    EXPECT_EQ(list->Cell(2, 0), QString());
    EXPECT_EQ(r.w->message()->Text(), QStringLiteral("**** Pas de corps de message crypté ****\n\ncorps 2"));

    // The deletion: cancelled, nothing is sent and the rows stay selected.
    theApp().fpassword = QString::fromLatin1(readertest::kPassword);
    // The password is back while the rows are selected, as selecting a row sends a message request
    // that would otherwise prompt outside any watch. It is cleared again just before the deletion.
    list->SetListIndex(0);
    list->SetSelected(2, true);
    theApp().fpassword.clear();
    {
        std::unique_ptr<WindowWatch<wpassword>> prompt(answerPrompts(false));
        r.w->PushButtonDetruire()->Push();
        EXPECT_EQ(prompt->count(), 1);
    }
    shelltest::spin(100);
    EXPECT_TRUE(r.net.log(Endpoint::Delete).isEmpty());
    EXPECT_EQ(list->ListCount(), 3);
    EXPECT_EQ(list->SelectedRows(), (QList<int>{0, 2}));
    // Answered once, every selected row goes.
    {
        std::unique_ptr<WindowWatch<wpassword>> prompt(answerPrompts(true));
        r.w->PushButtonDetruire()->Push();
        EXPECT_EQ(prompt->count(), 1);
    }
    // Each row has its own request: rows 0 and 2 give two, after a single prompt. The row left is
    // the former row 1, and column 5 holds its identifier.
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.net.log(Endpoint::Delete).size() == 2; }));
    EXPECT_EQ(list->ListCount(), 1);
    EXPECT_EQ(list->Cell(0, 5), QString::number(ids[1]));
}

TEST(ReaderView, DeletionStopsWithoutAWebmailRoot)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    for (int i = 0; i < 3; ++i)
        r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("s%1").arg(i),
                              QStringLiteral("b"));
    ASSERT_TRUE(r.waitForList(3));
    rbf::Listbox *list = r.w->ListBox1();
    list->SetListIndex(0);
    list->SetSelected(1, true);
    // The requests started by the selection need the root too, so they get time to leave before it
    // is cleared.
    shelltest::spin(100);
    theApp().fwebmailurl.clear();
    // A watch without a handler only counts: a prompt here would mean that the deletion went
    // further than its check of the root.
    WindowWatch<wpassword> prompt;
    r.w->PushButtonDetruire()->Push();
    shelltest::spin(100);
    EXPECT_EQ(prompt.count(), 0);
    EXPECT_TRUE(r.net.log(Endpoint::Delete).isEmpty());
    EXPECT_EQ(list->ListCount(), 3);
    EXPECT_EQ(list->SelectedRows(), (QList<int>{0, 1}));
    // The closing step ran: two rows selected show the notice.
    EXPECT_TRUE(r.w->message()->Text().startsWith(QStringLiteral("---Selection multiples---")));
}

TEST(ReaderView, ContextualMenuDeletesAndCtrlClickSelects)
{
    ReaderRun r;
    ASSERT_TRUE(r.start());
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << r.net.addPlainMessage(QStringLiteral("d"), QStringLiteral("x@y"), QStringLiteral("s%1").arg(i),
                                     QStringLiteral("b"));
    ASSERT_TRUE(r.waitForList(4));
    rbf::Listbox *list = r.w->ListBox1();
    shelltest::spin(50);

    // Ctrl+click and Shift+click add rows to the selection; no menu opens.
    r.run.ui.Clear();
    clickRow(list, 0, Qt::LeftButton);
    clickRow(list, 2, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(list->SelectedRows(), (QList<int>{0, 2}));
    // Row 0 is not between rows 2 and 3 and still stays selected: Shift+click adds to the
    // selection here instead of replacing it by a range.
    clickRow(list, 3, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(list->SelectedRows(), (QList<int>{0, 2, 3}));
    EXPECT_TRUE(r.run.ui.RequestsOf(rbf::UIRequest::Kind::ContextualMenu).isEmpty());

    // A right click opens "Détruire", which deletes the selected rows.
    r.run.ui.QueueMenuChoice(0);
    // The choice is queued before the click, which opens the menu and takes the answer. Row 2 is
    // already selected, and the right click must leave the two others selected: three deletions
    // follow.
    clickRow(list, 2, Qt::RightButton);
    const auto menus = r.run.ui.RequestsOf(rbf::UIRequest::Kind::ContextualMenu);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0].items, QStringList{QStringLiteral("Détruire")});
    ASSERT_TRUE(shelltest::waitUntil([&] { return r.net.log(Endpoint::Delete).size() == 3; }));
    EXPECT_EQ(list->ListCount(), 1);
    EXPECT_EQ(list->Cell(0, 5), QString::number(ids[1]));

    // Closed without a choice, the menu deletes nothing.
    list->SetListIndex(0);
    // No choice is queued this time, which stands for a menu closed without one. The log still
    // holds the three deletions from before, so 3 means no new one.
    clickRow(list, 0, Qt::RightButton);
    shelltest::spin(100);
    EXPECT_EQ(r.net.log(Endpoint::Delete).size(), 3);
    EXPECT_EQ(list->ListCount(), 1);
}
