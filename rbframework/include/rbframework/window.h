// Windows. A program window derives from rbf::Window, overrides the steps it
// needs and is created with rbf::New<T>(...), which builds it in two phases:
//
//   1. Layout()           title, size, frame, boxes, background, menu bar
//   2. CreateControls()   the controls, their settings and their events
//   3. AddMenuHandlers()  AddMenuHandler("FichierFermer", ...)
//   4. the open step      each control's Open event, then Event_Open()
//   5. shown when the layout left it visible
//
// Steps 4 and 5 run during rbf::New, also for a window built hidden; only the
// windows created by the application's start step wait until the
// application's own open step has run (Application::Run / Start).
//
//   class WAbout : public rbf::Window {
//       void Layout() override { SetTitle("À propos"); SetSize(372, 239); }
//       void CreateControls() override {
//           auto *ok = new rbf::PushButton(this, "PushButton1");
//           ok->SetBounds(200, 115, 80, 20); ok->SetCaption("OK"); ok->SetDefault(true);
//           ok->Action = [this] { Close(); };
//       }
//       void Event_Close() override { ... }
//   };
//   rbf::WindowRef<WAbout> about = rbf::New<WAbout>();   // reads as none once closed
//
// Close() runs the close step once (Event_Close, then each control's Close
// event), whatever closed the window (code, close box, quit), ends the
// window's HTTP sockets, hides it and deletes it later from the event loop;
// from Close() on, a WindowRef to it reads as none. ShowModal() makes the
// window application-modal and returns only when it has closed; the event
// loop keeps running meanwhile (sockets, timers, the modal window itself).
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <type_traits>
#include <utility>

#include "rbframework/color.h"

class QEventLoop;

namespace rbf {

class Control;
class MenuBar;
class MenuItem;
class PushButton;
class Window;
class WindowWidget;

// Window kinds. A movable modal window, a modal dialog and a sheet are
// application-modal whenever they are shown; a sheet sits over its parent
// window; a drawer is a small tool window kept beside its parent window.
enum class Frame {
    Document = 0,
    MovableModal = 1,
    ModalDialog = 2,
    Sheet = 3,
    Drawer = 4,
};

template <class T, class... A>
T *New(A &&...args);

// A window is the layer's object; the Qt widget that shows it stays inside
// the layer.
class Window : public QObject {
    Q_OBJECT
public:
    Window();
    ~Window() override;
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // ---- lifecycle
    void Show();       // shows the window (not modal) and brings it to the front
    void ShowModal();  // shows it application-modal; returns once it has closed
    void Hide();
    void Close();  // runs the close step once; see the top of this file
    bool IsClosed() const { return closed_; }
    bool IsOpen() const { return opened_ && !closed_; }  // the open step has run, not closed yet

    // ---- window settings (usually set in Layout)
    void SetTitle(const QString &title);
    QString Title() const;
    // The content area, in points, below the menu bar.
    void SetSize(int width, int height);
    int Width() const { return contentWidth_; }
    int Height() const { return contentHeight_; }
    void SetMinimumSize(int width, int height);
    void SetMaximumSize(int width, int height);
    void SetFrame(Frame frame);
    Frame FrameKind() const { return frame_; }
    // Before the window is built: whether it is shown once built (default
    // true). Afterwards: shows or hides it.
    void SetVisible(bool visible);
    bool Visible() const;
    void SetCloseBox(bool on);
    void SetMinimizeButton(bool on);
    void SetMaximizeButton(bool on);
    void SetResizable(bool on);
    bool Resizable() const { return resizable_; }
    void SetBackColor(const Color &color);  // a colour of its own for the content
    void SetHasBackColor(bool on);
    // The window for a sheet or a drawer to sit on (default: the front
    // window when this one is built).
    void SetParentWindow(Window *parent);
    Window *ParentWindow() const { return parentWindow_; }

    // ---- menus
    // The menu bar shown in this window (none by default). The window builds
    // its own instance of it.
    void SetMenuBar(MenuBar *bar);
    MenuBar *WindowMenuBar() const { return menuBar_; }
    // The item of that name of the window's menu bar; null when none.
    MenuItem *MenuItemNamed(const QString &name) const;
    // The handler of an item for this window; it returns true when it has
    // handled the item (the application's handler is then not asked).
    void AddMenuHandler(const QString &itemName, std::function<bool()> handler);
    bool HasMenuHandler(const QString &itemName) const { return menuHandlers_.contains(itemName); }
    // Acts as if the member chose the item in this window (see menus.h).
    void DoMenuItem(const QString &itemName);
    // Whether the item would do something now (automatic enabling).
    bool MenuItemEnabled(const QString &itemName) const;

    // ---- controls
    Control *FindControl(const QString &name) const;
    template <class T>
    T *ControlNamed(const QString &name) const
    {
        return dynamic_cast<T *>(FindControl(name));
    }
    const QList<Control *> &Controls() const { return controls_; }
    // The buttons that Return and Escape press (PushButton::SetDefault / SetCancel).
    void SetDefaultButton(PushButton *button);
    void SetCancelButton(PushButton *button);
    PushButton *DefaultButton() const { return defaultButton_; }
    PushButton *CancelButton() const { return cancelButton_; }

    // ---- all windows
    // The windows built and not closed yet, in the order of their creation.
    static QList<Window *> OpenWindows();
    // The window the member works in (the last one activated or shown).
    static Window *FrontWindow();
    // Whether a modal show or a message box is running.
    static bool ModalRunning();

protected:
    virtual void Layout() {}
    virtual void CreateControls() {}
    virtual void AddMenuHandlers() {}
    virtual void Event_Open() {}
    virtual void Event_Close() {}

private:
    template <class T, class... A>
    friend T *New(A &&...args);
    friend class Control;
    friend class Application;
    friend class ModalScope;
    friend class WindowWidget;
    friend struct LayerAccess;

    void construct();
    void runOpen();
    void showBuilt();
    void applyFlags();
    void applySizeLimits();
    void placeContent();
    void placeBesideParent();
    void updateMenuEnabling();
    void registerControl(Control *control);
    void unregisterControl(Control *control);
    void applyTabOrder();
    void resized();
    int menuBarHeight() const;
    static void deleteWhenSafe(Window *window);

    WindowWidget *widget_ = nullptr;  // the top-level widget, with the content area and the menu bar
    MenuBar *menuBar_ = nullptr;
    QHash<QString, QObject *> menuActions_;
    QHash<QString, std::function<bool()>> menuHandlers_;
    QList<Control *> controls_;
    PushButton *defaultButton_ = nullptr;
    PushButton *cancelButton_ = nullptr;
    QPointer<Window> parentWindow_;
    QString title_;
    int contentWidth_ = 300, contentHeight_ = 300;
    int minWidth_ = 64, minHeight_ = 64, maxWidth_ = 32000, maxHeight_ = 32000;
    Frame frame_ = Frame::Document;
    bool visibleWhenBuilt_ = true;
    bool closeBox_ = true, minimizeButton_ = true, maximizeButton_ = true, resizable_ = true;
    bool built_ = false, opened_ = false, closed_ = false, inModal_ = false;
    QEventLoop *modalLoop_ = nullptr;
};

// Builds a window of class T (see the top of this file) and returns it.
template <class T, class... A>
T *New(A &&...args)
{
    static_assert(std::is_base_of_v<Window, T>, "rbf::New builds windows");
    T *window = new T(std::forward<A>(args)...);
    static_cast<Window *>(window)->construct();
    return window;
}

// A reference to a window that reads as none once the window has closed.
template <class T>
class WindowRef {
public:
    WindowRef() = default;
    WindowRef(std::nullptr_t) {}
    WindowRef(T *window) : ptr_(window) {}
    T *get() const
    {
        T *w = ptr_.data();
        return (w && !static_cast<const Window *>(w)->IsClosed()) ? w : nullptr;
    }
    T *operator->() const { return get(); }
    T &operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    WindowRef &operator=(T *window)
    {
        ptr_ = window;
        return *this;
    }
    WindowRef &operator=(std::nullptr_t)
    {
        ptr_ = nullptr;
        return *this;
    }

private:
    QPointer<T> ptr_;
};

}  // namespace rbf
