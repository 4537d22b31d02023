/*
 * Builds a small drawer with an HTML viewer above a status line, and shows in it the server's page
 * about one sender. A load writes "Recherche en cours..." and hands the viewer an address; the
 * viewer's handlers later empty that line or turn it into "Erreur !". Page text goes through the
 * sender page filter before display, and followed links through a question to the member. Loading
 * uses both controls, so they must have been created first.
 */
#include "WInfosEmetteur.h"

#include "App.h"
#include "SenderPage.h"
#include "Window1.h"

#include <rbframework/services.h>
#include <rbframework/ui.h>

using rbf::Control;

void WInfosEmetteur::Layout()
{
    SetTitle(QStringLiteral("Untitled"));
    SetSize(238, 300);
    SetMinimumSize(64, 64);
    SetMaximumSize(32000, 32000);
    SetFrame(rbf::Frame::Drawer);
    // The drawer sits beside the main window, whichever window is in front.
    if (Window1 *main = Window1::Instance())
        SetParentWindow(main);
    SetVisible(true);
    SetCloseBox(true);
    SetResizable(true);
    SetMinimizeButton(false);
    SetMaximizeButton(false);
}

void WInfosEmetteur::CreateControls()
{
    _CreateControls0();
}

void WInfosEmetteur::_CreateControls0()
{
    htmlViewer1_ = new rbf::HTMLViewer(this, QStringLiteral("HTMLViewer1"));
    // From -3, a width of 241 ends at 238, the window's own width; the height of 280 leaves the
    // label its place at 284.
    htmlViewer1_->SetBounds(-3, 0, 241, 280);
    htmlViewer1_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight | Control::LockBottom);
    htmlViewer1_->DocumentComplete = [this](const QString &address) { HTMLViewer1_DocumentComplete(address); };
    htmlViewer1_->Error = [this](int number, const QString &text) { HTMLViewer1_Error(number, text); };
    // Links of the page go only through the member's confirmation, whether
    // they ask for a new window or not.
    htmlViewer1_->NewWindow = [this] { return htmlViewer1_; };
    htmlViewer1_->CancelLoad = [this](const QString &address) { return HTMLViewer1_CancelLoad(address); };
    // The server's page: one that would take the viewer too long to read is
    // shown as its text alone, one too long to take at all is refused.
    htmlViewer1_->FilterPage = [](const QString &page) { return sentorive::SenderPageForViewer(page); };
    htmlViewer1_->SetMaxPageBytes(sentorive::kMaxSenderPageBytes);

    staticText1_ = new rbf::Label(this, QStringLiteral("StaticText1"));
    staticText1_->SetBounds(-2, 284, 240, 20);
    // Without a top lock the label keeps to the bottom edge, while the viewer, locked on all four
    // sides, takes up the change in height.
    staticText1_->SetLocks(Control::LockLeft | Control::LockRight | Control::LockBottom);
    staticText1_->SetTextFont(QStringLiteral("System"));
    staticText1_->SetTextColor(rbf::Color(0x00, 0x00, 0x00));
    staticText1_->SetAlignment(rbf::Alignment::Left);
    staticText1_->SetText(QStringLiteral("Recherche en cours..."));
    staticText1_->Close = [this] { StaticText1_Close(); };
}

QString WInfosEmetteur::SenderPageAddress(const QString &webmailRoot, const QString &sender)
{
    const QByteArray bytes = rbf::Encode(sender, rbf::Encoding::ISOLatin1);
    return webmailRoot + QStringLiteral("getinfosender.php?sender=") + QString::fromLatin1(bytes.toPercentEncoding());
}

void WInfosEmetteur::LoadSenderInfos(const QString &sender)
{
    // Written before the load starts, so that the outcome replaces this text and not the other way
    // round.
    staticText1_->SetText(QStringLiteral("Recherche en cours..."));
    htmlViewer1_->LoadPage(SenderPageAddress(theApp().fwebmailurl, sender));
}

void WInfosEmetteur::HTMLViewer1_DocumentComplete(const QString &)
{
    staticText1_->SetText(QString());
}

void WInfosEmetteur::HTMLViewer1_Error(int, const QString &)
{
    staticText1_->SetText(QStringLiteral("Erreur !"));
}

bool WInfosEmetteur::HTMLViewer1_CancelLoad(const QString &address)
{
    if (rbf::UI::AskYesNo(QStringLiteral("Ouverture de l'url suivante : ") + address))
        rbf::UI::ShowURL(address);
    // True for either answer: the viewer never follows the link itself, and after a yes the
    // address has already gone to ShowURL.
    return true;
}

void WInfosEmetteur::StaticText1_Close()
{
    // The label closes with its window, so this is where the main window's pointer to the drawer
    // is reset; there may be no main window left by then.
    if (Window1 *main = Window1::Instance())
        main->ffeninfos = nullptr;
}
