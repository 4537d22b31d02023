// The program's application object: the state shared by every window for
// the whole run, and the operations the windows share.
#pragma once

#include "ComposeWindow.h"

#include <rbframework/application.h>
#include <rbframework/dictionary.h>
#include <rbframework/files.h>
#include <rbframework/window.h>

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

namespace rbf {
class ContextualMenu;
class HTTPSocket;
class TextField;
}  // namespace rbf

class WAbout;
class WindowLog;

class App : public rbf::Application {
public:
    App();
    ~App() override;

    // ---- state (every property starts empty)
    QString fkey;              // the member's key name and network identity; "" without a key
    QString fpassword;         // the key's password in memory; "" until known
    bool fiswritable = false;  // the key file is writable: its password may be remembered
    QString fwebmailurl;       // the webmail root, ending with "/"; "" until the directory answered
    // The about and log windows, or none: a reference reads as none from the
    // window's close on, so the windows never write back here.
    rbf::WindowRef<WAbout> fwabout;
    std::optional<rbf::FolderItem> fquorvanefolder;  // the folder that holds "Clefs"
    QString fkeyfolderpath;                          // the engine's key folder path, ending with "/"
    rbf::WindowRef<WindowLog> fwindowlog;
    QString fkeysignature;  // the signature key's name; "" while none is known
    QString fpasswordsignature;

    // ---- the open step: finds the member's key before the main window opens
    void Event_Open() override;

    // ---- menu handlers (both return false)
    bool _aboutitem_Action();
    bool _FichierDetail_Action();

    // ---- tag replies; `data` is the reply as ISO-8859-1 text
    static bool ExtractXMLBlock(const QString &data, const QString &tag, int n, QString &value, int &pos);

    // ---- key discovery
    int searchkey(const rbf::FolderItem &folder, QString &key, QString &password, bool &writable);
    int searchkeySignatureKey(const QString &key, const rbf::FolderItem &folder, QString &signatureKey,
                              QString &signaturePassword);
    static bool endwithnumeric(const QString &text);
    static QString GetFileText(const rbf::FolderItem &file);

    // ---- passwords
    void askforpassword();
    void askforpasswordSignature();
    void writepassword();
    void writepasswordsignature();
    // Before a request that needs the password: asks for it while none is
    // known; true when one is known afterwards.
    bool EnsurePassword();
    // The server refused the key's password: it is forgotten (a remembered
    // one is kept) and the member is told; the next request asks again.
    void badpassword();

    // ---- requests
    rbf::Dictionary GetNewForm();
    // A webmail request can go: the webmail root is known and so is the
    // password (asked for while none is known).
    bool WebmailReady();
    // Posts the request form, with these fields added in this order, to a
    // page of the webmail root: on the socket, or on a socket of its own
    // whose reply is not read when `socket` is null.
    void PostWebmail(rbf::HTTPSocket *socket, const QString &page,
                     const QList<std::pair<QString, QVariant>> &fields = {});
    static QString myhexadecimal(const QString &text);

    // ---- text helpers and the composer
    static QString getpjuniquename();
    static QString strndigits(int number, int width);
    static QString isochaine(const QString &text);
    static QString NettoyerEmailQuorvane(const QString &text);
    // A new compose window, shown without waiting; none while no factory
    // was registered.
    ComposeWindow *NouveauMessage();
    void SetComposeWindowFactory(ComposeWindowFactory factory);
    void loadmenustandard(rbf::ContextualMenu *menu, rbf::TextField *field);

    // ---- the log window
    void AppendLogFile(const QString &message, const QString &unused = QString());

private:
    ComposeWindowFactory composeWindowFactory_;
};

// The one App object of the run.
App &theApp();
