/*
 * Posts a form to the journal service and shows the reply as two lists, sent messages above and
 * received ones below, with a status line for progress and errors. Opening the window, pressing
 * the button and dragging onto it all lead to launchconnexion, which uses the window's one socket.
 * The socket's handlers then report on the status line, and the one for the received page decodes
 * the reply and replaces the rows of both lists. These handlers use the controls unchecked, so the
 * controls must exist before a request is sent.
 */
#include "WJournal.h"

#include "App.h"
#include "AttachmentReply.h"
#include "JournalReply.h"
#include "sentorive_settings.h"

#include <rbframework/services.h>

using rbf::Control;

namespace {

// Holds one address for the whole process, created empty on first use. It is returned by
// reference, so the setter writes the very string that JournalUrl reads; no lock guards it, so
// both belong on the same thread.
QString &journalOverride()
{
    static QString address;
    return address;
}

}  // namespace

// Looked up again for each request, so an override set while a window is open counts from its next
// request on.
QString WJournal::JournalUrl()
{
    const QString &address = journalOverride();
    return address.isEmpty() ? QString::fromUtf8(sentorive::settings::kJournalUrl) : address;
}

void WJournal::SetJournalUrlForTesting(const QString &address)
{
    journalOverride() = address;
}

void WJournal::Layout()
{
    SetMenuBar(MenuBar1());
    SetTitle(QStringLiteral("Journal des transmissions"));
    SetSize(800, 663);
    SetMinimumSize(64, 64);
    SetMaximumSize(32000, 32000);
    SetFrame(rbf::Frame::Document);
    SetVisible(true);
    SetCloseBox(true);
    SetResizable(true);
    SetMinimizeButton(true);
    SetMaximizeButton(true);
}

void WJournal::CreateControls()
{
    _CreateControls0();
}

// Makes what both lists share; locks, selection type and column resizing differ and are left to
// the caller. The column order here must match the order in which fill passes a row's values.
rbf::Listbox *WJournal::journalList(const char *name, int top, int height, const QString &peerHeading)
{
    auto *list = new rbf::Listbox(this, QString::fromLatin1(name));
    list->SetBounds(7, top, 785, height);
    list->SetColumnCount(5);
    // The fixed columns take 140 + 150 + 40 + 140 = 470 of the 785 wide list, which leaves about
    // 315 for the subject.
    list->SetColumnWidths(QStringLiteral("140,150,40,140,*"));
    list->SetHeadings({QStringLiteral("Date"), peerHeading, QStringLiteral("Statut"), QStringLiteral("Suivi"),
                       QStringLiteral("Sujet")});
    list->SetGridLines(true);
    return list;
}

void WJournal::_CreateControls0()
{
    bevelButton1_ = new rbf::BevelButton(this, QStringLiteral("BevelButton1"));
    bevelButton1_->SetBounds(7, 14, 76, 22);
    bevelButton1_->SetLocks(Control::LockLeft | Control::LockTop);
    bevelButton1_->SetCaption(QStringLiteral("Actualiser"));
    bevelButton1_->SetTextSize(12);
    bevelButton1_->SetHelpTag(QStringLiteral("Recherche de nouveaux messages arrivés sur le webmail"));
    bevelButton1_->Action = [this] { BevelButton1_Action(); };
    bevelButton1_->DragEnter = [this] { return BevelButton1_DragEnter(); };

    statusText_ = new rbf::Label(this, QStringLiteral("StatusText"));
    statusText_->SetBounds(91, 15, 701, 20);
    statusText_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight);

    separator1_ = new rbf::Separator(this, QStringLiteral("Separator1"));
    separator1_->SetBounds(0, 0, 800, 6);
    separator1_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight);

    staticText1_ = new rbf::Label(this, QStringLiteral("StaticText1"));
    staticText1_->SetBounds(7, 48, 322, 20);
    staticText1_->SetLocks(Control::LockLeft | Control::LockTop);
    staticText1_->SetText(QStringLiteral("Liste des messages Envoyés des 7 derniers jours"));

    listBoxemis_ = journalList("ListBoxemis", 78, 274, QStringLiteral("Destinataire"));
    // Locked at top and bottom, this list alone takes up a change in the window's height; the
    // label and list below it have no top lock and move with the bottom edge.
    listBoxemis_->SetLocks(Control::LockLeft | Control::LockTop | Control::LockRight | Control::LockBottom);
    listBoxemis_->SetSelectionType(rbf::Listbox::Selection::Single);
    listBoxemis_->SetColumnsResizable(false);

    staticText2_ = new rbf::Label(this, QStringLiteral("StaticText2"));
    staticText2_->SetBounds(7, 364, 411, 20);
    staticText2_->SetLocks(Control::LockLeft | Control::LockRight | Control::LockBottom);
    staticText2_->SetText(QStringLiteral("Liste des messages Reçus des 7 derniers jours"));

    listBoxrecus_ = journalList("ListBoxrecus", 389, 254, QStringLiteral("Emetteur"));
    // The list ends at 389 + 254 = 643, and the bottom lock keeps those 20 units to the edge of
    // the 663 high window.
    listBoxrecus_->SetLocks(Control::LockLeft | Control::LockRight | Control::LockBottom);
    listBoxrecus_->SetSelectionType(rbf::Listbox::Selection::Multiple);
    listBoxrecus_->SetColumnsResizable(true);

    httpSocketJournal_ = new rbf::HTTPSocket(this);
    httpSocketJournal_->Connected = [this] { HTTPSocketJournal_Connected(); };
    httpSocketJournal_->ReceiveProgress = [this](qint64 received, qint64 total, QByteArrayView data) {
        HTTPSocketJournal_ReceiveProgress(received, total, data);
    };
    httpSocketJournal_->Error = [this](int code) { HTTPSocketJournal_Error(code); };
    httpSocketJournal_->PageReceived = [this](const QString &address, int status, const rbf::HTTPHeaders &headers,
                                              const QByteArray &content) {
        HTTPSocketJournal_PageReceived(address, status, headers, content);
    };
}

void WJournal::AddMenuHandlers()
{
    AddMenuHandler(QStringLiteral("FichierFermer"), [this] { return _FichierFermer_Action(); });
}

void WJournal::Event_Open()
{
    separator1_->SetVisible(false);
    // The first request goes out on opening, so the lists fill without a press of the button.
    launchconnexion();
}

bool WJournal::_FichierFermer_Action()
{
    Close();
    return false;
}

void WJournal::launchconnexion()
{
    // Set before the post, so that the socket's handlers overwrite it as the request moves on.
    statusText_->SetText(QStringLiteral("Recherche du Webmail..."));
    // The form is fetched from the application again for each request and must be in place before
    // Post sends it.
    httpSocketJournal_->SetFormData(theApp().GetNewForm());
    httpSocketJournal_->Post(JournalUrl());
}

void WJournal::BevelButton1_Action()
{
    launchconnexion();
}

bool WJournal::BevelButton1_DragEnter()
{
    // A drag onto the button refreshes just as a press does; nothing of what is dragged is read
    // here.
    launchconnexion();
    return false;
}

void WJournal::HTTPSocketJournal_Connected()
{
    statusText_->SetText(QStringLiteral("Connexion au Webmail établie"));
}

void WJournal::HTTPSocketJournal_ReceiveProgress(qint64 received, qint64 total, QByteArrayView)
{
    // Without a percentage the line keeps its last text, such as the one telling that the
    // connection is made.
    if (const std::optional<qint64> percent = sentorive::ReceivePercent(received, total))
        statusText_->SetText(sentorive::ReceivingText(*percent));
}

void WJournal::HTTPSocketJournal_Error(int code)
{
    // Only the status line changes: the rows of an earlier reply stay in both lists.
    statusText_->SetText(QStringLiteral("Erreur :  ") + QString::number(code));
}

void WJournal::fill(rbf::Listbox *list, const QList<sentorive::JournalRow> &rows)
{
    // Emptied first, so a refresh replaces the rows instead of adding them a second time; with no
    // rows given, the list ends up empty.
    list->DeleteAllRows();
    for (const sentorive::JournalRow &row : rows)
        list->AddRow({row.date, row.peer, row.status, row.followUp, row.subject});
}

void WJournal::HTTPSocketJournal_PageReceived(const QString &, int, const rbf::HTTPHeaders &, const QByteArray &content)
{
    // Cleared before the reply is read, so the progress text is gone on success and an error
    // written below is not wiped out.
    statusText_->SetText(QString());
    // ISO-8859-1 gives each byte one character, E9 being "é", so accented names and subjects come
    // out right only with this encoding.
    const sentorive::JournalReply reply = sentorive::ReadJournalReply(rbf::Decode(content, rbf::Encoding::ISOLatin1));
    fill(listBoxrecus_, reply.received);
    fill(listBoxemis_, reply.sent);
    // Comes after both lists are filled: an error is shown along with whatever rows the reply
    // yielded, not in place of them.
    if (reply.hasError)
        statusText_->SetText(reply.error);
}
