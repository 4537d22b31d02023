// Message boxes, dialogs, contextual menus, opened addresses and beeps, with
// the test hook that answers and records them.
#include "rbframework/ui.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

#include "layer_internal.h"
#include "rbframework/window.h"

namespace rbf {

namespace {

// Puts the user-facing prompts behind one switch: when the hook is set, the request goes to it and
// its answer is used; otherwise a real Qt dialog, menu, URL opening or beep happens. The hook is a
// single process-wide function in a local static. Calls that run their own event loop hold a
// ModalScope, so windows closed meanwhile are not deleted before the loop ends. UITestScript
// installs itself as the hook for its lifetime, records the requests and answers from a queue.
UIHook &hook()
{
    static UIHook h;
    return h;
}

QWidget *dialogParent()
{
    return WidgetOf(Window::FrontWindow());
}

// Trims each extension and drops one leading dot, so the name Images with " .png" and "jpg" gives
// "Images (*.png *.jpg)". With no usable extension the result is empty, which leaves the dialog
// unfiltered.
QString filterOf(const FileType &type)
{
    QStringList patterns;
    for (QString ext : type.extensions) {
        ext = ext.trimmed();
        if (ext.startsWith(QLatin1Char('.')))
            ext.remove(0, 1);
        if (!ext.isEmpty())
            patterns.append(QStringLiteral("*.") + ext);
    }
    if (patterns.isEmpty())
        return QString();
    return (type.name.isEmpty() ? QStringLiteral("Files") : type.name) + QStringLiteral(" (") +
           patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

}  // namespace

// Replaces the previous hook; an empty function brings the real dialogs back.
void UI::SetTestHook(UIHook h)
{
    hook() = std::move(h);
}

bool UI::HasTestHook()
{
    return bool(hook());
}

void UI::MsgBox(const QString &text)
{
    if (hook()) {
        hook()(UIRequest{UIRequest::Kind::Message, text, {}, {}});
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    dialogParent());
    // Qt would otherwise guess the format and could render text that looks like HTML; plain text
    // shows tags literally.
    box.setTextFormat(Qt::PlainText);
    ModalScope scope;
    box.exec();
}

bool UI::AskYesNo(const QString &text)
{
    if (hook())
        return hook()(UIRequest{UIRequest::Kind::Question, text, {}, {}}).yes;
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, dialogParent());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    ModalScope scope;
    // Only the Yes button gives true; dismissing the box counts as no.
    return box.exec() == QMessageBox::Yes;
}

std::optional<FolderItem> UI::GetOpenFolderItem(const FileType &type)
{
    QString path;
    if (hook()) {
        path = hook()(UIRequest{UIRequest::Kind::OpenFile, {}, type, {}}).path;
    } else {
        ModalScope scope;
        path = QFileDialog::getOpenFileName(dialogParent(), QString(), QDir::homePath(), filterOf(type));
    }
    // A cancelled dialog returns an empty path, so a hook reports cancelling in the same way.
    if (path.isEmpty())
        return std::nullopt;
    return FolderItem(path);
}

std::optional<FolderItem> UI::GetSaveFolderItem(const QString &defaultName)
{
    QString path;
    if (hook()) {
        path = hook()(UIRequest{UIRequest::Kind::SaveFolder, defaultName, {}, {}}).path;
    } else {
        ModalScope scope;
        // The dialog accepts an existing file without asking, so any question about overwriting is
        // left to the caller.
        path =
            QFileDialog::getSaveFileName(dialogParent(), QString(), QDir::homePath() + QLatin1Char('/') + defaultName,
                                         QString(), nullptr, QFileDialog::DontConfirmOverwrite);
    }
    if (path.isEmpty())
        return std::nullopt;
    return FolderItem(path);
}

int UI::PopupMenu(const QStringList &items)
{
    if (hook()) {
        const int index = hook()(UIRequest{UIRequest::Kind::ContextualMenu, {}, {}, items}).index;
        // An answer outside the list counts as no choice: with three items, 3 becomes -1.
        return (index >= 0 && index < items.size()) ? index : -1;
    }
    QMenu menu;
    QList<QAction *> actions;
    for (const QString &item : items) {
        if (item == QLatin1String("-")) {
            // Separators are stored too, so that positions in actions match those in items: in
            // Cut, -, Paste, choosing Paste returns 2.
            actions.append(menu.addSeparator());
        } else {
            QString text = item;
            // Qt reads a single ampersand as a shortcut mark; doubling it shows the character
            // itself.
            actions.append(menu.addAction(text.replace(QLatin1Char('&'), QLatin1String("&&"))));
        }
    }
    ModalScope scope;
    QAction *chosen = menu.exec(QCursor::pos());
    const qsizetype index = chosen ? actions.indexOf(chosen) : -1;
    return int(index);
}

void UI::ShowURL(const QString &address)
{
    if (hook()) {
        hook()(UIRequest{UIRequest::Kind::ShowURL, address, {}, {}});
        return;
    }
    QDesktopServices::openUrl(QUrl(address));
}

void UI::Beep()
{
    if (hook()) {
        hook()(UIRequest{UIRequest::Kind::Beep, {}, {}, {}});
        return;
    }
    QApplication::beep();
}

// ---------------------------------------------------------------- UITestScript

UITestScript::UITestScript()
{
    // The lambda holds this, so the destructor must remove the hook before the object goes. There
    // is one hook slot, so a second script takes over from the first.
    UI::SetTestHook([this](const UIRequest &request) { return answer(request); });
}

UITestScript::~UITestScript()
{
    UI::SetTestHook({});
}

void UITestScript::QueueYes(bool yes)
{
    UIAnswer a;
    a.yes = yes;
    queue_.push_back(a);
}

void UITestScript::QueuePath(const QString &path)
{
    UIAnswer a;
    a.path = path;
    queue_.push_back(a);
}

void UITestScript::QueueMenuChoice(int index)
{
    UIAnswer a;
    a.index = index;
    queue_.push_back(a);
}

UIAnswer UITestScript::answer(const UIRequest &request)
{
    // Recorded before answering, so the list is complete whichever branch replies. OnRequest, when
    // set, bypasses the queue.
    requests_.append(request);
    if (OnRequest)
        return OnRequest(request);
    // Notices need no reply and leave the queue alone, so a queued answer waits for the next
    // question, file dialog or menu. An empty queue yields a default answer.
    if (request.kind == UIRequest::Kind::ShowURL || request.kind == UIRequest::Kind::Beep ||
        request.kind == UIRequest::Kind::Message || queue_.empty())
        return UIAnswer{};
    UIAnswer a = queue_.front();
    queue_.pop_front();
    return a;
}

QList<UIRequest> UITestScript::RequestsOf(UIRequest::Kind kind) const
{
    QList<UIRequest> out;
    for (const UIRequest &r : requests_)
        if (r.kind == kind)
            out.append(r);
    return out;
}

QStringList UITestScript::Messages() const
{
    QStringList out;
    // Questions are included, in the order they were asked among the messages.
    for (const UIRequest &r : requests_)
        if (r.kind == UIRequest::Kind::Message || r.kind == UIRequest::Kind::Question)
            out.append(r.text);
    return out;
}

QStringList UITestScript::URLs() const
{
    QStringList out;
    for (const UIRequest &r : requests_)
        if (r.kind == UIRequest::Kind::ShowURL)
            out.append(r.text);
    return out;
}

int UITestScript::Beeps() const
{
    return int(RequestsOf(UIRequest::Kind::Beep).size());
}

}  // namespace rbf
