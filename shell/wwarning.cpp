/*
 * Shows a warning with one OK button. The message label is created empty and setmessage fills it,
 * so the controls must exist before setmessage is called. OK only closes the window and no result
 * is kept.
 */
#include "wwarning.h"

#include <rbframework/ui.h>

void wwarning::Layout()
{
    SetTitle(QStringLiteral("Alerte !"));
    SetSize(459, 149);
    SetMinimumSize(64, 64);
    SetMaximumSize(32000, 32000);
    SetFrame(rbf::Frame::ModalDialog);
    SetVisible(true);
    SetCloseBox(true);
    SetResizable(false);
    SetMaximizeButton(false);
    SetMinimizeButton(false);
}

void wwarning::CreateControls()
{
    _CreateControls0();
}

void wwarning::_CreateControls0()
{
    staticText1_ = new rbf::Label(this, QStringLiteral("StaticText1"));
    staticText1_->SetBounds(17, 12, 100, 20);
    staticText1_->SetTextFont(QStringLiteral("System"));
    staticText1_->SetBold(true);
    staticText1_->SetAlignment(rbf::Alignment::Left);
    staticText1_->SetText(QStringLiteral("Attention :"));

    staticText2_ = new rbf::Label(this, QStringLiteral("StaticText2"));
    // The message wraps inside this 398 by 59 area. The window cannot be resized, so a longer text
    // gets no more room.
    staticText2_->SetBounds(41, 42, 398, 59);
    staticText2_->SetTextFont(QStringLiteral("System"));
    staticText2_->SetAlignment(rbf::Alignment::Left);
    staticText2_->SetMultiline(true);

    pushButton1_ = new rbf::PushButton(this, QStringLiteral("PushButton1"));
    pushButton1_->SetBounds(364, 118, 80, 20);
    pushButton1_->SetCaption(QStringLiteral("OK"));
    pushButton1_->SetDefault(true);
    pushButton1_->Action = [this] { PushButton1_Action(); };
}

void wwarning::PushButton1_Action()
{
    Close();
}

// A second call replaces the earlier text and beeps again. The label pointer is used without a
// check, so it must already be set.
void wwarning::setmessage(const QString &message)
{
    staticText2_->SetText(message);
    rbf::UI::Beep();
}
