// Controls of a window. Each is created with its window and its name, placed
// by points from the top left corner of the window's content (also inside a
// group box), and given edge locks that are re-applied whenever the window is
// resized. Events are std::function members; a control with no handler for
// an event ignores it.
//
//   auto *f = new rbf::TextField(this, "EditField1");
//   f->SetBounds(64, 63, 216, 22);
//   f->SetPassword(true);
//   f->TextChange = [this] { EditField1_TextChange(); };
//
// Edge locks: locked to left and right, a control stretches with the window's
// width; to the right only, it keeps its distance to the right edge; to
// neither, it keeps its place from the left. The same holds for top and bottom.
//
// Change events (TextChange, CheckBox::Action, Listbox::Change) run on every
// change of the value, whether the member or the program's code made it.
// Texts are shown as plain text everywhere but in the HTML viewer.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "rbframework/color.h"

namespace rbf {

class Window;
class GroupBox;
class Picture;
class HTTPSocket;
// The widgets of the controls: the layer's own classes, defined inside it.
class LabelView;
class LineEditView;
class PlainTextView;
class CheckBoxView;
class ButtonView;
class GroupBoxView;
class ProgressBarView;
class BrowserView;
struct LayerAccess;
class SpellChecker;

enum class Alignment { Default, Left, Center, Right };

// Whether the mouse-down being handled is a contextual click (the right
// button, or the menu key; a Ctrl or Shift click of the left button is not
// one). Only meaningful inside a MouseDown handler.
bool IsContextualClick();

class Control : public QObject {
    Q_OBJECT
public:
    enum Lock { LockNone = 0, LockLeft = 1, LockTop = 2, LockRight = 4, LockBottom = 8 };

    Control(Window *window, const QString &name);
    ~Control() override;

    const QString &Name() const { return name_; }
    Window *Owner() const { return window_; }

    void SetBounds(int left, int top, int width, int height);
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Lock flags or-ed together.
    void SetLocks(int locks);
    int Locks() const { return locks_; }

    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }
    void SetVisible(bool on);
    bool Visible() const { return visible_; }
    // Enabled and visible as shown: a control in a disabled or hidden group box is too.
    bool EffectiveEnabled() const;
    bool EffectiveVisible() const;
    void SetHelpTag(const QString &text);
    QString HelpTag() const { return helpTag_; }
    // Order in which Tab moves the focus among the controls that take it.
    void SetTabIndex(int index);
    int TabIndex() const { return tabIndex_; }
    // The group box that holds this control (its place stays measured from
    // the window); a disabled or hidden group disables or hides it too.
    void SetContainer(GroupBox *group);
    GroupBox *Container() const { return container_; }
    void SetFocus();
    bool HasFocus() const;
    // Redraws the control at once, before control returns to the event loop.
    void Refresh();

    std::function<void()> Open;                   // the window opens (before its own open step)
    std::function<void()> Close;                  // the window closes (after its own close step)
    std::function<bool(int x, int y)> MouseDown;  // x, y in the control; true takes the click

protected:
    virtual void effectiveStateChanged();
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class Window;
    friend class GroupBox;
    friend struct LayerAccess;
    void applyLocks(int contentWidth, int contentHeight);
    void rememberDistances();
    void applyEffectiveState();

    Window *window_;
    QString name_;
    QPointer<QObject> widget_;     // the control's widget, null for a control that is not shown
    QPointer<QObject> mouseArea_;  // the widget that takes its mouse clicks
    GroupBox *container_ = nullptr;
    QList<Control *> members_;  // for a group box
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    int rightDistance_ = 0, bottomDistance_ = 0;
    int locks_ = LockNone;
    int tabIndex_ = -1;
    bool enabled_ = true, visible_ = true;
    QString helpTag_;
};

// Settings shared by the controls that show text.
struct TextStyle {
    QString font;  // "System" or empty: the system font; a monospaced name
                   // ("Courier", "monaco"...) gives the platform's fixed font
    int size = 0;  // in points of the layout (one point is one pixel); 0: the default size
    bool bold = false, italic = false, underline = false;
    Color color;  // none: the default colour
};

class Label : public Control {
    Q_OBJECT
public:
    Label(Window *window, const QString &name);
    void SetText(const QString &text);
    QString Text() const { return text_; }
    void SetAlignment(Alignment alignment);
    void SetMultiline(bool on);
    void SetTextFont(const QString &font);
    void SetTextSize(int points);
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetUnderline(bool on);
    void SetTextColor(const Color &color);
    // A label that overlaps other controls: drawn above the ones that exist
    // at the call, and letting the mouse through to what lies beneath.
    void SetOverlay(bool on);
    bool Bold() const { return style_.bold; }
    bool Italic() const { return style_.italic; }

private:
    void applyStyle();
    LabelView *label_;
    QString text_;
    TextStyle style_;
    bool multiline_ = false;
    Alignment alignment_ = Alignment::Left;
};

class TextField : public Control {
    Q_OBJECT
public:
    TextField(Window *window, const QString &name);
    void SetText(const QString &text);
    QString Text() const;
    void SetPassword(bool on);
    bool Password() const;
    void SetReadOnly(bool on);
    bool ReadOnly() const;
    void SetBorder(bool on);
    void SetCueText(const QString &text);
    void SetAlignment(Alignment alignment);
    void SetTextFont(const QString &font);
    void SetTextSize(int points);
    void SetBold(bool on);
    void SetTextColor(const Color &color);
    // The selection (start from 0, as the platform counts selections).
    int SelStart() const;
    int SelLength() const;
    QString SelText() const;
    void Select(int start, int length);
    void SelectAll();
    // Edit operations on the field (as the Edit menu's items do).
    void Cut();
    void Copy();
    void Paste();
    void Clear();  // deletes the selected text
    std::function<void()> TextChange;

private:
    LineEditView *edit_;
    TextStyle style_;
};

class TextArea : public Control {
    Q_OBJECT
public:
    TextArea(Window *window, const QString &name);
    // The text reads back exactly as it was set (line ends included) until
    // the member edits it.
    void SetText(const QString &text);
    QString Text() const;
    void SetReadOnly(bool on);
    bool ReadOnly() const;
    void SetBorder(bool on);
    void SetScrollbarVertical(bool on);
    void SetScrollbarHorizontal(bool on);  // off: long lines wrap
    // Tab enters a tab character (on) or moves the focus (off, the default).
    void SetAcceptTabs(bool on);
    void SetTextFont(const QString &font);
    void SetTextSize(int points);
    void SetTextColor(const Color &color);
    void SetBackColor(const Color &color);
    int SelStart() const;
    int SelLength() const;
    QString SelText() const;
    void SelectAll();
    void Cut();
    void Copy();
    void Paste();
    void Clear();
    // Spell checking while typing, in French (off by default): a misspelled
    // word is underlined once it is typed, and a right click on it offers
    // corrections and "Ignorer". The text is never changed but by the member.
    // Without a French dictionary the area stays plain, and the first area
    // of the program's run that asks tells SpellCheckUnavailable why.
    void SetSpellChecking(bool on);
    // Checking now: on, and the dictionary loaded (in the background, once
    // for the program, from the first area that asks).
    bool SpellChecking() const;
    // The text from this position on (from 0; it moves with the edits made
    // before it) is quoted text, left unchecked until the next SetText.
    void SetSpellCheckQuotedFrom(int position);
    std::function<void(const QString &reason)> SpellCheckUnavailable;
    // Test code: the one folder searched for the dictionary; empty restores
    // the system's folders.
    static void SetSpellDictionaryFolderForTesting(const QString &folder);
    std::function<void()> TextChange;

private:
    PlainTextView *edit_;
    SpellChecker *spell_ = nullptr;
    QString text_;
    bool textExact_ = true;
    bool settingText_ = false;
    TextStyle style_;
};

class CheckBox : public Control {
    Q_OBJECT
public:
    CheckBox(Window *window, const QString &name);
    void SetCaption(const QString &caption);
    QString Caption() const;
    void SetValue(bool checked);
    bool Value() const;
    std::function<void()> Action;  // the value changed

private:
    CheckBoxView *box_;
};

class PushButton : public Control {
    Q_OBJECT
public:
    PushButton(Window *window, const QString &name);
    ~PushButton() override;
    void SetCaption(const QString &caption);
    QString Caption() const;
    // The default button answers Return, the cancel button Escape.
    void SetDefault(bool on);
    void SetCancel(bool on);
    bool Default() const;
    bool Cancel() const;
    // Presses the button as a click does (nothing when disabled or hidden).
    void Push();
    std::function<void()> Action;

private:
    ButtonView *button_;
};

class BevelButton : public Control {
    Q_OBJECT
public:
    BevelButton(Window *window, const QString &name);
    void SetCaption(const QString &caption);
    QString Caption() const;
    void SetTextSize(int points);
    void Push();
    std::function<void()> Action;
    // A drag entered the button; the answer true refuses the drag. The
    // button accepts nothing as a drop.
    std::function<bool()> DragEnter;

private:
    ButtonView *button_;
};

class Canvas : public Control {
    Q_OBJECT
public:
    Canvas(Window *window, const QString &name);
    ~Canvas() override;
    // The picture drawn at the top left corner; none leaves the area empty.
    void SetBackdrop(std::shared_ptr<Picture> picture);
    std::shared_ptr<Picture> Backdrop() const { return backdrop_; }
    void SetEraseBackground(bool on);

private:
    std::shared_ptr<Picture> backdrop_;
};

class GroupBox : public Control {
    Q_OBJECT
public:
    GroupBox(Window *window, const QString &name);
    ~GroupBox() override;
    void SetCaption(const QString &caption);
    QString Caption() const;
    QList<Control *> Members() const { return members(); }

private:
    friend class Control;
    QList<Control *> members() const;
    void effectiveStateChanged() override;
    GroupBoxView *box_;
};

class ProgressBar : public Control {
    Q_OBJECT
public:
    ProgressBar(Window *window, const QString &name);
    // The value reads back as set; above the maximum the bar shows full.
    void SetValue(int value);
    int Value() const { return value_; }
    // 0: the bar shows activity without a value.
    void SetMaximum(int maximum);
    int Maximum() const { return maximum_; }

private:
    void apply();
    ProgressBarView *bar_;
    int value_ = 0, maximum_ = 100;
};

class ProgressWheel : public Control {
    Q_OBJECT
public:
    ProgressWheel(Window *window, const QString &name);
};

class Separator : public Control {
    Q_OBJECT
public:
    Separator(Window *window, const QString &name);
};

// A contextual menu of text items, shown at the pointer by Popup.
class ContextualMenu : public Control {
    Q_OBJECT
public:
    ContextualMenu(Window *window, const QString &name);
    void AddRow(const QString &text);
    void AddSeparator();
    void DeleteAllRows();
    int Count() const { return int(items_.size()); }
    QString List(int index) const;  // from 0
    // Shows the menu; runs Action with the chosen item and returns it, or ""
    // when the member chose nothing.
    QString Popup();
    std::function<void(const QString &item)> Action;

private:
    QStringList items_;
};

// The HTML viewer: a text browser that runs no script and loads nothing by
// itself (no images, no style sheets, no frames: only the page given).
// A click on a link never loads anything: a link meant for a new window (a
// target other than _self) asks NewWindow for a viewer and hands the address
// to that viewer's CancelLoad; any other link hands it to this viewer's
// CancelLoad; without a handler the click is dropped. The address handed on
// is the link's address as the page wrote it, its character references
// decoded once. LoadURL, called by the program, first asks CancelLoad too.
class HTMLViewer : public Control {
    Q_OBJECT
public:
    HTMLViewer(Window *window, const QString &name);
    ~HTMLViewer() override;
    // Shows the HTML text; relative links are taken from the base address.
    void LoadHTMLString(const QString &html, const QString &baseAddress = {});
    // Fetches the page with an HTTP GET and shows it (DocumentComplete or
    // Error follow). The empty address shows an empty page at once, with no event.
    void LoadURL(const QString &address);
    // Fetches the page with a GET through the layer's HTTP client and shows
    // it, without asking CancelLoad (DocumentComplete or Error follow). The
    // empty address shows an empty page at once, with no event.
    void LoadPage(const QString &address);
    // Stops a load under way (no event follows).
    void Cancel();
    // The most bytes of a page that the loads started from now on take; a
    // longer page ends the load with Error. 0 or less: the HTTP client's
    // own bound.
    void SetMaxPageBytes(qint64 bytes) { maxPageBytes_ = bytes; }
    // What is shown: the HTML given or received, its plain text, the address.
    QString HTMLText() const { return html_; }
    QString PlainText() const;
    QString URL() const { return url_; }
    bool Loading() const;

    std::function<void(const QString &address)> DocumentComplete;
    std::function<void(int errorNumber, const QString &errorText)> Error;
    // A link asked for a new window: the viewer to load it in, or null to drop it.
    std::function<HTMLViewer *()> NewWindow;
    // A load of the address is about to start; true cancels it.
    std::function<bool(const QString &address)> CancelLoad;
    // When set, a page fetched by LoadURL or LoadPage is shown as what this
    // returns for it.
    std::function<QString(const QString &page)> FilterPage;

    // Test code: a click of the left button on the first link of the page
    // shown whose address (as written, references decoded) is `address`;
    // false when the page has no such link.
    bool ClickLink(const QString &address);

private:
    struct Link {
        QString address, target;
    };
    QString withNumberedLinks(const QString &html);
    void linkClicked(const QUrl &url);
    void navigationAsked(const QString &address);
    void show(const QString &html, const QString &base);
    void startLoad(const QString &address);
    BrowserView *browser_;
    HTTPSocket *socket_ = nullptr;
    qint64 maxPageBytes_ = 0;
    QString html_, url_, base_;
    QList<Link> links_;
};

}  // namespace rbf
