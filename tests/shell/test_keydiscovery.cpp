// Which item of the key folder is the member's key and which is the
// signature key, and where their passwords come from.
#include "shell/KeyDiscovery.h"

#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

using namespace sentorive;

namespace {

// Feeds made-up folder listings to the two key searches and checks the key name, password,
// writable flag and status they give back. No folder or credential store is touched: listings are
// built in memory, and password lookups go to maps that also record what was asked. The year is
// passed as 2013, which file names carry as 113, so results don't depend on the current date.
// Listing order matters, since the first match wins.
QList<KeyFolderItem> files(const QStringList &names)
{
    QList<KeyFolderItem> items;
    for (const QString &n : names)
        items.append({n, false, true});
    return items;
}

// Stands in for the credential store and the password files. An absent name gives nullopt, which
// differs from a password that is present but empty.
struct Lookups {
    QMap<QString, QString> store;
    QMap<QString, QString> files;
    QStringList asked;
    // The returned functions hold a pointer to this object, so it must outlive them. They read the
    // maps at call time, so entries added later are seen.
    KeyFolderLookups get()
    {
        KeyFolderLookups l;
        l.storedPassword = [this](const QString &e) -> std::optional<QString> {
            asked << QStringLiteral("store:") + e;
            if (store.contains(e))
                return store.value(e);
            return std::nullopt;
        };
        l.fileText = [this](const QString &c) -> std::optional<QString> {
            asked << QStringLiteral("file:") + c;
            if (files.contains(c))
                return files.value(c);
            return std::nullopt;
        };
        return l;
    }
};

TEST(KeyDiscovery, MemberKeyOfTheYear)
{
    const struct {
        const char *label;
        QStringList names;
        int status;
        const char *key;
    } cases[] = {
        {"earlierYearAndMasterSkipped", {"Master.113", "equipe.112", "cabinet.113"}, 0, "cabinet"},
        {"onlyMasterKeys", {"Master.113", "master2.113"}, -43, ""},
        {"masterInAnyCase", {"MASTER.113", "leMaster.113", "xmasterx.113"}, -43, ""},
        {"fourCharactersNeverTaken", {"x113"}, -43, ""},
        {"characterBeforeDigitsIsAnything", {"abcd113"}, 0, "abc"},
        {"fiveCharacters", {"a.113"}, 0, "a"},
        {"laterYear", {"cabinet.114"}, -43, ""},
        {"notDigits", {"cabinet.1x3", "cabinet.mdp"}, -43, ""},
        {"firstInListingWins", {"alpha.113", "beta.113"}, 0, "alpha"},
        {"emptyFolder", {}, -43, ""},
        {"signatureKeyIsNoMemberKey", {"cabinet.b.113.key", "cabinet.113"}, 0, "cabinet"},
    };
    // The key name is the file name without its last four characters: "abcd113" gives "abc" and
    // "a.113" gives "a", while "x113" would leave nothing and is refused. A name holding "master"
    // anywhere, in any letter case, is passed over. "cabinet.b.113.key" doesn't end in the year's
    // digits, so the search goes on to "cabinet.113".
    for (const auto &c : cases) {
        Lookups lookups;
        // Stale values show that a failed search clears all three outputs instead of leaving what
        // the caller had.
        QString key = QStringLiteral("stale"), password = QStringLiteral("stale");
        bool writable = true;
        EXPECT_EQ(searchMemberKey(files(c.names), 2013, lookups.get(), key, password, writable), c.status) << c.label;
        EXPECT_EQ(key, QString::fromLatin1(c.key)) << c.label;
        if (c.status != 0) {
            EXPECT_EQ(password, QString()) << c.label;
            EXPECT_FALSE(writable) << c.label;
        }
    }
}

TEST(KeyDiscovery, FoldersAreSkippedAndTheFileGivesTheWritableFlag)
{
    // The folder comes first and its name would match, so only its folder flag keeps it from being
    // taken. The file is marked not writable, and the flag starts as true, so the false must come
    // from the item found.
    QList<KeyFolderItem> items{{QStringLiteral("dossier.113"), true, true},
                               {QStringLiteral("cabinet.113"), false, false}};
    Lookups lookups;
    QString key, password;
    bool writable = true;
    EXPECT_EQ(searchMemberKey(items, 2013, lookups.get(), key, password, writable), 0);
    EXPECT_EQ(key, QStringLiteral("cabinet"));
    EXPECT_FALSE(writable);
}

TEST(KeyDiscovery, PasswordSources)
{
    const struct {
        const char *label;
        bool inStore, inFile;
        const char *password;
    } cases[] = {
        {"storeEntryWins", true, true, "remembered"},
        {"fileAlone", false, true, "from file\r\n"},  // whole content, line end included
        {"neither", false, false, ""},
        {"storeAlone", true, false, "remembered"},
    };
    // Both sources are asked under the key's name plus ".mdp", and the store goes before the file.
    // With neither, the search still succeeds and the password is empty.
    for (const auto &c : cases) {
        Lookups lookups;
        if (c.inStore)
            lookups.store[QStringLiteral("cabinet.mdp")] = QStringLiteral("remembered");
        if (c.inFile)
            lookups.files[QStringLiteral("cabinet.mdp")] = QStringLiteral("from file\r\n");
        QString key, password;
        bool writable = false;
        ASSERT_EQ(searchMemberKey(files({QStringLiteral("cabinet.113")}), 2013, lookups.get(), key, password, writable),
                  0);
        EXPECT_EQ(password, QString::fromLatin1(c.password)) << c.label;
        EXPECT_TRUE(writable);
    }
}

TEST(KeyDiscovery, SignatureKey)
{
    const struct {
        const char *label;
        QStringList names;
        int status;
        const char *signature;
    } cases[] = {
        {"letterKeyFound", {"cabinet.113.key", "cabinet.bb.113.key", "cabinet.b.113.key"}, 0, "cabinet.b"},
        {"letterCaseOfTheFileKept", {"Cabinet.Q.113.KEY"}, 0, "Cabinet.Q"},
        {"firstInListingNotHighestLetter", {"cabinet.a.113.key", "cabinet.z.113.key"}, 0, "cabinet.a"},
        {"otherMember", {"dupont.a.113.key"}, -43, ""},
        {"earlierYear", {"cabinet.a.112.key"}, -43, ""},
        {"digitIsNoLetter", {"cabinet.1.113.key"}, -43, ""},
        {"nothing", {}, -43, ""},
    };
    // The result keeps the letter but drops the year and ending, so "cabinet.b.113.key" gives
    // "cabinet.b". Exactly one letter must stand between member name and year: "cabinet.113.key"
    // has none and "cabinet.bb.113.key" has two, so both are passed over. A failed search clears
    // the signature name but, unlike the member search, not the password.
    for (const auto &c : cases) {
        Lookups lookups;
        QString signature = QStringLiteral("stale"), password = QStringLiteral("kept");
        EXPECT_EQ(
            searchSignatureKey(QStringLiteral("cabinet"), files(c.names), 2013, lookups.get(), signature, password),
            c.status)
            << c.label;
        EXPECT_EQ(signature, QString::fromLatin1(c.signature)) << c.label;
        // Without a remembered password the given one stays.
        EXPECT_EQ(password, QStringLiteral("kept")) << c.label;
    }
}

TEST(KeyDiscovery, SignaturePasswordIsNamedAfterTheMemberKey)
{
    Lookups lookups;
    lookups.files[QStringLiteral("cabinet.mdp2")] = QStringLiteral("sig");
    // A decoy under the signature key's own name; the search must ask for the member key's name,
    // "cabinet.mdp2", and never see this one.
    lookups.store[QStringLiteral("cabinet.b.mdp2")] = QStringLiteral("wrong entry");
    QString signature, password;
    ASSERT_EQ(searchSignatureKey(QStringLiteral("cabinet"), files({QStringLiteral("cabinet.b.113.key")}), 2013,
                                 lookups.get(), signature, password),
              0);
    EXPECT_EQ(password, QStringLiteral("sig"));
    // The exact list proves the order, store before file, and that no other name was tried.
    EXPECT_EQ(lookups.asked, (QStringList{QStringLiteral("store:cabinet.mdp2"), QStringLiteral("file:cabinet.mdp2")}));

    // The file entry is still there, so this shows the store winning over it.
    lookups.store[QStringLiteral("cabinet.mdp2")] = QStringLiteral("remembered");
    ASSERT_EQ(searchSignatureKey(QStringLiteral("cabinet"), files({QStringLiteral("cabinet.b.113.key")}), 2013,
                                 lookups.get(), signature, password),
              0);
    EXPECT_EQ(password, QStringLiteral("remembered"));
}

TEST(KeyDiscovery, PasswordFileBytes)
{
    // The line end belongs to the password and isn't trimmed.
    EXPECT_EQ(passwordFileText("secret\n"), QStringLiteral("secret\n"));
    // One character per byte, whatever the bytes: the password is its bytes.
    EXPECT_EQ(passwordFileText("\xc3\xa9t\xc3\xa9"), QStringLiteral("Ã©tÃ©"));
    EXPECT_EQ(passwordFileText("\xe9t\xe9"), QStringLiteral("été"));
    // A UTF-8 byte order mark comes out as three ordinary characters.
    EXPECT_EQ(passwordFileText("\xef\xbb\xbfpw"), QStringLiteral("\u00ef\u00bb\u00bfpw"));  // nothing dropped
    EXPECT_EQ(passwordFileText(QByteArray()), QString());
}

}  // namespace
