// The new-version notice and the warning dialog: their buttons, keys and
// close box, what they open and when they beep.
#include "shell/ShellTestSupport.h"

#include "shell/wnewversionwindow.h"
#include "shell/wwarning.h"

#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include "rbf_testing.h"

using shelltest::ShellRun;

namespace {

// Each way of leaving a dialog is played by a zero timer inside its modal loop, and run.ui then
// tells which pages were opened and how often it beeped. In the new-version notice only OK, by
// click or Return key, opens this page; the second button, Escape and the close box do not. The
// warning never opens a page in these tests, but beeps once for each message it is given. The
// layout tests create their window without running it, and so close it themselves.
const QString kProductPage = QStringLiteral("http://127.0.0.1:8781/page5/sentorive.html");

// The events go straight to the window and are handled before sendEvent returns, so the keyboard
// focus of the desktop plays no part.
void pressKey(QWidget *window, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
}

// Shows the window modally as its caller does; `act` plays the member.
template <class W>
void showModally(W *window, const std::function<void(W *)> &act)
{
    // The shot is armed first because ShowModal blocks until the window is closed. The lambda
    // holds its own copy of act.
    QTimer::singleShot(0, window, [window, act] { act(window); });
    window->ShowModal();
    EXPECT_TRUE(window->IsClosed());
}

class SmallWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(run.start());
        // Whatever the start itself recorded is dropped, so the tests can count from zero.
        run.ui.Clear();
    }
    ShellRun run;
};

TEST_F(SmallWindows, NewVersionNotice)
{
    const struct {
        const char *label;
        std::function<void(wnewversionwindow *)> act;
        bool opensPage;
    } cases[] = {
        {"ok", [](wnewversionwindow *w) { w->PushButton1()->Push(); }, true},
        {"returnKey", [](wnewversionwindow *w) { pressKey(rbf::testing::WidgetOf(w), Qt::Key_Return); }, true},
        {"anotherTime", [](wnewversionwindow *w) { w->PushButton2()->Push(); }, false},
        {"escapeKey", [](wnewversionwindow *w) { pressKey(rbf::testing::WidgetOf(w), Qt::Key_Escape); }, false},
        {"closeBox", [](wnewversionwindow *w) { rbf::testing::WidgetOf(w)->close(); }, false},
    };
    for (const auto &c : cases) {
        // The recorded pages add up, so without this a case that opens nothing would still see the
        // page of the one before.
        run.ui.Clear();
        showModally<wnewversionwindow>(rbf::New<wnewversionwindow>(), c.act);
        // The whole list is compared, so opening the page twice would fail as well.
        EXPECT_EQ(run.ui.URLs(), c.opensPage ? QStringList{kProductPage} : QStringList{}) << c.label;
    }
}

TEST_F(SmallWindows, NewVersionLayout)
{
    auto *w = rbf::New<wnewversionwindow>();
    EXPECT_EQ(w->Title(), QStringLiteral("Nouvelle version d'Sentorive"));
    EXPECT_EQ(w->Width(), 465);
    EXPECT_EQ(w->Height(), 108);
    EXPECT_EQ(w->FrameKind(), rbf::Frame::MovableModal);
    EXPECT_EQ(w->WindowMenuBar(), nullptr);
    // The default and cancel roles are what the Return and Escape cases above depend on.
    EXPECT_EQ(w->DefaultButton(), w->PushButton1());
    EXPECT_EQ(w->CancelButton(), w->PushButton2());
    EXPECT_EQ(w->PushButton2()->Caption(), QStringLiteral("Une autre fois !"));
    EXPECT_TRUE(w->StaticText1()->Text().startsWith(QStringLiteral("Une nouvelle version d'Sentorive est disponible")));
    w->Close();
}

TEST_F(SmallWindows, WarningTextAndBeeps)
{
    auto *w = rbf::New<wwarning>();
    EXPECT_EQ(w->Title(), QStringLiteral("Alerte !"));
    EXPECT_EQ(w->FrameKind(), rbf::Frame::ModalDialog);
    EXPECT_EQ(w->WindowMenuBar(), nullptr);
    EXPECT_EQ(w->StaticText1()->Text(), QStringLiteral("Attention :"));
    EXPECT_TRUE(w->StaticText1()->Bold());
    EXPECT_EQ(w->StaticText2()->Text(), QString());
    EXPECT_EQ(run.ui.Beeps(), 0);  // nothing beeps without a message

    w->setmessage(QString());
    EXPECT_EQ(run.ui.Beeps(), 1);  // an empty text still beeps
    const QString text = QStringLiteral("Attention, seule une adresse quorvane peut être ajoutée à cet annuaire !\n"
                                        "<b>pas de balise</b> & rien d'échappé");
    w->setmessage(text);
    // The text comes back with its tags and its ampersand unchanged, so setmessage neither
    // interprets nor escapes markup.
    EXPECT_EQ(w->StaticText2()->Text(), text);
    EXPECT_EQ(run.ui.Beeps(), 2);
    // A long text stays in the fixed message area.
    w->setmessage(QString(2000, QLatin1Char('m')));
    // The area ends at 41 + 398 = 439, inside the 459 wide window, and 2000 characters must
    // enlarge neither.
    EXPECT_EQ(
        QRect(w->StaticText2()->Left(), w->StaticText2()->Top(), w->StaticText2()->Width(), w->StaticText2()->Height()),
        QRect(41, 42, 398, 59));
    EXPECT_EQ(w->Width(), 459);
    EXPECT_EQ(w->Height(), 149);
    w->Close();
}

TEST_F(SmallWindows, WarningCloses)
{
    const std::function<void(wwarning *)> acts[] = {
        [](wwarning *w) { w->PushButton1()->Push(); },
        [](wwarning *w) { pressKey(rbf::testing::WidgetOf(w), Qt::Key_Return); },
        [](wwarning *w) { rbf::testing::WidgetOf(w)->close(); },
    };
    for (const auto &act : acts) {
        auto *w = rbf::New<wwarning>();
        // The message is set before the window is shown, as the modal call would block until it is
        // closed.
        w->setmessage(QStringLiteral("x"));
        showModally<wwarning>(w, act);
    }
    // The log is not cleared between the rounds, so one check covers all three ways out.
    EXPECT_TRUE(run.ui.URLs().isEmpty());
}

}  // namespace
