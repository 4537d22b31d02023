// The attachment download window: posts the attachment request, shows the
// reply's progress, writes the encrypted attachment file into the folder the
// member named, has the engine extract its files there, deletes it and
// opens the folder. Modal; it closes itself once the reply was handled, and
// stays with the error in its status line when the request failed.
#pragma once

#include <rbframework/controls.h>
#include <rbframework/files.h>
#include <rbframework/httpsocket.h>
#include <rbframework/window.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

class Wdownload : public rbf::Window {
    Q_OBJECT
public:
    int32_t fid = 0;                         // webmail number of the message
    QString fname;                           // the attachment's name as listed
    std::optional<rbf::FolderItem> ftarget;  // the folder the member named
    int32_t ftaille = 0;                     // reply bytes that count as 100 %

    rbf::PushButton *PushButton1() const { return pushButton1_; }
    rbf::ProgressBar *ProgressBar1() const { return progressBar1_; }
    rbf::Label *StaticText1() const { return staticText1_; }
    rbf::Label *StaticNomPJ() const { return staticNomPJ_; }
    rbf::HTTPSocket *TCPSocket1() const { return tcpSocket1_; }
    rbf::Label *StatusText() const { return statusText_; }

    void PushButton1_Action();
    void TCPSocket1_Connected();
    void TCPSocket1_PageReceived(const QString &address, int httpStatus, const rbf::HTTPHeaders &headers,
                                 QByteArray &content);
    void TCPSocket1_ReceiveProgress(qint64 bytesReceived, qint64 totalBytes, QByteArrayView newData);
    // The request failed: the status line shows "Erreur :  " and the code.
    void TCPSocket1_Error(int code);

    // Stores the download's values and posts the request when the webmail
    // root and the password are known.
    void Initcreate(int32_t id, const QString &name, const rbf::FolderItem &target, int32_t expectedSize);

protected:
    void Layout() override;
    void CreateControls() override;

private:
    void _CreateControls0();
    // Writes the encrypted attachment file into the folder, has the engine
    // extract it and deletes it; the folder exists.
    void extractInto(const rbf::FolderItem &folder, QByteArray &&file);

    rbf::PushButton *pushButton1_ = nullptr;
    rbf::ProgressBar *progressBar1_ = nullptr;
    rbf::Label *staticText1_ = nullptr;
    rbf::Label *staticNomPJ_ = nullptr;
    rbf::HTTPSocket *tcpSocket1_ = nullptr;
    rbf::Label *statusText_ = nullptr;
};
