// The controls shared by the two password windows, placed by the window.
#pragma once

#include <rbframework/controls.h>
#include <rbframework/window.h>

#include <QRect>

namespace sentorive {

struct PasswordControls {
    rbf::Label *staticText1;
    rbf::Label *staticTextClef;
    rbf::TextField *editField1;
    rbf::CheckBox *checkBox1;
    rbf::PushButton *pushButton2;
    rbf::PushButton *pushButton1;
};

struct PasswordPlaces {
    QRect staticText1, staticTextClef, editField1, checkBox1, pushButton2, pushButton1;
};

// The window settings of both password windows, at the given width.
void LayoutPasswordWindow(rbf::Window *window, int width);
// Creates the six controls at their places, with their texts and settings.
PasswordControls CreatePasswordControls(rbf::Window *window, const PasswordPlaces &places, const QString &prompt);

}  // namespace sentorive
