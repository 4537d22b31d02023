#include "Wdownload.h"

#include "App.h"
#include "TransferLayout.h"
#include "AttachmentReply.h"
#include "QuorvaneClass.h"

#include <rbframework/ui.h>

#include <memory>

namespace {

// Names tried for the encrypted attachment file when the folder already
// holds a file of the first one: "<folder>.qoz", "<folder>-2.qoz", ...
constexpr int kFileNameTries = 100;

QString attachmentFileName(const QString &folderName, int attempt)
{
    return folderName + (attempt == 1 ? QString() : QLatin1Char('-') + QString::number(attempt)) +
           QStringLiteral(".qoz");
}

}  // namespace

void Wdownload::Layout()
{
    SetTitle(QStringLiteral("Téléchargement"));
    SetSize(461, 150);
    SetFrame(rbf::Frame::MovableModal);
    SetVisible(true);
    SetCloseBox(true);
    SetResizable(false);
    SetMinimizeButton(true);
    SetMaximizeButton(false);
}

void Wdownload::CreateControls()
{
    _CreateControls0();
}

void Wdownload::_CreateControls0()
{
    const sentorive::TransferControls c =
        sentorive::CreateTransferControls(this, QStringLiteral("Téléchargement de : "));
    staticText1_ = c.staticText1;
    staticNomPJ_ = c.staticNomPJ;
    progressBar1_ = c.progressBar1;
    statusText_ = c.statusText;
    pushButton1_ = c.pushButton1;
    tcpSocket1_ = c.tcpSocket1;
    pushButton1_->Action = [this] { PushButton1_Action(); };
    tcpSocket1_->Connected = [this] { TCPSocket1_Connected(); };
    tcpSocket1_->ReceiveProgress = [this](qint64 received, qint64 total, QByteArrayView data) {
        TCPSocket1_ReceiveProgress(received, total, data);
    };
    tcpSocket1_->PageReceived = [this](const QString &address, int status, const rbf::HTTPHeaders &headers,
                                       QByteArray &content) {
        TCPSocket1_PageReceived(address, status, headers, content);
    };
    tcpSocket1_->Error = [this](int code) { TCPSocket1_Error(code); };
}

void Wdownload::Initcreate(int32_t id, const QString &name, const rbf::FolderItem &target, int32_t expectedSize)
{
    statusText_->SetText(QString());
    staticNomPJ_->SetText(name);
    fname = name;
    ftarget = target;
    fid = id;
    ftaille = expectedSize;
    App &app = theApp();
    if (app.fwebmailurl.isEmpty() || app.fpassword.isEmpty())
        return;
    statusText_->SetText(QStringLiteral("Connexion au Webmail..."));
    app.PostWebmail(tcpSocket1_, QStringLiteral("getpj.php"),
                    {{QStringLiteral("id"), QString::number(fid)}, {QStringLiteral("fichier"), fname}});
}

void Wdownload::PushButton1_Action()
{
    Close();
}

void Wdownload::TCPSocket1_Connected()
{
    statusText_->SetText(QStringLiteral("Connexion au Webmail établie"));
}

void Wdownload::TCPSocket1_ReceiveProgress(qint64 received, qint64, QByteArrayView)
{
    const std::optional<qint64> percent = sentorive::ReceivePercent(received, ftaille);
    if (!percent)
        return;
    statusText_->SetText(sentorive::ReceivingText(*percent));
    progressBar1_->SetValue(int(*percent));
}

void Wdownload::TCPSocket1_Error(int code)
{
    // The window stays, telling what became of the request, until "Annuler";
    // nothing was written.
    statusText_->SetText(QStringLiteral("Erreur :  ") + QString::number(code));
}

void Wdownload::TCPSocket1_PageReceived(const QString &, int, const rbf::HTTPHeaders &, QByteArray &content)
{
    statusText_->SetText(QStringLiteral("Terminé."));
    statusText_->Refresh();
    std::optional<QByteArray> file = sentorive::ReadAttachmentReply(std::move(content));
    if (!file) {
        rbf::UI::MsgBox(QStringLiteral("Erreur : Pièce jointe introuvable sur le webmail !!!!!"));
    } else if (ftarget) {
        const rbf::FolderItem folder = *ftarget;
        if (!folder.Directory())
            folder.CreateAsFolder();
        if (!folder.Directory())
            rbf::UI::MsgBox(QStringLiteral("Impossible de créer le dossier ") + folder.Name());
        else
            extractInto(folder, std::move(*file));
    }
    Close();
}

void Wdownload::extractInto(const rbf::FolderItem &folder, QByteArray &&file)
{
    // A new file of our own: never one of the member's files, never through a link.
    std::unique_ptr<rbf::BinaryStream> out;
    std::optional<rbf::FolderItem> qoz;
    for (int attempt = 1; attempt <= kFileNameTries && !out; ++attempt) {
        qoz = folder.Child(attachmentFileName(folder.Name(), attempt));
        out = rbf::BinaryStream::CreateNew(*qoz, QStringLiteral("QOZ "));
    }
    if (!out)
        return;
    // The file this window made: an attached file of the same name that the
    // engine extracts over it is the member's and stays.
    const std::optional<rbf::FileIdentity> made = qoz->Identity();
    const auto deleteOwnFile = [&] {
        if (made && qoz->Identity() == made)
            qoz->Delete();
    };
    const bool written = out->Write(file);
    const bool closed = out->Close();
    out.reset();
    file = QByteArray();  // the engine reads the file again: do not hold it twice
    if (!written || !closed) {
        // A file cut short is no attachment: nothing is handed to the engine.
        deleteOwnFile();
        return;
    }

    QString destination = folder.NativePath();
    if (!destination.endsWith(QLatin1Char('/')))
        destination += QLatin1Char('/');
    int32_t status;
    {
        QuorvaneClass engine;
        status = engine.RBDecrypterPieceJointe2(QuorvaneClass::EnginePath(qoz->NativePath()),
                                                QuorvaneClass::EnginePath(destination),
                                                QuorvaneClass::EnginePath(theApp().fkeyfolderpath));
    }
    // Gone before the member looks: the folder opened shows only the files.
    deleteOwnFile();
    if (status != 0)
        rbf::UI::MsgBox(QStringLiteral("Erreur de décryptage de la pièce jointe, erreur=") + QString::number(status));
    else
        rbf::UI::ShowURL(folder.URLPath());
}
