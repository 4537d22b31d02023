// The sending window: posts one encrypted message to the member's webmail
// server and shows the progress of the upload. fresult tells the compose
// window afterwards whether the server took the message.
#pragma once

#include <rbframework/controls.h>
#include <rbframework/httpsocket.h>
#include <rbframework/window.h>

#include <QByteArray>
#include <QString>

class WupLoad : public rbf::Window {
    Q_OBJECT
public:
    // ---- state
    bool fresult = false;  // the server took the message: a 2xx page that does not refuse the password

    // ---- controls
    rbf::Label *StaticText1() const { return staticText1_; }
    rbf::Label *StaticNomPJ() const { return staticNomPJ_; }
    rbf::ProgressBar *ProgressBar1() const { return progressBar1_; }
    rbf::Label *StatusText() const { return statusText_; }
    rbf::PushButton *PushButton1() const { return pushButton1_; }
    rbf::HTTPSocket *TCPSocket1() const { return tcpSocket1_; }

    // Starts the send request: the recipient tag list, the subject word, the
    // subject as typed (shown) and the message envelope. While the webmail
    // root is unknown the status line says so and nothing is sent; while the
    // key's password is unknown it is asked for first, and the window closes
    // without sending when the member cancels.
    void Initcreate(const QString &xmldest, const QString &sujet, const QString &typedSubject,
                    const QByteArray &envelope);

    // ---- control events
    void PushButton1_Action();
    void TCPSocket1_Connected();
    bool TCPSocket1_SendProgress(qint64 bytesSent, qint64 bytesLeft);
    void TCPSocket1_PageReceived(const QString &address, int httpStatus, const rbf::HTTPHeaders &headers,
                                 const QByteArray &content);
    void TCPSocket1_Error(int code);

protected:
    void Layout() override;
    void CreateControls() override;

private:
    // The request failed: the status line tells it and the window stays.
    void failed(int code);

    rbf::Label *staticText1_ = nullptr;
    rbf::Label *staticNomPJ_ = nullptr;
    rbf::ProgressBar *progressBar1_ = nullptr;
    rbf::Label *statusText_ = nullptr;
    rbf::PushButton *pushButton1_ = nullptr;
    rbf::HTTPSocket *tcpSocket1_ = nullptr;
};
