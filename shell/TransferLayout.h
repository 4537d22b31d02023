// The controls shared by the sending and download windows: the same five
// controls at the same places, and the request's socket.
#pragma once

#include <rbframework/controls.h>
#include <rbframework/httpsocket.h>
#include <rbframework/window.h>

#include <QString>

namespace sentorive {

struct TransferControls {
    rbf::Label *staticText1;
    rbf::Label *staticNomPJ;
    rbf::ProgressBar *progressBar1;
    rbf::Label *statusText;
    rbf::PushButton *pushButton1;  // "Annuler"
    rbf::HTTPSocket *tcpSocket1;
};

// Creates the controls in this order, with their places and texts; the
// caption is the first label's text. The window binds the events.
TransferControls CreateTransferControls(rbf::Window *window, const QString &caption);

}  // namespace sentorive
