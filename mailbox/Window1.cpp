/*
 * Runs the main mailbox window: it finds the member's webmail, lists the messages, fetches and
 * decrypts the selected one and shows it as HTML, with its attachments ready for download. Opening
 * the window starts a chain of requests: the directory reply stores the webmail root in the shared
 * App object, the list request follows, and selecting a row sends the message request. Three
 * sockets keep these replies apart, and their events come back to the handlers here, which refresh
 * the status line and the buttons. The text shown is kept twice, as plain text for replies and
 * forwards and as a page for the viewer. Deleting, marking as read and downloading work from the
 * IDs in the hidden list column or from the number of the message last received.
 */
#include "Window1.h"

#include "App.h"
#include "MailboxReplies.h"
#include "Pictures.h"
#include "QuorvaneClass.h"
#include "RequestForm.h"
#include "sentorive_settings.h"
#include "wnewversionwindow.h"

#include "AttachmentReply.h"
#include "WInfosEmetteur.h"
#include "WJournal.h"
#include "Wdownload.h"

#include <rbframework/application.h>
#include <rbframework/services.h>
#include <rbframework/ui.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>

using rbf::Control;

namespace {

const rbf::Color kBlack(0x00, 0x00, 0x00);

// The directory address that test code set; empty = the build setting.
QString &directoryOverride()
{
    // The string is built on first use and lasts as long as the process. It is handed out by
    // reference, so the test setter writes into the same object that DirectoryUrl() reads.
    static QString address;
    return address;
}

using sentorive::ReadReplyValue;
using sentorive::ReplyNumber;

// The status line for a receive progress with a total above 0.
QString receivingText(qint64 received, qint64 total)
{
    // When no percentage can be worked out, the line shows 0 rather than staying blank.
    return sentorive::ReceivingText(sentorive::ReceivePercent(received, total).value_or(0));
}

// What the message view shows for a message reply, and what follows from it.
struct MessageView {
    QString text;                   // the text area's text; the view shows its HTML page
    bool signedText = false;        // the message's text holds a signature block
    int32_t id = -1;                // the reply's webmail number; -1 without one
    std::optional<int32_t> readId;  // the number to mark read: a body shown without a decryption error
    QList<sentorive::AttachmentRow> attachments;
};

// Reads a message reply (ISO-8859-1 text): decrypts an envelope body with the
// member's key files, logging the key folder path and the engine's status.
// A reply without a body is shown as it came, and nothing follows from it.
MessageView messageViewOf(const QString &data)
{
    // The defaults of the view (no signature, id -1, nothing to mark read, no attachments) are
    // what the caller gets when the reply has no body.
    MessageView view;
    const sentorive::MessageReply reply = sentorive::ReadMessageReply(data);
    if (!reply.hasBody) {
        view.text = data;
        return view;
    }
    const QString &mes = reply.body;
    // Status stays 0 unless the engine runs, so a body that was never encrypted takes the success
    // path below: its text is shown under the notice and its number is given for marking as read.
    int32_t status = 0;
    QString text;
    if (rbf::InStr(mes, QStringLiteral("#BINASCII")) > 0) {
        App &app = theApp();
        QByteArray plain, messageId;
        {
            // The engine lives only inside this block and is gone before its output is converted
            // and logged. The two byte arrays are declared outside it because the text is still
            // needed afterwards.
            QuorvaneClass engine;
            status = engine.RBDecrypterMem4(QuorvaneClass::EngineText(mes), plain,
                                            QuorvaneClass::EnginePath(app.fkeyfolderpath), messageId);
        }
        // The engine gives the text back as it reads it on the way in.
        text = QuorvaneClass::TextFromEngine(plain);
        app.AppendLogFile(QStringLiteral("Decryptage chemin clef : '") + app.fkeyfolderpath + QLatin1Char('\''));
        app.AppendLogFile(QStringLiteral("Decryptage err = ") + QString::number(status));
    } else {
        text = QStringLiteral("**** Pas de corps de message crypté ****") + rbf::EndOfLine() + rbf::EndOfLine() + mes;
    }
    // A failed decryption replaces the whole text with the code: status 12 shows "Erreur
    // décryptage : 12" and nothing of what the engine returned.
    view.text = status == 0 ? text : QStringLiteral("Erreur décryptage : ") + QString::number(status);
    view.signedText = rbf::InStr(text, QStringLiteral("---SIGN ")) > 0;
    if (reply.hasId)
        view.id = ReplyNumber(reply.idText);
    if (status == 0)
        view.readId = ReplyNumber(reply.idText);
    view.attachments = reply.attachments;
    return view;
}

const char kNoWebmailMessage[] =
    "Pour utiliser Sentorive en plus de la réception traditionnelle par client de messagerie, vous devez en "
    "demander l'activation au service technique si cette option n'a pas été demandée lors de l'inscription en "
    "ligne.";

}  // namespace

// Gives the one main window, creating it when none is held. Once the application is quitting, an
// existing window is still returned but no new one is made, so callers must be ready for null.
Window1 *Window1::Instance()
{
    static rbf::WindowRef<Window1> instance;
    if (Window1 *window = instance.get())
        return window;
    if (rbf::Application::Quitting())
        return nullptr;
    Window1 *window = rbf::New<Window1>();
    instance = window;
    return window;
}

// ---------------------------------------------------------------- building

void Window1::Layout()
{
    SetMenuBar(MenuBar1());
    SetTitle(QStringLiteral("Sentorive"));
    SetSize(800, 677);
    SetMinimumSize(720, 460);
    SetMaximumSize(32000, 32000);
    SetFrame(rbf::Frame::Document);
    SetVisible(true);
    SetCloseBox(true);
    SetResizable(true);
    SetMaximizeButton(true);
    SetMinimizeButton(true);
}

void Window1::CreateControls()
{
    _CreateControls0();
}

// The toolbar buttons share one row and one size, and only the left edge differs. They stand 77
// pixels apart for a width of 76: 93, 170, 247, 324 and so on, which leaves a one-pixel gap. A new
// button has to keep to that grid. Names are read as Latin-1, while captions and help tags are
// read as UTF-8 because they hold accented letters.
rbf::BevelButton *Window1::toolbarButton(const char *name, int left, const char *caption, const char *helpTag)
{
    auto *button = new rbf::BevelButton(this, QString::fromLatin1(name));
    button->SetBounds(left, 9, 76, 22);
    button->SetLocks(Control::LockNone);
    button->SetCaption(QString::fromUtf8(caption));
    button->SetTextSize(12);
    button->SetHelpTag(QString::fromUtf8(helpTag));
    return button;
}

void Window1::_CreateControls0()
{
    auto label = [this](const char *name, int left, int top, int width, int height, int locks) {
        auto *l = new rbf::Label(this, QString::fromLatin1(name));
        l->SetBounds(left, top, width, height);
        l->SetLocks(locks);
        return l;
    };

    // This socket carries the message list only. The buttons for refreshing and stopping follow
    // its connection, so other requests must not be moved onto it without a look at
    // EnableDisableButtons.
    tcpSocket1_ = new rbf::HTTPSocket(this);
    tcpSocket1_->PageReceived = [this](const QString &address, int status, const rbf::HTTPHeaders &headers,
                                       const QByteArray &content) {
        TCPSocket1_PageReceived(address, status, headers, content);
    };
    tcpSocket1_->Connected = [this] { TCPSocket1_Connected(); };
    tcpSocket1_->ReceiveProgress = [this](qint64 received, qint64 total, QByteArrayView data) {
        TCPSocket1_ReceiveProgress(received, total, data);
    };
    tcpSocket1_->Error = [this](int code) { TCPSocket1_Error(code); };

    listBox1_ = new rbf::Listbox(this, QStringLiteral("ListBox1"));
    listBox1_->SetBounds(10, 82, 685, 120);
    listBox1_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight);
    listBox1_->SetColumnCount(kMessageColumnCount);
    // Widths and headings each hold seven entries and must stay in step with the column count and
    // the column constants. The last two columns have no width: the ID is hidden from the member,
    // yet loading, deleting and marking as read all take the message's ID from that cell.
    listBox1_->SetColumnWidths(QStringLiteral("30,140,140,25,*,0,0"));
    listBox1_->SetHeadings({QStringLiteral("Vu"), QStringLiteral("Date"), QStringLiteral("De"), QStringLiteral("PJ"),
                            QStringLiteral("Sujet"), QStringLiteral("ID"), QString()});
    // Several rows may be selected so that they can be deleted in one go. ListMessagesChanged
    // therefore has to handle none, one and many.
    listBox1_->SetSelectionType(rbf::Listbox::Selection::Multiple);
    listBox1_->SetColumnsResizable(false);
    listBox1_->Change = [this] { ListBox1_Change(); };
    listBox1_->MouseDown = [this](int x, int y) { return ListBox1_MouseDown(x, y); };

    contextualMenu1_ = new rbf::ContextualMenu(this, QStringLiteral("ContextualMenu1"));
    contextualMenu1_->Open = [this] { ContextualMenu1_Open(); };
    contextualMenu1_->Action = [this](const QString &item) { ContextualMenu1_Action(item); };

    message_ = new rbf::TextArea(this, QStringLiteral("message"));
    message_->SetBounds(712, 141, 68, 54);
    message_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight | Control::LockBottom);
    // This area is never seen. It holds the plain text of what the HTML view shows, and the reply
    // and forward buttons take the text to quote from it, so it must be filled whenever the view
    // is.
    message_->SetVisible(false);
    message_->SetEnabled(false);
    message_->SetReadOnly(true);
    message_->SetBorder(false);
    message_->SetScrollbarVertical(true);
    message_->SetTextFont(QStringLiteral("Courier"));
    message_->SetTextColor(kBlack);
    message_->SetBackColor(rbf::Color(0xFF, 0xFF, 0xFF));

    // Asks the directory for the address of the member's webmail. It is needed only while that
    // address is unknown.
    tcpSocketQuid_ = new rbf::HTTPSocket(this);
    tcpSocketQuid_->PageReceived = [this](const QString &address, int status, const rbf::HTTPHeaders &headers,
                                          const QByteArray &content) {
        TCPSocketQuid_PageReceived(address, status, headers, content);
    };
    tcpSocketQuid_->Error = [this](int code) { TCPSocketQuid_Error(code); };

    bevelConnexion_ =
        toolbarButton("BevelConnexion", 93, "Actualiser", "Recherche de nouveaux messages arrivés sur le webmail");
    bevelConnexion_->Action = [this] { BevelConnexion_Action(); };

    statusText_ = label("StatusText", 10, 207, 685, 20, Control::LockLeft | Control::LockTop | Control::LockRight);
    statusText_->SetText(QStringLiteral("Prêt !"));

    commentaire_ = label("commentaire", 482, 43, 230, 20, Control::LockLeft | Control::LockTop | Control::LockRight);
    commentaire_->SetTextFont(QStringLiteral("monaco"));

    // Fetches a single message. Having its own socket, a message reply cannot be mistaken for a
    // list reply.
    tcpSocket2_ = new rbf::HTTPSocket(this);
    tcpSocket2_->Connected = [this] { TCPSocket2_Connected(); };
    tcpSocket2_->ReceiveProgress = [this](qint64 received, qint64 total, QByteArrayView data) {
        TCPSocket2_ReceiveProgress(received, total, data);
    };
    tcpSocket2_->Error = [this](int code) { TCPSocket2_Error(code); };
    tcpSocket2_->PageReceived = [this](const QString &address, int status, const rbf::HTTPHeaders &headers,
                                       const QByteArray &content) {
        TCPSocket2_PageReceived(address, status, headers, content);
    };

    header_ = label("header", 93, 43, 373, 20, Control::LockLeft | Control::LockTop | Control::LockRight);

    staticText1_ = label("StaticText1", 643, 654, 137, 20, Control::LockRight | Control::LockBottom);
    staticText1_->SetAlignment(rbf::Alignment::Right);
    staticText1_->SetTextColor(rbf::Color(0x44, 0x44, 0x44));

    listBox2_ = new rbf::Listbox(this, QStringLiteral("ListBox2"));
    listBox2_->SetBounds(115, 587, 472, 81);
    listBox2_->SetLocks(Control::LockLeft | Control::LockBottom);
    listBox2_->SetColumnCount(kAttachmentColumnCount);
    // The third column has no width and its cells are filled with empty strings. The name and size
    // cells are what the download reads.
    listBox2_->SetColumnWidths(QStringLiteral("350,*,0"));
    listBox2_->SetHeadings({QStringLiteral("Nom"), QStringLiteral("taille"), QString()});
    listBox2_->SetSelectionType(rbf::Listbox::Selection::Single);
    listBox2_->Change = [this] { ListBox2_Change(); };
    listBox2_->DoubleClick = [this] { ListBox2_DoubleClick(); };

    pjStatic_ = label("PJStatic", 10, 587, 100, 20, Control::LockLeft | Control::LockBottom);
    pjStatic_->SetText(QStringLiteral("Pièces jointes :"));

    pushButton1_ = new rbf::PushButton(this, QStringLiteral("PushButton1"));
    pushButton1_->SetBounds(593, 587, 95, 20);
    pushButton1_->SetLocks(Control::LockLeft | Control::LockBottom);
    pushButton1_->SetCaption(QStringLiteral("Télécharger"));
    pushButton1_->Action = [this] { PushButton1_Action(); };

    pushButtonDetruire_ = new rbf::PushButton(this, QStringLiteral("PushButtonDetruire"));
    pushButtonDetruire_->SetBounds(705, 82, 80, 20);
    pushButtonDetruire_->SetLocks(Control::LockTop | Control::LockRight);
    pushButtonDetruire_->SetCaption(QStringLiteral("Détruire"));
    pushButtonDetruire_->Action = [this] { PushButtonDetruire_Action(); };

    canvas1_ = new rbf::Canvas(this, QStringLiteral("Canvas1"));
    canvas1_->SetBackdrop(logo());
    canvas1_->SetBounds(14, 9, 67, 68);
    canvas1_->SetLocks(Control::LockLeft | Control::LockTop);
    canvas1_->SetHelpTag(QStringLiteral("Sentor !!!"));
    canvas1_->SetEraseBackground(true);
    canvas1_->MouseDown = [this](int x, int y) { return Canvas1_MouseDown(x, y); };

    bevelButton1_ = toolbarButton("BevelButton1", 170, "Nouveau", "Création d'un nouveau message");
    bevelButton1_->Action = [this] { BevelButton1_Action(); };
    bevelRepondre_ = toolbarButton("BevelRepondre", 247, "Répondre", "Répondre au message sélectionné");
    bevelRepondre_->Action = [this] { BevelRepondre_Action(); };
    bevelAbort_ = toolbarButton("BevelAbort", 401, "Stop", "Interrompre le chargement d'informations");
    bevelAbort_->Action = [this] { BevelAbort_Action(); };
    senderInfos_ = toolbarButton("SenderInfos", 478, "Infos",
                                 "Affiche les informations relatives à l'emetteur du message sélectionné");
    senderInfos_->Action = [this] { SenderInfos_Action(); };

    separator1_ = new rbf::Separator(this, QStringLiteral("Separator1"));
    separator1_->SetBounds(0, 2, 800, 1);
    separator1_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight);

    bevelsuivre_ =
        toolbarButton("Bevelsuivre", 324, "Retransm.", "Retransmettre le courrier sélectionné à quelqu'un...");
    bevelsuivre_->Action = [this] { Bevelsuivre_Action(); };
    bevelButtonjournal_ = toolbarButton("BevelButtonjournal", 555, "Journal",
                                        "Affiche la page web de suivi de votre courrier envoyé et reçu.");
    bevelButtonjournal_->Action = [this] { BevelButtonjournal_Action(); };

    labelSignature_ =
        label("LabelSignature", 9, 555, 771, 20, Control::LockLeft | Control::LockRight | Control::LockBottom);
    labelSignature_->SetTextColor(rbf::Color(0x08, 0xA9, 0x00));

    htmlViewer1_ = new rbf::HTMLViewer(this, QStringLiteral("HTMLViewer1"));
    htmlViewer1_->SetBounds(14, 236, 771, 339);
    htmlViewer1_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight | Control::LockBottom);
    htmlViewer1_->NewWindow = [this] { return HTMLViewer1_NewWindow(); };

    // A hidden viewer that stands in for the new window a link asks for. Its only work is to
    // receive the address, so that CancelLoad can ask the member about it and stop the load.
    htmlViewer2_ = new rbf::HTMLViewer(this, QStringLiteral("HTMLViewer2"));
    htmlViewer2_->SetBounds(46, 629, 35, 23);
    htmlViewer2_->SetLocks(Control::LockLeft | Control::LockBottom);
    htmlViewer2_->SetVisible(false);
    htmlViewer2_->SetEnabled(false);
    htmlViewer2_->CancelLoad = [this](const QString &address) { return HTMLViewer2_CancelLoad(address); };

    // The signature mark shares the bottom band of the message view: keep it
    // drawn over the view, and let clicks through to the view.
    labelSignature_->SetOverlay(true);
}

// ---------------------------------------------------------------- open and close

void Window1::Event_Open()
{
    separator1_->SetVisible(false);
    fwjournal = rbf::WindowRef<WJournal>();
    fnewversion = false;
    // Cleared only here, so the new version window appears at most once for each opening of this
    // window, however often the list is refreshed.
    fnewversionalertdone = false;
    ffeninfos = rbf::WindowRef<WInfosEmetteur>();
    staticText1_->SetText(theApp().ShortVersion() + QStringLiteral(" (intel)"));
    displayHeader();
    EnableDisableButtons();
    EnableDisableTelecharger();
    // With no webmail address yet, this first call only asks the directory. The list request
    // follows from that reply.
    LaunchConnexion();
    fdisablechangedaction = false;
    SetTitle(QStringLiteral("Sentorive -  ") + theApp().fkey);
}

void Window1::Event_Close()
{
    // The main window carries the program: closing it ends the application, whatever other windows
    // are open.
    rbf::Application::Quit(0);
}

void Window1::EnableDisableButtons()
{
    // Only the list socket counts here. While a list is being received, refresh is off and stop is
    // on; fetching a message or asking the directory changes neither.
    const bool connected = tcpSocket1_->IsConnected();
    bevelConnexion_->SetEnabled(!connected);
    bevelAbort_->SetEnabled(connected);
    const bool selected = GetSelCell() != -1;
    senderInfos_->SetEnabled(selected);
    pushButtonDetruire_->SetEnabled(selected);
    bevelRepondre_->SetEnabled(selected);
    bevelsuivre_->SetEnabled(selected);
    // The attachment list follows the message selection here. TCPSocket2_PageReceived later
    // narrows this to whether the message has attachments at all.
    listBox2_->SetEnabled(pushButtonDetruire_->Enabled());
    listBox1_->SetEnabled(listBox1_->ListCount() > 0);
    bevelButtonjournal_->SetEnabled(!theApp().fkey.isEmpty());
}

// ---------------------------------------------------------------- small operations

int Window1::GetSelCell() const
{
    // The result is -1 when nothing is selected, and callers test for that before reading a cell.
    // With several rows selected it is the last one in the list box's answer, so code that needs
    // exactly one message must check SelCount() as well.
    const QList<int> rows = listBox1_->SelectedRows();
    return rows.isEmpty() ? -1 : rows.last();
}

void Window1::displayHeader()
{
    const QString &key = theApp().fkey;
    header_->SetText(key.isEmpty() ? QStringLiteral("Aucune clef de cryptage n'est accessible")
                                   : QStringLiteral("Clef de cryptage : ") + key);
}

QString Window1::etattotext(const QString &vu)
{
    // Only the exact text "1" counts as seen; "0", an empty string or anything else gives an empty
    // mark.
    return SeenText(vu == QLatin1String("1"));
}

QString Window1::SeenText(bool seen)
{
    return seen ? QStringLiteral("Vu") : QString();
}

void Window1::boldligne(int row, bool bold)
{
    // The range must match the mask in MessageListRows::BoldCells, which makes the same columns
    // bold when a list arrives. The hidden columns after the subject are left out of both.
    for (int column = kSeenColumn; column <= kSubjectColumn; ++column)
        listBox1_->SetCellBold(row, column, bold);
}

void Window1::EnableDisableTelecharger()
{
    pushButton1_->SetEnabled(listBox2_->ListIndex() >= 0);
}

// ---------------------------------------------------------------- directory and message list

QString Window1::DirectoryUrl()
{
    const QString &address = directoryOverride();
    return address.isEmpty() ? QString::fromUtf8(sentorive::settings::kDirectoryUrl) : address;
}

void Window1::SetDirectoryUrlForTesting(const QString &address)
{
    // Setting an empty string goes back to the address of the build setting.
    directoryOverride() = address;
}

void Window1::LaunchConnexion()
{
    App &app = theApp();
    // The request takes two passes. Without a webmail address this one only posts to the directory
    // and returns; TCPSocketQuid_PageReceived stores the address and calls this method again,
    // which then gets past this test and asks for the list.
    if (app.fwebmailurl.isEmpty()) {
        statusText_->SetText(QStringLiteral("Recherche du Webmail..."));
        commentaire_->SetText(QString());
        tcpSocketQuid_->SetFormData(sentorive::makeDirectoryForm(app.fkey, app.ShortVersion()));
        tcpSocketQuid_->Post(DirectoryUrl());
        return;
    }
    if (!app.WebmailReady())
        return;
    // A new list drops the old selection, so the sender window must not go on showing details of a
    // row that is about to vanish.
    ClearInfosSender();
    statusText_->SetText(QStringLiteral("Connexion au Webmail..."));
    commentaire_->SetText(QString());
    app.PostWebmail(tcpSocket1_, QStringLiteral("liste.php"));
}

void Window1::TCPSocketQuid_PageReceived(const QString &, int, const rbf::HTTPHeaders &, const QByteArray &content)
{
    statusText_->SetText(QString());
    const QString data = rbf::Decode(content, rbf::Encoding::ISOLatin1);
    QString value;
    if (ReadReplyValue(data, QStringLiteral("URL"), value)) {
        theApp().fwebmailurl = value;
        // The test for an empty value stops a loop: LaunchConnexion would find no address, ask the
        // directory again, and repeat that for as long as the replies stayed empty.
        if (!value.isEmpty())
            LaunchConnexion();
        return;
    }
    // Reached only when the reply held no URL value. NOWEBMAIL explains the missing option and
    // then opens the help page; other errors leave just the empty status line set above.
    if (ReadReplyValue(data, QStringLiteral("ERR"), value) && rbf::TextEquals(value, QStringLiteral("NOWEBMAIL"))) {
        rbf::UI::MsgBox(QString::fromUtf8(kNoWebmailMessage));
        rbf::UI::ShowURL(QString::fromUtf8(sentorive::settings::kHelpUrl));
    }
}

void Window1::TCPSocketQuid_Error(int code)
{
    showSocketError(code);
}

// The sockets' events share their effects on the status line and the buttons.
void Window1::showConnected()
{
    statusText_->SetText(QStringLiteral("Connexion au Webmail établie"));
    EnableDisableButtons();
}

void Window1::showReceiving(qint64 received, qint64 total)
{
    // Without a total above zero there is no percentage to show, so the status line keeps its
    // previous text.
    if (total > 0)
        statusText_->SetText(receivingText(received, total));
}

void Window1::showSocketError(int code)
{
    statusText_->SetText(QStringLiteral("Erreur :  ") + QString::number(code));
    // A failure may have ended the list connection, so the refresh and stop buttons are worked out
    // again here.
    EnableDisableButtons();
}

namespace {

// The rows of a list reply as the message list shows them, each row's texts
// made from the reply's bytes when the list first reads them: the seen
// mark, date, sender, attachment count, subject, ID and an empty cell; the
// unread ones bold from the mark to the subject.
class MessageListRows : public rbf::ListboxRows {
public:
    // Takes the index by value and moves it in, so the rows keep what they need for as long as the
    // list box holds them.
    explicit MessageListRows(sentorive::MessageListIndex index) : index_(std::move(index)) {}
    const sentorive::MessageListIndex &Index() const { return index_; }

    int RowCount() const override { return index_.RowCount(); }
    QStringList Cells(int row) const override
    {
        using Index = sentorive::MessageListIndex;
        // The list is created at full width, so a cell that is not written below, such as the last
        // column, is an empty string. It must not be resized while the pointers to its cells are
        // in use.
        QStringList cells(Window1::kMessageColumnCount);
        QString *cell = cells.data();
        cell[Window1::kSeenColumn] = Window1::SeenText(index_.Seen(row));
        // This array and the next one are matched by position: the third field, the attachment
        // count, goes to the third target. A column added to one must be added at the same place
        // in the other.
        static constexpr Index::Field fields[] = {Index::Ts, Index::Em, Index::Qtepj, Index::Sb, Index::Id};
        QString *const texts[] = {&cell[Window1::kDateColumn], &cell[Window1::kSenderColumn],
                                  &cell[Window1::kAttachmentCountColumn], &cell[Window1::kSubjectColumn],
                                  &cell[Window1::kIdColumn]};
        index_.Texts(row, fields, texts, int(std::size(fields)));
        return cells;
    }
    quint64 BoldCells(int row) const override
    {
        // One bit for each column, from the seen mark through the subject. With the seen mark in
        // column 0 and the subject in column 4 this is (2 << 4) - (1 << 0) = 32 - 1 = 31, bits 0
        // to 4 set. Starting from 2 rather than 1 is what includes the subject's own bit.
        constexpr quint64 unreadCells = (quint64(2) << Window1::kSubjectColumn) - (quint64(1) << Window1::kSeenColumn);
        return index_.Unread(row) ? unreadCells : 0;
    }

private:
    sentorive::MessageListIndex index_;
};

}  // namespace

void Window1::TCPSocket1_PageReceived(const QString &, int, const rbf::HTTPHeaders &, const QByteArray &content)
{
    // The old rows go before the reply is looked at, so a reply that reports a wrong password or
    // holds no list leaves the list empty rather than out of date.
    listBox1_->DeleteAllRows();
    // The reply is ISO-8859-1; the list keeps it and makes a row's texts from
    // it when the row is first shown or read.
    auto rows = std::make_shared<MessageListRows>(sentorive::MessageListIndex(content));
    // The head is reached through rows, which is empty once it has been moved into the list box.
    // Everything needed from the head must therefore be read before that move.
    const sentorive::MessageListReply &reply = rows->Index().Head();
    if (reply.wrongPassword) {
        badpassword();
    } else if (reply.listed) {
        if (reply.hasClientVersion && rbf::StrComp(reply.clientVersion, theApp().ShortVersion()) > 0) {
            fnewversion = true;
            if (!fnewversionalertdone) {
                // Set before the modal window is shown, so that a list reply handled while it is
                // still open cannot bring up a second one.
                fnewversionalertdone = true;
                newversionfound();
            }
        }
        // The rows go in only when the reply gives a count. Without one, the list stays empty and
        // the comment line is left as it was.
        if (reply.hasCount) {
            const int32_t n = reply.count;
            if (n == 0)
                commentaire_->SetText(QStringLiteral(" Aucun message."));
            else if (n == 1)
                commentaire_->SetText(QStringLiteral("1 message reçu"));
            else
                commentaire_->SetText(QString::number(n) + QStringLiteral(" messages reçus"));
            listBox1_->AddRows(std::move(rows));
        }
    }
    listBox1_->SetScrollPosition(listBox1_->ListCount());
    statusText_->SetText(QStringLiteral("Prêt "));
    EnableDisableButtons();
}

void Window1::TCPSocket1_Connected()
{
    showConnected();
}

void Window1::TCPSocket1_ReceiveProgress(qint64 received, qint64 total, QByteArrayView)
{
    showReceiving(received, total);
}

void Window1::TCPSocket1_Error(int code)
{
    showSocketError(code);
}

void Window1::badpassword()
{
    theApp().badpassword();
}

void Window1::newversionfound()
{
    rbf::New<wnewversionwindow>()->ShowModal();
}

// ---------------------------------------------------------------- message fetch and display

void Window1::showText(const QString &text)
{
    // Both copies are set together so that a reply or forward quotes the text on screen. The
    // signature mark is not touched; callers look after it.
    message_->SetText(text);
    htmlViewer1_->LoadHTMLString(ConversionHTML(text), QString());
}

void Window1::clearMessageDisplay()
{
    message_->SetText(QString());
    htmlViewer1_->LoadHTMLString(QString(), QString());
    // The mark belongs to the message shown: without this, every message
    // after a signed one would look signed.
    labelSignature_->SetText(QString());
}

void Window1::LoadMessage(const QString &id)
{
    // The previous message and its attachments disappear before the request goes out, so a slow or
    // failed request never leaves them under the new selection. fid still holds the old number
    // until the reply arrives, but with the attachment list empty no download can start from it.
    clearMessageDisplay();
    listBox2_->DeleteAllRows();
    EnableDisableTelecharger();
    if (!theApp().WebmailReady())
        return;
    statusText_->SetText(QStringLiteral("Connexion au Webmail..."));
    commentaire_->SetText(QString());
    ClearInfosSender();
    theApp().PostWebmail(tcpSocket2_, QStringLiteral("getmessage.php"), {{QStringLiteral("id"), id}});
}

void Window1::TCPSocket2_PageReceived(const QString &, int, const rbf::HTTPHeaders &, const QByteArray &content)
{
    fid = -1;
    listBox2_->DeleteAllRows();
    const MessageView view = messageViewOf(rbf::Decode(content, rbf::Encoding::ISOLatin1));
    showText(view.text);
    if (view.signedText) {
        labelSignature_->SetText(QStringLiteral("Message signé"));
        labelSignature_->SetItalic(false);
    }
    // TéléchargerSelection passes this number to the download window, so it must belong to the
    // message whose attachments are listed. It is -1 when the reply had no number.
    fid = view.id;
    if (view.readId)
        marquermessid(*view.readId);
    for (const sentorive::AttachmentRow &row : view.attachments)
        listBox2_->AddRow({row.name, row.size, QString()});
    // Decided after the rows are added: a message without attachments greys out both the list and
    // its caption, even though EnableDisableButtons had switched the list on when the socket
    // connected.
    const bool listed = listBox2_->ListCount() > 0;
    listBox2_->SetEnabled(listed);
    pjStatic_->SetEnabled(listed);
    EnableDisableTelecharger();
    statusText_->SetText(QStringLiteral("Prêt"));
}

void Window1::TCPSocket2_Connected()
{
    showConnected();
}

void Window1::TCPSocket2_ReceiveProgress(qint64 received, qint64 total, QByteArrayView)
{
    showReceiving(received, total);
}

void Window1::TCPSocket2_Error(int code)
{
    showSocketError(code);
}

void Window1::marquermessid(int32_t id)
{
    if (!theApp().WebmailReady())
        return;
    // Posted without a socket, so no handler of this window sees the outcome. The row below is
    // changed at once, whether or not the server has answered.
    theApp().PostWebmail(nullptr, QStringLiteral("setmessagestatus.php"),
                         {{QStringLiteral("id"), QString::number(id)}, {QStringLiteral("etat"), QStringLiteral("1")}});
    // The row is searched by ID because the list may have been refreshed or shortened since the
    // message was requested. If the message is no longer listed, nothing changes.
    for (int row = 0; row < listBox1_->ListCount(); ++row) {
        if (ReplyNumber(listBox1_->Cell(row, kIdColumn)) == id) {
            listBox1_->SetCell(row, kSeenColumn, etattotext(QStringLiteral("1")));
            boldligne(row, false);
            // Stopping at the match also spares the remaining rows, whose texts would otherwise be
            // built from the reply just to compare their IDs.
            break;
        }
    }
}

// ---------------------------------------------------------------- message text to HTML

namespace {

// Escapes, line ends and "Reply-To" of the page, for text outside the links.
QString pageText(const QString &source)
{
    // The order of the replacements matters. ">=" and "<=" come before the single signs, or they
    // would already be broken up; the signs come before the tags, or the tags would be escaped
    // too; "\r\n" comes before its two halves, or one line end would give two breaks. For example
    // "a<=b\r\n" becomes "a&le;b<BR>".
    QString text = source;
    text = rbf::ReplaceAll(text, QStringLiteral("°"), QStringLiteral("&deg;"));
    text = rbf::ReplaceAll(text, QStringLiteral(">="), QStringLiteral("&ge;"));
    text = rbf::ReplaceAll(text, QStringLiteral("<="), QStringLiteral("&le;"));
    text = rbf::ReplaceAll(text, QStringLiteral(">"), QStringLiteral("&gt;"));
    text = rbf::ReplaceAll(text, QStringLiteral("<"), QStringLiteral("&lt;"));
    text = rbf::ReplaceAll(text, QStringLiteral("\r\n"), QStringLiteral("<BR>"));
    text = rbf::ReplaceAll(text, QStringLiteral("\r"), QStringLiteral("<BR>"));
    text = rbf::ReplaceAll(text, QStringLiteral("\n"), QStringLiteral("<BR>"));
    text = rbf::ReplaceAll(text, QStringLiteral("Reply-To"), QStringLiteral("<B>Reply-To</B>"));
    return text;
}

// An address written inside a quoted attribute: read back with its
// references decoded once, it is the address as it stood in the text.
QString attributeText(const QString &address)
{
    // The ampersand must come first, or the ones added by the later steps would be escaped again.
    // The apostrophe matters because the href is enclosed in apostrophes: "?a=1&b='x'" becomes
    // "?a=1&amp;b=&#39;x&#39;".
    QString text = address;
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

}  // namespace

// The links are found in the text itself: an address runs from "https://" to
// the first blank or line end (the blank or "<BR>" of the page), and its
// href is made from the address as written, never from the page's escapes
// or its bold "Reply-To".
QString Window1::ConversionHTML(const QString &source)
{
    const QString scheme = QStringLiteral("https://");
    QString page;
    qsizetype copied = 0;  // the text before this is in the page
    for (;;) {
        const qsizetype p = source.indexOf(scheme, copied, Qt::CaseInsensitive);
        if (p < 0)
            break;
        qsizetype e = p;
        while (e < source.size() && source.at(e) != QLatin1Char(' ') && source.at(e) != QLatin1Char('\r') &&
               source.at(e) != QLatin1Char('\n'))
            ++e;
        // With no end after p, no later address has one either.
        if (e == source.size())
            break;
        const QString address = source.mid(p, e - p);
        page += pageText(source.mid(copied, p - copied));
        // The label shows the host of the address, escaped like other page text. The _blank target
        // is what sends a click to HTMLViewer1_NewWindow instead of replacing the message in the
        // view.
        page += QStringLiteral("[<A href='") + attributeText(address) + QStringLiteral("' target=_blank>") +
                QStringLiteral("Lien https vers : ") + pageText(Rooturl(address)) + QStringLiteral("...") +
                QStringLiteral("</A>]");
        // An address is at least the eight characters of the scheme, so this moves forward on each
        // round and the loop ends.
        copied = e;
    }
    // Adds whatever follows the last link, or the whole text when there was none. An address that
    // runs right up to the end of the text is part of this and stays plain text.
    page += pageText(source.mid(copied));
    return QStringLiteral("<pre>") + page + QStringLiteral("</pre>");
}

QString Window1::Rooturl(const QString &address)
{
    QString h;
    for (int i = 0; i < int(address.size()); ++i) {
        const QChar c = address.at(i);
        if (i >= 8 && (c == QLatin1Char('/') || c == QLatin1Char('?')))
            break;
        h += c;
    }
    h = rbf::ReplaceAll(h, QStringLiteral("https://"), QString());
    h = rbf::ReplaceAll(h, QStringLiteral("http://"), QString());
    const int at = int(h.indexOf(QLatin1Char('@')));
    if (at >= 0)
        h = h.mid(at + 1);
    return h;
}

// ---------------------------------------------------------------- selection and list actions

int Window1::GetSelCellFromEnd() const
{
    // The lowest selected row; the list box finds it again and again in
    // linear time overall, as the deletion takes row after row.
    return listBox1_->ListIndex();
}

int Window1::GetSelPJ() const
{
    // The attachment list allows a single selection, so there is at most one row here; -1 means
    // none.
    const QList<int> rows = listBox2_->SelectedRows();
    return rows.isEmpty() ? -1 : rows.last();
}

void Window1::ListMessagesChanged()
{
    const int r = GetSelCell();
    // Exactly one selected message is loaded. This branch leaves the buttons to the socket: its
    // connected and error events both call EnableDisableButtons.
    if (r != -1 && listBox1_->SelCount() == 1) {
        ClearInfosSender();
        LoadMessage(listBox1_->Cell(r, kIdColumn));
        // Must follow LoadMessage, which clears the sender window when it posts its request and
        // would wipe the details loaded here.
        LoadInfosSender();
        return;
    }
    ClearInfosSender();
    if (r == -1) {
        clearMessageDisplay();
    } else {
        const QString notice =
            QStringLiteral("---Selection multiples---") + rbf::EndOfLine() + rbf::EndOfLine() +
            QStringLiteral("Sélectionnez un seul message à la fois pour en visualiser le contenu...");
        // showText leaves the mark alone, so it is cleared by hand; otherwise the notice would
        // carry the mark of the message shown before.
        labelSignature_->SetText(QString());
        showText(notice);
    }
    listBox2_->DeleteAllRows();
    EnableDisableTelecharger();
    listBox2_->SetEnabled(false);
    pjStatic_->SetEnabled(false);
    EnableDisableButtons();
}

void Window1::DetruireSelectedMessage()
{
    // Each removed row can raise the list's Change event. With the flag set these are ignored, and
    // the display is brought up to date once at the end instead of loading a message after each
    // removal.
    fdisablechangedaction = true;
    for (;;) {
        // Asked again on each round because removing a row shifts the ones below it. The loop
        // relies on a removed row leaving the selection, and ends when none is left.
        const int r = GetSelCellFromEnd();
        if (r == -1 || !theApp().WebmailReady())
            break;
        // The ID and attachment count are read while the row still exists, so the post has to come
        // before RemoveRow. No answer is awaited: the row goes from the list at once.
        theApp().PostWebmail(nullptr, QStringLiteral("delmessagestatus.php"),
                             {{QStringLiteral("id"), listBox1_->Cell(r, kIdColumn)},
                              {QStringLiteral("nbpj"), listBox1_->Cell(r, kAttachmentCountColumn)}});
        listBox1_->RemoveRow(r);
    }
    fdisablechangedaction = false;
    ListMessagesChanged();
}

void Window1::ShowHideSenderInfosW()
{
    if (ffeninfos) {
        CloseInfosSender();
        return;
    }
    WInfosEmetteur *window = rbf::New<WInfosEmetteur>();
    // Stored before LoadInfosSender runs, because that method finds the window through this
    // reference.
    ffeninfos = window;
    window->Show();
    LoadInfosSender();
}

void Window1::CloseInfosSender()
{
    if (WInfosEmetteur *window = ffeninfos.get()) {
        window->Close();
        // Emptying the reference makes the next click on the button open a new window instead of
        // trying to close this one again.
        ffeninfos = nullptr;
    }
}

void Window1::ClearInfosSender()
{
    if (WInfosEmetteur *window = ffeninfos.get())
        window->HTMLViewer1()->LoadPage(QString());
}

void Window1::LoadInfosSender()
{
    WInfosEmetteur *window = ffeninfos.get();
    const int r = GetSelCell();
    // Does nothing while the sender window is closed or no message is selected, so callers need
    // not check either.
    if (window && r != -1)
        window->LoadSenderInfos(listBox1_->Cell(r, kSenderColumn));
}

void Window1::TéléchargerSelection()
{
    const int r = GetSelPJ();
    if (r == -1)
        return;
    const QString name = listBox2_->Cell(r, kNameColumn);
    // The size comes from the text of the list cell and is only an expectation: the download
    // window uses it as the 100 % mark of its progress bar.
    const int32_t expected = sentorive::ExpectedAttachmentSize(listBox2_->Cell(r, kSizeColumn));
    // No value means that no folder was chosen, and the download is dropped before any window is
    // created.
    const std::optional<rbf::FolderItem> folder = rbf::UI::GetSaveFolderItem(sentorive::DefaultFolderName(name));
    if (!folder)
        return;
    Wdownload *window = rbf::New<Wdownload>();
    // Has to come before ShowModal: it gives the window its values and posts the request whose
    // reply later closes the window.
    window->Initcreate(fid, name, *folder, expected);
    window->ShowModal();
}

// ---------------------------------------------------------------- control events

void Window1::ListBox1_Change()
{
    if (!fdisablechangedaction)
        ListMessagesChanged();
}

bool Window1::ListBox1_MouseDown(int, int)
{
    if (!rbf::IsContextualClick())
        return false;
    contextualMenu1_->Popup();
    return true;
}

void Window1::ContextualMenu1_Open()
{
    // The menu is filled anew each time it opens; without this the entries would pile up.
    contextualMenu1_->DeleteAllRows();
    // A comma-separated list whose fields are counted from 1. One entry without a comma gives one
    // row; a further entry also needs its own case in ContextualMenu1_Action, which compares the
    // caption text exactly.
    const QString items = QStringLiteral("Détruire");
    for (int i = 1; i <= rbf::CountFields(items, QStringLiteral(",")); ++i)
        contextualMenu1_->AddRow(rbf::NthField(items, QStringLiteral(","), i));
}

void Window1::ContextualMenu1_Action(const QString &item)
{
    if (item == QStringLiteral("Détruire"))
        DetruireSelectedMessage();
}

void Window1::ListBox2_Change()
{
    EnableDisableTelecharger();
}

void Window1::ListBox2_DoubleClick()
{
    TéléchargerSelection();
}

void Window1::PushButton1_Action()
{
    TéléchargerSelection();
}

void Window1::PushButtonDetruire_Action()
{
    DetruireSelectedMessage();
}

bool Window1::Canvas1_MouseDown(int, int)
{
    rbf::UI::ShowURL(QString::fromUtf8(sentorive::settings::kProductUrl));
    return false;
}

void Window1::BevelConnexion_Action()
{
    LaunchConnexion();
}

void Window1::BevelButton1_Action()
{
    theApp().NouveauMessage();
}

void Window1::BevelRepondre_Action()
{
    const int row = GetSelCell();
    if (row == -1)
        return;
    const QString date = listBox1_->Cell(row, kDateColumn);
    const QString sender = listBox1_->Cell(row, kSenderColumn);
    const QString subject = listBox1_->Cell(row, kSubjectColumn);
    // NouveauMessage may return null, in which case nothing is filled in.
    if (ComposeWindow *compose = theApp().NouveauMessage())
        compose->setmessage(date, sender, message_->Text(), subject);
}

void Window1::Bevelsuivre_Action()
{
    const int row = GetSelCell();
    if (row == -1)
        return;
    const QString date = listBox1_->Cell(row, kDateColumn);
    const QString subject = listBox1_->Cell(row, kSubjectColumn);
    // Unlike a reply, a forward passes an empty sender, because the new recipient is still to be
    // chosen.
    if (ComposeWindow *compose = theApp().NouveauMessage())
        compose->setmessage(date, QString(), message_->Text(), subject);
}

void Window1::BevelAbort_Action()
{
    // Stops only the list request. A message being fetched or a directory query is not
    // interrupted.
    tcpSocket1_->Disconnect();
    statusText_->SetText(QStringLiteral("Prêt"));
    commentaire_->SetText(QString());
    listBox1_->DeleteAllRows();
    EnableDisableButtons();
}

void Window1::SenderInfos_Action()
{
    ShowHideSenderInfosW();
}

void Window1::BevelButtonjournal_Action()
{
    // A journal window that still exists is shown again, so there is at most one at a time.
    if (WJournal *journal = fwjournal.get()) {
        journal->Show();
        return;
    }
    WJournal *journal = rbf::New<WJournal>();
    fwjournal = journal;
    journal->Show();
}

rbf::HTMLViewer *Window1::HTMLViewer1_NewWindow()
{
    return htmlViewer2_;
}

bool Window1::HTMLViewer2_CancelLoad(const QString &address)
{
    if (rbf::UI::AskYesNo(QStringLiteral("Ouverture de l'url suivante : ") + address))
        rbf::UI::ShowURL(address);
    // The load is cancelled whatever the answer, so the hidden viewer never shows the page. An
    // address the member agrees to is opened through ShowURL instead.
    return true;
}
