/*
 * Asks for the password of the user's key and leaves it in the App object. Window and controls
 * come from the shared password layout helpers; this class adds places, title and behaviour.
 * fokpressed tells OK from any other way of closing.
 */
#include "wpassword.h"

#include "App.h"
#include "PasswordLayout.h"

void wpassword::Layout()
{
    sentorive::LayoutPasswordWindow(this, 300);
}

void wpassword::CreateControls()
{
    _CreateControls0();
}

void wpassword::_CreateControls0()
{
    // The rectangles are matched by position, so their order must follow the fields of
    // PasswordPlaces.
    const sentorive::PasswordPlaces places{
        QRect(13, 7, 275, 17),  QRect(13, 30, 275, 21),  QRect(64, 63, 216, 22),
        QRect(64, 88, 169, 20), QRect(108, 115, 80, 20), QRect(200, 115, 80, 20),
    };
    const sentorive::PasswordControls c =
        sentorive::CreatePasswordControls(this, places, QStringLiteral("Mot de passe associé à votre clef Quorvane"));
    staticText1_ = c.staticText1;
    staticTextClef_ = c.staticTextClef;
    editField1_ = c.editField1;
    checkBox1_ = c.checkBox1;
    pushButton2_ = c.pushButton2;
    pushButton1_ = c.pushButton1;
    pushButton1_->Action = [this] { PushButton1_Action(); };
    pushButton2_->Action = [this] { PushButton2_Action(); };
}

void wpassword::Event_Open()
{
    App &app = theApp();
    staticTextClef_->SetText(app.fkey);
    // Cleared at opening, so only a press of OK can leave it true.
    fokpressed = false;
    checkBox1_->SetEnabled(app.fiswritable);
}

void wpassword::PushButton1_Action()
{
    App &app = theApp();
    // Stored before writepassword, which takes no argument and so cannot be handed the new text.
    app.fpassword = editField1_->Text();
    if (app.fiswritable && checkBox1_->Value())
        app.writepassword();
    fokpressed = true;
    Close();
}

void wpassword::PushButton2_Action()
{
    Close();
}
