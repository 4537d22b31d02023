// The tests' view of the widgets behind the layer's windows and controls.
#include "rbf_testing.h"

#include "layer_internal.h"

namespace rbf::testing {

// Gives tests the Qt objects behind windows and controls by forwarding to the layer's own lookups
// and narrowing the result to a concrete widget class. The narrowing is a qobject_cast, so a
// widget of another class gives null rather than a wrongly typed pointer. Pictures go both ways:
// an image becomes a Picture, and a Picture becomes the image that is drawn.
QWidget *WidgetOf(const Window *window)
{
    return rbf::WidgetOf(window);
}

QWidget *ContentOf(const Window *window)
{
    return window ? rbf::WidgetOf(window)->content : nullptr;
}

QWidget *WidgetOf(const Control *control)
{
    return rbf::WidgetOf(control);
}

QLabel *WidgetOf(const Label *label)
{
    return qobject_cast<QLabel *>(rbf::WidgetOf(label));
}

QLineEdit *WidgetOf(const TextField *field)
{
    return qobject_cast<QLineEdit *>(rbf::WidgetOf(field));
}

QPlainTextEdit *WidgetOf(const TextArea *area)
{
    return qobject_cast<QPlainTextEdit *>(rbf::WidgetOf(area));
}

QCheckBox *WidgetOf(const CheckBox *box)
{
    return qobject_cast<QCheckBox *>(rbf::WidgetOf(box));
}

QPushButton *WidgetOf(const PushButton *button)
{
    return qobject_cast<QPushButton *>(rbf::WidgetOf(button));
}

QPushButton *WidgetOf(const BevelButton *button)
{
    return qobject_cast<QPushButton *>(rbf::WidgetOf(button));
}

QTextBrowser *WidgetOf(const HTMLViewer *viewer)
{
    return qobject_cast<QTextBrowser *>(rbf::WidgetOf(viewer));
}

QTableView *WidgetOf(const Listbox *list)
{
    return list ? LayerAccess::View(list) : nullptr;
}

std::shared_ptr<Picture> PictureOf(const QImage &image)
{
    // The empty picture only supplies the object; its image is replaced straight after.
    auto picture = std::make_shared<Picture>(0, 0);
    // RGB32 has no alpha channel, so transparency in the source is not carried over.
    LayerAccess::Image(*picture) = PictureImage(image.convertToFormat(QImage::Format_RGB32));
    return picture;
}

QImage Rendered(const Picture &picture)
{
    return RenderedImage(picture);
}

QFont MonospaceFont()
{
    return rbf::MonospaceFont();
}

}  // namespace rbf::testing
