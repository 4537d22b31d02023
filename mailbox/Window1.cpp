#include "Window1.h"

#include "App.h"
#include "Pictures.h"

#include <rbframework/application.h>

#include <QWidget>

using rbf::Control;

namespace {

const QColor kBlack(0x00, 0x00, 0x00);

}  // namespace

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

    tcpSocket1_ = new rbf::HTTPSocket(this);
    tcpSocket1_->PageReceived = [this](const QString &address, int status, const rbf::HTTPHeaders &headers,
                                       const QByteArray &content) {
        TCPSocket1_PageReceived(address, status, headers, content);
    };
    tcpSocket1_->Connected = [this] { TCPSocket1_Connected(); };
    tcpSocket1_->ReceiveProgress = [this](qint64 received, qint64 total, const QByteArray &data) {
        TCPSocket1_ReceiveProgress(received, total, data);
    };
    tcpSocket1_->Error = [this](int code) { TCPSocket1_Error(code); };

    listBox1_ = new rbf::Listbox(this, QStringLiteral("ListBox1"));
    listBox1_->SetBounds(10, 82, 685, 120);
    listBox1_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight);
    listBox1_->SetColumnCount(7);
    listBox1_->SetColumnWidths(QStringLiteral("30,140,140,25,*,0,0"));
    listBox1_->SetHeadings({QStringLiteral("Vu"), QStringLiteral("Date"), QStringLiteral("De"), QStringLiteral("PJ"),
                            QStringLiteral("Sujet"), QStringLiteral("ID"), QString()});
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
    message_->SetVisible(false);
    message_->SetEnabled(false);
    message_->SetReadOnly(true);
    message_->SetBorder(false);
    message_->SetScrollbarVertical(true);
    message_->SetTextFont(QStringLiteral("Courier"));
    message_->SetTextColor(kBlack);
    message_->SetBackColor(QColor(0xFF, 0xFF, 0xFF));

    tcpSocketQuid_ = new rbf::HTTPSocket(this);
    tcpSocketQuid_->PageReceived = [this](const QString &address, int status, const rbf::HTTPHeaders &headers,
                                          const QByteArray &content) {
        TCPSocketQuid_PageReceived(address, status, headers, content);
    };
    tcpSocketQuid_->Error = [this](int code) { TCPSocketQuid_Error(code); };

    bevelConnexion_ = toolbarButton("BevelConnexion", 93, "Actualiser",
                                    "Recherche de nouveaux messages arrivés sur le webmail");
    bevelConnexion_->Action = [this] { BevelConnexion_Action(); };

    statusText_ = label("StatusText", 10, 207, 685, 20, Control::LockLeft | Control::LockTop | Control::LockRight);
    statusText_->SetText(QStringLiteral("Prêt !"));

    commentaire_ = label("commentaire", 482, 43, 230, 20, Control::LockLeft | Control::LockTop | Control::LockRight);
    commentaire_->SetTextFont(QStringLiteral("monaco"));

    tcpSocket2_ = new rbf::HTTPSocket(this);
    tcpSocket2_->Connected = [this] { TCPSocket2_Connected(); };
    tcpSocket2_->ReceiveProgress = [this](qint64 received, qint64 total, const QByteArray &data) {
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
    staticText1_->SetTextColor(QColor(0x44, 0x44, 0x44));

    listBox2_ = new rbf::Listbox(this, QStringLiteral("ListBox2"));
    listBox2_->SetBounds(115, 587, 472, 81);
    listBox2_->SetLocks(Control::LockLeft | Control::LockBottom);
    listBox2_->SetColumnCount(3);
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

    bevelsuivre_ = toolbarButton("Bevelsuivre", 324, "Retransm.",
                                 "Retransmettre le courrier sélectionné à quelqu'un...");
    bevelsuivre_->Action = [this] { Bevelsuivre_Action(); };
    bevelButtonjournal_ = toolbarButton("BevelButtonjournal", 555, "Journal",
                                        "Affiche la page web de suivi de votre courrier envoyé et reçu.");
    bevelButtonjournal_->Action = [this] { BevelButtonjournal_Action(); };

    labelSignature_ = label("LabelSignature", 9, 555, 771, 20,
                            Control::LockLeft | Control::LockRight | Control::LockBottom);
    labelSignature_->SetTextColor(QColor(0x08, 0xA9, 0x00));

    htmlViewer1_ = new rbf::HTMLViewer(this, QStringLiteral("HTMLViewer1"));
    htmlViewer1_->SetBounds(14, 236, 771, 339);
    htmlViewer1_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight | Control::LockBottom);
    htmlViewer1_->NewWindow = [this] { return HTMLViewer1_NewWindow(); };

    htmlViewer2_ = new rbf::HTMLViewer(this, QStringLiteral("HTMLViewer2"));
    htmlViewer2_->SetBounds(46, 629, 35, 23);
    htmlViewer2_->SetLocks(Control::LockLeft | Control::LockBottom);
    htmlViewer2_->SetVisible(false);
    htmlViewer2_->SetEnabled(false);
    htmlViewer2_->CancelLoad = [this](const QString &address) { return HTMLViewer2_CancelLoad(address); };

    // The signature mark shares the bottom band of the message view: keep it
    // drawn over the view, and let clicks through to the view.
    if (QWidget *mark = labelSignature_->Widget()) {
        mark->raise();
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// ---------------------------------------------------------------- open and close

void Window1::Event_Open()
{
    separator1_->SetVisible(false);
    fwjournal = rbf::WindowRef<WJournal>();
    fnewversion = false;
    fnewversionalertdone = false;
    ffeninfos = rbf::WindowRef<WInfosEmetteur>();
    staticText1_->SetText(theApp().ShortVersion() + QStringLiteral(" (intel)"));
    displayHeader();
    EnableDisableButtons();
    EnableDisableTelecharger();
    LaunchConnexion();
    fdisablechangedaction = false;
    SetTitle(QStringLiteral("Sentorive -  ") + theApp().fkey);
}

void Window1::Event_Close()
{
    rbf::Application::Quit(0);
}

void Window1::EnableDisableButtons()
{
    const bool connected = tcpSocket1_->IsConnected();
    bevelConnexion_->SetEnabled(!connected);
    bevelAbort_->SetEnabled(connected);
    const bool selected = GetSelCell() != -1;
    senderInfos_->SetEnabled(selected);
    pushButtonDetruire_->SetEnabled(selected);
    bevelRepondre_->SetEnabled(selected);
    bevelsuivre_->SetEnabled(selected);
    listBox2_->SetEnabled(pushButtonDetruire_->Enabled());
    listBox1_->SetEnabled(listBox1_->ListCount() > 0);
    bevelButtonjournal_->SetEnabled(!theApp().fkey.isEmpty());
}

// ---------------------------------------------------------------- small operations

int Window1::GetSelCell() const
{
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
    return vu == QLatin1String("1") ? QStringLiteral("Vu") : QString();
}

void Window1::boldligne(int row, bool bold)
{
    for (int column = 0; column <= 4; ++column)
        listBox1_->SetCellBold(row, column, bold);
}

void Window1::EnableDisableTelecharger()
{
    pushButton1_->SetEnabled(listBox2_->ListIndex() >= 0);
}

// ---------------------------------------------------------------- requests, replies and commands
// The directory and message list, the message fetch and display, and the
// commands of the window come with the mailbox's next steps; their places
// are here, bound to their controls.

void Window1::LaunchConnexion() {}
void Window1::LoadMessage(const QString &) {}
void Window1::marquermessid(int32_t) {}
void Window1::ShowHideSenderInfosW() {}
void Window1::CloseInfosSender() {}
void Window1::ClearInfosSender() {}
void Window1::LoadInfosSender() {}
void Window1::TéléchargerSelection() {}
void Window1::DetruireSelectedMessage() {}
void Window1::ListMessagesChanged() {}
void Window1::badpassword() {}
void Window1::newversionfound() {}

void Window1::TCPSocket1_PageReceived(const QString &, int, const rbf::HTTPHeaders &, const QByteArray &) {}
void Window1::TCPSocket1_Connected() {}
void Window1::TCPSocket1_ReceiveProgress(qint64, qint64, const QByteArray &) {}
void Window1::TCPSocket1_Error(int) {}
void Window1::TCPSocketQuid_PageReceived(const QString &, int, const rbf::HTTPHeaders &, const QByteArray &) {}
void Window1::TCPSocketQuid_Error(int) {}
void Window1::TCPSocket2_Connected() {}
void Window1::TCPSocket2_ReceiveProgress(qint64, qint64, const QByteArray &) {}
void Window1::TCPSocket2_Error(int) {}
void Window1::TCPSocket2_PageReceived(const QString &, int, const rbf::HTTPHeaders &, const QByteArray &) {}
void Window1::ListBox1_Change() {}
bool Window1::ListBox1_MouseDown(int, int) { return false; }
void Window1::ContextualMenu1_Open() {}
void Window1::ContextualMenu1_Action(const QString &) {}
void Window1::ListBox2_Change() {}
void Window1::ListBox2_DoubleClick() {}
void Window1::PushButton1_Action() {}
void Window1::PushButtonDetruire_Action() {}
bool Window1::Canvas1_MouseDown(int, int) { return false; }
void Window1::BevelConnexion_Action() {}
void Window1::BevelButton1_Action() {}
void Window1::BevelRepondre_Action() {}
void Window1::Bevelsuivre_Action() {}
void Window1::BevelAbort_Action() {}
void Window1::SenderInfos_Action() {}
void Window1::BevelButtonjournal_Action() {}
rbf::HTMLViewer *Window1::HTMLViewer1_NewWindow() { return nullptr; }
bool Window1::HTMLViewer2_CancelLoad(const QString &) { return true; }
