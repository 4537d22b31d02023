// Menu bar descriptions and their Qt instances.
#include "rbframework/menus.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "layer_internal.h"

namespace rbf {

// Keeps menus as a tree of named items that own their children, and turns such a tree into Qt
// widgets on request. BuildMenuBar walks the bar's menus and addItems descends into each of them,
// with menuText and shortcutOf adapting the strings for Qt. Choosing an item without children
// reports its name through the trigger callback, and the actions hash gives the caller the Qt
// action under that same name.
MenuItem::MenuItem(const QString &name, const QString &text, const QString &shortcut, Kind kind)
    : name_(name), text_(text), shortcut_(shortcut), kind_(kind)
{
}

MenuItem *MenuItem::Append(const QString &name, const QString &text, const QString &shortcut, Kind kind)
{
    // The container holds owning pointers, so its growth moves those and not the items: a pointer
    // returned earlier stays good after further appends.
    children_.push_back(std::make_unique<MenuItem>(name, text, shortcut, kind));
    return children_.back().get();
}

MenuItem *MenuItem::Item(int index) const
{
    return (index >= 0 && index < Count()) ? children_[size_t(index)].get() : nullptr;
}

MenuItem *MenuItem::Find(const QString &name)
{
    // The item itself is tested before its children, depth first, so of two items with the same
    // name the one higher up in menu order is found.
    if (name_ == name)
        return this;
    for (auto &child : children_)
        if (MenuItem *found = child->Find(name))
            return found;
    return nullptr;
}

MenuItem *MenuBar::AppendMenu(const QString &name, const QString &text)
{
    menus_.push_back(std::make_unique<MenuItem>(name, text));
    return menus_.back().get();
}

MenuItem *MenuBar::Menu(int index) const
{
    return (index >= 0 && index < Count()) ? menus_[size_t(index)].get() : nullptr;
}

MenuItem *MenuBar::Find(const QString &name) const
{
    for (auto &menu : menus_)
        if (MenuItem *found = menu->Find(name))
            return found;
    return nullptr;
}

bool IsStandardEditItem(const QString &name)
{
    static const QStringList names = {QStringLiteral("EditUndo"),  QStringLiteral("EditCut"),
                                      QStringLiteral("EditCopy"),  QStringLiteral("EditPaste"),
                                      QStringLiteral("EditClear"), QStringLiteral("EditSelectAll")};
    return names.contains(name);
}

namespace {

QString menuText(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('&'), QLatin1String("&&"));  // no mnemonics: "&" shows as written
    return t;
}

QKeySequence shortcutOf(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString t = text;
    // Qt's portable notation has no "Cmd", so "cmd+S" is read as "Ctrl+S".
    t.replace(QLatin1String("Cmd"), QLatin1String("Ctrl"), Qt::CaseInsensitive);
    return QKeySequence::fromString(t, QKeySequence::PortableText);
}

void addItems(QMenu *menu, const MenuItem &item, const std::function<void(const QString &)> &trigger,
              QHash<QString, QObject *> &actions)
{
    for (int i = 0; i < item.Count(); ++i) {
        const MenuItem *child = item.Item(i);
        // Separators are tested first, so neither a text nor children of one reach the Qt menu.
        if (child->IsSeparator()) {
            menu->addSeparator();
        } else if (child->Count() > 0) {
            // An item with children opens a submenu: it gets no shortcut and no connection to the
            // trigger.
            QMenu *sub = menu->addMenu(menuText(child->Text()));
            actions.insert(child->Name(), sub->menuAction());
            addItems(sub, *child, trigger, actions);
        } else {
            QAction *action = menu->addAction(menuText(child->Text()));
            action->setShortcut(shortcutOf(child->Shortcut()));
            const QString name = child->Name();
            // Both captures are copies, as the lambda outlives this call and its references. The
            // action is also the context object, so the connection ends with it.
            QObject::connect(action, &QAction::triggered, action, [trigger, name] { trigger(name); });
            actions.insert(name, action);
        }
    }
}

}  // namespace

QMenuBar *BuildMenuBar(const MenuBar &bar, QWidget *parent, const std::function<void(const QString &)> &trigger,
                       QHash<QString, QObject *> &actions)
{
    auto *qbar = new QMenuBar(parent);
    // Keeps the bar inside the window on platforms that would otherwise move it to a global menu
    // bar.
    qbar->setNativeMenuBar(false);
    for (int i = 0; i < bar.Count(); ++i) {
        const MenuItem *menu = bar.Menu(i);
        QMenu *qmenu = qbar->addMenu(menuText(menu->Text()));
        qmenu->setObjectName(menu->Name());
        actions.insert(menu->Name(), qmenu->menuAction());
        addItems(qmenu, *menu, trigger, actions);
    }
    return qbar;
}

}  // namespace rbf
