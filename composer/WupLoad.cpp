#include "WupLoad.h"

#include "App.h"

#include <cmath>

void WupLoad::Layout()
{
    SetTitle(QStringLiteral("Téléchargement"));
    SetSize(461, 150);
    SetMinimumSize(461, 150);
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
    staticText1_ = new rbf::Label(this, QStringLiteral("StaticText1"));
    staticText1_->SetBounds(10, 10, 142, 20);
    staticText1_->SetText(QStringLiteral("Emission de : "));

    staticNomPJ_ = new rbf::Label(this, QStringLiteral("StaticNomPJ"));
    staticNomPJ_->SetBounds(150, 11, 291, 38);
    staticNomPJ_->SetMultiline(true);

    progressBar1_ = new rbf::ProgressBar(this, QStringLiteral("ProgressBar1"));
    progressBar1_->SetBounds(20, 65, 421, 20);
    progressBar1_->SetMaximum(100);
    progressBar1_->SetValue(0);

    statusText_ = new rbf::Label(this, QStringLiteral("StatusText"));
    statusText_->SetBounds(27, 90, 327, 20);

    pushButton1_ = new rbf::PushButton(this, QStringLiteral("PushButton1"));
    pushButton1_->SetBounds(366, 116, 80, 20);
    pushButton1_->SetCaption(QStringLiteral("Annuler"));
    pushButton1_->Action = [this] { PushButton1_Action(); };

    tcpSocket1_ = new rbf::HTTPSocket(this);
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
    fresult = false;
    if (app.fwebmailurl.isEmpty() || app.fpassword.isEmpty())
        return;
    rbf::Dictionary form = app.GetNewForm();
    statusText_->SetText(QStringLiteral("Connexion au Webmail..."));
    form.setValue(QStringLiteral("xmldest"), xmldest);
    form.setValue(QStringLiteral("sujet"), sujet);
    form.setValue(QStringLiteral("message"), envelope);
    tcpSocket1_->SetFormData(form);
    tcpSocket1_->Post(app.fwebmailurl + QStringLiteral("sendsentormessage.php"));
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

bool WupLoad::TCPSocket1_SendProgress(qint64 bytesSent, qint64 bytesLeft)
{
    const qint64 total = bytesSent + bytesLeft;
    if (total > 0) {
        const int percent = int(std::llround(double(bytesSent) / double(total) * 100.0));
        statusText_->SetText(QStringLiteral("Emission en cours : ") + QString::number(percent) + QStringLiteral(" %"));
        progressBar1_->SetValue(percent);
    }
    return false;
}

void WupLoad::TCPSocket1_PageReceived(const QString &, int httpStatus, const rbf::HTTPHeaders &, const QByteArray &)
{
    if (httpStatus < 200 || httpStatus > 299) {
        failed(httpStatus);
        return;
    }
    statusText_->SetText(QStringLiteral("Terminé."));
    fresult = true;
    Close();
}

void WupLoad::TCPSocket1_Error(int code)
{
    failed(code);
}

void WupLoad::failed(int code)
{
    statusText_->SetText(QStringLiteral("Erreur :  ") + QString::number(code));
    theApp().AppendLogFile(QStringLiteral("Envoi message err = ") + QString::number(code));
}
