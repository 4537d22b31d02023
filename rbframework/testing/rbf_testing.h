// For tests only: the Qt widgets behind the layer's windows and controls, so
// that a test can look at what the member sees. Not on the program's include
// path; link the rbframework_testing target.
#pragma once

#include <QCheckBox>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextBrowser>
#include <QWidget>
#include <memory>

#include "rbframework/window.h"

namespace rbf {

class BevelButton;
class CheckBox;
class Control;
class HTMLViewer;
class Label;
class Listbox;
class Picture;
class PushButton;
class TextArea;
class TextField;

namespace testing {

// The window's top-level widget, and its content area (below the menu bar).
QWidget *WidgetOf(const Window *window);
QWidget *ContentOf(const Window *window);
template <class T>
QWidget *WidgetOf(const WindowRef<T> &window)
{
    return WidgetOf(static_cast<const Window *>(window.get()));
}
// The control's widget (null for a control that is not shown).
QWidget *WidgetOf(const Control *control);
QLabel *WidgetOf(const Label *label);
QLineEdit *WidgetOf(const TextField *field);
QPlainTextEdit *WidgetOf(const TextArea *area);
QCheckBox *WidgetOf(const CheckBox *box);
QPushButton *WidgetOf(const PushButton *button);
QPushButton *WidgetOf(const BevelButton *button);
QTextBrowser *WidgetOf(const HTMLViewer *viewer);
// The list box's view, with every row added or removed so far shown in it.
QTableView *WidgetOf(const Listbox *list);

// A picture of the image's pixels.
std::shared_ptr<Picture> PictureOf(const QImage &image);
// The picture as drawn on a window (see-through white and mask as alpha).
QImage Rendered(const Picture &picture);
// The font in which the layouts' "Courier" and "Monaco" texts are drawn.
QFont MonospaceFont();

}  // namespace testing
}  // namespace rbf
