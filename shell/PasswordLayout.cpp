/*
 * Gives the two password dialogs the same frame and the same six controls, while each passes its
 * own width, positions and prompt. One function sets up the window; the other creates the controls
 * in it and returns plain pointers, through which the caller reaches them afterwards.
 */
#include "PasswordLayout.h"

namespace sentorive {

void LayoutPasswordWindow(rbf::Window *window, int width)
{
    window->SetTitle(QStringLiteral("Mot de passe"));
    window->SetSize(width, 155);
    window->SetFrame(rbf::Frame::MovableModal);
    window->SetResizable(false);
    window->SetMaximizeButton(false);
    window->SetMinimizeButton(false);
    window->SetCloseBox(true);
    window->SetVisible(true);
}

PasswordControls CreatePasswordControls(rbf::Window *window, const PasswordPlaces &places, const QString &prompt)
{
    // The places are fixed coordinates, so no edge is locked; the window can't be resized either.
    auto place = [](rbf::Control *c, const QRect &r) {
        c->SetBounds(r.x(), r.y(), r.width(), r.height());
        c->SetLocks(rbf::Control::LockNone);
    };
    PasswordControls c{};

    c.staticText1 = new rbf::Label(window, QStringLiteral("StaticText1"));
    place(c.staticText1, places.staticText1);
    c.staticText1->SetTextFont(QStringLiteral("System"));
    c.staticText1->SetAlignment(rbf::Alignment::Left);
    c.staticText1->SetText(prompt);

    // Its text is not set here, unlike the prompt's.
    c.staticTextClef = new rbf::Label(window, QStringLiteral("StaticTextClef"));
    place(c.staticTextClef, places.staticTextClef);
    c.staticTextClef->SetTextFont(QStringLiteral("System"));

    c.editField1 = new rbf::TextField(window, QStringLiteral("EditField1"));
    place(c.editField1, places.editField1);
    c.editField1->SetTextFont(QStringLiteral("System"));
    c.editField1->SetPassword(true);
    c.editField1->SetReadOnly(false);
    c.editField1->SetBorder(true);
    // The tab order follows the indexes, not the order of creation: the entry field at 0, OK at 1,
    // "Annuler" at 2 and the check box last at 5.
    c.editField1->SetTabIndex(0);

    c.checkBox1 = new rbf::CheckBox(window, QStringLiteral("CheckBox1"));
    place(c.checkBox1, places.checkBox1);
    c.checkBox1->SetCaption(QStringLiteral("Mémoriser"));
    c.checkBox1->SetValue(false);
    c.checkBox1->SetTabIndex(5);

    c.pushButton2 = new rbf::PushButton(window, QStringLiteral("PushButton2"));
    place(c.pushButton2, places.pushButton2);
    c.pushButton2->SetCaption(QStringLiteral("Annuler"));
    c.pushButton2->SetTabIndex(2);

    c.pushButton1 = new rbf::PushButton(window, QStringLiteral("PushButton1"));
    place(c.pushButton1, places.pushButton1);
    c.pushButton1->SetCaption(QStringLiteral("OK"));
    c.pushButton1->SetDefault(true);
    c.pushButton1->SetTabIndex(1);
    return c;
}

}  // namespace sentorive
