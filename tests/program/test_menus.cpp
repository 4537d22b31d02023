// The menu handlers that the start step registers: the about and log windows
// that the application's two handlers show, and "Fermer" in the windows.
#include "program/ProgramTestSupport.h"

#include "mailbox/Window1.h"
#include "shell/MenuBar1.h"
#include "shell/WAbout.h"
#include "shell/WindowLog.h"

#include <gtest/gtest.h>
#include "rbf_testing.h"

using programtest::ProgramRun;
using Kind = rbf::MenuItem::Kind;

namespace {

// The whole start runs in SetUp, so each test begins with an open main window and a key. A fatal
// failure there keeps the test body from running. The tests then choose items by name with
// DoMenuItem on a given window.
class Menus : public ::testing::Test {
protected:
    void SetUp() override
    {
        run.writeKey(QStringLiteral("cabinet"));
        ASSERT_TRUE(run.start());
    }
    ProgramRun run;
};

// The application keeps the about window in fwabout. Choosing the item again reuses that window,
// and closing it empties the pointer, so the next choice makes a new one.
TEST_F(Menus, AboutItemShowsOneAboutWindow)
{
    Window1 *main = Window1::Instance();
    main->DoMenuItem(QStringLiteral("aboutitem"));
    WAbout *first = theApp().fwabout.get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(rbf::testing::WidgetOf(first)->isVisible());
    main->DoMenuItem(QStringLiteral("aboutitem"));
    EXPECT_EQ(theApp().fwabout.get(), first);
    // The cast matches the element type of OpenWindows(). A count of 1 shows that the second
    // choice did not add an entry.
    EXPECT_EQ(rbf::Window::OpenWindows().count(static_cast<rbf::Window *>(first)), 1);

    first->Close();
    EXPECT_FALSE(theApp().fwabout);
    main->DoMenuItem(QStringLiteral("aboutitem"));
    ASSERT_TRUE(theApp().fwabout);
    EXPECT_NE(theApp().fwabout.get(), first);
    EXPECT_EQ(theApp().fwabout->StaticText3()->Text(), QStringLiteral("Version 1.0 (intel)"));
}

// "Fermer" acts on the window that receives the item. The main window has no handler for it, so
// the choice there does nothing, and it neither closes other windows nor quits.
TEST_F(Menus, FermerClosesTheWindowInFrontOnly)
{
    Window1 *main = Window1::Instance();
    main->DoMenuItem(QStringLiteral("aboutitem"));
    main->DoMenuItem(QStringLiteral("FichierDetail"));
    WAbout *about = theApp().fwabout.get();
    WindowLog *log = theApp().fwindowlog.get();
    ASSERT_TRUE(about && log);

    // The main window has no handler of its own: nothing closes.
    EXPECT_FALSE(main->HasMenuHandler(QStringLiteral("FichierFermer")));
    main->DoMenuItem(QStringLiteral("FichierFermer"));
    EXPECT_TRUE(theApp().fwabout);
    EXPECT_TRUE(theApp().fwindowlog);
    EXPECT_FALSE(rbf::Application::QuitRequested());

    // The log window is closed first and the about window must survive it, which shows that each
    // handler closes its own window only.
    log->DoMenuItem(QStringLiteral("FichierFermer"));
    EXPECT_FALSE(theApp().fwindowlog);
    EXPECT_TRUE(theApp().fwabout);
    about->DoMenuItem(QStringLiteral("FichierFermer"));
    EXPECT_FALSE(theApp().fwabout);
}

// The order matters: the two application handlers create the windows whose own handlers are called
// next, and before that both pointers would be empty.
TEST_F(Menus, HandlersReturnFalse)
{
    EXPECT_FALSE(theApp()._aboutitem_Action());
    EXPECT_FALSE(theApp()._FichierDetail_Action());
    EXPECT_FALSE(theApp().fwabout->_FichierFermer_Action());
    EXPECT_FALSE(theApp().fwindowlog->_FichierFermer_Action());
}

// Both the main window and the log window reach the items of the shared menu bar through accessors
// named after them.
TEST_F(Menus, WindowsWithTheMenuBarOfferTheItemAccessors)
{
    Window1 *main = Window1::Instance();
    EXPECT_EQ(main->WindowMenuBar(), MenuBar1());
    EXPECT_EQ(main->aboutitem()->Text(), QStringLiteral("À propos de Sentorive..."));
    EXPECT_EQ(main->FileQuit()->ItemKind(), Kind::Quit);
    EXPECT_EQ(main->EditSelectAll()->Shortcut(), QStringLiteral("Cmd+A"));
    EXPECT_TRUE(main->UntitledMenu0()->IsSeparator());
    EXPECT_EQ(theApp().fwindowlog->FichierDetail()->Text(), QStringLiteral("Détail des actions..."));
    EXPECT_EQ(theApp().AppMenuBar(), MenuBar1());
}

// The item is chosen on the main window but nothing is closed here, so the request comes from the
// item itself.
TEST_F(Menus, QuitItemQuits)
{
    Window1::Instance()->DoMenuItem(QStringLiteral("FileQuit"));
    EXPECT_TRUE(rbf::Application::QuitRequested());
}

}  // namespace
