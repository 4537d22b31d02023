/*
 * Builds the labels, progress bar, "Annuler" button and socket of a transfer window inside the
 * window passed in, and returns plain pointers to them. No handler is attached here, so button and
 * socket stay without a reaction until the window binds its own.
 */
#include "TransferLayout.h"

namespace sentorive {

TransferControls CreateTransferControls(rbf::Window *window, const QString &caption)
{
    TransferControls c{};
    c.staticText1 = new rbf::Label(window, QStringLiteral("StaticText1"));
    c.staticText1->SetBounds(10, 10, 142, 20);
    c.staticText1->SetText(caption);

    c.staticNomPJ = new rbf::Label(window, QStringLiteral("StaticNomPJ"));
    c.staticNomPJ->SetBounds(150, 11, 291, 38);
    c.staticNomPJ->SetMultiline(true);

    c.progressBar1 = new rbf::ProgressBar(window, QStringLiteral("ProgressBar1"));
    c.progressBar1->SetBounds(20, 65, 421, 20);
    // With a maximum of 100, a value set on the bar reads as a percentage.
    c.progressBar1->SetMaximum(100);
    c.progressBar1->SetValue(0);

    c.statusText = new rbf::Label(window, QStringLiteral("StatusText"));
    c.statusText->SetBounds(27, 90, 327, 20);

    c.pushButton1 = new rbf::PushButton(window, QStringLiteral("PushButton1"));
    c.pushButton1->SetBounds(366, 116, 80, 20);
    c.pushButton1->SetCaption(QStringLiteral("Annuler"));

    c.tcpSocket1 = new rbf::HTTPSocket(window);
    return c;
}

}  // namespace sentorive
