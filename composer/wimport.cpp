/*
 * Lays out a small fixed-size notice window whose counter stays blank until the import loop in
 * wphonebook first calls setcount.
 */
#include "wimport.h"

void wimport::Layout()
{
    SetTitle(QStringLiteral("Importation..."));
    SetSize(428, 111);
    SetFrame(rbf::Frame::MovableModal);
    // Closing the window does not stop the import: importExport checks its window reference before
    // each count and carries on without it.
    SetCloseBox(true);
    SetResizable(false);
    SetMaximizeButton(false);
    SetMinimizeButton(false);
}

void wimport::CreateControls()
{
    _CreateControls0();
}

void wimport::_CreateControls0()
{
    staticText1_ = new rbf::Label(this, QStringLiteral("StaticText1"));
    staticText1_->SetBounds(28, 20, 380, 48);
    staticText1_->SetTextFont(QStringLiteral("System"));
    staticText1_->SetMultiline(true);
    staticText1_->SetText(QStringLiteral("Importation en cours. Ceci peut prendre quelques minutes si le nombre "
                                         "d'utilisateurs à importer est conséquent..."));

    compteur_ = new rbf::Label(this, QStringLiteral("compteur"));
    compteur_->SetBounds(170, 73, 100, 20);
    compteur_->SetTextFont(QStringLiteral("System"));
}

void wimport::setcount(int count)
{
    compteur_->SetText(QString::number(count));
    // The last count is followed directly by Close, with no DoEvents between, so the redraw cannot
    // wait for the event loop.
    compteur_->Refresh();
}
