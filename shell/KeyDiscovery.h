// Finding the member's key of the current year and its signature key among
// the items of the key folder "Clefs", with their remembered passwords.
//
// The searches work on the folder's listing (in the order the folder gives
// it) and on two lookups: the credential store entry of a name, and the
// text of a file of the key folder. App's operations feed them the real
// folder, store and files.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace sentorive {

struct KeyFolderItem {
    QString name;  // display name
    bool isFolder = false;
    bool writable = false;
};

struct KeyFolderLookups {
    // The value of the credential store entry of that name, if any.
    std::function<std::optional<QString>(const QString &entry)> storedPassword;
    // The text of the key folder's child of that name, or none when the
    // child does not exist ("" when it exists but cannot be read).
    std::function<std::optional<QString>(const QString &child)> fileText;
};

// 0 and the key name, its password and whether its file is writable; -43 and
// empty results when no member key of `year` is there.
int searchMemberKey(const QList<KeyFolderItem> &items, int year, const KeyFolderLookups &lookups, QString &key,
                    QString &password, bool &writable);

// 0 and the signature key name (key name, ".", a letter) with its password
// (left unchanged when none is remembered); -43 and "" when there is none.
int searchSignatureKey(const QString &key, const QList<KeyFolderItem> &items, int year, const KeyFolderLookups &lookups,
                       QString &signatureKey, QString &signaturePassword);

// The content of a password file as text, one character per byte
// (ISO-8859-1), so that the password digest is taken over the bytes as
// stored; nothing trimmed.
QString passwordFileText(const QByteArray &bytes);

}  // namespace sentorive
