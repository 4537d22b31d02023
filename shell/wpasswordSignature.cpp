/*
 * Asks for the password of the signature certificate and leaves it in the App object, apart from
 * the one wpassword fills. The flow is the same: shared helpers build the controls, opening shows
 * the key's name, and OK stores the text and sets fokpressed before closing.
 */
#include "wpasswordSignature.h"

#include "App.h"
#include "PasswordLayout.h"

void wpasswordSignature::Layout()
{
    sentorive::LayoutPasswordWindow(this, 503);
}

void wpasswordSignature::CreateControls()
{
    _CreateControls0();
}

void wpasswordSignature::_CreateControls0()
{
    // Matched by position like those of wpassword, but wider, since this window is laid out with
    // 503 instead of 300.
    const sentorive::PasswordPlaces places{
        QRect(13, 7, 470, 17),   QRect(13, 28, 477, 21),  QRect(140, 55, 216, 22),
        QRect(140, 89, 169, 20), QRect(311, 121, 80, 20), QRect(403, 121, 80, 20),
    };
    const sentorive::PasswordControls c = sentorive::CreatePasswordControls(
        this, places, QStringLiteral("Mot de passe associé à votre certificat de signature électronique"));
    staticText1_ = c.staticText1;
    staticTextClef_ = c.staticTextClef;
    editField1_ = c.editField1;
    checkBox1_ = c.checkBox1;
    pushButton2_ = c.pushButton2;
    pushButton1_ = c.pushButton1;
    pushButton1_->Action = [this] { PushButton1_Action(); };
    pushButton2_->Action = [this] { PushButton2_Action(); };
}

void wpasswordSignature::Event_Open()
{
    staticTextClef_->SetText(theApp().fkeysignature);
    fokpressed = false;
}

void wpasswordSignature::PushButton1_Action()
{
    App &app = theApp();
    app.fpasswordsignature = editField1_->Text();
    // Both conditions count: a ticked box alone writes nothing when the app is not writable, yet
    // the password is still kept in memory for this run.
    if (app.fiswritable && checkBox1_->Value())
        app.writepasswordsignature();
    fokpressed = true;
    Close();
}

void wpasswordSignature::PushButton2_Action()
{
    // Leaves the app's signature password as it was and fokpressed false.
    Close();
}
