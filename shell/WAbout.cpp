/*
 * Fills the about window with fixed texts, two pictures and a clickable site name. The base
 * class's hooks are overridden one by one: window settings, controls, the close menu item, then
 * the version text once the window opens. One setting holds the site address, so the name shown
 * and the page opened cannot drift apart.
 */
#include "WAbout.h"

#include "App.h"
#include "Pictures.h"
#include "sentorive_settings.h"

#include <rbframework/ui.h>

#include <QUrl>

// Static, so the text can be had without building a window. It holds a line break, which the label
// showing it needs multiline for.
QString WAbout::Description()
{
    return QStringLiteral("Copyright © 2026 Sentorive\n"
                          "Messagerie chiffrée du réseau Quorvane, réservée aux médecins qui en sont membres.");
}

void WAbout::Layout()
{
    SetMenuBar(MenuBar1());
    SetTitle(QStringLiteral("À propos d'Sentorive"));
    SetSize(372, 239);
    SetMinimumSize(64, 64);
    SetMaximumSize(32000, 32000);
    SetFrame(rbf::Frame::Document);
    SetBackColor(rbf::Color(0xFF, 0xFF, 0xFF));
    SetHasBackColor(true);
    SetVisible(true);
    SetCloseBox(true);
    SetMinimizeButton(true);
    SetResizable(false);
    SetMaximizeButton(false);
}

void WAbout::CreateControls()
{
    _CreateControls0();
}

void WAbout::_CreateControls0()
{
    // Gives a label its name, place and font; size, alignment and text differ from label to label
    // and are set after each call.
    auto label = [this](const char *name, int left, int top, int width, int height) {
        auto *l = new rbf::Label(this, QString::fromLatin1(name));
        l->SetBounds(left, top, width, height);
        l->SetTextFont(QStringLiteral("System"));
        return l;
    };

    staticText1_ = label("StaticText1", 11, 69, 351, 56);
    staticText1_->SetTextSize(10);
    staticText1_->SetAlignment(rbf::Alignment::Center);
    staticText1_->SetMultiline(true);
    staticText1_->SetText(Description());

    staticText2_ = label("StaticText2", 11, 7, 351, 30);
    staticText2_->SetTextSize(24);
    staticText2_->SetAlignment(rbf::Alignment::Center);
    staticText2_->SetText(QStringLiteral("Sentorive"));

    canvas1_ = new rbf::Canvas(this, QStringLiteral("Canvas1"));
    canvas1_->SetBackdrop(logoquorvane());
    canvas1_->SetBounds(84, 157, 204, 74);
    canvas1_->SetEraseBackground(true);

    // Left without text here, because Event_Open writes the version into it.
    staticText3_ = label("StaticText3", 84, 41, 204, 16);
    staticText3_->SetAlignment(rbf::Alignment::Center);
    staticText3_->SetMultiline(true);

    staticText4_ = label("StaticText4", 11, 131, 351, 21);
    staticText4_->SetUnderline(true);
    staticText4_->SetTextColor(rbf::Color(0x33, 0x33, 0xFF));
    staticText4_->SetAlignment(rbf::Alignment::Center);
    staticText4_->SetMultiline(true);
    // Only the host part is shown, without scheme or path. QUrl finds a host only when the address
    // has its scheme, so a setting without one would leave this label empty.
    staticText4_->SetText(QUrl(QString::fromUtf8(sentorive::settings::kSiteUrl)).host());
    staticText4_->MouseDown = [this](int x, int y) { return StaticText4_MouseDown(x, y); };

    canvas2_ = new rbf::Canvas(this, QStringLiteral("Canvas2"));
    canvas2_->SetBackdrop(logo());
    canvas2_->SetBounds(11, 7, 67, 68);
    canvas2_->SetHelpTag(QStringLiteral("Sentor !!!"));
    canvas2_->SetEraseBackground(true);
    canvas2_->SetLocks(rbf::Control::LockTop | rbf::Control::LockLeft);
}

void WAbout::AddMenuHandlers()
{
    AddMenuHandler(QStringLiteral("FichierFermer"), [this] { return _FichierFermer_Action(); });
}

void WAbout::Event_Open()
{
    // Needs the label made in _CreateControls0. The "(intel)" suffix is fixed text, not read from
    // the machine.
    staticText3_->SetText(QStringLiteral("Version ") + theApp().ShortVersion() + QStringLiteral(" (intel)"));
}

// The position is ignored, so a press anywhere in the label's 351 by 21 area opens the site, also
// beside the centred text.
bool WAbout::StaticText4_MouseDown(int, int)
{
    rbf::UI::ShowURL(QString::fromUtf8(sentorive::settings::kSiteUrl));
    return false;
}

bool WAbout::_FichierFermer_Action()
{
    Close();
    return false;
}
