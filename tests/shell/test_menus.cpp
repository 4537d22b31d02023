// The menu bar: its menus and items in order.
#include "shell/MenuBar1.h"

#include <gtest/gtest.h>
#include "rbf_testing.h"

using Kind = rbf::MenuItem::Kind;

namespace {

// Two tables spell out the expected menus, and one loop compares them with the bar by position, so
// an item that is moved, added or removed fails just as a renamed one does. A new item needs a row
// at its exact place and a higher count in menus.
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
    // Both calls must give the same pointer, so that a change made through one is seen through the
    // other.
    EXPECT_EQ(bar, MenuBar1());  // one instance
    ASSERT_EQ(bar->Count(), 2);
    const struct {
        const char *name, *text;
        const Item *items;
        // The counts are written by hand because items is a plain pointer and no longer knows the
        // length of its table.
        int count;
    } menus[] = {
        {"FileMenu", "Fichier", file, 5},
        {"EditMenu", "Édition", edit, 8},
    };
    for (int m = 0; m < 2; ++m) {
        rbf::MenuItem *menu = bar->Menu(m);
        EXPECT_EQ(menu->Name(), QString::fromUtf8(menus[m].name));
        EXPECT_EQ(menu->Text(), QString::fromUtf8(menus[m].text));
        // A wrong count ends the test here, before Item(i) or the table is read past its end.
        ASSERT_EQ(menu->Count(), menus[m].count);
        for (int i = 0; i < menus[m].count; ++i) {
            const Item &want = menus[m].items[i];
            rbf::MenuItem *item = menu->Item(i);
            // The texts hold accented letters as UTF-8 bytes, hence fromUtf8 for all the columns.
            EXPECT_EQ(item->Name(), QString::fromUtf8(want.name));
            EXPECT_EQ(item->Text(), QString::fromUtf8(want.text)) << want.name;
            EXPECT_EQ(item->Shortcut(), QString::fromUtf8(want.shortcut)) << want.name;
            EXPECT_EQ(item->ItemKind(), want.kind) << want.name;
        }
    }
}

}  // namespace
