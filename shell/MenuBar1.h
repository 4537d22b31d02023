// The program's one menu bar, "Fichier" and "Édition", shown by the main,
// log, about, compose and journal windows.
#pragma once

#include <rbframework/menus.h>
#include <rbframework/window.h>

// The one MenuBar1, made on first use.
rbf::MenuBar *MenuBar1();

// The menu-item accessors of a window that shows MenuBar1: each returns the
// item of that name of the window's menu bar (null when the window has none).
template <class W>
class MenuBar1Items {
public:
    rbf::MenuItem *EditMenu() const { return item("EditMenu"); }
    rbf::MenuItem *EditSelectAll() const { return item("EditSelectAll"); }
    rbf::MenuItem *UntitledMenu0() const { return item("UntitledMenu0"); }
    rbf::MenuItem *EditClear() const { return item("EditClear"); }
    rbf::MenuItem *EditPaste() const { return item("EditPaste"); }
    rbf::MenuItem *EditCopy() const { return item("EditCopy"); }
    rbf::MenuItem *EditCut() const { return item("EditCut"); }
    rbf::MenuItem *UntitledMenu1() const { return item("UntitledMenu1"); }
    rbf::MenuItem *EditUndo() const { return item("EditUndo"); }
    rbf::MenuItem *FileMenu() const { return item("FileMenu"); }
    rbf::MenuItem *FileQuit() const { return item("FileQuit"); }
    rbf::MenuItem *UntitledItem() const { return item("UntitledItem"); }
    rbf::MenuItem *FichierFermer() const { return item("FichierFermer"); }
    rbf::MenuItem *FichierDetail() const { return item("FichierDetail"); }
    rbf::MenuItem *aboutitem() const { return item("aboutitem"); }

private:
    rbf::MenuItem *item(const char *name) const
    {
        return static_cast<const W *>(this)->MenuItemNamed(QString::fromLatin1(name));
    }
};
