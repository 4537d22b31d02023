/*
 * Picks the first file in the folder's order whose name fits the wanted year, then looks up its
 * password in the credential store and, failing that, in a file. The member key is searched first,
 * as the signature key's name is built from it. Three digits in the names carry the year, counted
 * from 1900.
 */
#include "KeyDiscovery.h"

#include "TextHelpers.h"

namespace sentorive {

namespace {

std::optional<QString> rememberedOrFile(const KeyFolderLookups &lookups, const QString &name)
{
    // A stored entry wins even when its text is empty; a lookup that isn't set is passed over.
    if (lookups.storedPassword)
        if (std::optional<QString> stored = lookups.storedPassword(name))
            return stored;
    if (lookups.fileText)
        return lookups.fileText(name);
    return std::nullopt;
}

}  // namespace

int searchMemberKey(const QList<KeyFolderItem> &items, int year, const KeyFolderLookups &lookups, QString &key,
                    QString &password, bool &writable)
{
    writable = false;
    key.clear();
    password.clear();
    for (const KeyFolderItem &item : items) {
        if (item.isFolder)
            continue;
        const QString &name = item.name;
        if (name.size() < 5 || !endwithnumeric(name))
            continue;
        // For 2025 the name ends in 125: "ab.125" gives 125 - 100 + 2000 = 2025 and, without its
        // last four characters, the key "ab".
        if (name.right(3).toInt() - 100 + 2000 != year)
            continue;
        if (name.contains(QStringLiteral("Master"), Qt::CaseInsensitive))
            continue;
        writable = item.writable;
        key = name.left(name.size() - 4);
        password = rememberedOrFile(lookups, key + QStringLiteral(".mdp")).value_or(QString());
        return 0;
    }
    return -43;
}

int searchSignatureKey(const QString &key, const QList<KeyFolderItem> &items, int year, const KeyFolderLookups &lookups,
                       QString &signatureKey, QString &signaturePassword)
{
    signatureKey.clear();
    const QString suffix = QLatin1Char('.') + QString::number(year - 1900) + QStringLiteral(".key");
    for (const KeyFolderItem &item : items) {
        if (item.isFolder)
            continue;
        const QString &name = item.name;
        if (name.right(suffix.size()).compare(suffix, Qt::CaseInsensitive) != 0)
            continue;
        // One name can match one letter at most, so the folder's order decides between several
        // signature keys. For key "ab" in 2025, "ab.c.125.key" gives "ab.c".
        for (char letter = 'z'; letter >= 'a'; --letter) {
            const QString wanted = key + QLatin1Char('.') + QLatin1Char(letter) + suffix;
            if (name.compare(wanted, Qt::CaseInsensitive) != 0)
                continue;
            signatureKey = name.left(name.size() - suffix.size());
            if (std::optional<QString> remembered = rememberedOrFile(lookups, key + QStringLiteral(".mdp2")))
                signaturePassword = *remembered;
            return 0;
        }
    }
    return -43;
}

QString passwordFileText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

}  // namespace sentorive
