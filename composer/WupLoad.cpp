/*
 * Posts an encrypted message to the webmail server and shows the progress in a small modal window.
 * Initcreate has to run before the window is shown: it starts the request or says why it cannot,
 * and the socket's handlers do the rest. The outcome is left in fresult, which becomes true only
 * after a success status without a password refusal. Success, a refused password and a
 * cancellation close the window, while errors keep it open so their text can be read.
 */
#include "WupLoad.h"

#include "App.h"
#include "TransferLayout.h"

#include <rbframework/services.h>

#include <cmath>

void WupLoad::Layout()
{
    SetTitle(QStringLiteral("Téléchargement"));
    SetSize(461, 150);
    SetMinimumSize(461, 150);
    // Minimum, maximum and opening size are equal, which keeps the fixed layout of the transfer
    // controls.
    SetMaximumSize(461, 150);
    SetFrame(rbf::Frame::MovableModal);
    SetVisible(false);
    SetCloseBox(true);
    SetResizable(false);
    SetMinimizeButton(false);
    SetMaximizeButton(false);
}

void WupLoad::CreateControls()
{
    const sentorive::TransferControls c = sentorive::CreateTransferControls(this, QStringLiteral("Emission de : "));
    staticText1_ = c.staticText1;
    staticNomPJ_ = c.staticNomPJ;
    progressBar1_ = c.progressBar1;
    statusText_ = c.statusText;
    pushButton1_ = c.pushButton1;
    tcpSocket1_ = c.tcpSocket1;
    // The handlers are attached while the controls are built, before Initcreate can start a
    // request, so no answer finds them unset.
    pushButton1_->Action = [this] { PushButton1_Action(); };
    tcpSocket1_->Connected = [this] { TCPSocket1_Connected(); };
    tcpSocket1_->SendProgress = [this](qint64 sent, qint64 left) { return TCPSocket1_SendProgress(sent, left); };
    tcpSocket1_->PageReceived = [this](const QString &address, int status, const rbf::HTTPHeaders &headers,
                                       const QByteArray &content) {
        TCPSocket1_PageReceived(address, status, headers, content);
    };
    tcpSocket1_->Error = [this](int code) { TCPSocket1_Error(code); };
}

void WupLoad::Initcreate(const QString &xmldest, const QString &sujet, const QString &typedSubject,
                         const QByteArray &envelope)
{
    App &app = theApp();
    statusText_->SetText(QString());
    staticNomPJ_->SetText(typedSubject);
    // Cleared first, so each early return below already reports a message that was not sent.
    fresult = false;
    if (app.fwebmailurl.isEmpty()) {
        // The directory has not answered yet: nothing can be sent, and the
        // member is told so rather than left waiting.
        statusText_->SetText(QStringLiteral("Adresse du Webmail inconnue : message non envoyé"));
        // Returns without closing: the caller still shows the window, and the member can read the
        // reason.
        return;
    }
    if (!app.WebmailReady()) {
        // The password dialog was cancelled: nothing is sent.
        Close();
        return;
    }
    statusText_->SetText(QStringLiteral("Connexion au Webmail..."));
    app.PostWebmail(tcpSocket1_, QStringLiteral("sendsentormessage.php"),
                    {{QStringLiteral("xmldest"), xmldest},
                     {QStringLiteral("sujet"), sujet},
                     {QStringLiteral("message"), envelope}});
}

void WupLoad::PushButton1_Action()
{
    // Closing ends the request on the wire: a cancelled message is never
    // delivered later.
    Close();
}

void WupLoad::TCPSocket1_Connected()
{
    statusText_->SetText(QStringLiteral("Connexion au Webmail établie"));
}

// Turns the two byte counts into a percentage: 50 sent and 150 left give 25. A total of zero is
// skipped, which avoids a division by zero.
bool WupLoad::TCPSocket1_SendProgress(qint64 bytesSent, qint64 bytesLeft)
{
    const qint64 total = bytesSent + bytesLeft;
    if (total > 0) {
        // Divided as doubles, since whole numbers would give 0 until the end. Rounding shows 100
        // from 99.5 on, so 100 % does not yet mean the server has accepted the message.
        const int percent = int(std::llround(double(bytesSent) / double(total) * 100.0));
        statusText_->SetText(QStringLiteral("Emission en cours : ") + QString::number(percent) + QStringLiteral(" %"));
        progressBar1_->SetValue(percent);
    }
    return false;
}

void WupLoad::TCPSocket1_PageReceived(const QString &, int httpStatus, const rbf::HTTPHeaders &,
                                      const QByteArray &content)
{
    if (httpStatus < 200 || httpStatus > 299) {
        failed(httpStatus);
        return;
    }
    // The server refused the key's password: the message was not taken.
    QString value;
    int pos = 1;
    // Latin-1 gives every byte a character, so the search for the tag works whatever bytes the
    // answer holds.
    if (App::ExtractXMLBlock(rbf::Decode(content, rbf::Encoding::ISOLatin1), QStringLiteral("WRONGPASS"), 1, value,
                             pos)) {
        theApp().badpassword();
        // fresult is still false here, so the compose window stays open with its message.
        Close();
        return;
    }
    statusText_->SetText(QStringLiteral("Terminé."));
    // Set before closing, because the caller reads it once ShowModal has returned.
    fresult = true;
    Close();
}

void WupLoad::TCPSocket1_Error(int code)
{
    failed(code);
}

// Shared by HTTP statuses outside 200 to 299 and socket errors, so the number shown may be either
// kind. It leaves fresult false and the window open.
void WupLoad::failed(int code)
{
    statusText_->SetText(QStringLiteral("Erreur :  ") + QString::number(code));
    theApp().AppendLogFile(QStringLiteral("Envoi message err = ") + QString::number(code));
}
