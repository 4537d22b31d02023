// The menu bar and its handlers: the items, the about and log windows that
// the application's two handlers show, and "Fermer" in the windows.
#include "shell/ShellTestSupport.h"

#include "mailbox/Window1.h"
#include "shell/MenuBar1.h"
#include "shell/WAbout.h"
#include "shell/WindowLog.h"

#include <gtest/gtest.h>

using shelltest::ProgramRun;
using Kind = rbf::MenuItem::Kind;

namespace {

TEST(MenuBar, ItemsInOrder)
{
    struct Item {
        const char *name, *text, *shortcut;
        Kind kind;
    };
    const Item file[] = {
        {"aboutitem", "À propos de Sentorive...", "", Kind::Application},
        {"FichierDetail", "Détail des actions...", "", Kind::Plain},
        {"FichierFermer", "Fermer", "Cmd+W", Kind::Plain},
        {"UntitledItem", "-", "", Kind::Application},
        {"FileQuit", "Quitter", "Cmd+Q", Kind::Quit},
    };
    const Item edit[] = {
        {"EditUndo", "Annuler", "Cmd+Z", Kind::Plain}, {"UntitledMenu1", "-", "", Kind::Plain},
        {"EditCut", "Couper", "Cmd+X", Kind::Plain},   {"EditCopy", "Copier", "Cmd+C", Kind::Plain},
        {"EditPaste", "Coller", "Cmd+V", Kind::Plain}, {"EditClear", "Effacer", "", Kind::Plain},
        {"UntitledMenu0", "-", "", Kind::Plain},       {"EditSelectAll", "Tout Sélectionner", "Cmd+A", Kind::Plain},
    };
    rbf::MenuBar *bar = MenuBar1();
    EXPECT_EQ(bar, MenuBar1());  // one instance
    ASSERT_EQ(bar->Count(), 2);
    const struct {
        const char *name, *text;
        const Item *items;
        int count;
    } menus[] = {
        {"FileMenu", "Fichier", file, 5},
        {"EditMenu", "Édition", edit, 8},
    };
    for (int m = 0; m < 2; ++m) {
        rbf::MenuItem *menu = bar->Menu(m);
        EXPECT_EQ(menu->Name(), QString::fromUtf8(menus[m].name));
        EXPECT_EQ(menu->Text(), QString::fromUtf8(menus[m].text));
        ASSERT_EQ(menu->Count(), menus[m].count);
        for (int i = 0; i < menus[m].count; ++i) {
            const Item &want = menus[m].items[i];
            rbf::MenuItem *item = menu->Item(i);
            EXPECT_EQ(item->Name(), QString::fromUtf8(want.name));
            EXPECT_EQ(item->Text(), QString::fromUtf8(want.text)) << want.name;
            EXPECT_EQ(item->Shortcut(), QString::fromUtf8(want.shortcut)) << want.name;
            EXPECT_EQ(item->ItemKind(), want.kind) << want.name;
        }
    }
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override
    {
        run.writeKey(QStringLiteral("cabinet"));
        ASSERT_TRUE(run.start());
    }
    ProgramRun run;
};

TEST_F(Menus, AboutItemShowsOneAboutWindow)
{
    Window1 *main = Window1::Instance();
    main->DoMenuItem(QStringLiteral("aboutitem"));
    WAbout *first = theApp().fwabout.get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    main->DoMenuItem(QStringLiteral("aboutitem"));
    EXPECT_EQ(theApp().fwabout.get(), first);
    EXPECT_EQ(rbf::Window::OpenWindows().count(static_cast<rbf::Window *>(first)), 1);

    first->Close();
    EXPECT_FALSE(theApp().fwabout);
    main->DoMenuItem(QStringLiteral("aboutitem"));
    ASSERT_TRUE(theApp().fwabout);
    EXPECT_NE(theApp().fwabout.get(), first);
    EXPECT_EQ(theApp().fwabout->StaticText3()->Text(), QStringLiteral("Version 1.0 (intel)"));
}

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

    log->DoMenuItem(QStringLiteral("FichierFermer"));
    EXPECT_FALSE(theApp().fwindowlog);
    EXPECT_TRUE(theApp().fwabout);
    about->DoMenuItem(QStringLiteral("FichierFermer"));
    EXPECT_FALSE(theApp().fwabout);
}

TEST_F(Menus, HandlersReturnFalse)
{
    EXPECT_FALSE(theApp()._aboutitem_Action());
    EXPECT_FALSE(theApp()._FichierDetail_Action());
    EXPECT_FALSE(theApp().fwabout->_FichierFermer_Action());
    EXPECT_FALSE(theApp().fwindowlog->_FichierFermer_Action());
}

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

TEST_F(Menus, QuitItemQuits)
{
    Window1::Instance()->DoMenuItem(QStringLiteral("FileQuit"));
    EXPECT_TRUE(rbf::Application::QuitRequested());
}

}  // namespace
