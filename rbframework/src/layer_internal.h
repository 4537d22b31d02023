// Pieces of the platform layer shared between its own source files.
#pragma once

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTableView>
#include <QTextBrowser>
#include <QWidget>
#include <functional>

#include "rbframework/color.h"
#include "rbframework/controls.h"
#include "rbframework/listbox.h"
#include "rbframework/picture.h"
#include "rbframework/window.h"

class QMenuBar;

namespace rbf {

class MenuBar;
struct TextStyle;

// The top-level widget of a window: its content area (where the controls
// sit, below the menu bar) and its menu bar; it hands the window's close,
// key, resize and activation events to the window.
class WindowWidget : public QWidget {
public:
    explicit WindowWidget(Window *owner);
    Window *const owner;
    QWidget *content = nullptr;
    QMenuBar *menuBar = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
};

// The widgets of the controls, under the layer's own names.
class LabelView : public QLabel {};
class LineEditView : public QLineEdit {};
class PlainTextView : public QPlainTextEdit {};
class CheckBoxView : public QCheckBox {};
class ButtonView : public QPushButton {};
class GroupBoxView : public QGroupBox {};
class ProgressBarView : public QProgressBar {};
class BrowserView : public QTextBrowser {};
class ListboxView : public QTableView {};
class PictureImage : public QImage {
public:
    using QImage::QImage;
    explicit PictureImage(const QImage &image) : QImage(image) {}
};

// The layer's access to what its public classes keep of Qt.
struct LayerAccess {
    static WindowWidget *Widget(const Window *window) { return window->widget_; }
    static QWidget *Widget(const Control *control) { return static_cast<QWidget *>(control->widget_.data()); }
    static QImage &Image(Picture &picture) { return *picture.image_; }
    static const QImage &Image(const Picture &picture) { return *picture.image_; }
    static const Picture *MaskOf(const Picture &picture) { return picture.mask_.get(); }
    static QTableView *View(const Listbox *list) { return list->View(); }
    // Makes the widget the control's (mouseArea: where its clicks are taken;
    // the widget itself when null) and places it in the window's content.
    static void SetWidget(Control *control, QWidget *widget, QWidget *mouseArea = nullptr);
};

// The Qt widget of a window (its top-level widget) or of a control (null for
// a control that is not shown).
inline WindowWidget *WidgetOf(const Window *window)
{
    return window ? LayerAccess::Widget(window) : nullptr;
}
inline QWidget *WidgetOf(const Control *control)
{
    return control ? LayerAccess::Widget(control) : nullptr;
}

inline QColor ToQColor(const Color &color)
{
    return color.IsValid() ? QColor(color.Red(), color.Green(), color.Blue()) : QColor();
}

// The platform's monospace font, in which the layouts' "Courier" and
// "Monaco" texts are drawn: always a family of fixed pitch when one is
// installed.
QFont MonospaceFont();

// The pixels of a picture as drawn on a window: the image with the
// see-through white and the mask applied as alpha.
QImage RenderedImage(const Picture &picture);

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
