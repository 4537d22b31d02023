// The controls of a window and their Qt widgets.
#include "rbframework/controls.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <climits>

#include "layer_internal.h"
#include "spellcheck.h"
#include "rbframework/httpsocket.h"
#include "rbframework/picture.h"
#include "rbframework/services.h"
#include "rbframework/ui.h"
#include "rbframework/window.h"

namespace rbf {

namespace {
// Raised only around the MouseDown call in Control::eventFilter, so it has a meaning only inside
// that handler.
bool s_contextualClick = false;

Qt::Alignment horizontal(Alignment a)
{
    switch (a) {
    case Alignment::Center:
        return Qt::AlignHCenter;
    case Alignment::Right:
        return Qt::AlignRight;
    case Alignment::Default:
    case Alignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

// Only the active and inactive colours change, so a disabled control keeps its grey text. An
// invalid colour brings back the default palette's own.
void applyTextColor(QWidget *w, QPalette::ColorRole role, const Color &shade)
{
    QPalette pal = w->palette();
    if (shade.IsValid()) {
        const QColor color = ToQColor(shade);
        pal.setColor(QPalette::Active, role, color);
        pal.setColor(QPalette::Inactive, role, color);
    } else {
        const QPalette def;
        pal.setColor(QPalette::Active, role, def.color(QPalette::Active, role));
        pal.setColor(QPalette::Inactive, role, def.color(QPalette::Inactive, role));
    }
    w->setPalette(pal);
}

// Shown text: a lone carriage return also starts a new line.
QString displayLines(const QString &text)
{
    QString t = text;
    // The pair must go first: "a\r\nb" becomes "a\nb", while replacing the lone character first
    // would give two line breaks.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}
}  // namespace

bool IsContextualClick()
{
    return s_contextualClick;
}
void SetContextualClick(bool on)
{
    s_contextualClick = on;
}

bool IsMonospacedFontName(const QString &name)
{
    static const QStringList mono = {QStringLiteral("courier"), QStringLiteral("courier new"), QStringLiteral("monaco"),
                                     QStringLiteral("menlo"), QStringLiteral("monospace")};
    // The argument is trimmed and lowered, so " Courier New " matches; entries in the list must
    // therefore be in lower case.
    return mono.contains(name.trimmed().toLower());
}

// The platform's monospace font: its fixed font when that is really of fixed
// pitch, else the first installed family that is (a fixed font whose
// spacing the system does not declare would not line text up).
QFont MonospaceFont()
{
    // Worked out at the first call and kept, since scanning the installed families is slow. It
    // needs a running Qt application.
    static const QFont font = [] {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (QFontInfo(fixed).fixedPitch())
            return fixed;
        const QStringList families = QFontDatabase::families();
        // Two well-known families are tried by name before the scan, so the result does not depend
        // on the order of the installed fonts when one of them is present.
        for (const QString &preferred : {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")})
            if (families.contains(preferred) && QFontDatabase::isFixedPitch(preferred))
                return QFont(preferred, fixed.pointSize());
        for (const QString &family : families)
            if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)) {
                QFont f(family, fixed.pointSize());
                // Qt may substitute another font for the one requested, so the font really
                // obtained is checked too.
                if (QFontInfo(f).fixedPitch())
                    return f;
            }
        return fixed;
    }();
    return font;
}

// The layouts name fonts of another platform: the fixed-pitch ones become
// the platform's monospace font, every other name (also "System") the
// system font, so that no text falls back to a family nobody chose.
QFont FontFor(const TextStyle &style, const QFont &base)
{
    QFont f = base;
    if (IsMonospacedFontName(style.font)) {
        // The monospace font comes with its own size, so the base's is carried over. pointSize()
        // is -1 for a font sized in pixels, and then there is nothing to carry.
        const int size = f.pointSize();
        f = MonospaceFont();
        if (size > 0)
            f.setPointSize(size);
    }
    if (style.size > 0)
        f.setPixelSize(style.size);  // sizes are in points of the layout, which are pixels here
    f.setBold(style.bold);
    f.setItalic(style.italic);
    f.setUnderline(style.underline);
    return f;
}

// ---------------------------------------------------------------- Control

Control::Control(Window *window, const QString &name) : QObject(window), window_(window), name_(name)
{
    setObjectName(name);
    // This runs in the base constructor, before the derived part exists, so the window may store
    // the pointer but not use the control as its derived type.
    window->registerControl(this);
}

Control::~Control()
{
    // The links of group and member run both ways, and both must be cut here. Members of a dying
    // group live on without a container.
    if (container_)
        container_->members_.removeAll(this);
    for (Control *m : std::as_const(members_))
        m->container_ = nullptr;
    window_->unregisterControl(this);
    // The widget is a child of the window's content, not of this control, so it has to be deleted
    // by hand; Qt takes it out of its parent.
    if (widget_)
        delete widget_.data();
}

// Ties a control to its widget, and has to be called with the control's name and bounds in place.
// Widgets that scroll pass their viewport as the mouse area, because Qt delivers mouse events
// there and not to the outer widget.
void LayerAccess::SetWidget(Control *control, QWidget *widget, QWidget *mouseArea)
{
    control->widget_ = widget;
    control->mouseArea_ = mouseArea ? mouseArea : widget;
    widget->setParent(WidgetOf(control->window_)->content);
    widget->setObjectName(control->name_);
    widget->setGeometry(control->left_, control->top_, control->width_, control->height_);
    control->mouseArea_->installEventFilter(control);
    if (control->mouseArea_ != widget)
        widget->installEventFilter(control);  // the menu key reaches the widget itself
    // Setting a parent hides a widget, so its visibility has to be applied again at the end.
    control->applyEffectiveState();
}

// Negative sizes become 0. The distances to the window's edges are taken anew, so later resizing
// starts from these bounds.
void Control::SetBounds(int left, int top, int width, int height)
{
    left_ = left;
    top_ = top;
    width_ = qMax(width, 0);
    height_ = qMax(height, 0);
    rememberDistances();
    if (widget_)
        WidgetOf(this)->setGeometry(left_, top_, width_, height_);
}

void Control::SetLocks(int locks)
{
    locks_ = locks;
    rememberDistances();
}

// Records the gaps that applyLocks() keeps. In a window 400 wide, a control at left 10 with width
// 300 has a right distance of 90.
void Control::rememberDistances()
{
    rightDistance_ = window_->Width() - (left_ + width_);
    bottomDistance_ = window_->Height() - (top_ + height_);
}

void Control::applyLocks(int contentWidth, int contentHeight)
{
    // Locked on both sides the control stretches, locked on the right alone it moves. With left
    // 10, width 300 and distance 90, a content width of 500 gives width 400 in the first case and
    // left 110 in the second. The distances are not taken again here, so a control squeezed to 0
    // gets its size back when the window grows.
    if (locks_ & LockRight) {
        if (locks_ & LockLeft)
            width_ = qMax(contentWidth - left_ - rightDistance_, 0);
        else
            left_ = contentWidth - rightDistance_ - width_;
    }
    // The same rule for the height, with top and bottom in place of left and right.
    if (locks_ & LockBottom) {
        if (locks_ & LockTop)
            height_ = qMax(contentHeight - top_ - bottomDistance_, 0);
        else
            top_ = contentHeight - bottomDistance_ - height_;
    }
    if (widget_)
        WidgetOf(this)->setGeometry(left_, top_, width_, height_);
}

void Control::SetEnabled(bool on)
{
    // Only the control's own wish is stored. A disabled group overrides it without changing it, so
    // enabling the group brings each member back as it was.
    enabled_ = on;
    applyEffectiveState();
}

void Control::SetVisible(bool on)
{
    visible_ = on;
    applyEffectiveState();
}

bool Control::EffectiveEnabled() const
{
    // Asks up the chain of containers: one disabled group is enough to disable everything inside
    // it.
    return enabled_ && (!container_ || container_->EffectiveEnabled());
}

bool Control::EffectiveVisible() const
{
    return visible_ && (!container_ || container_->EffectiveVisible());
}

// Pushes the state downwards: first this widget, then through effectiveStateChanged() each member,
// which does the same for its own members.
void Control::applyEffectiveState()
{
    if (widget_) {
        WidgetOf(this)->setEnabled(EffectiveEnabled());
        WidgetOf(this)->setVisible(EffectiveVisible());
    }
    effectiveStateChanged();
}

void Control::effectiveStateChanged()
{
    for (Control *m : std::as_const(members_))
        m->applyEffectiveState();
}

void Control::SetHelpTag(const QString &text)
{
    helpTag_ = text;
    // Escaping comes first, or the line-break tags put in for newlines would be escaped as well
    // and shown as text.
    if (widget_)
        WidgetOf(this)->setToolTip(
            text.isEmpty() ? QString() : text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
}

// Only records the position; the widget's place in Qt's tab order is not touched here.
void Control::SetTabIndex(int index)
{
    tabIndex_ = index;
}

void Control::SetContainer(GroupBox *group)
{
    // Leaves the old group before joining the new one, so a control is in one member list at a
    // time. Null takes it out of any group.
    if (container_)
        container_->members_.removeAll(this);
    container_ = group;
    if (group) {
        group->members_.append(this);
        // A member's widget is a sibling of the group's box, not its child, so it must be raised
        // to be seen and clicked above the box.
        if (widget_)
            WidgetOf(this)->raise();
    }
    applyEffectiveState();
}

void Control::SetFocus()
{
    if (widget_)
        WidgetOf(this)->setFocus(Qt::OtherFocusReason);
}

bool Control::HasFocus() const
{
    return widget_ && WidgetOf(this)->hasFocus();
}

void Control::Refresh()
{
    // Paints at once, so the change shows even when the caller does not return to the event loop
    // for a while.
    if (widget_)
        WidgetOf(this)->repaint();
}

bool Control::eventFilter(QObject *watched, QEvent *event)
{
    // Without a MouseDown handler the events pass through untouched.
    if (MouseDown && widget_ && (watched == mouseArea_ || watched == widget_)) {
        QPoint p;
        bool contextual = false, asked = false;
        // Presses count only on the mouse area; one that travels on to the outer widget does not
        // call the handler again.
        if (watched == mouseArea_ && event->type() == QEvent::MouseButtonPress) {
            // On this platform a contextual click is the right button; with
            // the left button, Ctrl and Shift belong to the selection.
            auto *me = static_cast<QMouseEvent *>(event);
            p = me->position().toPoint();
            contextual = me->button() == Qt::RightButton;
            asked = true;
        } else if (event->type() == QEvent::ContextMenu &&
                   static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
            // The menu key: a contextual click where the widget places it.
            p = static_cast<QContextMenuEvent *>(event)->pos();
            // Only menu events from the keyboard get here. One caused by the mouse follows a press
            // that has already been reported.
            contextual = true;
            asked = true;
        }
        if (asked) {
            auto *from = static_cast<QWidget *>(watched);
            // The position is relative to the widget that got the event. Handlers expect it
            // relative to the control, so a viewport's offset is added.
            if (watched != widget_)
                p = from->mapTo(WidgetOf(this), p);
            // The handler has no argument for the kind of click and reads it through
            // IsContextualClick(); the flag goes down again as soon as it returns.
            SetContextualClick(contextual);
            const bool taken = MouseDown(p.x(), p.y());
            SetContextualClick(false);
            // Stopping the event keeps the widget from also doing its own work, such as moving the
            // cursor or opening its menu.
            if (taken)
                return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- Label

Label::Label(Window *window, const QString &name) : Control(window, name), label_(new LabelView)
{
    // Text that looks like markup is shown as written; otherwise Qt would guess the format from
    // the contents.
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    label_->setOpenExternalLinks(false);
    LayerAccess::SetWidget(this, label_);
    applyStyle();
}

void Label::SetText(const QString &text)
{
    // The text is kept as given, and only the shown copy has its line ends changed.
    text_ = text;
    label_->setText(displayLines(text));
}

void Label::SetAlignment(Alignment alignment)
{
    alignment_ = alignment;
    applyStyle();
}

void Label::SetMultiline(bool on)
{
    multiline_ = on;
    applyStyle();
}

void Label::SetTextFont(const QString &font)
{
    style_.font = font;
    applyStyle();
}

void Label::SetTextSize(int points)
{
    style_.size = points;
    applyStyle();
}

void Label::SetBold(bool on)
{
    style_.bold = on;
    applyStyle();
}

void Label::SetItalic(bool on)
{
    style_.italic = on;
    applyStyle();
}

void Label::SetUnderline(bool on)
{
    style_.underline = on;
    applyStyle();
}

void Label::SetTextColor(const Color &color)
{
    style_.color = color;
    applyStyle();
}

// Mouse events pass through to whatever lies below. Turning it off restores them but leaves the
// label's place in the stack.
void Label::SetOverlay(bool on)
{
    label_->setAttribute(Qt::WA_TransparentForMouseEvents, on);
    if (on)
        label_->raise();
}

void Label::applyStyle()
{
    // Built from a fresh default font each time, so a setting that was taken back leaves no trace
    // of itself.
    label_->setFont(FontFor(style_, QFont()));
    applyTextColor(label_, QPalette::WindowText, style_.color);
    label_->setWordWrap(multiline_);
    // Text of several lines starts at the top; a single line is centred in the height.
    label_->setAlignment(horizontal(alignment_) | (multiline_ ? Qt::AlignTop : Qt::AlignVCenter));
}

// ---------------------------------------------------------------- TextField

TextField::TextField(Window *window, const QString &name) : Control(window, name), edit_(new LineEditView)
{
    edit_->setMaxLength(INT_MAX);  // no silent cut of long texts
    edit_->setFocusPolicy(Qt::StrongFocus);
    LayerAccess::SetWidget(this, edit_);
    // Qt sends this signal for typing and for SetText() alike, when the text really changes.
    QObject::connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (TextChange)
            TextChange();
    });
}

void TextField::SetText(const QString &text)
{
    edit_->setText(text);
}
QString TextField::Text() const
{
    return edit_->text();
}
void TextField::SetPassword(bool on)
{
    edit_->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}
bool TextField::Password() const
{
    return edit_->echoMode() == QLineEdit::Password;
}
void TextField::SetReadOnly(bool on)
{
    edit_->setReadOnly(on);
}
bool TextField::ReadOnly() const
{
    return edit_->isReadOnly();
}
void TextField::SetBorder(bool on)
{
    edit_->setFrame(on);
}
void TextField::SetCueText(const QString &text)
{
    edit_->setPlaceholderText(text);
}
void TextField::SetAlignment(Alignment alignment)
{
    edit_->setAlignment(horizontal(alignment) | Qt::AlignVCenter);
}

void TextField::SetTextFont(const QString &font)
{
    style_.font = font;
    edit_->setFont(FontFor(style_, QFont()));
}

void TextField::SetTextSize(int points)
{
    style_.size = points;
    edit_->setFont(FontFor(style_, QFont()));
}

void TextField::SetBold(bool on)
{
    style_.bold = on;
    edit_->setFont(FontFor(style_, QFont()));
}

void TextField::SetTextColor(const Color &color)
{
    style_.color = color;
    // Colour goes through the palette and not the font, so the other style setters do not affect
    // it.
    applyTextColor(edit_, QPalette::Text, color);
}

int TextField::SelStart() const
{
    // Without a selection selectionStart() is -1, so the cursor's position stands in for it.
    return edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
}
int TextField::SelLength() const
{
    return edit_->hasSelectedText() ? int(edit_->selectedText().size()) : 0;
}
QString TextField::SelText() const
{
    return edit_->selectedText();
}
void TextField::Select(int start, int length)
{
    edit_->setSelection(start, length);
}
void TextField::SelectAll()
{
    edit_->selectAll();
}
void TextField::Cut()
{
    edit_->cut();
}
void TextField::Copy()
{
    edit_->copy();
}
void TextField::Paste()
{
    edit_->paste();
}

// Removes the selection only. Without one, del() would take the character after the cursor, hence
// the test.
void TextField::Clear()
{
    if (edit_->hasSelectedText() && !edit_->isReadOnly())
        edit_->del();
}

// ---------------------------------------------------------------- TextArea

TextArea::TextArea(Window *window, const QString &name) : Control(window, name), edit_(new PlainTextView)
{
    edit_->setTabChangesFocus(true);
    edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines wrap at the widget's width, so there is nothing to scroll sideways until
    // SetScrollbarHorizontal() turns wrapping off.
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    LayerAccess::SetWidget(this, edit_, edit_->viewport());
    QObject::connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        // SetText() raises this signal too, while text_ still holds the old text; it calls the
        // handler itself once everything is in place.
        if (settingText_)
            return;
        textExact_ = false;  // the member edited: the widget's text is the text now
        if (TextChange)
            TextChange();
    });
}

void TextArea::SetText(const QString &text)
{
    // Compared before the widget is touched, because Text() may read from it.
    const bool changed = text != Text();
    settingText_ = true;
    if (spell_)
        spell_->TextReplaced();
    // The spelling checker is told of the replacement before it happens, not after.
    edit_->setPlainText(text);
    settingText_ = false;
    // The widget turns every line end into a newline, so "a\r\nb" would come back as "a\nb". The
    // exact text is kept until the first edit.
    text_ = text;
    textExact_ = true;
    // Called last, so a handler that asks for Text() gets the new one. Setting an equal text does
    // not call it.
    if (changed && TextChange)
        TextChange();
}

QString TextArea::Text() const
{
    // After an edit text_ is out of date and the widget's contents count.
    return textExact_ ? text_ : edit_->toPlainText();
}
void TextArea::SetReadOnly(bool on)
{
    edit_->setReadOnly(on);
}
bool TextArea::ReadOnly() const
{
    return edit_->isReadOnly();
}
void TextArea::SetBorder(bool on)
{
    edit_->setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame);
}

void TextArea::SetScrollbarVertical(bool on)
{
    edit_->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TextArea::SetScrollbarHorizontal(bool on)
{
    edit_->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The two settings go together: a horizontal bar is of use only when long lines are not
    // wrapped.
    edit_->setLineWrapMode(on ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
}

void TextArea::SetAcceptTabs(bool on)
{
    // With tabs accepted the key writes a tab character, so it no longer leads to the next
    // control.
    edit_->setTabChangesFocus(!on);
}

void TextArea::SetTextFont(const QString &font)
{
    style_.font = font;
    edit_->setFont(FontFor(style_, QFont()));
}

void TextArea::SetTextSize(int points)
{
    style_.size = points;
    edit_->setFont(FontFor(style_, QFont()));
}

void TextArea::SetTextColor(const Color &color)
{
    style_.color = color;
    applyTextColor(edit_, QPalette::Text, color);
}

void TextArea::SetBackColor(const Color &color)
{
    QPalette pal = edit_->palette();
    // Set without a colour group, so the background is the same when the control is active,
    // inactive or disabled.
    pal.setColor(QPalette::Base, ToQColor(color));
    edit_->setPalette(pal);
}

int TextArea::SelStart() const
{
    // This is the lower end of the selection, whichever way it was dragged; without a selection it
    // is the cursor's position.
    return edit_->textCursor().selectionStart();
}
int TextArea::SelLength() const
{
    const QTextCursor c = edit_->textCursor();
    return c.selectionEnd() - c.selectionStart();
}
QString TextArea::SelText() const
{
    QString t = edit_->textCursor().selectedText();
    // A Qt cursor separates paragraphs by U+2029 and not by a newline, so two selected lines would
    // otherwise come back as one with a strange character in it.
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return t;
}
void TextArea::SelectAll()
{
    edit_->selectAll();
}
void TextArea::Cut()
{
    edit_->cut();
}
void TextArea::Copy()
{
    edit_->copy();
}
void TextArea::Paste()
{
    edit_->paste();
}

void TextArea::Clear()
{
    if (edit_->isReadOnly())
        return;
    // The cursor is a copy but edits the same document, so the change raises textChanged and
    // reaches TextChange. With nothing selected it does nothing.
    QTextCursor c = edit_->textCursor();
    c.removeSelectedText();
}

// The checker exists only while checking is on. Turning it on twice keeps the first checker, and
// turning it off deletes it.
void TextArea::SetSpellChecking(bool on)
{
    if (!on) {
        delete spell_;
        spell_ = nullptr;
        return;
    }
    if (spell_)
        return;
    QString why;
    // Without a dictionary the text stays unchecked. The reason goes to SpellCheckUnavailable if
    // there is one to give and a handler to take it.
    if (std::shared_ptr<SpellDictionary> dictionary = SpellDictionary::Shared(&why, SpellCheckUnavailable))
        spell_ = new SpellChecker(edit_, std::move(dictionary), this);
    else if (!why.isEmpty() && SpellCheckUnavailable)
        SpellCheckUnavailable(why);
}

bool TextArea::SpellChecking() const
{
    // Having a checker is not enough: it must also report that it is ready.
    return spell_ && spell_->Ready();
}

void TextArea::SetSpellCheckQuotedFrom(int position)
{
    // Without a checker the position is dropped and not remembered, so it has to be set after
    // checking is turned on.
    if (spell_)
        spell_->SetQuotedFrom(position);
}

void TextArea::SetSpellDictionaryFolderForTesting(const QString &folder)
{
    SpellDictionary::SetFolderForTesting(folder);
}

// ---------------------------------------------------------------- CheckBox

CheckBox::CheckBox(Window *window, const QString &name) : Control(window, name), box_(new CheckBoxView)
{
    LayerAccess::SetWidget(this, box_);
    // The signal also comes from SetValue() when it changes the state, so Action runs for changes
    // made by the program too.
    QObject::connect(box_, &QCheckBox::toggled, this, [this] {
        if (Action)
            Action();
    });
}

void CheckBox::SetCaption(const QString &caption)
{
    QString t = caption;
    // Qt reads a single ampersand as the mark of a shortcut key. "R&D" is stored as "R&&D" and
    // shown as "R&D".
    box_->setText(t.replace(QLatin1Char('&'), QLatin1String("&&")));
}
QString CheckBox::Caption() const
{
    // Undoes the doubling done by SetCaption(), so the caller gets back the caption it gave.
    return QString(box_->text()).replace(QLatin1String("&&"), QLatin1String("&"));
}
void CheckBox::SetValue(bool checked)
{
    box_->setChecked(checked);
}
bool CheckBox::Value() const
{
    return box_->isChecked();
}

// ---------------------------------------------------------------- PushButton

PushButton::PushButton(Window *window, const QString &name) : Control(window, name), button_(new ButtonView)
{
    // Otherwise a focused button in a dialog could become the default by itself; here only
    // SetDefault() decides that.
    button_->setAutoDefault(false);
    LayerAccess::SetWidget(this, button_);
    // Sent for the user's click and for Push(), which clicks the widget.
    QObject::connect(button_, &QPushButton::clicked, this, [this] {
        if (Action)
            Action();
    });
}

PushButton::~PushButton()
{
    // The window holds plain pointers to its default and cancel buttons, so both are cleared
    // before this button is gone.
    if (Owner()->DefaultButton() == this)
        Owner()->SetDefaultButton(nullptr);
    if (Owner()->CancelButton() == this)
        Owner()->SetCancelButton(nullptr);
}

void PushButton::SetCaption(const QString &caption)
{
    QString t = caption;
    button_->setText(t.replace(QLatin1Char('&'), QLatin1String("&&")));
}
QString PushButton::Caption() const
{
    return QString(button_->text()).replace(QLatin1String("&&"), QLatin1String("&"));
}

// Turning it off clears the window's choice only if this button still holds it, so it cannot undo
// another button's claim.
void PushButton::SetDefault(bool on)
{
    button_->setDefault(on);
    if (on)
        Owner()->SetDefaultButton(this);
    else if (Owner()->DefaultButton() == this)
        Owner()->SetDefaultButton(nullptr);
}

void PushButton::SetCancel(bool on)
{
    // The cancel role is kept by the window alone; the widget has no such state.
    if (on)
        Owner()->SetCancelButton(this);
    else if (Owner()->CancelButton() == this)
        Owner()->SetCancelButton(nullptr);
}

bool PushButton::Default() const
{
    // Asked of the window, which holds one default button at a time, so a button that was replaced
    // answers false without being told.
    return Owner()->DefaultButton() == this;
}
bool PushButton::Cancel() const
{
    return Owner()->CancelButton() == this;
}

void PushButton::Push()
{
    // A button that is disabled or hidden, by itself or through its group, does not react, just as
    // it would not to the mouse.
    if (EffectiveEnabled() && EffectiveVisible())
        button_->click();
}

// ---------------------------------------------------------------- BevelButton

namespace {
// A button that reports when something is dragged over it but takes no drop. Drops must still be
// accepted in general, or Qt would not send the enter event at all.
class BevelWidget : public ButtonView {
public:
    explicit BevelWidget(BevelButton *owner) : owner_(owner) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (owner_->DragEnter)
            owner_->DragEnter();
        event->ignore();  // nothing is ever dropped here
    }

private:
    BevelButton *owner_;
};
}  // namespace

BevelButton::BevelButton(Window *window, const QString &name) : Control(window, name), button_(new BevelWidget(this))
{
    // A click leaves the keyboard focus where it was, for instance in the text that the button
    // acts on.
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setAutoDefault(false);
    LayerAccess::SetWidget(this, button_);
    QObject::connect(button_, &QPushButton::clicked, this, [this] {
        if (Action)
            Action();
    });
}

void BevelButton::SetCaption(const QString &caption)
{
    QString t = caption;
    button_->setText(t.replace(QLatin1Char('&'), QLatin1String("&&")));
}
QString BevelButton::Caption() const
{
    return QString(button_->text()).replace(QLatin1String("&&"), QLatin1String("&"));
}

void BevelButton::SetTextSize(int points)
{
    // Starts from a fresh style, so only the size differs from the default font, and a size of 0
    // or less gives that font unchanged.
    TextStyle style;
    style.size = points;
    button_->setFont(FontFor(style, QFont()));
}

void BevelButton::Push()
{
    if (EffectiveEnabled() && EffectiveVisible())
        button_->click();
}

// ---------------------------------------------------------------- Canvas

namespace {
// Draws the canvas's backdrop from the top left corner without scaling it; without a backdrop it
// paints nothing. The widget holds a plain pointer to its canvas, whose base destructor deletes
// the widget.
class CanvasWidget : public QWidget {
public:
    explicit CanvasWidget(Canvas *owner) : owner_(owner) { setFocusPolicy(Qt::NoFocus); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The shared pointer keeps the picture alive until the painting is done.
        if (std::shared_ptr<Picture> picture = owner_->Backdrop()) {
            QPainter painter(this);
            painter.drawImage(0, 0, RenderedImage(*picture));
        }
    }

private:
    Canvas *owner_;
};
}  // namespace

Canvas::Canvas(Window *window, const QString &name) : Control(window, name)
{
    LayerAccess::SetWidget(this, new CanvasWidget(this));
}

Canvas::~Canvas() = default;

void Canvas::SetBackdrop(std::shared_ptr<Picture> picture)
{
    backdrop_ = std::move(picture);
    // Only asks for a repaint, so several changes in a row are drawn once. A null picture clears
    // the canvas.
    if (WidgetOf(this))
        WidgetOf(this)->update();
}

void Canvas::SetEraseBackground(bool on)
{
    if (WidgetOf(this))
        WidgetOf(this)->setAutoFillBackground(on);
}

// ---------------------------------------------------------------- GroupBox

GroupBox::GroupBox(Window *window, const QString &name) : Control(window, name), box_(new GroupBoxView)
{
    LayerAccess::SetWidget(this, box_);
    // The box goes below the controls already on the window, since it would otherwise cover them
    // and take their clicks.
    box_->lower();
}

GroupBox::~GroupBox() = default;

void GroupBox::SetCaption(const QString &caption)
{
    box_->setTitle(caption);
}
QString GroupBox::Caption() const
{
    return box_->title();
}
QList<Control *> GroupBox::members() const
{
    return members_;
}
void GroupBox::effectiveStateChanged()
{
    Control::effectiveStateChanged();
}

// ---------------------------------------------------------------- ProgressBar

ProgressBar::ProgressBar(Window *window, const QString &name) : Control(window, name), bar_(new ProgressBarView)
{
    bar_->setTextVisible(false);
    LayerAccess::SetWidget(this, bar_);
    apply();
}

void ProgressBar::SetValue(int value)
{
    value_ = value;
    apply();
}

void ProgressBar::SetMaximum(int maximum)
{
    maximum_ = maximum;
    apply();
}

void ProgressBar::apply()
{
    // A maximum of 0 or less means the length is unknown. Qt shows a bar with the range 0 to 0 as
    // busy, without a position.
    if (maximum_ <= 0) {
        bar_->setRange(0, 0);
        return;
    }
    bar_->setRange(0, maximum_);
    // Only the shown value is limited. With value 120 and maximum 100 the bar shows 100, and
    // raising the maximum to 200 then shows 120.
    bar_->setValue(qBound(0, value_, maximum_));
}

// ---------------------------------------------------------------- ProgressWheel

namespace {
// A waiting wheel of twelve spokes. One step takes 80 ms, so a turn takes 12 × 80 = 960 ms.
class WheelWidget : public QWidget {
public:
    WheelWidget()
    {
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
    }

protected:
    // The timer runs only while the wheel is shown, so a hidden one costs nothing.
    void showEvent(QShowEvent *) override { timer_.start(); }
    void hideEvent(QHideEvent *) override { timer_.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half of the shorter side, so the wheel stays round and fits inside any shape.
        const qreal r = qMin(width(), height()) / 2.0;
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor c = palette().color(QPalette::WindowText);
            // The brightest spoke is the one before step_, and the others fade behind it. At step
            // 3, spoke 2 gives (2 + 12 - 3) % 12 = 11 and an opacity of 1.0, while spoke 3 gives 0
            // and 0.15. Adding 12 keeps the remainder from going negative.
            c.setAlphaF(0.15 + 0.85 * ((i + 12 - step_) % 12) / 11.0);
            p.setPen(QPen(c, qMax(1.5, r / 5), Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
            // The same upright line is drawn each time and the painter turns by 30 degrees, which
            // makes a full circle after twelve.
            p.rotate(30);
        }
    }

private:
    QTimer timer_;
    int step_ = 0;
};
}  // namespace

ProgressWheel::ProgressWheel(Window *window, const QString &name) : Control(window, name)
{
    LayerAccess::SetWidget(this, new WheelWidget);
}

// ---------------------------------------------------------------- Separator

Separator::Separator(Window *window, const QString &name) : Control(window, name)
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    LayerAccess::SetWidget(this, line);
}

// ---------------------------------------------------------------- ContextualMenu

ContextualMenu::ContextualMenu(Window *window, const QString &name) : Control(window, name) {}

void ContextualMenu::AddRow(const QString &text)
{
    items_.append(text);
}
void ContextualMenu::AddSeparator()
{
    // A separator is an ordinary row holding a dash, so it counts in the row numbers, and a row
    // added with that text becomes one too.
    items_.append(QStringLiteral("-"));
}
void ContextualMenu::DeleteAllRows()
{
    items_.clear();
}
QString ContextualMenu::List(int index) const
{
    // An index out of range gives an empty text.
    return items_.value(index);
}

QString ContextualMenu::Popup()
{
    // No choice, an index outside the list and a separator are all answered with an empty text,
    // and Action is not called.
    const int chosen = UI::PopupMenu(items_);
    if (chosen < 0 || chosen >= items_.size() || items_.at(chosen) == QLatin1String("-"))
        return QString();
    // Copied before the handler runs, which may clear or refill the rows.
    const QString item = items_.at(chosen);
    if (Action)
        Action(item);
    return item;
}

// ---------------------------------------------------------------- HTMLViewer

namespace {

// A text browser that loads nothing by itself: no images, style sheets or
// other pages, local or remote.
class QuietBrowser : public BrowserView {
public:
    // Qt asks here for whatever a page refers to, and an invalid value means there is nothing to
    // show.
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

// An attribute value with its character references decoded once: numeric
// ones and the few names that pages write in addresses; anything else stays.
QString decodeReferences(const QString &value)
{
    static const QHash<QString, QChar> named = {
        {QStringLiteral("amp"), QLatin1Char('&')},   {QStringLiteral("lt"), QLatin1Char('<')},
        {QStringLiteral("gt"), QLatin1Char('>')},    {QStringLiteral("quot"), QLatin1Char('"')},
        {QStringLiteral("apos"), QLatin1Char('\'')}, {QStringLiteral("nbsp"), QChar(0xA0)},
        {QStringLiteral("deg"), QChar(0xB0)},        {QStringLiteral("ge"), QChar(0x2265)},
        {QStringLiteral("le"), QChar(0x2264)}};
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const qsizetype semicolon = c == QLatin1Char('&') ? value.indexOf(QLatin1Char(';'), i + 1) : -1;
        // An ampersand without a semicolon within the next 10 characters is taken as plain text,
        // as in addresses that join their parameters with bare ampersands.
        if (semicolon < 0 || semicolon - i > 10) {
            out += c;
            continue;
        }
        const QString name = value.mid(i + 1, semicolon - i - 1);
        bool ok = false;
        uint code = 0;
        if (name.startsWith(QLatin1Char('#'))) {
            const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
            code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            // Zero, the surrogate range and anything above the last Unicode code point are not
            // characters, so such references stay as they were written.
            ok = ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (ok) {
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        } else if (const auto it = named.constFind(name); it != named.constEnd()) {
            out += *it;
        } else {
            // An unknown name gives only its ampersand here. The loop goes on with the next
            // character, so the whole reference is copied unchanged.
            out += c;
            continue;
        }
        // Jumps over the reference, and the loop's own step passes the semicolon. What was decoded
        // is not read again, so "&amp;lt;" becomes "&lt;" and stays so.
        i = semicolon;
    }
    return out;
}

// Marks the addresses written by withNumberedLinks(), so a click can tell a link's number from an
// address that the browser made itself.
const QString kLinkScheme = QStringLiteral("rbf-link");

}  // namespace

// The page goes to the browser with each anchor's address replaced by the
// number of the link, so that a click gives back the address and target
// exactly as the page wrote them, whatever the browser makes of addresses.
QString HTMLViewer::withNumberedLinks(const QString &html)
{
    // The word boundary keeps out other tags that merely begin with the same letter.
    static const QRegularExpression anchor(QStringLiteral("<a\\b([^>]*)>"), QRegularExpression::CaseInsensitiveOption);
    // Group 1 is the attribute's name and group 3 its value, still with its quotes if it had any;
    // an attribute may also stand without a value.
    static const QRegularExpression attribute(
        QStringLiteral("([a-zA-Z_:][-a-zA-Z0-9_:.]*)(\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s\"'>]+))?"));
    // The numbers are indexes into this list and begin at 0 for each page, so the list and the
    // page in the browser must be replaced together.
    links_.clear();
    QString out;
    qsizetype copied = 0;
    for (auto it = anchor.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch a = it.next();
        Link link;
        bool hasHref = false;
        QString others;
        for (auto at = attribute.globalMatch(a.captured(1)); at.hasNext();) {
            const QRegularExpressionMatch m = at.next();
            QString value = m.captured(3);
            // Quotes are removed only as a pair; the pattern lets a bare value contain none.
            if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
                value = value.mid(1, value.size() - 2);
            const QString key = m.captured(1).toLower();
            if (key == QLatin1String("href") && !hasHref) {
                hasHref = true;
                link.address = decodeReferences(value).trimmed();
            } else {
                // The target is recorded for linkClicked() and also stays in the page, like the
                // other attributes.
                if (key == QLatin1String("target"))
                    link.target = decodeReferences(value).trimmed();
                others += QLatin1Char(' ') + m.captured(0);
            }
        }
        // An anchor without an address, such as a mark to jump to, is left alone. As the copy
        // position does not move, its text is carried along with the next piece.
        if (!hasHref)
            continue;
        // Copies what lies between the last rewritten anchor and this one. If the first link's
        // address is "b.html", its anchor then gets "rbf-link:0", and "b.html" is kept as entry 0.
        out += html.mid(copied, a.capturedStart() - copied);
        out += QStringLiteral("<a href=\"") + kLinkScheme + QLatin1Char(':') + QString::number(links_.size()) +
               QLatin1Char('"') + others + QLatin1Char('>');
        copied = a.capturedEnd();
        links_.append(link);
    }
    out += html.mid(copied);
    return out;
}

namespace {

Encoding encodingNamed(const QByteArray &name, bool *known)
{
    const QByteArray n = name.trimmed().toLower();
    *known = true;
    if (n == "utf-8" || n == "utf8")
        return Encoding::UTF8;
    if (n == "iso-8859-1" || n == "latin1" || n == "iso8859-1" || n == "latin-1")
        return Encoding::ISOLatin1;
    if (n == "windows-1252" || n == "cp1252")
        return Encoding::WindowsLatin1;
    if (n == "macintosh" || n == "x-mac-roman" || n == "macroman")
        return Encoding::MacRoman;
    *known = false;
    // The value returned for an unknown name is only a filler; the caller looks at the flag first.
    return Encoding::WindowsLatin1;
}

QByteArray charsetIn(const QByteArray &text)
{
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*[\"']?([-A-Za-z0-9_:]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Latin-1 turns each byte into one character, so this works on bytes whose encoding is not
    // known yet. "text/html; charset=utf-8" gives "utf-8".
    const QRegularExpressionMatch m = charset.match(QString::fromLatin1(text));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

QString decodePage(const HTTPHeaders &headers, const QByteArray &content, bool *plain)
{
    const QByteArray type = headers.value("Content-Type");
    *plain = type.trimmed().toLower().startsWith("text/plain");
    bool known = false;
    // The encoding named in the header comes first, then the one named near the start of the page,
    // then UTF-8 if the bytes fit it, and last Windows-1252.
    QByteArray name = charsetIn(type);
    // Plain text has no place to declare an encoding, so a mention of one in it is just text.
    if (name.isEmpty() && !*plain)
        name = charsetIn(content.left(1024));
    Encoding enc = encodingNamed(name, &known);
    if (!known) {
        // Stateless makes a sequence cut off at the end count as an error, and not as the start of
        // more data to come.
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString utf8 = decoder(content);
        // Meaningful only after the text above has been produced, since the errors are found while
        // converting.
        if (!decoder.hasError())
            return utf8;
        enc = Encoding::WindowsLatin1;
    }
    return Decode(content, enc);
}

QString errorText(int code)
{
    switch (code) {
    case HTTPSocket::BadAddress:
        return QStringLiteral("Adresse refusée");
    case HTTPSocket::HostNotFound:
        return QStringLiteral("Serveur introuvable");
    case HTTPSocket::ConnectionRefused:
        return QStringLiteral("Connexion refusée");
    case HTTPSocket::ConnectionClosed:
        return QStringLiteral("Connexion interrompue");
    case HTTPSocket::TlsFailed:
        return QStringLiteral("Connexion sécurisée impossible");
    case HTTPSocket::BadReply:
        return QStringLiteral("Réponse invalide");
    // Codes without a text of their own share this general one; the number itself is passed on
    // beside it.
    default:
        return QStringLiteral("Erreur réseau");
    }
}

}  // namespace

HTMLViewer::HTMLViewer(Window *window, const QString &name) : Control(window, name), browser_(new QuietBrowser)
{
    // The browser must not follow links by itself; it only reports the click, and linkClicked()
    // decides.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    browser_->setReadOnly(true);
    // Pages name their fixed-pitch text by families of other platforms: it
    // is drawn in the platform's monospace font, the rest in the system font.
    browser_->document()->setDefaultFont(QFont());
    // Qt applies this sheet while it reads a page, so it has to be set before the first one is
    // shown.
    browser_->document()->setDefaultStyleSheet(
        QStringLiteral("pre, tt, code, kbd, samp { font-family: \"%1\"; }").arg(MonospaceFont().family()));
    LayerAccess::SetWidget(this, browser_, browser_->viewport());
    QObject::connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { linkClicked(url); });
}

HTMLViewer::~HTMLViewer() = default;

// Keeps the page as it was given, while the browser gets the version with numbered links. The base
// address is set first, so it is in place when the page is read.
void HTMLViewer::show(const QString &html, const QString &base)
{
    html_ = html;
    base_ = base;
    browser_->document()->setBaseUrl(QUrl(base));
    browser_->setHtml(withNumberedLinks(html));
}

void HTMLViewer::LoadHTMLString(const QString &html, const QString &baseAddress)
{
    // A load still under way would otherwise arrive later and replace this page.
    Cancel();
    url_ = baseAddress;
    show(html, baseAddress);
}

void HTMLViewer::Cancel()
{
    if (socket_)
        socket_->Disconnect();
}

bool HTMLViewer::Loading() const
{
    return socket_ && socket_->IsConnected();
}

QString HTMLViewer::PlainText() const
{
    return browser_->toPlainText();
}

void HTMLViewer::LoadURL(const QString &address)
{
    // Clearing the viewer is not a navigation, so CancelLoad is not asked.
    if (address.isEmpty()) {
        Cancel();
        url_.clear();
        show(QString(), QString());
        return;
    }
    // A true answer stops the load before anything changes: the current page and its address
    // remain.
    if (CancelLoad && CancelLoad(address))
        return;
    startLoad(address);
}

// Loads without asking CancelLoad, so a handler that has decided on an address can call it without
// being asked again.
void HTMLViewer::LoadPage(const QString &address)
{
    if (address.isEmpty()) {
        LoadHTMLString(QString(), QString());
        return;
    }
    startLoad(address);
}

void HTMLViewer::startLoad(const QString &address)
{
    // One socket, made at the first load, serves all later ones; the viewer is its parent and
    // deletes it.
    if (!socket_) {
        socket_ = new HTTPSocket(this);
        socket_->PageReceived = [this](const QString &, int, const HTTPHeaders &headers, const QByteArray &content) {
            bool plain = false;
            const QString text = decodePage(headers, content, &plain);
            // Plain text is escaped and wrapped so that its line breaks and spaces survive and
            // nothing in it acts as markup.
            const QString page =
                plain ? QStringLiteral("<pre>") + text.toHtmlEscaped() + QStringLiteral("</pre>") : text;
            // The filter sees the decoded page before the links are numbered, so links that it
            // adds or changes are numbered too.
            show(FilterPage ? FilterPage(page) : page, url_);
            if (DocumentComplete)
                DocumentComplete(url_);
        };
        socket_->Error = [this](int code) {
            if (Error)
                Error(code, errorText(code));
        };
    }
    // Set before the request, because the handlers above read it when the reply comes.
    url_ = address;
    // A limit of 0 or less stands for the socket's default, not for no limit.
    socket_->SetMaxReplyBytes(maxPageBytes_ > 0 ? maxPageBytes_ : HTTPSocket::kDefaultMaxReplyBytes);
    socket_->Get(address);
}

// Clicks the first link whose address equals the one given, as the page wrote it after decoding
// and trimming, not as resolved against the base. Returns false when there is none; true says that
// the click was sent, not that anything was loaded.
bool HTMLViewer::ClickLink(const QString &address)
{
    QTextDocument *document = browser_->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QUrl href(fragment.charFormat().anchorHref());
            if (href.scheme() != kLinkScheme)
                continue;
            const int index = href.path().toInt();
            if (index < 0 || index >= links_.size() || links_.at(index).address != address)
                continue;
            // A press and a release of the left button on the link's middle.
            QTextCursor cursor(document);
            // A link at position 20 with length 9 is clicked at 20 + 4 = 24, away from its edges.
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            browser_->setTextCursor(cursor);
            // The point below is relative to the visible area, so the link has to be scrolled into
            // view before its place is read.
            browser_->ensureCursorVisible();
            // One pixel to the right puts the point on the character after the cursor and not on
            // the border between two.
            const QPointF at = QPointF(browser_->cursorRect(cursor).center()) + QPointF(1, 0);
            const QPointF global = browser_->viewport()->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            // Real events take the same way as the user's, so a MouseDown handler sees this press
            // too and can keep it from the link.
            QCoreApplication::sendEvent(browser_->viewport(), &press);
            QCoreApplication::sendEvent(browser_->viewport(), &release);
            return true;
        }
    }
    return false;
}

void HTMLViewer::linkClicked(const QUrl &url)
{
    Link link;
    // Addresses without our scheme get -1 and are read from the URL itself.
    const int index = url.scheme() == kLinkScheme ? url.path().toInt() : -1;
    if (index >= 0 && index < links_.size())
        link = links_.at(index);
    else
        link.address = decodeReferences(url.toString()).trimmed();
    // A relative address is taken from the base address of the page.
    const QUrl base(base_);
    // "b.html" on a page whose base ends in "/a/c.html" becomes an address ending in "/a/b.html".
    // Without a usable base it stays relative.
    if (base.isValid() && !base.isEmpty() && QUrl(link.address).isRelative())
        link.address = base.resolved(QUrl(link.address)).toString();
    // No target, or "_self" in any case of letters, stays in this viewer. Any other target goes to
    // the viewer that NewWindow returns, and without one the click has no effect.
    if (!link.target.isEmpty() && link.target.compare(QLatin1String("_self"), Qt::CaseInsensitive) != 0) {
        if (HTMLViewer *other = NewWindow ? NewWindow() : nullptr)
            other->navigationAsked(link.address);
        return;
    }
    navigationAsked(link.address);
}

// The answer of CancelLoad is not used here, unlike in LoadURL(); a handler that wants the page
// has to load it itself.
void HTMLViewer::navigationAsked(const QString &address)
{
    // The page never takes the viewer elsewhere by itself: the handler
    // decides what becomes of the address, and nothing is loaded.
    if (CancelLoad)
        CancelLoad(address);
}

}  // namespace rbf
