/*
 * Asks the user whether to look at the page of a newer version. The answer is acted on inside the
 * two button handlers and no result is kept for the caller. Nothing here compares versions or
 * downloads anything.
 */
#include "wnewversionwindow.h"

#include "sentorive_settings.h"

#include <rbframework/ui.h>

void wnewversionwindow::Layout()
{
    SetTitle(QStringLiteral("Nouvelle version d'Sentorive"));
    SetSize(465, 108);
    SetMinimumSize(64, 64);
    SetMaximumSize(32000, 32000);
    SetFrame(rbf::Frame::MovableModal);
    SetVisible(true);
    SetCloseBox(true);
    SetResizable(false);
    SetMaximizeButton(false);
    SetMinimizeButton(false);
}

void wnewversionwindow::CreateControls()
{
    _CreateControls0();
}

void wnewversionwindow::_CreateControls0()
{
    pushButton1_ = new rbf::PushButton(this, QStringLiteral("PushButton1"));
    pushButton1_->SetBounds(355, 71, 83, 20);
    pushButton1_->SetCaption(QStringLiteral("OK"));
    // The default button answers to Enter, and the cancel button below to Escape, so both answers
    // can be given from the keyboard.
    pushButton1_->SetDefault(true);
    pushButton1_->SetTabIndex(0);
    pushButton1_->Action = [this] { PushButton1_Action(); };

    pushButton2_ = new rbf::PushButton(this, QStringLiteral("PushButton2"));
    pushButton2_->SetBounds(219, 71, 124, 20);
    pushButton2_->SetCaption(QStringLiteral("Une autre fois !"));
    pushButton2_->SetCancel(true);
    pushButton2_->SetTabIndex(1);
    pushButton2_->Action = [this] { PushButton2_Action(); };

    staticText1_ = new rbf::Label(this, QStringLiteral("StaticText1"));
    staticText1_->SetBounds(11, 6, 444, 53);
    staticText1_->SetTextFont(QStringLiteral("System"));
    staticText1_->SetAlignment(rbf::Alignment::Center);
    staticText1_->SetMultiline(true);
    staticText1_->SetText(QStringLiteral(
        "Une nouvelle version d'Sentorive est disponible au téléchargement. Voulez-vous consulter la page "
        "présentant cette nouvelle version et comportant les liens de téléchargement ?"));
}

void wnewversionwindow::PushButton1_Action()
{
    // Opens the product page, a different setting from the site address used by the about window.
    // Close comes last, so nothing of the window is used after it.
    rbf::UI::ShowURL(QString::fromUtf8(sentorive::settings::kProductUrl));
    Close();
}

void wnewversionwindow::PushButton2_Action()
{
    // Putting the notice off is not recorded, so nothing in this class keeps it from being shown
    // again.
    Close();
}
