/*
 * Finds the member's key and passwords at start, then serves the windows from the fields filled
 * there. Event_Open clears the fields, creates the log window, searches "Clefs" and fills in key,
 * passwords and folder path, stopping early with a message when no key is found. Later requests
 * get a missing password through EnsurePassword, and PostWebmail builds on GetNewForm without
 * testing anything, so WebmailReady has to pass before it. Searches and text helpers are handed on
 * to functions in sentorive, while this code supplies the folder, the credential store, the
 * current date and the dialogs.
 */
#include "App.h"

#include "KeyDiscovery.h"
#include "RequestForm.h"
#include "TagReader.h"
#include "TextHelpers.h"
#include "WAbout.h"
#include "WindowLog.h"
#include "wpassword.h"
#include "wpasswordSignature.h"

#include <rbframework/controls.h>
#include <rbframework/credentials.h>
#include <rbframework/httpsocket.h>
#include <rbframework/services.h>
#include <rbframework/ui.h>

namespace {

const QString kNoKeyMessage = QStringLiteral(
    "Aucune clef de cryptage n'a été trouvée ! Sentorive ne peut fonctionner en l'absence de clefs Quorvane valides");

// The key folder's items as key discovery sees them.
QList<sentorive::KeyFolderItem> listing(const rbf::FolderItem &folder)
{
    QList<sentorive::KeyFolderItem> items;
    const int count = folder.Count();
    // Items are numbered from 1, and a number that gives no item is left out.
    for (int i = 1; i <= count; ++i)
        if (const std::optional<rbf::FolderItem> item = folder.Item(i))
            items.append({item->DisplayName(), item->Directory(), item->IsWritable()});
    return items;
}

// Remembered passwords come from the credential store, then from the
// password files of the key folder.
sentorive::KeyFolderLookups lookupsIn(const rbf::FolderItem &folder)
{
    sentorive::KeyFolderLookups lookups;
    lookups.storedPassword = [](const QString &entry) { return rbf::CredentialStore::Read(entry); };
    // The folder is captured by value, as the lookup is called after lookupsIn has returned.
    lookups.fileText = [folder](const QString &name) -> std::optional<QString> {
        const rbf::FolderItem file = folder.Child(name);
        if (!file.Exists())
            return std::nullopt;
        return App::GetFileText(file);
    };
    return lookups;
}

}  // namespace

App::App() = default;

App::~App() = default;

App &theApp()
{
    return *static_cast<App *>(rbf::Application::Instance());
}

void App::Event_Open()
{
    fquorvanefolder.reset();
    fwabout = nullptr;
    fwindowlog = nullptr;
    fkeyfolderpath.clear();
    fkey.clear();
    fkeysignature.clear();
    fpassword.clear();
    fpasswordsignature.clear();
    fwebmailurl.clear();
    fiswritable = false;

    // The log window comes before the first message, as AppendLogFile drops what it gets while
    // there is none.
    fwindowlog = rbf::New<WindowLog>();
    AppendLogFile(QStringLiteral("Initialisation Sentorive"));

    const rbf::FolderItem keyFolder(QStringLiteral("Clefs"));
    QString key, password;
    bool writable = false;
    if (keyFolder.Directory()) {
        searchkey(keyFolder, key, password, writable);
        AppendLogFile(QStringLiteral("Dossier Clef : ") + keyFolder.AbsolutePath());
        AppendLogFile(QStringLiteral("Clef : '") + key + QLatin1Char('\''));
        AppendLogFile(writable ? QStringLiteral("Clef lecture/ecriture") : QStringLiteral("Clef lecture seule"));
    }

    // Also reached when "Clefs" is not a folder. Returning here leaves fkey and the fields that
    // depend on it empty.
    if (key.isEmpty()) {
        rbf::UI::MsgBox(kNoKeyMessage);
        return;
    }

    fkey = key;
    fpassword = password;
    fiswritable = writable;
    // The member's signature key, so that the composer can sign.
    QString signatureKey, signaturePassword;
    // The signature key's name is built on the member's key, so this search has to follow the
    // first. signaturePassword starts empty and stays so when none is remembered.
    searchkeySignatureKey(fkey, keyFolder, signatureKey, signaturePassword);
    if (!signatureKey.isEmpty())
        fkeysignature = signatureKey;
    fpasswordsignature = signaturePassword;

    fquorvanefolder = keyFolder.Parent();
    if (fquorvanefolder)
        fkeyfolderpath = sentorive::keyFolderPathOf(fquorvanefolder->NativePath());
    AppendLogFile(QStringLiteral("Chemin Clefs : ") + fkeyfolderpath);
}

bool App::_aboutitem_Action()
{
    // A closed window reads as none, so the next choice of the menu item makes a new one.
    if (!fwabout)
        fwabout = rbf::New<WAbout>();
    fwabout->Show();
    return false;
}

bool App::_FichierDetail_Action()
{
    if (!fwindowlog)
        fwindowlog = rbf::New<WindowLog>();
    fwindowlog->Show();
    return false;
}

bool App::ExtractXMLBlock(const QString &data, const QString &tag, int n, QString &value, int &pos)
{
    return sentorive::ExtractXMLBlock(data, tag, n, value, pos);
}

int App::searchkey(const rbf::FolderItem &folder, QString &key, QString &password, bool &writable)
{
    return sentorive::searchMemberKey(listing(folder), rbf::Date::Now().Year(), lookupsIn(folder), key, password,
                                      writable);
}

int App::searchkeySignatureKey(const QString &key, const rbf::FolderItem &folder, QString &signatureKey,
                               QString &signaturePassword)
{
    return sentorive::searchSignatureKey(key, listing(folder), rbf::Date::Now().Year(), lookupsIn(folder), signatureKey,
                                         signaturePassword);
}

bool App::endwithnumeric(const QString &text)
{
    return sentorive::endwithnumeric(text);
}

QString App::GetFileText(const rbf::FolderItem &file)
{
    std::unique_ptr<rbf::TextInputStream> in = rbf::TextInputStream::Open(file);
    if (!in)
        return QString();
    in->SetPosition(0);
    const QByteArray bytes = in->ReadAllBytes();
    in->Close();
    return sentorive::passwordFileText(bytes);
}

void App::askforpassword()
{
    rbf::New<wpassword>()->ShowModal();
}

void App::askforpasswordSignature()
{
    rbf::New<wpasswordSignature>()->ShowModal();
}

void App::writepassword()
{
    // The same entry name that searchMemberKey reads at the next start. fiswritable is not tested
    // here, so the caller decides whether to remember the password.
    rbf::CredentialStore::Store(fkey + QStringLiteral(".mdp"), fpassword);
}

void App::writepasswordsignature()
{
    // Filed under the member's key, not the signature key, because searchSignatureKey looks up
    // that name.
    rbf::CredentialStore::Store(fkey + QStringLiteral(".mdp2"), fpasswordsignature);
}

bool App::EnsurePassword()
{
    // The dialog is modal, so fpassword can be tested as soon as it closes. It is shown once, and
    // a password that is still empty gives false.
    if (fpassword.isEmpty())
        askforpassword();
    return !fpassword.isEmpty();
}

void App::badpassword()
{
    fpassword.clear();
    rbf::UI::MsgBox(QStringLiteral("Mot de passe incorrect !! Requête annulée par le serveur"));
}

rbf::Dictionary App::GetNewForm()
{
    return sentorive::makeRequestForm(fkey, fpassword, ShortVersion(), rbf::Date::Now().DateTime().date());
}

bool App::WebmailReady()
{
    // The address is tested first, so no password is asked for while the request couldn't go
    // anyway.
    return !fwebmailurl.isEmpty() && EnsurePassword();
}

void App::PostWebmail(rbf::HTTPSocket *socket, const QString &page, const QList<std::pair<QString, QVariant>> &fields)
{
    rbf::Dictionary form = GetNewForm();
    for (const auto &[name, value] : fields)
        form.setValue(name, value);
    // Joined without a separator: fwebmailurl brings the final "/", so page is given without a
    // leading one.
    const QString address = fwebmailurl + page;
    if (!socket) {
        rbf::HTTPSocket::PostAndForget(address, form);
        return;
    }
    socket->SetFormData(form);
    socket->Post(address);
}

QString App::myhexadecimal(const QString &text)
{
    return sentorive::myhexadecimal(text);
}

QString App::getpjuniquename()
{
    return sentorive::getpjuniquename();
}

QString App::strndigits(int number, int width)
{
    return sentorive::strndigits(number, width);
}

QString App::isochaine(const QString &text)
{
    return sentorive::isochaine(text);
}

QString App::NettoyerEmailQuorvane(const QString &text)
{
    return sentorive::NettoyerEmailQuorvane(text);
}

ComposeWindow *App::NouveauMessage()
{
    // Calling an empty std::function would throw, hence the test.
    return composeWindowFactory_ ? composeWindowFactory_() : nullptr;
}

void App::SetComposeWindowFactory(ComposeWindowFactory factory)
{
    composeWindowFactory_ = std::move(factory);
}

void App::loadmenustandard(rbf::ContextualMenu *menu, rbf::TextField *field)
{
    // The rows depend on both tests: a read-only field with a selection offers just "Copier", an
    // editable one without a selection just "Coller".
    const bool selection = field->SelLength() > 0;
    const bool editable = !field->ReadOnly();
    if (selection && editable)
        menu->AddRow(QStringLiteral("Couper"));
    if (selection)
        menu->AddRow(QStringLiteral("Copier"));
    if (editable)
        menu->AddRow(QStringLiteral("Coller"));
    if (editable && selection)
        menu->AddRow(QStringLiteral("Effacer"));
}

void App::AppendLogFile(const QString &message, const QString &)
{
    const rbf::Date now = rbf::Date::Now();
    WindowLog *log = fwindowlog.get();
    if (!log)
        return;
    const QString line =
        now.ShortDate() + QLatin1Char('\t') + now.LongTime() + QLatin1Char('\t') + message + rbf::EndOfLine();
    // The newest line goes on top and the older text is cut to its first 8000 characters, so the
    // log stays bounded and loses its oldest end, perhaps in the middle of a line.
    const QString earlier = log->logtext()->Text().left(8000);
    log->logtext()->SetText(line + earlier);
}
