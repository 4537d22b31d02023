// Pieces of the platform layer shared between its own source files.
#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <functional>

class QMenuBar;
class QObject;
class QWidget;

namespace rbf {

class MenuBar;
class Window;
struct TextStyle;

// While one exists a modal loop runs (modal show, message box, dialog,
// contextual menu). Windows closed meanwhile are deleted only once the last
// modal loop has ended, so that code waiting in a modal call never finds its
// window deleted under it.
class ModalScope {
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope &) = delete;
    ModalScope &operator=(const ModalScope &) = delete;
    static int Depth();
    // Deletes the window from the event loop, after the last modal loop.
    static void DeleteWhenSafe(Window *window);
    // Deletes at once what waits (end of the run).
    static void FlushPending();
};

// A Qt menu bar instance of the description; `actions` receives each item's
// action by item name; choosing one calls `trigger` with the name.
QMenuBar *BuildMenuBar(const MenuBar &bar, QWidget *parent, const std::function<void(const QString &)> &trigger,
                       QHash<QString, QObject *> &actions);

// The font for a text style, starting from the widget's default font.
QFont FontFor(const TextStyle &style, const QFont &base);
bool IsMonospacedFontName(const QString &name);

// A window built while the application's start step runs: its open step
// waits until the application's own open step has run.
void DeferWindowOpen(Window *window);

// Set while a MouseDown handler runs.
void SetContextualClick(bool on);

}  // namespace rbf
