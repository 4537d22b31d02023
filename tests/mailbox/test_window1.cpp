// The main window after the real start-up: its controls as laid out, its
// open step, the rule that enables its controls, its edge locks when the
// window grows, and the end of the program when it closes.
#include "program/ProgramTestSupport.h"

#include "mailbox/Window1.h"
#include "shell/MenuBar1.h"
#include "shell/WAbout.h"
#include "shell/WindowLog.h"

#include <QTcpServer>

#include <gtest/gtest.h>
#include "rbf_testing.h"

using rbf::Control;
using programtest::ProgramRun;

namespace {

// These short names let a table row write its edge locks as one int, combined with | and compared
// with Locks() as a whole. A row with 0 expects no lock at all, which is a different value from L
// | T even though both kinds of control stay in place when the window grows.
constexpr int L = Control::LockLeft, T = Control::LockTop, R = Control::LockRight, B = Control::LockBottom;

// Each test gets a new fixture, and so a new run, and starts the program itself through
// startWithKey, because some tests need a start without a key. Nothing may read w before that call
// has succeeded.
class MainWindow : public ::testing::Test {
protected:
    // The ASSERT macros in here return from this helper only, not from the test that called it.
    // Callers therefore wrap the call in ASSERT_NO_FATAL_FAILURE; without it, a failed start would
    // let the test body run on with w still null.
    void startWithKey(bool key = true)
    {
        // The key has to be written before run.start(), since the open step already puts its name
        // in the title and in the header text, as the two OpenStep tests check.
        if (key)
            run.writeKey(QStringLiteral("cabinet"));
        // Nothing listens there: whatever serves the default address, these
        // tests see the directory request fail.
        Window1::SetDirectoryUrlForTesting(QStringLiteral("http://127.0.0.1:1/quid.php"));
        // The result is kept in a local so that the second SetDirectoryUrlForTesting call runs
        // whether or not the start succeeded. Asserting directly on start() would return early on
        // failure and leave the test address set for the tests that follow.
        const bool started = run.start();
        Window1::SetDirectoryUrlForTesting(QString());
        ASSERT_TRUE(started);
        w = Window1::Instance();
        ASSERT_NE(w, nullptr);
    }
    ProgramRun run;
    // Borrowed pointer: the fixture never deletes it. It is null until startWithKey has run, and
    // must not be used once a test has closed the window.
    Window1 *w = nullptr;
};

// Reads the place that the Control reports, not the geometry of the widget behind it.
// GrowingTheWindowFollowsTheEdgeLocks reads the widget instead, so the two tests cover both sides.
QRect placeOf(const Control *c)
{
    return QRect(c->Left(), c->Top(), c->Width(), c->Height());
}

// The places hold for the initial window of 800 by 677. A changed size or place here must also be
// changed in GrowingTheWindowFollowsTheEdgeLocks, which repeats many of these numbers and adds the
// growth to them.
TEST_F(MainWindow, ControlsAsLaidOut)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey());
    const struct {
        Control *control;
        const char *name;
        QRect place;
        int locks;
    } table[] = {
        {w->ListBox1(), "ListBox1", QRect(10, 82, 685, 120), L | T | R},
        {w->message(), "message", QRect(712, 141, 68, 54), L | T | R | B},
        {w->BevelConnexion(), "BevelConnexion", QRect(93, 9, 76, 22), 0},
        {w->StatusText(), "StatusText", QRect(10, 207, 685, 20), L | T | R},
        {w->commentaire(), "commentaire", QRect(482, 43, 230, 20), L | T | R},
        {w->header(), "header", QRect(93, 43, 373, 20), L | T | R},
        {w->StaticText1(), "StaticText1", QRect(643, 654, 137, 20), R | B},
        {w->ListBox2(), "ListBox2", QRect(115, 587, 472, 81), L | B},
        {w->PJStatic(), "PJStatic", QRect(10, 587, 100, 20), L | B},
        {w->PushButton1(), "PushButton1", QRect(593, 587, 95, 20), L | B},
        {w->PushButtonDetruire(), "PushButtonDetruire", QRect(705, 82, 80, 20), T | R},
        {w->Canvas1(), "Canvas1", QRect(14, 9, 67, 68), L | T},
        {w->BevelButton1(), "BevelButton1", QRect(170, 9, 76, 22), 0},
        {w->BevelRepondre(), "BevelRepondre", QRect(247, 9, 76, 22), 0},
        {w->BevelAbort(), "BevelAbort", QRect(401, 9, 76, 22), 0},
        {w->SenderInfos(), "SenderInfos", QRect(478, 9, 76, 22), 0},
        {w->Separator1(), "Separator1", QRect(0, 2, 800, 1), L | T | R},
        {w->Bevelsuivre(), "Bevelsuivre", QRect(324, 9, 76, 22), 0},
        {w->BevelButtonjournal(), "BevelButtonjournal", QRect(555, 9, 76, 22), 0},
        {w->LabelSignature(), "LabelSignature", QRect(9, 555, 771, 20), L | R | B},
        {w->HTMLViewer1(), "HTMLViewer1", QRect(14, 236, 771, 339), L | T | R | B},
        {w->HTMLViewer2(), "HTMLViewer2", QRect(46, 629, 35, 23), L | B},
    };
    for (const auto &row : table) {
        // This one is an ASSERT because the next lines dereference the control; a null accessor
        // ends the test and prints the row's name instead of crashing.
        ASSERT_NE(row.control, nullptr) << row.name;
        EXPECT_EQ(row.control->Name(), QString::fromLatin1(row.name));
        // The lookup by name must give the very object that the accessor gives, so the pointers
        // are compared, not just the names.
        EXPECT_EQ(w->FindControl(QString::fromLatin1(row.name)), row.control) << row.name;
        EXPECT_EQ(placeOf(row.control), row.place) << row.name;
        EXPECT_EQ(row.control->Locks(), row.locks) << row.name;
    }
    EXPECT_NE(w->ContextualMenu1(), nullptr);
    EXPECT_NE(w->TCPSocket1(), nullptr);
    EXPECT_NE(w->TCPSocketQuid(), nullptr);
    EXPECT_NE(w->TCPSocket2(), nullptr);

    EXPECT_EQ(w->Width(), 800);
    EXPECT_EQ(w->Height(), 677);
    EXPECT_EQ(w->FrameKind(), rbf::Frame::Document);
    EXPECT_TRUE(w->Resizable());
    EXPECT_EQ(w->WindowMenuBar(), MenuBar1());
    // The open step has posted the directory request.
    EXPECT_EQ(w->StatusText()->Text(), QStringLiteral("Recherche du Webmail..."));
    EXPECT_EQ(w->PJStatic()->Text(), QStringLiteral("Pièces jointes :"));
    EXPECT_EQ(w->PushButton1()->Caption(), QStringLiteral("Télécharger"));
    EXPECT_EQ(w->PushButtonDetruire()->Caption(), QStringLiteral("Détruire"));
    // Both flags must be off on each button. A failure here says that at least one is set, not
    // which one.
    EXPECT_FALSE(w->PushButton1()->Default() || w->PushButton1()->Cancel());
    EXPECT_FALSE(w->PushButtonDetruire()->Default() || w->PushButtonDetruire()->Cancel());
    EXPECT_EQ(w->Canvas1()->HelpTag(), QStringLiteral("Sentor !!!"));
    EXPECT_EQ(w->LabelSignature()->Text(), QString());
}

// The array follows the order on screen, not the order of the layout table: Bevelsuivre comes
// before BevelAbort. The position check in the loop depends on that order.
TEST_F(MainWindow, ToolbarKeepsItsCaptions)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey());
    const struct {
        rbf::BevelButton *button;
        const char *caption, *help;
    } toolbar[] = {
        {w->BevelConnexion(), "Actualiser", "Recherche de nouveaux messages arrivés sur le webmail"},
        {w->BevelButton1(), "Nouveau", "Création d'un nouveau message"},
        {w->BevelRepondre(), "Répondre", "Répondre au message sélectionné"},
        {w->Bevelsuivre(), "Retransm.", "Retransmettre le courrier sélectionné à quelqu'un..."},
        {w->BevelAbort(), "Stop", "Interrompre le chargement d'informations"},
        {w->SenderInfos(), "Infos", "Affiche les informations relatives à l'emetteur du message sélectionné"},
        {w->BevelButtonjournal(), "Journal", "Affiche la page web de suivi de votre courrier envoyé et reçu."},
    };
    // The step of 77 is the button width of 76 plus the gap of 1, so the expected left edges are
    // 93, 170, 247, 324, 401, 478 and 555. A button added in the middle shifts each one after it.
    int left = 93;
    for (const auto &b : toolbar) {
        // The captions and help texts hold accented letters as UTF-8 bytes. fromLatin1, which is
        // enough for the plain control names elsewhere, would turn each two-byte letter into two
        // characters.
        EXPECT_EQ(b.button->Caption(), QString::fromUtf8(b.caption));
        EXPECT_EQ(b.button->HelpTag(), QString::fromUtf8(b.help));
        EXPECT_EQ(b.button->Left(), left) << b.caption;  // left to right, 1 point apart
        left += 77;
    }
}

TEST_F(MainWindow, Lists)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey());
    rbf::Listbox *messages = w->ListBox1();
    EXPECT_EQ(messages->ColumnCount(), 7);
    // Columns 5 and 6 have width 0 and are the ones expected to be hidden below. The ID stays
    // readable to the code in column 5 while the user sees only columns 0 to 4.
    EXPECT_EQ(messages->ColumnWidths(), QStringLiteral("30,140,140,25,*,0,0"));
    const QStringList headings{QStringLiteral("Vu"),
                               QStringLiteral("Date"),
                               QStringLiteral("De"),
                               QStringLiteral("PJ"),
                               QStringLiteral("Sujet"),
                               QStringLiteral("ID"),
                               QString()};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(messages->Heading(c), headings[c]);
    // Several messages can be selected at once, which the case with rows 0 and 3 in
    // EnableRuleFollowsTheSelection relies on. The attachment list allows a single row only.
    EXPECT_EQ(messages->SelectionType(), rbf::Listbox::Selection::Multiple);
    EXPECT_TRUE(messages->ColumnHidden(5));
    EXPECT_TRUE(messages->ColumnHidden(6));
    EXPECT_EQ(messages->ColumnWidth(0), 30);
    EXPECT_EQ(messages->ColumnWidth(3), 25);

    rbf::Listbox *attachments = w->ListBox2();
    EXPECT_EQ(attachments->ColumnCount(), 3);
    EXPECT_EQ(attachments->ColumnWidths(), QStringLiteral("350,*,0"));
    EXPECT_EQ(attachments->Heading(0), QStringLiteral("Nom"));
    EXPECT_EQ(attachments->Heading(1), QStringLiteral("taille"));
    EXPECT_TRUE(attachments->ColumnHidden(2));
    EXPECT_EQ(attachments->SelectionType(), rbf::Listbox::Selection::Single);

    // The hidden columns stay hidden when the window grows.
    w->SetSize(1400, 900);
    // ListBox1 is locked left and right, so going from 800 to 1400 makes it 600 wider and its
    // columns are laid out anew; the extra room must not reach the zero-width ones. ListBox2 has
    // no right lock and keeps its width.
    EXPECT_TRUE(messages->ColumnHidden(5));
    EXPECT_TRUE(messages->ColumnHidden(6));
    EXPECT_EQ(messages->ColumnWidth(5), 0);
    EXPECT_TRUE(attachments->ColumnHidden(2));
}

// Checks the state straight after the start: a key is present, the message list is empty and no
// list request is running.
TEST_F(MainWindow, OpenStepWithAKey)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey());
    // The title is a fixed prefix, ending in two blanks, followed by the key name.
    // OpenStepWithoutAKey expects the same prefix with nothing after it.
    EXPECT_EQ(w->Title(), QStringLiteral("Sentorive -  cabinet"));
    EXPECT_EQ(w->StaticText1()->Text(), QStringLiteral("1.0 (intel)"));
    EXPECT_EQ(w->header()->Text(), QStringLiteral("Clef de cryptage : cabinet"));
    EXPECT_FALSE(w->Separator1()->Visible());
    EXPECT_FALSE(w->message()->Visible());
    EXPECT_FALSE(w->message()->Enabled());
    EXPECT_TRUE(w->message()->ReadOnly());
    EXPECT_FALSE(w->HTMLViewer2()->Visible());
    EXPECT_FALSE(w->HTMLViewer2()->Enabled());
    EXPECT_FALSE(w->fnewversion);
    EXPECT_FALSE(w->fnewversionalertdone);
    EXPECT_FALSE(w->fdisablechangedaction);

    // The row-dependent controls are off because there are no messages yet. BevelConnexion is on
    // and BevelAbort off although the open step has posted a request, because that request runs on
    // the directory socket, which the rule ignores. BevelButtonjournal is on because of the key.
    const struct {
        Control *control;
        bool enabled;
    } states[] = {
        {w->ListBox1(), false},      {w->SenderInfos(), false},       {w->PushButtonDetruire(), false},
        {w->BevelRepondre(), false}, {w->Bevelsuivre(), false},       {w->ListBox2(), false},
        {w->PushButton1(), false},   {w->BevelConnexion(), true},     {w->BevelAbort(), false},
        {w->BevelButton1(), true},   {w->BevelButtonjournal(), true}, {w->Canvas1(), true},
    };
    for (const auto &s : states)
        EXPECT_EQ(s.control->Enabled(), s.enabled) << qPrintable(s.control->Name());
}

// Without a key the program still starts. BevelButtonjournal is the button that goes off, while
// BevelButton1 for a new message stays on.
TEST_F(MainWindow, OpenStepWithoutAKey)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey(false));
    EXPECT_EQ(w->Title(), QStringLiteral("Sentorive -  "));
    EXPECT_EQ(w->header()->Text(), QStringLiteral("Aucune clef de cryptage n'est accessible"));
    EXPECT_FALSE(w->BevelButtonjournal()->Enabled());
    EXPECT_TRUE(w->BevelButton1()->Enabled());
}

// The text is the short version followed by " (intel)", with no special case for an empty version.
// It is filled in when a window opens, so the version is changed first and a second window is made
// to show the effect.
TEST_F(MainWindow, EmptyShortVersionLeavesTheLeadingBlank)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey());
    theApp().SetShortVersion(QString());
    Window1 *second = rbf::New<Window1>();
    EXPECT_EQ(second->StaticText1()->Text(), QStringLiteral(" (intel)"));
    // Hide takes the extra window off the screen without going through the close path, which
    // requests the end of the program in ClosingItQuitsWhateverElseIsOpen.
    second->Hide();
}

// Two conditions are kept apart: the list itself is enabled as soon as it has a row, while the
// controls that act on a message also need a selected one.
TEST_F(MainWindow, EnableRuleFollowsTheSelection)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey());
    rbf::Listbox *list = w->ListBox1();
    // Each row gets six cells, so the IDs 10 to 13 land in hidden column 5 and column 6 is left
    // unset.
    for (int i = 0; i < 4; ++i)
        list->AddRow({QString(), QStringLiteral("05/03/2013"), QStringLiteral("a@b"), QStringLiteral("0"),
                      QStringLiteral("Objet %1").arg(i), QString::number(i + 10)});
    const struct {
        const char *label;
        QList<int> selected;
        bool rowDependent;
    } cases[] = {
        {"rowsNoneSelected", {}, false},
        {"oneRow", {2}, true},
        {"severalRows", {0, 3}, true},
    };
    for (const auto &c : cases) {
        // Clears the selection of the previous case. The list allows several rows and SetSelected
        // adds to what is there, so without this row 2 of the second case would still be selected
        // in the third.
        list->SetListIndex(-1);
        for (int row : c.selected)
            list->SetSelected(row, true);
        // The test calls the rule itself, so the checks do not depend on whether a change of
        // selection triggers it.
        w->EnableDisableButtons();
        EXPECT_TRUE(list->Enabled()) << c.label;
        // The casts give the braced list one element type; pointers to different control classes
        // would not deduce to a common one.
        for (Control *control :
             {static_cast<Control *>(w->SenderInfos()), static_cast<Control *>(w->PushButtonDetruire()),
              static_cast<Control *>(w->BevelRepondre()), static_cast<Control *>(w->Bevelsuivre()),
              static_cast<Control *>(w->ListBox2())})
            EXPECT_EQ(control->Enabled(), c.rowDependent) << c.label << " " << qPrintable(control->Name());
        // GetSelCell gives the last selected row, or -1 for none: {2} gives 2, and {0, 3} gives 3,
        // not 0.
        EXPECT_EQ(w->GetSelCell(), c.selected.isEmpty() ? -1 : c.selected.last()) << c.label;
    }
    // The download button follows the attachment selection alone.
    w->ListBox2()->AddRow({QStringLiteral("scan.pdf"), QStringLiteral("1200")});
    // The attachment row stays in the list for both halves of this check and only the index
    // changes, so it is the selection, not the presence of a row, that drives the button. Index -1
    // means no selection.
    w->ListBox2()->SetListIndex(0);
    w->EnableDisableTelecharger();
    EXPECT_TRUE(w->PushButton1()->Enabled());
    w->ListBox2()->SetListIndex(-1);
    w->EnableDisableTelecharger();
    EXPECT_FALSE(w->PushButton1()->Enabled());

    // With the rows gone, the rule must also switch the list off again, not just on.
    list->DeleteAllRows();
    w->EnableDisableButtons();
    EXPECT_FALSE(list->Enabled());
}

// boldligne sets or clears bold across one row, for columns 0 to 4 only. The loops run over all
// seven columns so that a change that reaches 5 or 6 fails.
TEST_F(MainWindow, BoldRowsLeaveTheHiddenColumns)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey());
    rbf::Listbox *list = w->ListBox1();
    list->AddRow({QString(), QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("1"), QStringLiteral("s"),
                  QStringLiteral("7")});
    w->boldligne(0, true);
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(list->CellBold(0, c), c <= 4) << c;
    w->boldligne(0, false);
    for (int c = 0; c < 7; ++c)
        EXPECT_FALSE(list->CellBold(0, c)) << c;
    // Only the state "1" becomes a visible mark; "0" and a value outside the pair both give an
    // empty text.
    EXPECT_EQ(Window1::etattotext(QStringLiteral("1")), QStringLiteral("Vu"));
    EXPECT_EQ(Window1::etattotext(QStringLiteral("0")), QString());
    EXPECT_EQ(Window1::etattotext(QStringLiteral("2")), QString());
}

// The refresh and stop buttons are opposites driven by TCPSocket1: while it is connected only stop
// is on, otherwise only refresh is.
TEST_F(MainWindow, RefreshAndStopFollowTheListSocket)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey());
    QTcpServer silent;  // accepts and never answers
    // No port is given, so the system picks a free one and the requests below read it back with
    // serverPort(). As no reply comes, the socket stays connected until the test disconnects it,
    // which makes the busy state steady enough to check.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    w->TCPSocket1()->SetFormData(theApp().GetNewForm());
    w->TCPSocket1()->Post(QStringLiteral("http://127.0.0.1:%1/webmail/liste.php").arg(silent.serverPort()));
    // Post returns before the connection is made, so the test has to wait; calling the rule at
    // once could still see an idle socket.
    ASSERT_TRUE(shelltest::waitUntil([this] { return w->TCPSocket1()->IsConnected(); }));
    w->EnableDisableButtons();
    EXPECT_FALSE(w->BevelConnexion()->Enabled());
    EXPECT_TRUE(w->BevelAbort()->Enabled());

    w->TCPSocket1()->Disconnect();
    // The buttons are checked after a new call to the rule, with the socket now idle, and must
    // have swapped back.
    w->EnableDisableButtons();
    EXPECT_TRUE(w->BevelConnexion()->Enabled());
    EXPECT_FALSE(w->BevelAbort()->Enabled());

    // The directory socket plays no part in the rule.
    w->TCPSocketQuid()->Post(QStringLiteral("http://127.0.0.1:%1/quid.php").arg(silent.serverPort()));
    // Waiting for the connection gives the next checks their meaning: before it, the buttons would
    // look idle simply because nothing was connected yet.
    ASSERT_TRUE(shelltest::waitUntil([this] { return w->TCPSocketQuid()->IsConnected(); }));
    w->EnableDisableButtons();
    EXPECT_TRUE(w->BevelConnexion()->Enabled());
    EXPECT_FALSE(w->BevelAbort()->Enabled());
    w->TCPSocketQuid()->Disconnect();
}

// Locks on two opposite edges stretch a control, a lock on the right or bottom alone moves it, and
// a control with no locks stays where it was.
TEST_F(MainWindow, GrowingTheWindowFollowsTheEdgeLocks)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey());
    // The two amounts differ so that a mix-up of width and height shows. Example: ListBox1 ends at
    // 10 + 685 = 695, which is 105 from the right edge of 800; at 1100 wide it ends at 10 + 985 =
    // 995, again 105 from the edge.
    const int dw = 300, dh = 150;
    const struct {
        Control *control;
        QRect grown;
    } table[] = {
        {w->ListBox1(), QRect(10, 82, 685 + dw, 120)},
        {w->StatusText(), QRect(10, 207, 685 + dw, 20)},
        {w->header(), QRect(93, 43, 373 + dw, 20)},
        {w->commentaire(), QRect(482, 43, 230 + dw, 20)},
        {w->LabelSignature(), QRect(9, 555 + dh, 771 + dw, 20)},
        {w->HTMLViewer1(), QRect(14, 236, 771 + dw, 339 + dh)},
        {w->ListBox2(), QRect(115, 587 + dh, 472, 81)},
        {w->PJStatic(), QRect(10, 587 + dh, 100, 20)},
        {w->PushButton1(), QRect(593, 587 + dh, 95, 20)},
        {w->StaticText1(), QRect(643 + dw, 654 + dh, 137, 20)},
        {w->PushButtonDetruire(), QRect(705 + dw, 82, 80, 20)},
        {w->BevelConnexion(), QRect(93, 9, 76, 22)},
        {w->Canvas1(), QRect(14, 9, 67, 68)},
    };
    w->SetSize(800 + dw, 677 + dh);
    // Lets the event loop deliver the resize before the geometry is read.
    shelltest::spin(50);
    // Compares the real widget's geometry, so a Control that merely recorded the new numbers would
    // not pass.
    for (const auto &row : table)
        EXPECT_EQ(rbf::testing::WidgetOf(row.control)->geometry(), row.grown) << qPrintable(row.control->Name());
}

// The about and log windows are opened first to show that the program ends with the main window,
// not with the last window left.
TEST_F(MainWindow, ClosingItQuitsWhateverElseIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey());
    theApp()._aboutitem_Action();
    theApp()._FichierDetail_Action();
    // Checked before closing, so that the later quit request can only come from the close.
    EXPECT_FALSE(rbf::Application::QuitRequested());
    rbf::testing::WidgetOf(w)->close();  // the close box
    EXPECT_TRUE(rbf::Application::QuitRequested());
    EXPECT_EQ(rbf::Application::ExitCode(), 0);
    // w is not used from here on, as its window has been closed.
    EXPECT_EQ(Window1::Instance(), nullptr);  // none is made while quitting
}

// Fills the window with sample data and draws it. No pixels are compared: the test checks that a
// picture was made and that the accented text came through the HTML conversion.
TEST_F(MainWindow, Screenshot)
{
    ASSERT_NO_FATAL_FAILURE(startWithKey());
    w->ListBox1()->AddRow({QStringLiteral("Vu"), QStringLiteral("05/03/2013 10:15"),
                           QStringLiteral("dupont@medecin.quorvane.test"), QStringLiteral("1"),
                           QStringLiteral("Résultats du bilan"), QStringLiteral("12")});
    w->ListBox1()->AddRow({QString(), QStringLiteral("06/03/2013 08:02"),
                           QStringLiteral("martin@medecin.quorvane.test"), QStringLiteral("0"),
                           QStringLiteral("Compte rendu opératoire"), QStringLiteral("13")});
    // Row 1 is the message without the "Vu" mark, so the picture shows a bold row beside a plain
    // one.
    w->boldligne(1, true);
    w->ListBox2()->AddRow({QStringLiteral("scan.pdf"), QStringLiteral("12000")});
    w->EnableDisableButtons();
    // The sample mixes what the conversion has to carry: accents and a euro sign, line breaks,
    // links with a query and with an apostrophe, an address, and a bare "<".
    const QString text = QStringLiteral(
        "Cher confrère,\nŒdème du cœur — bilan à 20 € ; voir https://labo.test/r?id=4 et\n"
        "https://h.test/maladie-d'Alzheimer (Reply-To : dupont@medecin.quorvane.test)\n37,5 °C, TA <= 13/8.");
    w->message()->SetText(text);
    w->HTMLViewer1()->LoadHTMLString(Window1::ConversionHTML(text), QString());
    // Gives the viewer time to load and paint before the grab.
    shelltest::spin(100);
    const QImage shot = rbf::testing::WidgetOf(w)->grab().toImage();
    EXPECT_EQ(shot.isNull(), false);
    EXPECT_TRUE(w->HTMLViewer1()->PlainText().contains(QStringLiteral("Œdème du cœur — bilan à 20 €")));
    // Kept only where asked, never in the system's temporary folder.
    const QString folder = qEnvironmentVariable("SENTORIVE_SCREENSHOT_DIR");
    // With the variable unset or empty nothing is written. Otherwise the folder must already
    // exist, because save does not create it and its false result fails the test.
    if (!folder.isEmpty()) {
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/sentorive-window1.png")));
    }
}

}  // namespace
