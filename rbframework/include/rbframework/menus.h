// Menus: a MenuBar is a description (menus and items, each with a name), made
// once by the program and instantiated in every window that shows it (each
// window gets a Qt menu bar of its own, since Linux has no shared one).
//
// Choosing an item goes, by the item's name, to the handler that the window
// registered (Window::AddMenuHandler), then, when there is none or it
// returned false, to the application's (Application::AddMenuHandler), then
// to the layer's standard action: the quit item quits; the items named
// EditUndo, EditCut, EditCopy, EditPaste, EditClear and EditSelectAll act on
// the focused text control or HTML viewer of the window. An item is enabled
// while one of these can answer it (automatic enabling).
//
//   auto *bar = new rbf::MenuBar;
//   rbf::MenuItem *file = bar->AppendMenu("FileMenu", "Fichier");
//   file->Append("FichierFermer", "Fermer", "Cmd+W");
//   file->Append("UntitledItem", "-");                          // a separator
//   file->Append("FileQuit", "Quitter", "Cmd+Q", rbf::MenuItem::Kind::Quit);
#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace rbf {

class MenuItem {
public:
    enum class Kind {
        Plain,        // an ordinary item
        Application,  // an item of the application menu (stays in its menu on Linux)
        Quit,         // the quit item: its standard action quits the program
    };

    MenuItem(const QString &name, const QString &text, const QString &shortcut = {}, Kind kind = Kind::Plain);

    const QString &Name() const { return name_; }
    const QString &Text() const { return text_; }
    // As written by the program ("Cmd+W"; "Cmd" is the platform's command key, Ctrl here).
    const QString &Shortcut() const { return shortcut_; }
    Kind ItemKind() const { return kind_; }
    bool IsSeparator() const { return text_ == QLatin1String("-"); }

    // Items of a menu.
    MenuItem *Append(const QString &name, const QString &text, const QString &shortcut = {}, Kind kind = Kind::Plain);
    int Count() const { return int(children_.size()); }
    MenuItem *Item(int index) const;  // from 0; null out of range
    // This item or the first one below it with that name; null when none.
    MenuItem *Find(const QString &name);

private:
    QString name_, text_, shortcut_;
    Kind kind_;
    std::vector<std::unique_ptr<MenuItem>> children_;
};

class MenuBar {
public:
    MenuItem *AppendMenu(const QString &name, const QString &text);
    int Count() const { return int(menus_.size()); }
    MenuItem *Menu(int index) const;  // from 0; null out of range
    // The menu or item of that name; null when none.
    MenuItem *Find(const QString &name) const;

private:
    std::vector<std::unique_ptr<MenuItem>> menus_;
};

// True for the names of the standard edit items (EditUndo, EditCut, ...).
bool IsStandardEditItem(const QString &name);

}  // namespace rbf
