// Windows on the offscreen platform: the order of their steps, close, modal
// show, the start-up order with the application object, edge locks, default
// and cancel buttons, menus, and the sockets of a closed window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

#include "rbframework/application.h"
#include "rbframework/controls.h"
#include "rbframework/httpsocket.h"
#include "rbframework/menus.h"
#include "rbframework/window.h"
#include "test_http_server.h"
#include "rbf_testing.h"

namespace {

// Writes a line to the caller's log for each step it goes through, so a test can compare the whole
// order at once. The log is not owned and must outlive the window, because the close steps write
// to it too. The tests build it with rbf::New, since the overridden steps cannot be reached from
// the base class constructor.
class StepWindow : public rbf::Window {
public:
    StepWindow(QStringList *log, bool visible = true, rbf::Frame frame = rbf::Frame::Document)
        : log_(log), visible_(visible), frame_(frame)
    {
    }
    // Optional extras, run after the step has been logged and skipped when empty, as calling an
    // empty std::function throws. A test can set them only after rbf::New has returned, so onOpen
    // has an effect only where the open step is held back, as during the start of the application.
    std::function<void()> onOpen, onClose;

protected:
    void Layout() override
    {
        log_->append("layout");
        SetTitle(QStringLiteral("Étapes"));
        SetSize(300, 200);
        SetFrame(frame_);
        SetVisible(visible_);
    }
    void CreateControls() override
    {
        log_->append("controls");
        // The control logs its own steps through the window's log, which shows where they fall:
        // its open comes before the window's open step, its close after the window's close step.
        auto *label = new rbf::Label(this, "StaticText1");
        label->SetBounds(10, 10, 100, 20);
        label->Open = [this] { log_->append("label open"); };
        label->Close = [this] { log_->append("label close"); };
    }
    void AddMenuHandlers() override { log_->append("menus"); }
    void Event_Open() override
    {
        log_->append("open");
        if (onOpen)
            onOpen();
    }
    void Event_Close() override
    {
        log_->append("close");
        if (onClose)
            onClose();
    }

private:
    QStringList *log_;
    bool visible_;
    rbf::Frame frame_;
};

// Stands for the application object and logs its open step. The tests create it with new and never
// delete it; they expect Shutdown to leave no instance.
class TestApp : public rbf::Application {
public:
    explicit TestApp(QStringList *log) : log_(log) {}
    void Event_Open() override { log_->append("app open"); }

private:
    QStringList *log_;
};

class WindowTest : public ::testing::Test {
protected:
    // The windows write here until they close (TearDown closes the ones left).
    QStringList log, order, otherLog;

    // Widgets need a running QApplication, so it is made once, ahead of the first window of the
    // suite.
    static void SetUpTestSuite() { httptest::ensureApp(); }
    void TearDown() override
    {
        // The windows go first, while the lists they log to still exist and the application is
        // still there to be shut down after them.
        for (rbf::Window *w : rbf::Window::OpenWindows())
            w->Close();
        rbf::Application::Shutdown();
        // Closing a window merely schedules its deletion. Turning the event loop here lets that
        // happen now, so no window is left over for the next test.
        httptest::spin(1);
    }
};

}  // namespace

TEST_F(WindowTest, StepsRunInOrderAndAVisibleWindowShows)
{
    auto *w = rbf::New<StepWindow>(&log);
    // No start is under way in this test, so the open steps run inside rbf::New and are already in
    // the log when it returns.
    EXPECT_EQ(log, (QStringList{"layout", "controls", "menus", "label open", "open"}));
    EXPECT_TRUE(rbf::testing::WidgetOf(w)->isVisible());
    EXPECT_TRUE(w->IsOpen());
    EXPECT_EQ(w->Title(), QStringLiteral("Étapes"));
    // The size asked for in the layout is that of the content area, not of the outer widget, which
    // also has to hold a menu bar if there is one.
    EXPECT_EQ(rbf::testing::ContentOf(w)->size(), QSize(300, 200));
    EXPECT_TRUE(rbf::Window::OpenWindows().contains(w));
}

TEST_F(WindowTest, AHiddenWindowRunsItsOpenStepWhileBuilt)
{
    auto *w = rbf::New<StepWindow>(&log, false);
    EXPECT_TRUE(log.contains("open"));
    EXPECT_FALSE(rbf::testing::WidgetOf(w)->isVisible());
    w->Show();
    EXPECT_TRUE(rbf::testing::WidgetOf(w)->isVisible());
    // The open step ran during construction, and showing the window later must not run it a second
    // time.
    EXPECT_EQ(log.count("open"), 1);
}

TEST_F(WindowTest, CloseRunsTheCloseStepOnceWhateverClosesIt)
{
    // Three ways to close, each on a fresh window: by code, through the native window, and by code
    // with a second close made from inside the close step.
    for (int how = 0; how < 3; ++how) {
        auto *w = rbf::New<StepWindow>(&log);
        // The two references end at different moments: the WindowRef is empty as soon as the
        // window has closed, the QPointer only when the object is destroyed.
        rbf::WindowRef<StepWindow> ref(w);
        QPointer<StepWindow> object(w);
        // Drops the opening steps, so the comparison below sees the closing ones alone.
        log.clear();
        if (how == 0) {
            w->Close();
        } else if (how == 1) {
            // windowHandle() is null until the native window exists, so this way needs a window
            // that has been shown.
            rbf::testing::WidgetOf(w)->windowHandle()->close();  // the close box
        } else {
            w->onClose = [w] { w->Close(); };  // closing again from the close step
            w->Close();
        }
        // Two more closes on a window that is already closed must add nothing to the log. The
        // pointer may still be used because the deletion waits for the event loop.
        w->Close();
        rbf::testing::WidgetOf(w)->close();
        EXPECT_EQ(log, (QStringList{"close", "label close"})) << how;
        EXPECT_FALSE(ref) << "a closed window reads as none at once";
        EXPECT_FALSE(rbf::testing::WidgetOf(w)->isVisible());
        EXPECT_FALSE(rbf::Window::OpenWindows().contains(w));
        EXPECT_TRUE(object) << "deleted later, from the event loop";
        // This runs the pending deletion. From here on `w` dangles, so only the QPointer is read.
        httptest::spin(1);
        EXPECT_FALSE(object);
    }
}

TEST_F(WindowTest, ShowModalReturnsOnceTheWindowHasClosed)
{
    auto *w = rbf::New<StepWindow>(&log, false, rbf::Frame::MovableModal);
    QPointer<StepWindow> object(w);
    bool timerRan = false;
    // Scheduled before the modal show, which blocks until the window closes; without this timer
    // nothing would end it. The captures by reference are sound because this function is still
    // waiting in ShowModal when the timer fires.
    QTimer::singleShot(20, [&] {
        timerRan = true;  // the event loop runs during the modal show
        EXPECT_TRUE(rbf::testing::WidgetOf(w)->isVisible());
        EXPECT_EQ(rbf::testing::WidgetOf(w)->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(rbf::Window::ModalRunning());
        w->Close();
    });
    w->ShowModal();
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(w->IsClosed());
    EXPECT_FALSE(rbf::Window::ModalRunning());
    EXPECT_TRUE(object) << "the caller may still read the window after the modal show";
    httptest::spin(1);
    EXPECT_FALSE(object);
}

TEST_F(WindowTest, NestedModalShowsReturnInOrder)
{
    auto *outer = rbf::New<StepWindow>(&log, false, rbf::Frame::MovableModal);
    QPointer<StepWindow> outerObject(outer), innerObject;
    // Runs inside the outer window's modal loop, so the inner ShowModal is called while the outer
    // one is still waiting.
    QTimer::singleShot(5, [&] {
        auto *inner = rbf::New<StepWindow>(&log, false, rbf::Frame::ModalDialog);
        innerObject = inner;
        // Fires in the inner modal loop. Close returns to this callback first, and ShowModal
        // returns only afterwards, hence "inner closed" before "inner returned".
        QTimer::singleShot(5, [&, inner] {
            inner->Close();
            order.append("inner closed");
        });
        inner->ShowModal();
        order.append("inner returned");
        // Events are processed here on purpose: the closed inner window must survive them, and
        // goes only with the spin after the outer show has returned.
        httptest::spin(5);
        EXPECT_TRUE(innerObject) << "kept while the outer modal show runs";
        outer->Close();
    });
    outer->ShowModal();
    order.append("outer returned");
    EXPECT_EQ(order, (QStringList{"inner closed", "inner returned", "outer returned"}));
    httptest::spin(1);
    EXPECT_FALSE(innerObject);
    EXPECT_FALSE(outerObject);
}

namespace {
class ClosesWhenOpened : public StepWindow {
public:
    using StepWindow::StepWindow;

protected:
    // Replaces the logging step and closes the window while rbf::New is still at work. The pointer
    // that New returns stays usable because the deletion is deferred.
    void Event_Open() override { Close(); }
};
}  // namespace

TEST_F(WindowTest, AWindowClosedInItsOpenStepIsNeverShown)
{
    // The layout asks for a visible window, so if it stays hidden, the close in the open step is
    // the reason.
    auto *w = rbf::New<ClosesWhenOpened>(&log, true, rbf::Frame::MovableModal);
    EXPECT_TRUE(w->IsClosed());
    EXPECT_FALSE(rbf::testing::WidgetOf(w)->isVisible());
    w->ShowModal();  // returns at once instead of waiting for a close that happened
    w->Show();
    EXPECT_FALSE(rbf::testing::WidgetOf(w)->isVisible());
}

// The start step builds the application object and the first window; the
// window's open step waits until the application's open step has run.
TEST_F(WindowTest, StartRunsTheApplicationsOpenStepBeforeTheFirstWindows)
{
    QPointer<StepWindow> main;
    bool visibleDuringAppOpen = true;
    // Layout, controls and menus run at once inside the callback. The open steps and the showing
    // wait until it has returned and the application's open step has run, which is why "app open"
    // stands fourth in the log.
    rbf::Application::Start([&] {
        new TestApp(&log);
        main = rbf::New<StepWindow>(&log);
        visibleDuringAppOpen = rbf::testing::WidgetOf(main)->isVisible();
        EXPECT_TRUE(rbf::Application::Starting());
    });
    EXPECT_FALSE(visibleDuringAppOpen);
    EXPECT_EQ(log, (QStringList{"layout", "controls", "menus", "app open", "label open", "open"}));
    ASSERT_TRUE(main);
    EXPECT_TRUE(rbf::testing::WidgetOf(main)->isVisible());
    EXPECT_FALSE(rbf::Application::Starting());
    ASSERT_NE(rbf::Application::Instance(), nullptr);
    // There can be one application object at a time; the first one must still be in place when a
    // second is tried.
    EXPECT_THROW(TestApp second(&log), std::logic_error);

    // A window built later opens during its construction.
    log.clear();
    rbf::New<StepWindow>(&log, false);
    EXPECT_EQ(log.last(), "open");

    log.clear();
    rbf::Application::Shutdown();
    // The two are the main window and the hidden one built just above. TearDown calls Shutdown
    // again, so a repeated call must do no harm.
    EXPECT_EQ(log.count("close"), 2) << "the end of the run closes every window";
    EXPECT_EQ(rbf::Application::Instance(), nullptr);
}

TEST_F(WindowTest, QuitOutsideTheRunOnlyRecordsTheRequest)
{
    // The first request wins: after 3 and then 4 the exit code stays 3.
    rbf::Application::Quit(3);
    rbf::Application::Quit(4);
    EXPECT_TRUE(rbf::Application::QuitRequested());
    EXPECT_EQ(rbf::Application::ExitCode(), 3);
    bool ran = false;
    QTimer::singleShot(1, [&] { ran = true; });
    // Ten milliseconds for a timer of one. A quit passed on to Qt could end this loop before the
    // timer fired.
    httptest::spin(10);
    EXPECT_TRUE(ran) << "event loops still run";
    // Shutdown also clears the recorded request, so it cannot leak into the next test.
    rbf::Application::Shutdown();
    EXPECT_FALSE(rbf::Application::QuitRequested());
}

// The whole run: closing the main window quits; the other windows get their
// close step; Run returns the exit code.
TEST_F(WindowTest, RunEndsWhenTheMainWindowQuits)
{
    int argc = 1;
    // A writable array, because argv holds plain char pointers and a string literal is constant.
    // The list ends with a null pointer, as it does for main.
    char name[] = "test";
    char *argv[] = {name, nullptr};
    const int code = rbf::Application::Run(argc, argv, [&] {
        new TestApp(&log);
        auto *main = rbf::New<StepWindow>(&log);
        // Setting this after rbf::New is early enough here, because the open step waits for the
        // end of the start callback. Outside a start it would come too late.
        main->onOpen = [this, main] {
            rbf::New<StepWindow>(&otherLog);
            // With the window as context object, the timer is dropped if the window is destroyed
            // first. When it fires, Close runs onClose, that calls Quit(5), and Run returns 5.
            QTimer::singleShot(10, main, [main] { main->Close(); });
        };
        main->onClose = [] { rbf::Application::Quit(5); };
    });
    EXPECT_EQ(code, 5);
    EXPECT_TRUE(log.contains("close"));
    // The second window has a log of its own, so its close step can be counted apart from the main
    // window's.
    EXPECT_EQ(otherLog.count("close"), 1);
    EXPECT_TRUE(rbf::Window::OpenWindows().isEmpty());
    EXPECT_EQ(rbf::Application::Instance(), nullptr);
}

namespace {
// Holds seven labels with the same bounds and different locks, so a difference after a resize can
// come only from the locks. In the 400 × 300 layout each label has 250 to its right and 230 below
// it, the distances that right and bottom locks must keep.
class LockWindow : public rbf::Window {
protected:
    void Layout() override
    {
        SetSize(400, 300);
        SetMinimumSize(100, 100);
    }
    void CreateControls() override
    {
        using C = rbf::Control;
        struct Spec {
            const char *name;
            int locks;
        } specs[] = {
            {"none", C::LockNone},
            {"leftTop", C::LockLeft | C::LockTop},
            {"leftRight", C::LockLeft | C::LockTop | C::LockRight},
            {"right", C::LockTop | C::LockRight},
            {"bottom", C::LockLeft | C::LockBottom},
            {"all", C::LockLeft | C::LockTop | C::LockRight | C::LockBottom},
            {"rightBottom", C::LockRight | C::LockBottom},
        };
        for (const Spec &s : specs) {
            auto *c = new rbf::Label(this, s.name);
            c->SetBounds(50, 40, 100, 30);
            c->SetLocks(s.locks);
        }
    }
};
}  // namespace

TEST_F(WindowTest, EdgeLocksAreAppliedOnEveryResize)
{
    auto *w = rbf::New<LockWindow>();
    // A right lock without a left one moves the control (50 + 100 = 150), both together stretch it
    // (100 + 100 = 200). The same holds downwards: the top goes to 40 + 60 = 100, or the height to
    // 30 + 60 = 90. No lock at all behaves like left and top.
    struct Case {
        const char *name;
        QRect grown;  // after growing by 100 × 60
    } cases[] = {
        {"none", {50, 40, 100, 30}},          {"leftTop", {50, 40, 100, 30}}, {"leftRight", {50, 40, 200, 30}},
        {"right", {150, 40, 100, 30}},        {"bottom", {50, 100, 100, 30}}, {"all", {50, 40, 200, 90}},
        {"rightBottom", {150, 100, 100, 30}},
    };
    // By code, then as the member does (a resize of the window itself), then back.
    w->SetSize(500, 360);
    // Checked without turning the event loop, so a resize by code has to move the controls before
    // SetSize returns.
    for (const Case &c : cases)
        EXPECT_EQ(rbf::testing::WidgetOf(w->FindControl(c.name))->geometry(), c.grown) << c.name;
    rbf::testing::WidgetOf(w)->resize(400, 300);
    httptest::spin(1);
    for (const Case &c : cases) {
        // Going back must give the exact layout again, so growing and shrinking leaves no drift.
        // Left() is compared too, since the control's own value has to follow its widget.
        EXPECT_EQ(rbf::testing::WidgetOf(w->FindControl(c.name))->geometry(), QRect(50, 40, 100, 30)) << c.name;
        EXPECT_EQ(w->FindControl(c.name)->Left(), 50);
    }
    rbf::testing::WidgetOf(w)->resize(500, 360);
    httptest::spin(1);
    for (const Case &c : cases)
        EXPECT_EQ(rbf::testing::WidgetOf(w->FindControl(c.name))->geometry(), c.grown) << c.name;
    // The last resize was made on the widget, and the window must report that size as well.
    EXPECT_EQ(w->Width(), 500);
    EXPECT_EQ(w->Height(), 360);
}

namespace {
class ButtonWindow : public rbf::Window {
public:
    QStringList pressed;
    // Null until CreateControls has run; rbf::New has done so by the time a test reads them.
    rbf::PushButton *ok = nullptr, *cancel = nullptr;
    rbf::TextField *field = nullptr;

protected:
    void Layout() override
    {
        SetSize(300, 120);
        SetFrame(rbf::Frame::MovableModal);
        SetResizable(false);
    }
    void CreateControls() override
    {
        field = new rbf::TextField(this, "EditField1");
        field->SetBounds(10, 10, 200, 22);
        ok = new rbf::PushButton(this, "PushButton1");
        ok->SetBounds(200, 80, 80, 20);
        ok->SetCaption("OK");
        ok->SetDefault(true);
        // Both actions append to one list, which shows which button was pressed, how often and in
        // what order.
        ok->Action = [this] { pressed.append("OK"); };
        cancel = new rbf::PushButton(this, "PushButton2");
        cancel->SetBounds(100, 80, 80, 20);
        cancel->SetCaption(QStringLiteral("Une autre fois !"));
        cancel->SetCancel(true);
        cancel->Action = [this] { pressed.append("cancel"); };
    }
};

// Delivers the key straight to the given widget, whatever has the focus. sendEvent works
// synchronously and does not take the event over, so it may live on the stack. Qt passes a key
// that a widget ignores on to its parent widgets.
void pressKey(QWidget *target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}
}  // namespace

TEST_F(WindowTest, ReturnAndEscapePressTheDefaultAndCancelButtons)
{
    auto *w = rbf::New<ButtonWindow>();
    EXPECT_TRUE(w->ok->Default());
    EXPECT_TRUE(w->cancel->Cancel());
    pressKey(rbf::testing::WidgetOf(w->field), Qt::Key_Return);  // from the focused text field
    // Qt has separate codes for the main Return key and for Enter on the keypad; both have to
    // press the default button.
    pressKey(rbf::testing::WidgetOf(w), Qt::Key_Enter);
    pressKey(rbf::testing::WidgetOf(w->field), Qt::Key_Escape);
    EXPECT_EQ(w->pressed, (QStringList{"OK", "OK", "cancel"}));
    EXPECT_FALSE(w->IsClosed()) << "Escape presses the cancel button and nothing else";

    w->pressed.clear();
    // A button that is disabled or hidden must not be pressed by its key.
    w->ok->SetEnabled(false);
    w->cancel->SetVisible(false);
    pressKey(rbf::testing::WidgetOf(w), Qt::Key_Return);
    pressKey(rbf::testing::WidgetOf(w), Qt::Key_Escape);
    EXPECT_TRUE(w->pressed.isEmpty());

    // Enabled again before its flag is removed, so that the missing default flag alone explains
    // why Return does nothing.
    w->ok->SetEnabled(true);
    w->ok->SetDefault(false);
    w->cancel->SetCancel(false);
    pressKey(rbf::testing::WidgetOf(w), Qt::Key_Return);
    pressKey(rbf::testing::WidgetOf(w), Qt::Key_Escape);
    EXPECT_TRUE(w->pressed.isEmpty());
    EXPECT_FALSE(w->IsClosed());
    EXPECT_EQ(rbf::testing::WidgetOf(w)->size(), QSize(300, 120)) << "not resizable";
    EXPECT_EQ(rbf::testing::WidgetOf(w)->minimumSize(), rbf::testing::WidgetOf(w)->maximumSize());
}

namespace {
// Builds the menu bar on the first call and hands the same one to every later caller. It lives
// until the process ends, so a change made to it in one test would show in the next.
rbf::MenuBar *testMenuBar()
{
    static rbf::MenuBar *bar = [] {
        auto *b = new rbf::MenuBar;
        rbf::MenuItem *file = b->AppendMenu("FileMenu", QStringLiteral("Fichier"));
        file->Append("aboutitem", QStringLiteral("À propos..."), {}, rbf::MenuItem::Kind::Application);
        file->Append("FichierFermer", "Fermer", "Cmd+W");
        // A text of "-" makes a separator, which has a name like the other items but no action to
        // run.
        file->Append("UntitledItem", "-");
        // The kind decides what an item needs: this one is enabled without a handler and asks the
        // application to quit, while the about item above stays disabled until somebody handles
        // it.
        file->Append("FileQuit", "Quitter", "Cmd+Q", rbf::MenuItem::Kind::Quit);
        rbf::MenuItem *edit = b->AppendMenu("EditMenu", QStringLiteral("Édition"));
        edit->Append("EditCopy", "Copier", "Cmd+C");
        edit->Append("EditPaste", "Coller", "Cmd+V");
        edit->Append("EditClear", "Effacer");
        edit->Append("EditSelectAll", QStringLiteral("Tout Sélectionner"), "Cmd+A");
        return b;
    }();
    return bar;
}

// Handles one menu item and answers with the value given at construction: true ends the dispatch
// at the window, false lets the application have the item next.
class MenuWindow : public rbf::Window {
public:
    explicit MenuWindow(QStringList *log, bool handled = false) : log_(log), handled_(handled) {}
    rbf::TextField *field = nullptr;

protected:
    void Layout() override
    {
        SetMenuBar(testMenuBar());
        SetSize(300, 100);
    }
    void CreateControls() override
    {
        field = new rbf::TextField(this, "EditField1");
        field->SetBounds(0, 0, 200, 22);
    }
    void AddMenuHandlers() override
    {
        AddMenuHandler("FichierFermer", [this] {
            log_->append("window FichierFermer");
            return handled_;
        });
    }

private:
    QStringList *log_;
    bool handled_;
};

// Looks the action up by its visible text among all the descendants of this window, so it finds
// the window's own instance. Returns null when no text matches.
QAction *actionOf(rbf::Window *w, const QString &text)
{
    for (QAction *a : rbf::testing::WidgetOf(w)->findChildren<QAction *>())
        if (a->text() == text)
            return a;
    return nullptr;
}
}  // namespace

TEST_F(WindowTest, MenuItemsGoToTheWindowThenToTheApplication)
{
    auto *app = new TestApp(&log);
    app->AddMenuHandler("FichierFermer", [&] {
        log.append("app FichierFermer");
        return false;
    });
    auto *passes = rbf::New<MenuWindow>(&log, false);
    auto *takes = rbf::New<MenuWindow>(&log, true);
    auto *bare = rbf::New<StepWindow>(&log);

    log.clear();
    passes->DoMenuItem("FichierFermer");
    takes->DoMenuItem("FichierFermer");
    // The first window answers false, so the application is asked too; the second answers true, so
    // its line stands alone.
    EXPECT_EQ(log, (QStringList{"window FichierFermer", "app FichierFermer", "window FichierFermer"}));

    // Each window has its own instance of the one menu bar; choosing the
    // action dispatches the same way.
    QAction *close1 = actionOf(passes, "Fermer");
    QAction *close2 = actionOf(takes, "Fermer");
    ASSERT_TRUE(close1 && close2);
    EXPECT_NE(close1, close2);
    EXPECT_EQ(close1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    log.clear();
    // Qt ignores a trigger on a disabled action, so the log line also shows that the item was
    // enabled.
    close2->trigger();
    EXPECT_EQ(log, (QStringList{"window FichierFermer"}));
    EXPECT_NE(rbf::testing::WidgetOf(passes)->findChild<QMenuBar *>(), nullptr);
    EXPECT_EQ(rbf::testing::WidgetOf(bare)->findChild<QMenuBar *>(), nullptr);
    EXPECT_EQ(rbf::testing::ContentOf(passes)->geometry().top(),
              rbf::testing::WidgetOf(passes)->findChild<QMenuBar *>()->height())
        << "the content starts below the menu bar";
    // The menu bar takes its room from the outer widget; the content keeps the full height of 100
    // from the layout.
    EXPECT_EQ(rbf::testing::ContentOf(passes)->height(), 100);

    // Automatic enabling: an item is enabled while someone can answer it.
    EXPECT_FALSE(actionOf(passes, QStringLiteral("À propos..."))->isEnabled());
    // Added after the windows were built: the item must become enabled in both of them without
    // either being rebuilt.
    app->AddMenuHandler("aboutitem", [&] {
        log.append("about");
        return false;
    });
    EXPECT_TRUE(actionOf(passes, QStringLiteral("À propos..."))->isEnabled());
    EXPECT_TRUE(actionOf(takes, QStringLiteral("À propos..."))->isEnabled());
    EXPECT_TRUE(actionOf(passes, "Quitter")->isEnabled());
    EXPECT_TRUE(actionOf(passes, "Copier")->isEnabled());
    EXPECT_EQ(passes->MenuItemNamed("FichierFermer")->Text(), QStringLiteral("Fermer"));
    EXPECT_EQ(passes->MenuItemNamed("UntitledItem")->IsSeparator(), true);

    log.clear();
    actionOf(passes, QStringLiteral("À propos..."))->trigger();
    EXPECT_EQ(log, (QStringList{"about"}));

    EXPECT_FALSE(rbf::Application::QuitRequested());
    // No Run is active, so the request is just recorded and the test goes on; TearDown clears it.
    actionOf(passes, "Quitter")->trigger();
    EXPECT_TRUE(rbf::Application::QuitRequested());
}

TEST_F(WindowTest, EditItemsActOnTheFocusedTextField)
{
    auto *w = rbf::New<MenuWindow>(&log);
    // A text field takes the keyboard focus only in an active window, and the edit items look for
    // the focused field.
    rbf::testing::WidgetOf(w)->activateWindow();
    w->field->SetText(QStringLiteral("Bonjour docteur"));
    w->field->SetFocus();
    w->DoMenuItem("EditSelectAll");
    EXPECT_EQ(w->field->SelText(), QStringLiteral("Bonjour docteur"));
    // Start and length: the eight characters are "Bonjour " with its space. Copying and clearing
    // them leaves "docteur", seven long, so Select(7, 0) puts the caret at the end and pasting
    // gives "docteurBonjour ". Clearing must leave the clipboard alone for this to work.
    w->field->Select(0, 8);
    w->DoMenuItem("EditCopy");
    w->DoMenuItem("EditClear");
    EXPECT_EQ(w->field->Text(), QStringLiteral("docteur"));
    w->field->Select(7, 0);
    w->DoMenuItem("EditPaste");
    EXPECT_EQ(w->field->Text(), QStringLiteral("docteurBonjour "));
}

// A window's HTTP sockets end with the window: a reply that comes after the
// close is never handled.
TEST_F(WindowTest, ClosingAWindowEndsItsSockets)
{
    httptest::TestServer server;
    auto *w = rbf::New<StepWindow>(&log);
    auto *socket = new rbf::HTTPSocket(w);
    int events = 0;
    // Page and error are both counted, so neither a late answer nor a broken connection may reach
    // a handler.
    socket->PageReceived = [&](const QString &, int, const rbf::HTTPHeaders &, const QByteArray &) { ++events; };
    socket->Error = [&](int) { ++events; };
    socket->Post(server.url("/getpj.php"));
    // The server must hold the complete request before the window closes, otherwise there would be
    // no pending reply to ignore. The check is fatal because the first connection is used below.
    ASSERT_TRUE(httptest::waitFor([&] { return !server.connections.empty() && server.connections[0]->complete; }));
    w->Close();
    // The socket is read before the event loop turns again, while the closed window and what
    // belongs to it still exist.
    EXPECT_FALSE(socket->IsConnected());
    httptest::TestServer::reply(*server.connections[0], "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
    httptest::spin(100);
    EXPECT_EQ(events, 0);
}

TEST_F(WindowTest, SheetsAndDrawersSitOnTheFrontWindow)
{
    auto *main = rbf::New<StepWindow>(&log);
    rbf::testing::WidgetOf(main)->move(100, 100);
    main->Show();
    EXPECT_EQ(rbf::Window::FrontWindow(), main);
    // Built hidden, so it does not become the front window, and the drawer made next still gets
    // the main window as its parent.
    auto *sheet = rbf::New<StepWindow>(&log, false, rbf::Frame::Sheet);
    auto *drawer = rbf::New<StepWindow>(&log, true, rbf::Frame::Drawer);
    EXPECT_EQ(drawer->ParentWindow(), main);
    EXPECT_EQ(sheet->ParentWindow(), main);
    EXPECT_TRUE(rbf::testing::WidgetOf(drawer)->windowFlags() & Qt::Tool);
    EXPECT_EQ(rbf::testing::WidgetOf(drawer)->windowModality(), Qt::NonModal);
    EXPECT_EQ(rbf::testing::WidgetOf(sheet)->windowModality(), Qt::ApplicationModal);
    // QRect::right() is the last column inside the rectangle: a frame 300 wide at x = 100 ends at
    // 399, and the drawer starts at 400.
    EXPECT_EQ(rbf::testing::WidgetOf(drawer)->pos().x(), rbf::testing::WidgetOf(main)->frameGeometry().right() + 1)
        << "beside its parent";
    rbf::testing::WidgetOf(main)->move(40, 60);
    httptest::spin(1);
    EXPECT_EQ(rbf::testing::WidgetOf(drawer)->pos(), QPoint(rbf::testing::WidgetOf(main)->frameGeometry().right() + 1,
                                                            rbf::testing::WidgetOf(main)->frameGeometry().top()))
        << "and kept there when the parent moves";
    EXPECT_EQ(rbf::Window::FrontWindow(), drawer);
    // With the drawer gone the front falls back to the main window, not to the sheet, which was
    // never shown.
    drawer->Close();
    EXPECT_EQ(rbf::Window::FrontWindow(), main);
}
