// The main window: the member's mailbox. A toolbar of seven buttons, the key
// line and the message count, the message list, the status line, the message
// view with its signature mark, the attachment list, the logo and the
// version label. Closing it ends the program.
#pragma once

#include "MenuBar1.h"

#include <rbframework/controls.h>
#include <rbframework/httpsocket.h>
#include <rbframework/listbox.h>
#include <rbframework/window.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>

class WInfosEmetteur;
class WJournal;

class Window1 : public rbf::Window, public MenuBar1Items<Window1> {
    Q_OBJECT
public:
    // The main window of the run, made when there is none. While the program
    // quits it makes none and gives null.
    static Window1 *Instance();

    // The columns of the message list ListBox1 (the last one is unused) and
    // of the attachment list ListBox2 (the last one is unused).
    enum MessageColumn {
        kSeenColumn = 0,
        kDateColumn = 1,
        kSenderColumn = 2,
        kAttachmentCountColumn = 3,
        kSubjectColumn = 4,
        kIdColumn = 5,
        kMessageColumnCount = 7
    };
    enum AttachmentColumn { kNameColumn = 0, kSizeColumn = 1, kAttachmentColumnCount = 3 };

    // ---- state
    rbf::WindowRef<WInfosEmetteur> ffeninfos;  // the open sender window, or none
    int32_t fid = 0;                           // webmail number of the message shown last
    bool fnewversion = false;
    bool fnewversionalertdone = false;
    rbf::WindowRef<WJournal> fwjournal;  // the open journal window, or none (clears itself on close)
    bool fdisablechangedaction = false;

    // ---- controls, in the order of their creation
    rbf::HTTPSocket *TCPSocket1() const { return tcpSocket1_; }
    rbf::Listbox *ListBox1() const { return listBox1_; }
    rbf::ContextualMenu *ContextualMenu1() const { return contextualMenu1_; }
    rbf::TextArea *message() const { return message_; }
    rbf::HTTPSocket *TCPSocketQuid() const { return tcpSocketQuid_; }
    rbf::BevelButton *BevelConnexion() const { return bevelConnexion_; }
    rbf::Label *StatusText() const { return statusText_; }
    rbf::Label *commentaire() const { return commentaire_; }
    rbf::HTTPSocket *TCPSocket2() const { return tcpSocket2_; }
    rbf::Label *header() const { return header_; }
    rbf::Label *StaticText1() const { return staticText1_; }
    rbf::Listbox *ListBox2() const { return listBox2_; }
    rbf::Label *PJStatic() const { return pjStatic_; }
    rbf::PushButton *PushButton1() const { return pushButton1_; }
    rbf::PushButton *PushButtonDetruire() const { return pushButtonDetruire_; }
    rbf::Canvas *Canvas1() const { return canvas1_; }
    rbf::BevelButton *BevelButton1() const { return bevelButton1_; }
    rbf::BevelButton *BevelRepondre() const { return bevelRepondre_; }
    rbf::BevelButton *BevelAbort() const { return bevelAbort_; }
    rbf::BevelButton *SenderInfos() const { return senderInfos_; }
    rbf::Separator *Separator1() const { return separator1_; }
    rbf::BevelButton *Bevelsuivre() const { return bevelsuivre_; }
    rbf::BevelButton *BevelButtonjournal() const { return bevelButtonjournal_; }
    rbf::Label *LabelSignature() const { return labelSignature_; }
    rbf::HTMLViewer *HTMLViewer1() const { return htmlViewer1_; }
    rbf::HTMLViewer *HTMLViewer2() const { return htmlViewer2_; }

    // ---- control events
    void TCPSocket1_PageReceived(const QString &address, int httpStatus, const rbf::HTTPHeaders &headers,
                                 const QByteArray &content);
    void TCPSocket1_Connected();
    void TCPSocket1_ReceiveProgress(qint64 bytesReceived, qint64 totalBytes, QByteArrayView newData);
    void TCPSocket1_Error(int code);
    void TCPSocketQuid_PageReceived(const QString &address, int httpStatus, const rbf::HTTPHeaders &headers,
                                    const QByteArray &content);
    void TCPSocketQuid_Error(int code);
    void TCPSocket2_Connected();
    void TCPSocket2_ReceiveProgress(qint64 bytesReceived, qint64 totalBytes, QByteArrayView newData);
    void TCPSocket2_Error(int code);
    void TCPSocket2_PageReceived(const QString &address, int httpStatus, const rbf::HTTPHeaders &headers,
                                 const QByteArray &content);
    void ListBox1_Change();
    bool ListBox1_MouseDown(int x, int y);
    void ContextualMenu1_Open();
    void ContextualMenu1_Action(const QString &item);
    void ListBox2_Change();
    void ListBox2_DoubleClick();
    void PushButton1_Action();
    void PushButtonDetruire_Action();
    bool Canvas1_MouseDown(int x, int y);
    void BevelConnexion_Action();
    void BevelButton1_Action();
    void BevelRepondre_Action();
    void Bevelsuivre_Action();
    void BevelAbort_Action();
    void SenderInfos_Action();
    void BevelButtonjournal_Action();
    rbf::HTMLViewer *HTMLViewer1_NewWindow();
    bool HTMLViewer2_CancelLoad(const QString &address);

    // ---- operations
    // Enables the controls that follow the list socket, the selection and the key.
    void EnableDisableButtons();
    // Sends the directory request, or the message list request once the
    // webmail root is known.
    void LaunchConnexion();
    void LoadMessage(const QString &id);
    void ShowHideSenderInfosW();
    // The highest selected message row, or -1.
    int GetSelCell() const;
    void CloseInfosSender();
    void ClearInfosSender();
    void LoadInfosSender();
    // Writes the key line.
    void displayHeader();
    static QString etattotext(const QString &vu);
    // The seen column's text: "Vu" for a message seen, else empty.
    static QString SeenText(bool seen);
    void marquermessid(int32_t id);
    // Bold or plain cells of a message row, from "Vu" to "Sujet".
    void boldligne(int row, bool bold);
    // "Télécharger" is enabled exactly while an attachment row is selected.
    void EnableDisableTelecharger();
    void TéléchargerSelection();
    void DetruireSelectedMessage();
    void ListMessagesChanged();
    void badpassword();
    void newversionfound();
    // The lowest selected message row, or -1.
    int GetSelCellFromEnd() const;
    // The highest selected attachment row, or -1.
    int GetSelPJ() const;
    // The HTML page the message view shows for a plain text, and the short
    // host label of a link in it. Pure functions.
    static QString ConversionHTML(const QString &text);
    static QString Rooturl(const QString &address);

    // The directory service's address: the build setting, unless test code
    // pointed it elsewhere (an empty text goes back to the setting).
    static QString DirectoryUrl();
    static void SetDirectoryUrlForTesting(const QString &address);

protected:
    void Layout() override;
    void CreateControls() override;
    void Event_Open() override;
    void Event_Close() override;

private:
    void _CreateControls0();
    // Puts a text in the hidden text area and its HTML page in the message view.
    void showText(const QString &text);
    // Empties the text area, the message view and the signature mark.
    void clearMessageDisplay();
    // The status line and the buttons after a socket's connection, receive
    // progress (the percentage only while the expected total is above 0) or error.
    void showConnected();
    void showReceiving(qint64 received, qint64 total);
    void showSocketError(int code);
    rbf::BevelButton *toolbarButton(const char *name, int left, const char *caption, const char *helpTag);

    rbf::HTTPSocket *tcpSocket1_ = nullptr;
    rbf::Listbox *listBox1_ = nullptr;
    rbf::ContextualMenu *contextualMenu1_ = nullptr;
    rbf::TextArea *message_ = nullptr;
    rbf::HTTPSocket *tcpSocketQuid_ = nullptr;
    rbf::BevelButton *bevelConnexion_ = nullptr;
    rbf::Label *statusText_ = nullptr;
    rbf::Label *commentaire_ = nullptr;
    rbf::HTTPSocket *tcpSocket2_ = nullptr;
    rbf::Label *header_ = nullptr;
    rbf::Label *staticText1_ = nullptr;
    rbf::Listbox *listBox2_ = nullptr;
    rbf::Label *pjStatic_ = nullptr;
    rbf::PushButton *pushButton1_ = nullptr;
    rbf::PushButton *pushButtonDetruire_ = nullptr;
    rbf::Canvas *canvas1_ = nullptr;
    rbf::BevelButton *bevelButton1_ = nullptr;
    rbf::BevelButton *bevelRepondre_ = nullptr;
    rbf::BevelButton *bevelAbort_ = nullptr;
    rbf::BevelButton *senderInfos_ = nullptr;
    rbf::Separator *separator1_ = nullptr;
    rbf::BevelButton *bevelsuivre_ = nullptr;
    rbf::BevelButton *bevelButtonjournal_ = nullptr;
    rbf::Label *labelSignature_ = nullptr;
    rbf::HTMLViewer *htmlViewer1_ = nullptr;
    rbf::HTMLViewer *htmlViewer2_ = nullptr;
};
