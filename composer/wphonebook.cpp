#include "wphonebook.h"

#include "UserExport.h"
#include "WNouveauMessage.h"
#include "wimport.h"

#include "App.h"
#include "sentorive_settings.h"
#include "wwarning.h"

#include <rbframework/application.h>
#include <rbframework/ui.h>

#include <QElapsedTimer>
#include <QPair>
#include <QSet>
#include <QUrl>

namespace {

const QString kBookFileName = QStringLiteral("AnnuaireA2.rdb");
const QString kTemporaryBookFileName = QStringLiteral("SentorAnnuaire2.db");
const QString kCannotCreate = QStringLiteral("Impossible de créer un carnet d'adresse !");
const QString kNotStored = QStringLiteral("Cette entrée n'a pas pu être enregistrée dans le carnet d'adresses.");
const QString kImportFailed = QStringLiteral("L'importation a échoué : aucune adresse n'a été enregistrée.");
const QString kNotDeleted =
    QStringLiteral("Les entrées sélectionnées n'ont pas pu être supprimées du carnet d'adresses.");

// While an import runs, the counter and the pending events are looked after
// at most this often (each redraw costs more than storing many entries).
constexpr qint64 kProgressIntervalMs = 50;
constexpr int kEntriesPerClockReading = 32;

void setUpList(rbf::Listbox *list)
{
    list->SetColumnCount(3);
    list->SetColumnWidths(QStringLiteral("200,*,0"));
    list->SetHeadings({QStringLiteral("Nom"), QStringLiteral("Adresse"), QString()});
    list->SetSelectionType(rbf::Listbox::Selection::Multiple);
    list->SetColumnsResizable(true);
    list->SetGridLines(false);
}

}  // namespace

wphonebook::wphonebook() = default;
wphonebook::~wphonebook() = default;

void wphonebook::Layout()
{
    SetTitle(QStringLiteral("Carnet d'adresse"));
    SetSize(800, 369);
    SetFrame(rbf::Frame::Sheet);
    SetVisible(false);  // shown by the modal show once bound
    SetCloseBox(true);
    SetMinimizeButton(true);
    SetMaximizeButton(false);
    SetResizable(false);
}

void wphonebook::CreateControls()
{
    _CreateControls0();
}

void wphonebook::_CreateControls0()
{
    auto label = [this](const char *name, int left, int top, int width, int height, const char *text) {
        auto *l = new rbf::Label(this, QString::fromLatin1(name));
        l->SetBounds(left, top, width, height);
        l->SetTextFont(QStringLiteral("System"));
        l->SetText(QString::fromUtf8(text));
        return l;
    };
    auto bevel = [this](const char *name, int left, int top, int width, int height, const char *caption) {
        auto *b = new rbf::BevelButton(this, QString::fromLatin1(name));
        b->SetBounds(left, top, width, height);
        b->SetCaption(QString::fromUtf8(caption));
        b->SetTextSize(12);
        return b;
    };
    auto field = [this](const char *name, int left, int top, int width, int height) {
        auto *f = new rbf::TextField(this, QString::fromLatin1(name));
        f->SetBounds(left, top, width, height);
        f->SetTextFont(QStringLiteral("System"));
        f->SetBorder(true);
        return f;
    };

    staticText1_ = label("StaticText1", 11, 14, 138, 20, "Carnet d'adresses :");

    listBox1_ = new rbf::Listbox(this, QStringLiteral("ListBox1"));
    listBox1_->SetBounds(11, 41, 389, 172);
    setUpList(listBox1_);
    listBox1_->Change = [this] { ListBox1_Change(); };
    listBox1_->DoubleClick = [this] { ListBox1_DoubleClick(); };

    pushButton2_ = new rbf::PushButton(this, QStringLiteral("PushButton2"));
    pushButton2_->SetBounds(13, 225, 105, 20);
    pushButton2_->SetCaption(QStringLiteral("Importer..."));
    pushButton2_->SetHelpTag(
        QStringLiteral("Import XML d'adresses utilisateurs. De tels exports peuvent être obtenus via ") +
        QUrl(QString::fromUtf8(sentorive::settings::kSiteUrl)).host() +
        QStringLiteral(", rubrique annuaire des utilisateurs"));
    pushButton2_->Action = [this] { PushButton2_Action(); };

    bevelButton2_ = bevel("BevelButton2", 355, 223, 45, 22, "-");
    bevelButton2_->Action = [this] { BevelButton2_Action(); };

    groupBox1_ = new rbf::GroupBox(this, QStringLiteral("GroupBox1"));
    groupBox1_->SetBounds(11, 260, 399, 95);
    groupBox1_->SetCaption(QStringLiteral("Recherches, Ajouts"));

    staticText5_ = label("StaticText5", 19, 293, 79, 20, "Nom :");
    staticText5_->SetContainer(groupBox1_);
    editFieldNom_ = field("EditFieldNom", 83, 293, 227, 22);
    editFieldNom_->SetContainer(groupBox1_);
    editFieldNom_->TextChange = [this] { EditFieldNom_TextChange(); };
    bevelButton3_ = bevel("BevelButton3", 322, 291, 27, 22, "X");
    bevelButton3_->SetContainer(groupBox1_);
    bevelButton3_->Action = [this] { BevelButton3_Action(); };
    staticText4_ = label("StaticText4", 19, 320, 79, 20, "email :");
    staticText4_->SetContainer(groupBox1_);
    editFieldEmail_ = field("EditFieldEmail", 83, 320, 227, 22);
    editFieldEmail_->SetContainer(groupBox1_);
    editFieldEmail_->TextChange = [this] { EditFieldEmail_TextChange(); };
    pushButtoncreer_ = new rbf::PushButton(this, QStringLiteral("PushButtoncreer"));
    pushButtoncreer_->SetBounds(322, 320, 78, 20);
    pushButtoncreer_->SetCaption(QStringLiteral("Créer"));
    pushButtoncreer_->SetContainer(groupBox1_);
    pushButtoncreer_->Action = [this] { PushButtoncreer_Action(); };

    bevelA_ = bevel("BevelA", 412, 80, 45, 22, "À ->");
    bevelA_->Action = [this] { BevelA_Action(); };

    staticText3_ = label("StaticText3", 469, 14, 138, 20, "Destinataires :");

    listBox3_ = new rbf::Listbox(this, QStringLiteral("ListBox3"));
    listBox3_->SetBounds(469, 41, 323, 226);
    setUpList(listBox3_);
    listBox3_->DoubleClick = [this] { ListBox3_DoubleClick(); };

    bevelButton1_ = bevel("BevelButton1", 747, 279, 45, 22, "-");
    bevelButton1_->Action = [this] { BevelButton1_Action(); };

    pushButton1_ = new rbf::PushButton(this, QStringLiteral("PushButton1"));
    pushButton1_->SetBounds(700, 329, 80, 20);
    pushButton1_->SetCaption(QStringLiteral("Terminé"));
    pushButton1_->SetDefault(true);
    pushButton1_->Action = [this] { PushButton1_Action(); };

    pushButtoncreer_->SetTabIndex(0);
    editFieldNom_->SetTabIndex(1);
    editFieldEmail_->SetTabIndex(2);
    pushButton1_->SetTabIndex(3);
    listBox1_->SetTabIndex(4);
    listBox3_->SetTabIndex(5);
    pushButton2_->SetTabIndex(6);
}

// ---------------------------------------------------------------- open and close

void wphonebook::Event_Open()
{
    enabledisablebuttons();
    enabledisablecreation();
}

void wphonebook::Event_Close()
{
    if (WNouveauMessage *window = fwindow.get())
        window->fphonebook = nullptr;
    if (fdbok) {
        fdb->Close();
        fdbok = false;
        savedestlisttomessage();
    }
}

void wphonebook::initcreate(WNouveauMessage *window)
{
    fwindow = window;
    loaddestsfrommessage();
    const std::optional<rbf::FolderItem> &folder = theApp().fquorvanefolder;
    freadonly = !(folder && folder->IsWritable());
    if (freadonly) {
        fannuairelocal = false;
        fannuairedb = rbf::FolderItem::TemporaryFolder().Child(kTemporaryBookFileName);
    } else {
        fannuairedb = folder->Child(kBookFileName);
        fannuairelocal = true;
    }
    fdb = std::make_unique<rbf::SQLiteDatabase>(fannuairedb->NativePath());
    fdbok = false;
    if (!openBook()) {
        fdb->Close();  // a book that could not be prepared is not held open
        rbf::UI::MsgBox(kCannotCreate);
        return;
    }
    fdbok = true;
    if (fannuairelocal)
        LoadListFromDB();
}

// Opens the persistent book, creating it when missing, or makes the
// temporary book anew, and makes sure it holds the table. The table is made
// when missing, so that an empty or table-less file heals; a file that is not
// a database is never touched. False when the book cannot be used: it could
// not be opened, or it has no table and cannot take one.
bool wphonebook::openBook()
{
    if (fannuairelocal) {
        if (!fdb->Connect() && !fdb->CreateDatabaseFile())
            return false;
    } else {
        // Only a file this run has just made, owner-only, is opened in the
        // shared temporary folder: a link or a file planted there is not.
        fannuairedb->Delete();
        if (!fannuairedb->CreateNewPrivateFile() || !fdb->Connect())
            return false;
        // No journal file beside it in the temporary folder.
        if (!fdb->Execute(QStringLiteral("pragma journal_mode = memory")))
            return false;
    }
    return sentorive::PrepareBookTables(*fdb);
}

// ---------------------------------------------------------------- the book

void wphonebook::LoadListFromDB(const sentorive::BookConditions &conditions)
{
    loadList(conditions);
}

// Fills the book list; false, with the list as it was, when the book is not
// open or the select failed.
bool wphonebook::loadList(const sentorive::BookConditions &conditions)
{
    if (!fdbok)
        return false;
    // The rows are made as they are read (the address shown with "@" in
    // place, in the row's own text), and reach the list only once all were
    // read.
    QList<QStringList> rows;
    const bool read = sentorive::EachBookRow(*fdb, conditions, [&rows](QStringList &row) {
        row[1] = sentorive::BookShownAddress(std::move(row[1]));
        rows.append(std::move(row));
    });
    if (!read)
        return false;
    listBox1_->DeleteAllRows();
    for (QStringList &row : rows)
        listBox1_->AddRow(std::move(row));
    return true;
}

void wphonebook::rechercheannuaire()
{
    if (fimporting_)
        return;
    LoadListFromDB(sentorive::BookSearchConditions(editFieldNom_->Text(), editFieldEmail_->Text()));
}

void wphonebook::AjouterEntreeAnnuaire()
{
    if (editFieldEmail_->Text().isEmpty() || !bookCanChange())
        return;
    const QString stored = sentorive::BookStoredAddress(App::NettoyerEmailQuorvane(editFieldEmail_->Text()));
    const std::optional<bool> held = sentorive::BookHoldsAddress(*fdb, stored);
    if (held && *held) {
        rbf::UI::MsgBox(QStringLiteral("Cette adresse est déjà dans l'annuaire..."));
        return;
    }
    // Nothing stored (a full disk, a locked or damaged book): the member is
    // told, and the fields keep the entry for another try.
    if (!held || !sentorive::InsertBookEntry(*fdb, editFieldNom_->Text(), stored) || !fdb->Commit()) {
        rbf::UI::MsgBox(kNotStored);
        return;
    }
    rechercheannuaire();
}

int wphonebook::addentry(const QString &address, const QString &name, int)
{
    if (!bookCanChange())
        return 0;
    const std::optional<bool> added = sentorive::AddBookEntryIfNew(*fdb, address, name);
    if (added && *added) {
        fdb->Commit();
        rechercheannuaire();
    }
    return 0;
}

void wphonebook::SelAnnuaireDestSupress()
{
    QList<sentorive::BookEntry> selected;
    for (int row = listBox1_->ListCount() - 1; row >= 0; --row) {
        if (!listBox1_->Selected(row))
            continue;
        if (bookCanChange()) {
            selected.append({listBox1_->Cell(row, 0), sentorive::BookStoredAddress(listBox1_->Cell(row, 1))});
        } else {
            rbf::UI::Beep();
            rbf::UI::MsgBox(QStringLiteral("L'annuaire ne peut pas être modifié"));
        }
    }
    if (selected.isEmpty()) {
        rechercheannuaire();
        return;
    }
    if (!sentorive::DeleteBookEntriesTogether(*fdb, selected)) {
        // Rolled back whole: the book still holds every entry.
        rbf::UI::MsgBox(kNotDeleted);
        rechercheannuaire();
        return;
    }
    if (loadList(sentorive::BookSearchConditions(editFieldNom_->Text(), editFieldEmail_->Text())))
        return;
    // The reload failed: the deleted entries leave the list all the same.
    QSet<QPair<QString, QString>> deleted;
    for (const sentorive::BookEntry &entry : selected)
        deleted.insert({entry.name, entry.email});
    for (int row = listBox1_->ListCount() - 1; row >= 0; --row)
        if (deleted.contains({listBox1_->Cell(row, 0), sentorive::BookStoredAddress(listBox1_->Cell(row, 1))}))
            listBox1_->RemoveRow(row);
}

void wphonebook::enabledisablecreation()
{
    pushButtoncreer_->SetEnabled(!editFieldEmail_->Text().isEmpty());
}

bool wphonebook::isquorvaneadd(const QString &address)
{
    using namespace sentorive::settings;
    const bool first =
        address.contains(QLatin1Char('@') + QString::fromUtf8(kMailDomainFirstLabel), Qt::CaseInsensitive) &&
        address.contains(QLatin1Char('.') + QString::fromUtf8(kNetworkDomain), Qt::CaseInsensitive);
    const bool second = address.contains(QLatin1Char('@') + QString::fromUtf8(kSecondMailDomain), Qt::CaseInsensitive);
    return first || second;
}

// ---------------------------------------------------------------- the working copy

void wphonebook::loaddestsfrommessage()
{
    WNouveauMessage *window = fwindow.get();
    if (!window)
        return;
    rbf::Listbox *recipients = window->ListBox1();
    for (int row = 0; row < recipients->ListCount(); ++row)
        listBox3_->AddRow({recipients->Cell(row, 0), recipients->Cell(row, 1)});
}

void wphonebook::savedestlisttomessage()
{
    WNouveauMessage *window = fwindow.get();
    if (!window)
        return;
    rbf::Listbox *recipients = window->ListBox1();
    recipients->DeleteAllRows();
    for (int row = 0; row < listBox3_->ListCount(); ++row)
        recipients->AddRow({listBox3_->Cell(row, 0), listBox3_->Cell(row, 1)});
}

void wphonebook::adddest(int row)
{
    if (row < 0 || row >= listBox1_->ListCount())
        return;
    const QString name = listBox1_->Cell(row, 0);
    const QString address = App::NettoyerEmailQuorvane(listBox1_->Cell(row, 1));
    for (int i = 0; i < listBox3_->ListCount(); ++i) {
        if (listBox3_->Cell(i, 0).compare(name, Qt::CaseInsensitive) == 0 &&
            listBox3_->Cell(i, 1).compare(address, Qt::CaseInsensitive) == 0)
            return;
    }
    listBox3_->AddRow({name, address});
}

void wphonebook::selectionTO()
{
    for (int row : listBox1_->SelectedRows())
        adddest(row);
}

void wphonebook::SelDestSupress()
{
    for (int row = listBox3_->ListCount() - 1; row >= 0; --row)
        if (listBox3_->Selected(row))
            listBox3_->RemoveRow(row);
}

void wphonebook::enabledisablebuttons()
{
    bevelA_->SetEnabled(listBox1_->SelCount() > 0);
}

// ---------------------------------------------------------------- event handlers

void wphonebook::PushButtoncreer_Action()
{
    if (isquorvaneadd(editFieldEmail_->Text())) {
        AjouterEntreeAnnuaire();
        return;
    }
    wwarning *warning = rbf::New<wwarning>();
    warning->setmessage(QStringLiteral("Attention, seule une adresse quorvane peut être ajoutée à cet annuaire !"));
    warning->ShowModal();
}

void wphonebook::EditFieldNom_TextChange()
{
    rechercheannuaire();
}

void wphonebook::EditFieldEmail_TextChange()
{
    enabledisablecreation();
    rechercheannuaire();
}

void wphonebook::BevelButton3_Action()
{
    editFieldNom_->SetText(QString());
    editFieldEmail_->SetText(QString());
}

void wphonebook::PushButton1_Action()
{
    if (WNouveauMessage *window = fwindow.get())
        window->fphonebook = nullptr;
    Close();
}

void wphonebook::ListBox1_Change()
{
    enabledisablebuttons();
}

void wphonebook::ListBox1_DoubleClick()
{
    selectionTO();
}

void wphonebook::BevelA_Action()
{
    selectionTO();
}

void wphonebook::ListBox3_DoubleClick()
{
    SelDestSupress();
}

void wphonebook::BevelButton1_Action()
{
    SelDestSupress();
}

void wphonebook::BevelButton2_Action()
{
    SelAnnuaireDestSupress();
}

// ---------------------------------------------------------------- import

void wphonebook::PushButton2_Action()
{
    const rbf::FileType xml{QStringLiteral("XML Files"), {QStringLiteral(".xml")}};
    if (freadonly) {
        rbf::UI::MsgBox(QStringLiteral("readonly"));
        return;
    }
    if (!fdbok)
        return;
    const std::optional<rbf::FolderItem> file = rbf::UI::GetOpenFolderItem(xml);
    if (!file)
        return;
    const QString tooLarge = QStringLiteral("Ce fichier est trop volumineux pour être importé (64 Mo au plus).");
    if (file->Length() > sentorive::kMaxUserExportBytes) {
        rbf::UI::MsgBox(tooLarge);
        return;
    }
    if (std::unique_ptr<rbf::BinaryStream> in = rbf::BinaryStream::Open(*file)) {
        // Read with the bound itself, should the file have grown meanwhile.
        const QByteArray bytes = in->Read(sentorive::kMaxUserExportBytes + 1);
        in->Close();
        if (bytes.size() > sentorive::kMaxUserExportBytes) {
            rbf::UI::MsgBox(tooLarge);
            return;
        }
        if (!importExport(bytes))
            rbf::UI::MsgBox(kImportFailed);
    }
    fimporting_ = true;  // one reload, below, for the two fields emptied
    editFieldNom_->SetText(QString());
    editFieldEmail_->SetText(QString());
    fimporting_ = false;
    LoadListFromDB();
}

// Stores the export's new entries in one transaction, with the progress
// window shown and its counter moving while the entries are stored; false
// when the import failed and stored nothing.
bool wphonebook::importExport(const QByteArray &utf8)
{
    fprogress_ = rbf::New<wimport>();
    rbf::Application::DoEvents();
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int shown = 0, last = 0, sinceClock = 0;
    fimporting_ = true;
    // The export's bytes are read as UTF-8 as they stand, without a decoded copy.
    const bool imported = sentorive::ImportUserExportUtf8(*fdb, utf8, [&](int number) {
        last = number;
        // The clock is read every few entries: an entry takes microseconds.
        if (++sinceClock < kEntriesPerClockReading)
            return;
        sinceClock = 0;
        if (sinceProgress.elapsed() >= kProgressIntervalMs) {
            if (wimport *progress = fprogress_.get())
                progress->setcount(last);
            shown = last;
            rbf::Application::DoEvents();
            sinceProgress.restart();
        }
    });
    fimporting_ = false;
    if (wimport *progress = fprogress_.get()) {
        if (last != shown)
            progress->setcount(last);
        progress->Close();
    }
    return imported;
}
