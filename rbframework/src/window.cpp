// Windows: two-phase construction, open and close steps, modal show, menus,
// default and cancel buttons, edge locks.
#include "rbframework/window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <climits>

#include "layer_internal.h"
#include "rbframework/application.h"
#include "rbframework/controls.h"
#include "rbframework/httpsocket.h"
#include "rbframework/menus.h"

namespace rbf {

namespace {

// Takes a window from construction through opening, showing and closing to deletion. construct()
// lists the window, sizes it, creates controls and menu handlers, then opens and shows it, or
// defers that while the application is starting. Close() marks the window closed first, runs the
// close steps, ends its modal loop and leaves deletion to ModalScope, which waits until no modal
// loop runs. The open list, front window and pending deletes are shared by all windows through
// QPointers, so a destroyed window reads as null. Stored sizes are those of the content; the menu
// bar's height is added for the widget.
QList<QPointer<Window>> &openWindows()
{
    static QList<QPointer<Window>> list;
    return list;
}

// The window last shown or activated. Hiding does not clear it, so FrontWindow() checks visibility
// before trusting it.
QPointer<Window> &frontWindow()
{
    static QPointer<Window> front;
    return front;
}

// Counts live ModalScope objects, so nested dialogs hold back deletion until the outermost one
// ends.
int s_modalDepth = 0;

// Windows closed while a modal scope was alive, waiting for deleteLater.
QList<QPointer<Window>> &pendingDeletes()
{
    static QList<QPointer<Window>> list;
    return list;
}

bool isModalFrame(Frame f)
{
    return f == Frame::MovableModal || f == Frame::ModalDialog || f == Frame::Sheet;
}

// Keeps a drawer beside its parent window when the parent moves or grows.
class DrawerFollower : public QObject {
public:
    // As a QObject child of the drawer, the follower is destroyed with it, which also ends the
    // event filter. The object name lets placeBesideParent() find it and not add a second.
    DrawerFollower(Window *drawer, Window *parent) : QObject(drawer), drawer_(drawer), parent_(WidgetOf(parent))
    {
        setObjectName(QStringLiteral("rbf-drawer-follower"));
        parent_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != parent_.data() || (event->type() != QEvent::Move && event->type() != QEvent::Resize))
            return false;
        Window *drawer = drawer_.data();
        QWidget *parent = parent_.data();
        // right() is the last pixel inside the frame: a frame at left 100 and 400 wide has right
        // 499, so the drawer starts at 500.
        if (drawer && parent && !drawer->IsClosed() && WidgetOf(drawer)->isVisible())
            WidgetOf(drawer)->move(parent->frameGeometry().right() + 1, parent->frameGeometry().top());
        // False lets the parent go on to handle its own move or resize.
        return false;
    }

private:
    QPointer<Window> drawer_;
    QPointer<QWidget> parent_;
};

}  // namespace

// ---------------------------------------------------------------- ModalScope

ModalScope::ModalScope()
{
    ++s_modalDepth;
}

ModalScope::~ModalScope()
{
    // An inner scope only lowers the depth, say from 2 to 1; the outer one reaches 0 and releases
    // the waiting windows.
    if (--s_modalDepth == 0) {
        const QList<QPointer<Window>> waiting = std::exchange(pendingDeletes(), {});
        for (const QPointer<Window> &w : waiting)
            if (w)
                w->deleteLater();
    }
}

int ModalScope::Depth()
{
    return s_modalDepth;
}

// Uses deleteLater even outside modal loops, because Close() calls this from a method of the very
// window being deleted.
void ModalScope::DeleteWhenSafe(Window *window)
{
    if (s_modalDepth > 0)
        pendingDeletes().append(window);
    else
        window->deleteLater();
}

// Releases the waiting windows whatever the modal depth is.
void ModalScope::FlushPending()
{
    const QList<QPointer<Window>> waiting = std::exchange(pendingDeletes(), {});
    for (const QPointer<Window> &w : waiting)
        if (w)
            w->deleteLater();
}

// ---------------------------------------------------------------- Window

// ---------------------------------------------------------------- WindowWidget

WindowWidget::WindowWidget(Window *window) : owner(window)
{
    content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
}

void WindowWidget::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Close() sets closed_ before its steps, so a close event that arrives afterwards does not
    // start them again.
    if (!owner->closed_)
        owner->Close();
}

void WindowWidget::keyPressEvent(QKeyEvent *event)
{
    // Enter on the number pad carries the keypad modifier; it is removed so that the key counts as
    // unmodified.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Qt passes a key up to the window only if the focused widget ignored it, so a text area that
    // takes Return keeps it from the default button.
    if (mods == Qt::NoModifier) {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && owner->defaultButton_) {
            owner->defaultButton_->Push();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Escape && owner->cancelButton_) {
            owner->cancelButton_->Push();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void WindowWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    owner->resized();
}

bool WindowWidget::event(QEvent *event)
{
    // A late activation must not make a closed window the front one again.
    if (event->type() == QEvent::WindowActivate && !owner->closed_)
        frontWindow() = owner;
    return QWidget::event(event);
}

// ---------------------------------------------------------------- Window

Window::Window() : widget_(new WindowWidget(this))
{
    widget_->resize(contentWidth_, contentHeight_);
}

Window::~Window()
{
    // Covers a window destroyed without Close(); after Close() there is nothing left to remove.
    openWindows().removeAll(this);
    // Deletion walks a copy, because unregisterControl() removes entries from controls_.
    const QList<Control *> controls = controls_;
    qDeleteAll(controls);
    delete widget_;
}

void Window::construct()
{
    openWindows().append(this);
    Layout();
    // A sheet or drawer without a parent adopts the front window. This window is already in the
    // open list, so it has to be ruled out as its own parent.
    if (!parentWindow_ && (frame_ == Frame::Sheet || frame_ == Frame::Drawer)) {
        Window *front = FrontWindow();
        if (front != this)
            parentWindow_ = front;
    }
    applyFlags();
    applySizeLimits();
    // Qt clamps a resize to the widget's limits, so these must be set first.
    widget_->resize(contentWidth_, contentHeight_ + menuBarHeight());
    placeContent();
    CreateControls();
    // Needs the controls from the step before; the menu update further down likewise needs the
    // handlers.
    applyTabOrder();
    AddMenuHandlers();
    updateMenuEnabling();
    // From here on SetVisible() acts on the widget instead of only remembering the wish.
    built_ = true;
    // During startup neither the Open handlers nor the showing happens here; both are handed over
    // to the deferral.
    if (Application::Starting()) {
        DeferWindowOpen(this);
        return;
    }
    runOpen();
    showBuilt();
}

void Window::runOpen()
{
    if (opened_ || closed_)
        return;
    // Set before any handler runs, so a call that comes back here does not open the window twice.
    opened_ = true;
    const QList<Control *> controls = controls_;
    // closed_ is tested before each handler, because an earlier one may have closed the window;
    // the remaining controls and Event_Open are then skipped. The walk uses a copy, so a control
    // added by a handler does not disturb it.
    for (Control *c : controls)
        if (c->Open && !closed_)
            c->Open();
    if (!closed_)
        Event_Open();
}

void Window::showBuilt()
{
    if (!closed_ && visibleWhenBuilt_)
        Show();
}

// ---- lifecycle

void Window::Show()
{
    if (closed_)
        return;
    // A window already on screen, or one given an explicit position, stays where it is.
    if (!widget_->isVisible() && !widget_->testAttribute(Qt::WA_Moved))
        placeBesideParent();
    widget_->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        widget_->raise();  // the offscreen platform has no stacking order
    widget_->activateWindow();
    frontWindow() = this;
}

void Window::ShowModal()
{
    if (closed_)
        return;
    // Qt applies a change of modality only when the window is next shown, so a visible window is
    // hidden first.
    if (widget_->windowModality() != Qt::ApplicationModal) {
        if (widget_->isVisible())
            widget_->hide();
        widget_->setWindowModality(Qt::ApplicationModal);
    }
    Show();
    // Handlers run by showing may have closed the window. Its Close() found no loop to quit, so
    // entering one now would never end.
    if (closed_)
        return;
    // Keeps this window alive through the loop: a Close() inside it only queues the deletion, and
    // the members are still written after exec returns. The caller may read the window's results
    // afterwards, until control goes back to the event loop.
    ModalScope scope;
    QEventLoop loop;
    modalLoop_ = &loop;
    inModal_ = true;
    loop.exec(QEventLoop::DialogExec);
    inModal_ = false;
    modalLoop_ = nullptr;
}

void Window::Hide()
{
    widget_->hide();
}

void Window::Close()
{
    if (closed_)
        return;
    // Set first, so a close handler that calls Close() again returns at once.
    closed_ = true;
    openWindows().removeAll(this);
    // Cleared before the handlers run, so a message box raised by Event_Close gets another window
    // as its parent.
    if (frontWindow() == this)
        frontWindow() = nullptr;
    Event_Close();
    const QList<Control *> controls = controls_;
    for (Control *c : controls)
        if (c->Close)
            c->Close();
    // A closed window hears nothing more from its sockets.
    for (HTTPSocket *socket : findChildren<HTTPSocket *>())
        socket->Disconnect();
    widget_->hide();
    // Lets ShowModal() return once the current event has been handled.
    if (modalLoop_)
        modalLoop_->quit();
    // Comes last, since it may schedule the deletion of this object.
    ModalScope::DeleteWhenSafe(this);
}

// ---- settings

void Window::SetTitle(const QString &title)
{
    // Title() returns this text as given, not the escaped form put on the widget.
    title_ = title;
    QString shown = title;
    shown.replace(QLatin1String("[*]"), QLatin1String("[[*]]"));  // no modified-mark placeholder
    widget_->setWindowTitle(shown);
}

QString Window::Title() const
{
    return title_;
}

void Window::SetSize(int width, int height)
{
    contentWidth_ = qMax(width, 0);
    contentHeight_ = qMax(height, 0);
    // Limits go before the resize: a window that is not resizable is pinned to its old size until
    // they are renewed.
    applySizeLimits();
    widget_->resize(contentWidth_, contentHeight_ + menuBarHeight());
    placeContent();
    for (Control *c : std::as_const(controls_))
        c->applyLocks(contentWidth_, contentHeight_);
}

void Window::SetMinimumSize(int width, int height)
{
    minWidth_ = width;
    minHeight_ = height;
    applySizeLimits();
}

void Window::SetMaximumSize(int width, int height)
{
    maxWidth_ = width;
    maxHeight_ = height;
    applySizeLimits();
}

void Window::SetFrame(Frame frame)
{
    frame_ = frame;
    applyFlags();
}

void Window::SetVisible(bool visible)
{
    // Before construction ends the wish is only stored; showBuilt() acts on it.
    if (!built_) {
        visibleWhenBuilt_ = visible;
        return;
    }
    if (visible)
        Show();
    else
        Hide();
}

bool Window::Visible() const
{
    return built_ ? widget_->isVisible() : visibleWhenBuilt_;
}

void Window::SetCloseBox(bool on)
{
    closeBox_ = on;
    applyFlags();
}

void Window::SetMinimizeButton(bool on)
{
    minimizeButton_ = on;
    applyFlags();
}

void Window::SetMaximizeButton(bool on)
{
    maximizeButton_ = on;
    applyFlags();
}

void Window::SetResizable(bool on)
{
    // Affects the flags as well as the limits, because the maximize button appears only on a
    // resizable window.
    resizable_ = on;
    applyFlags();
    applySizeLimits();
}

void Window::SetBackColor(const Color &color)
{
    QPalette pal = widget_->content->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    widget_->content->setPalette(pal);
    // Setting a colour also turns the fill on, so switching it off has to come after this call.
    widget_->content->setAutoFillBackground(true);
}

void Window::SetHasBackColor(bool on)
{
    widget_->content->setAutoFillBackground(on);
    // The colour is dropped with the palette; turning the fill on again does not bring it back.
    if (!on)
        widget_->content->setPalette(QPalette());
}

void Window::SetParentWindow(Window *parent)
{
    parentWindow_ = parent;
}

void Window::applyFlags()
{
    // setWindowFlags() hides a visible widget, so the state is noted here and the window shown
    // again at the end.
    const bool wasVisible = widget_->isVisible();
    Qt::WindowFlags flags;
    switch (frame_) {
    case Frame::Document:
        flags = Qt::Window;
        break;
    case Frame::MovableModal:
    case Frame::ModalDialog:
    case Frame::Sheet:
        flags = Qt::Dialog;
        break;
    case Frame::Drawer:
        flags = Qt::Tool;
        break;
    }
    // The customize hint turns off the default title bar buttons, leaving those chosen below.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (closeBox_)
        flags |= Qt::WindowCloseButtonHint;
    if (minimizeButton_)
        flags |= Qt::WindowMinimizeButtonHint;
    if (maximizeButton_ && resizable_)
        flags |= Qt::WindowMaximizeButtonHint;
    widget_->setWindowFlags(flags);
    if (isModalFrame(frame_))
        widget_->setWindowModality(Qt::ApplicationModal);
    if (wasVisible)
        widget_->show();
}

// Limits apply to the content, so the bar is added to the heights. A fixed window with content 400
// by 300 and a bar of 22 gets 400 by 322 as both minimum and maximum. For a resizable one,
// negative minimums become 0 and the maximums are capped at Qt's largest widget size.
void Window::applySizeLimits()
{
    const int bar = menuBarHeight();
    if (!resizable_) {
        widget_->setMinimumSize(contentWidth_, contentHeight_ + bar);
        widget_->setMaximumSize(contentWidth_, contentHeight_ + bar);
    } else {
        widget_->setMinimumSize(qMax(minWidth_, 0), qMax(minHeight_, 0) + bar);
        widget_->setMaximumSize(qMin(maxWidth_, QWIDGETSIZE_MAX), qMin(maxHeight_ + bar, QWIDGETSIZE_MAX));
    }
}

int Window::menuBarHeight() const
{
    // The size hint is usable before the bar has been given its geometry.
    return widget_->menuBar ? widget_->menuBar->sizeHint().height() : 0;
}

// The bar and content are positioned by hand, not by a Qt layout, so this must follow each change
// of widget size or menu bar.
void Window::placeContent()
{
    const int bar = menuBarHeight();
    if (widget_->menuBar)
        widget_->menuBar->setGeometry(0, 0, widget_->width(), bar);
    widget_->content->setGeometry(0, bar, widget_->width(), qMax(widget_->height() - bar, 0));
}

void Window::placeBesideParent()
{
    Window *parent = parentWindow_ ? parentWindow_.data() : nullptr;
    // A modal frame without a parent is placed over the front window. If no visible parent is
    // found, the position is left to the platform.
    if (!parent && isModalFrame(frame_)) {
        Window *front = FrontWindow();
        if (front != this && front && WidgetOf(front)->isVisible())
            parent = front;
    }
    if (!parent || !WidgetOf(parent)->isVisible())
        return;
    // winId() forces the native window into being; until then windowHandle() is null and no
    // transient parent could be set.
    if (frame_ == Frame::Sheet || frame_ == Frame::Drawer) {
        (void)widget_->winId();
        if (widget_->windowHandle() && WidgetOf(parent)->windowHandle())
            widget_->windowHandle()->setTransientParent(WidgetOf(parent)->windowHandle());
    }
    const QRect pg = WidgetOf(parent)->frameGeometry();
    if (frame_ == Frame::Drawer) {
        widget_->move(pg.right() + 1, pg.top());
        // Later showings reuse the existing follower.
        if (!findChild<QObject *>(QStringLiteral("rbf-drawer-follower"), Qt::FindDirectChildrenOnly))
            new DrawerFollower(this, parent);
    } else if (isModalFrame(frame_)) {
        // Centres across and sits a third of the way down the spare height. For a parent at 100,60
        // sized 800 by 600 and a dialog of 400 by 300, x is 100 + 400 / 2 = 300 and y is 60 + 300
        // / 3 = 160. A sheet instead starts at the top of the parent's client area, under the
        // title bar.
        const int x = pg.left() + (pg.width() - widget_->width()) / 2;
        const int y = frame_ == Frame::Sheet ? WidgetOf(parent)->geometry().top()
                                             : pg.top() + (pg.height() - widget_->height()) / 3;
        // A dialog wider than a parent at the left edge would get a negative x; such values become
        // 0.
        widget_->move(qMax(x, 0), qMax(y, 0));
    }
}

// ---- events

void Window::resized()
{
    placeContent();
    const int w = widget_->width();
    const int h = qMax(widget_->height() - menuBarHeight(), 0);
    // Written back so that a size the user dragged to survives later calls that work from the
    // stored size, such as SetMenuBar().
    contentWidth_ = w;
    contentHeight_ = h;
    for (Control *c : std::as_const(controls_))
        c->applyLocks(w, h);
}

// ---- menus

void Window::SetMenuBar(MenuBar *bar)
{
    if (widget_->menuBar) {
        delete widget_->menuBar;
        widget_->menuBar = nullptr;
    }
    // updateMenuEnabling() walks this map, so entries of the previous bar must not remain.
    menuActions_.clear();
    menuBar_ = bar;
    if (bar) {
        widget_->menuBar = BuildMenuBar(
            *bar, widget_, [this](const QString &name) { DoMenuItem(name); }, menuActions_);
        // Qt does not show a child by itself when it is created after its parent became visible.
        widget_->menuBar->show();
    }
    // The content keeps its size; the window grows or shrinks by the bar's height.
    applySizeLimits();
    widget_->resize(contentWidth_, contentHeight_ + menuBarHeight());
    placeContent();
    updateMenuEnabling();
}

MenuItem *Window::MenuItemNamed(const QString &name) const
{
    return menuBar_ ? menuBar_->Find(name) : nullptr;
}

void Window::AddMenuHandler(const QString &itemName, std::function<bool()> handler)
{
    // A second handler for the same name replaces the first.
    menuHandlers_.insert(itemName, std::move(handler));
    updateMenuEnabling();
}

// An item is enabled when DoMenuItem() has somewhere to send it: a window handler, an application
// handler, the built-in Quit or a standard edit command. Keep the two methods in step, or an item
// may be greyed out although it works.
bool Window::MenuItemEnabled(const QString &itemName) const
{
    if (menuHandlers_.contains(itemName))
        return true;
    Application *app = Application::Instance();
    if (app && app->HasMenuHandler(itemName))
        return true;
    MenuItem *item = MenuItemNamed(itemName);
    if (!item && app && app->AppMenuBar())
        item = app->AppMenuBar()->Find(itemName);
    if (item && item->ItemKind() == MenuItem::Kind::Quit)
        return true;
    return IsStandardEditItem(itemName);
}

void Window::updateMenuEnabling()
{
    for (auto it = menuActions_.cbegin(); it != menuActions_.cend(); ++it) {
        auto *action = qobject_cast<QAction *>(it.value());
        // An action that opens a submenu is left alone; disabling it would make its items
        // unreachable.
        if (!action || action->menu())
            continue;
        action->setEnabled(MenuItemEnabled(it.key()));
    }
}

namespace {

// The standard edit items, on the focused text control or viewer.
void editCommand(QWidget *focus, const QString &name)
{
    // Focus may sit on a child of the text control, so the search climbs through the parents up to
    // the window. A null focus, or no text widget on the way, does nothing.
    for (QWidget *w = focus; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (auto *line = qobject_cast<QLineEdit *>(w)) {
            if (name == QLatin1String("EditUndo"))
                line->undo();
            else if (name == QLatin1String("EditCut"))
                line->cut();
            else if (name == QLatin1String("EditCopy"))
                line->copy();
            else if (name == QLatin1String("EditPaste"))
                line->paste();
            else if (name == QLatin1String("EditClear")) {
                // Without a selection, del() would remove the character after the cursor.
                if (line->hasSelectedText() && !line->isReadOnly())
                    line->del();
            } else if (name == QLatin1String("EditSelectAll"))
                line->selectAll();
            return;
        }
        if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
            if (name == QLatin1String("EditUndo"))
                plain->undo();
            else if (name == QLatin1String("EditCut"))
                plain->cut();
            else if (name == QLatin1String("EditCopy"))
                plain->copy();
            else if (name == QLatin1String("EditPaste"))
                plain->paste();
            else if (name == QLatin1String("EditClear")) {
                // Read-only stops the user's typing but not edits made through a cursor, hence the
                // test. textCursor() returns a copy, yet removing text through it changes the
                // document.
                if (!plain->isReadOnly()) {
                    QTextCursor cursor = plain->textCursor();
                    cursor.removeSelectedText();
                }
            } else if (name == QLatin1String("EditSelectAll"))
                plain->selectAll();
            return;
        }
        // QTextBrowser derives from QTextEdit, so HTML viewers are handled here.
        if (auto *rich = qobject_cast<QTextEdit *>(w)) {
            if (name == QLatin1String("EditUndo"))
                rich->undo();
            else if (name == QLatin1String("EditCut"))
                rich->cut();
            else if (name == QLatin1String("EditCopy"))
                rich->copy();
            else if (name == QLatin1String("EditPaste"))
                rich->paste();
            else if (name == QLatin1String("EditClear")) {
                if (!rich->isReadOnly()) {
                    QTextCursor cursor = rich->textCursor();
                    cursor.removeSelectedText();
                }
            } else if (name == QLatin1String("EditSelectAll"))
                rich->selectAll();
            return;
        }
    }
}

}  // namespace

// Offers the item to the window's handler, the application, the built-in Quit and the edit
// commands, in that order. A handler that returns false passes it on, even if it has already done
// something.
void Window::DoMenuItem(const QString &itemName)
{
    if (auto it = menuHandlers_.constFind(itemName); it != menuHandlers_.constEnd()) {
        const std::function<bool()> handler = *it;  // the handler may register others
        if (handler && handler())
            return;
    }
    Application *app = Application::Instance();
    if (app && app->HandleMenuItem(itemName))
        return;
    MenuItem *item = MenuItemNamed(itemName);
    if (!item && app && app->AppMenuBar())
        item = app->AppMenuBar()->Find(itemName);
    if (item && item->ItemKind() == MenuItem::Kind::Quit) {
        Application::Quit(0);
        return;
    }
    if (IsStandardEditItem(itemName)) {
        // Focus can be nowhere or in another window; this window's own last focused widget is then
        // used.
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != widget_)
            focus = widget_->focusWidget();
        editCommand(focus, itemName);
    }
}

// ---- controls

Control *Window::FindControl(const QString &name) const
{
    // With duplicate names the control registered first is found.
    for (Control *c : controls_)
        if (c->Name() == name)
            return c;
    return nullptr;
}

void Window::registerControl(Control *control)
{
    controls_.append(control);
}

void Window::unregisterControl(Control *control)
{
    controls_.removeAll(control);
    // Return and Escape push these buttons, so a pointer to a control that has gone must not stay
    // behind.
    if (defaultButton_ && static_cast<Control *>(defaultButton_) == control)
        defaultButton_ = nullptr;
    if (cancelButton_ && static_cast<Control *>(cancelButton_) == control)
        cancelButton_ = nullptr;
}

void Window::SetDefaultButton(PushButton *button)
{
    // Removes the mark from the former button, so that two do not look like the default.
    if (defaultButton_ && defaultButton_ != button)
        if (auto *shown = qobject_cast<QPushButton *>(WidgetOf(defaultButton_)))
            shown->setDefault(false);
    defaultButton_ = button;
}

void Window::SetCancelButton(PushButton *button)
{
    cancelButton_ = button;
}

void Window::applyTabOrder()
{
    QList<Control *> order;
    // Controls without a widget, or whose widget refuses focus, take no part in the chain.
    for (Control *c : std::as_const(controls_))
        if (WidgetOf(c) && WidgetOf(c)->focusPolicy() != Qt::NoFocus)
            order.append(c);
    // A negative index sorts last and equal ones keep their order of registration: A, B, C, D with
    // 2, -1, 0, 2 come out as C, A, D, B.
    std::stable_sort(order.begin(), order.end(), [](Control *a, Control *b) {
        const int ia = a->TabIndex() < 0 ? INT_MAX : a->TabIndex();
        const int ib = b->TabIndex() < 0 ? INT_MAX : b->TabIndex();
        return ia < ib;
    });
    // Each call links one pair, so the pairs are joined from front to back. Fewer than two
    // controls need no link.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(WidgetOf(order[i - 1]), WidgetOf(order[i]));
}

// ---- all windows

QList<Window *> Window::OpenWindows()
{
    QList<Window *> out;
    for (const QPointer<Window> &w : std::as_const(openWindows()))
        if (w && !w->closed_)
            out.append(w.data());
    return out;
}

Window *Window::FrontWindow()
{
    Window *front = frontWindow().data();
    // The remembered window may be hidden or closed by now; then the open list is searched from
    // its end, and null means no window is visible.
    if (front && !front->closed_ && WidgetOf(front)->isVisible())
        return front;
    // The last visible window built.
    const QList<QPointer<Window>> &all = openWindows();
    for (qsizetype i = all.size() - 1; i >= 0; --i)
        if (all[i] && !all[i]->closed_ && WidgetOf(all[i])->isVisible())
            return all[i].data();
    return nullptr;
}

bool Window::ModalRunning()
{
    // Also true during message boxes, file dialogs and contextual menus, as they hold a ModalScope
    // too.
    return ModalScope::Depth() > 0;
}

void Window::deleteWhenSafe(Window *window)
{
    ModalScope::DeleteWhenSafe(window);
}

}  // namespace rbf
