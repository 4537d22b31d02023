// The one place through which the program talks to the member outside its
// own windows: message boxes, the open-file and save-folder dialogs,
// contextual menus, opening an address or a file with the system, and the
// beep. Test code installs a hook (UI::SetTestHook, or a UITestScript) that
// answers and records every request; nothing else switches it (no
// environment variable, no command line).
//
//   rbf::UI::MsgBox("Mot de passe incorrect !!");
//   if (rbf::UI::AskYesNo("Ouverture de l'url suivante : " + url)) rbf::UI::ShowURL(url);
//   std::optional<rbf::FolderItem> f = rbf::UI::GetSaveFolderItem("DossierSansTitre");
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "rbframework/files.h"

namespace rbf {

// A file type for the open-file dialog: its name and its extensions
// (".xml" or "xml").
struct FileType {
    QString name;
    QStringList extensions;
};

struct UIRequest {
    enum class Kind {
        Message,         // a message box with one button ("OK"); text
        Question,        // the platform's question box with Yes and No; text
        OpenFile,        // open-file dialog; fileType
        SaveFolder,      // save dialog for a new folder; text = the proposed name
        ContextualMenu,  // a contextual menu at the pointer; items
        ShowURL,         // open an address (or a file:// address) with the system; text
        Beep,
    };
    Kind kind = Kind::Message;
    QString text;
    FileType fileType;
    QStringList items;
};

struct UIAnswer {
    bool yes = false;  // Question: Yes
    QString path;      // OpenFile, SaveFolder: the chosen path; empty = cancelled
    int index = -1;    // ContextualMenu: the chosen item (from 0); -1 = none
};

using UIHook = std::function<UIAnswer(const UIRequest &)>;

class UI {
public:
    // One-button message box with the text shown as plain text; returns when
    // the member has closed it.
    static void MsgBox(const QString &text);
    // The platform's question box with the buttons Yes and No; true for Yes.
    static bool AskYesNo(const QString &text);
    // Open-file dialog filtered by the file type; none when cancelled.
    static std::optional<FolderItem> GetOpenFolderItem(const FileType &type);
    // Save dialog in which the member names a new folder (proposed: the
    // default name); none when cancelled. The folder is not created.
    static std::optional<FolderItem> GetSaveFolderItem(const QString &defaultName);
    // A contextual menu of the items at the pointer; the chosen index or -1.
    // An item "-" is a separator.
    static int PopupMenu(const QStringList &items);
    // Opens the address with the system (web browser, file manager).
    static void ShowURL(const QString &address);
    static void Beep();

    // Test code only. While a hook is set, every request above goes to it
    // and nothing is shown or opened. An empty hook restores the real thing.
    static void SetTestHook(UIHook hook);
    static bool HasTestHook();
};

// Test code only: installs itself as the hook for its lifetime, records
// every request and answers questions, dialogs and menus from a queue, in
// order (or everything from OnRequest when set). Messages, opened addresses
// and beeps take no answer. With nothing queued: a question is answered No,
// a dialog cancelled and a menu closed without a choice.
class UITestScript {
public:
    UITestScript();
    ~UITestScript();
    UITestScript(const UITestScript &) = delete;
    UITestScript &operator=(const UITestScript &) = delete;

    void Queue(const UIAnswer &answer) { queue_.push_back(answer); }
    void QueueYes(bool yes = true);
    void QueuePath(const QString &path);
    void QueueMenuChoice(int index);

    // Called for every request (after it was recorded) in place of the queue.
    // It may act on windows, for example close them.
    std::function<UIAnswer(const UIRequest &)> OnRequest;

    const QList<UIRequest> &Requests() const { return requests_; }
    QList<UIRequest> RequestsOf(UIRequest::Kind kind) const;
    QStringList Messages() const;  // texts of Message and Question requests, in order
    QStringList URLs() const;      // addresses given to ShowURL
    int Beeps() const;
    void Clear()
    {
        requests_.clear();
        queue_.clear();
    }

private:
    UIAnswer answer(const UIRequest &request);
    QList<UIRequest> requests_;
    std::deque<UIAnswer> queue_;
};

}  // namespace rbf
