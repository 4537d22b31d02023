// The address book's database on a real SQLite file: the table, stored and
// shown addresses, prefix search, duplicates and deletion.
#include <gtest/gtest.h>

#include "composer/AddressBook.h"
#include "support/temp_dir.h"

#include <QStringList>

using namespace sentorive;

namespace {

class BookDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.SetDatabaseFile(QString::fromStdString(dir.file("AnnuaireA2.rdb")));
        ASSERT_TRUE(db.CreateDatabaseFile());
        PrepareBookTables(db);
    }

    void add(const QString &name, const QString &address)
    {
        ASSERT_TRUE(InsertBookEntry(db, name, BookStoredAddress(address)));
    }

    QStringList names(const BookConditions &conditions)
    {
        QStringList out;
        const std::optional<QList<BookEntry>> entries = ListBookEntries(db, conditions);
        EXPECT_TRUE(entries.has_value());
        if (entries)
            for (const BookEntry &e : *entries)
                out << e.name;
        return out;
    }

    testsupport::TempDir dir;
    rbf::SQLiteDatabase db;
};

TEST_F(BookDatabase, TableIsThePlainStatementAndAFileWithoutItHeals)
{
    const auto schema = db.Select("select type, name, sql from sqlite_master where name = 'adresses'");
    ASSERT_TRUE(schema && schema->RecordCount() == 1);
    EXPECT_EQ(schema->at(0).Text("sql"), QStringLiteral("CREATE TABLE adresses (email varchar,nom varchar)"));
    // Preparing again keeps the rows; an empty database gets the table.
    add("Dupont", "dupont@medecin.quorvane.test");
    PrepareBookTables(db);
    EXPECT_EQ(names({}), QStringList{"Dupont"});

    rbf::SQLiteDatabase empty(QString::fromStdString(dir.file("vide.rdb")));
    ASSERT_TRUE(empty.CreateDatabaseFile());
    EXPECT_FALSE(ListBookEntries(empty, {}).has_value());
    PrepareBookTables(empty);
    ASSERT_TRUE(ListBookEntries(empty, {}).has_value());
    EXPECT_TRUE(ListBookEntries(empty, {})->isEmpty());
}

TEST_F(BookDatabase, AddressesAreStoredWithAGraveAAndShownWithAnAt)
{
    add("Dupont", "Dupont@medecin.quorvane.test");
    const auto rows = db.Select("select email from adresses");
    ASSERT_TRUE(rows && rows->RecordCount() == 1);
    EXPECT_EQ(rows->at(0).Text("email"), QStringLiteral("Dupontàmedecin.quorvane.test"));
    EXPECT_EQ(BookShownAddress(rows->at(0).Text("email")), QStringLiteral("Dupont@medecin.quorvane.test"));
    // An "à" typed in an address comes back as "@".
    EXPECT_EQ(BookShownAddress(BookStoredAddress(QStringLiteral("voilà@x"))), QStringLiteral("voil@@x"));
}

TEST_F(BookDatabase, PrefixSearchIgnoresCaseOfEveryLetterAndTakesWildcardsLiterally)
{
    add("Émile Zola", "ezola@medecin.quorvane.test");
    add("émile durand", "edurand@medecin.quorvane.test");
    add("Emile Sans Accent", "esa@medecin.quorvane.test");
    add("100% Sûr", "sur@medecin.quorvane.test");
    add("1000 Sûr", "mille@medecin.quorvane.test");
    add("a_b", "ab@quorvane-sante.test");
    add("axb", "axb@quorvane-sante.test");
    add("O'Brien", "obrien@medecin.quorvane.test");
    add("a\\b", "backslash@medecin.quorvane.test");

    struct Case {
        const char *field;
        QStringList found;
    } cases[] = {
        {"émile", {"Émile Zola", "émile durand"}},
        {"ÉMILE", {"Émile Zola", "émile durand"}},
        {"Émile Z", {"Émile Zola"}},  // blanks removed on both sides
        {"emile sans", {"Emile Sans Accent"}},
        {"EMILE", {"Emile Sans Accent"}},
        {"100%", {"100% Sûr"}},
        {"a_", {"a_b"}},
        {"%", {}},
        {"_", {}},
        {"o'b", {"O'Brien"}},
        {"a\\", {"a\\b"}},
        {"zola", {}},  // a prefix, not a part
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(BookSearchConditions(QString::fromUtf8(c.field), {})), c.found) << c.field;

    // Blanks are removed from the typed and the stored name alike.
    add("JeanPierre", "jp@medecin.quorvane.test");
    add("Jean Pierre", "jp2@medecin.quorvane.test");
    EXPECT_EQ(names(BookSearchConditions("jean pierre", {})), (QStringList{"JeanPierre", "Jean Pierre"}));
    EXPECT_EQ(names(BookSearchConditions("jeanp", {})), (QStringList{"JeanPierre", "Jean Pierre"}));

    // The address prefix matches the stored form: "@" as "à", any case.
    EXPECT_EQ(names(BookSearchConditions({}, "AB@")), QStringList{"a_b"});
    EXPECT_EQ(names(BookSearchConditions({}, "<mailto:EZOLA@medecin>")), QStringList{"Émile Zola"});
    // Both fields: both prefixes must hold.
    EXPECT_EQ(names(BookSearchConditions("é", "ed")), QStringList{"émile durand"});
    EXPECT_EQ(names(BookSearchConditions({}, {})).size(), 11);
}

// The typed text and the stored names are folded the same way, one
// character to one: a letter whose lower case is two characters ("İ") is
// found as typed, "ß" is not "ss", and the French capitals find their
// small letters and back.
TEST_F(BookDatabase, NameSearchFoldsTypedAndStoredTextAlike)
{
    for (const char *name : {"İnce", "Straße", "Strasse", "Œuvre", "Ÿvonne", "Çelik", "Élodie", "àbout", "île"})
        add(QString::fromUtf8(name), QString::fromUtf8(name) + "@medecin.quorvane.test");
    struct Case {
        const char *typed;
        QStringList found;
    } cases[] = {
        {"İ", {"İnce"}},         {"İNCE", {"İnce"}},
        {"straß", {"Straße"}},   {"STRAẞE", {"Straße"}},  // the capital sharp s
        {"strass", {"Strasse"}}, {"œu", {"Œuvre"}},
        {"ŸV", {"Ÿvonne"}},      {"çé", {}},
        {"ÇEL", {"Çelik"}},      {"éLO", {"Élodie"}},
        {"ÀB", {"àbout"}},       {"Î", {"île"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(names(BookSearchConditions(QString::fromUtf8(c.typed), {})), c.found) << c.typed;
        // The address field folds the same way.
        QStringList byAddress;
        if (const auto entries = ListBookEntries(db, BookSearchConditions({}, QString::fromUtf8(c.typed))))
            for (const BookEntry &e : *entries)
                byAddress << e.name;
        EXPECT_EQ(byAddress, c.found) << c.typed;
    }
}

TEST_F(BookDatabase, DuplicatesAreFoundByTheExactStoredAddress)
{
    EXPECT_EQ(AddBookEntryIfNew(db, "dupont@medecin.quorvane.test", "Dupont, Lyon"), true);
    EXPECT_EQ(AddBookEntryIfNew(db, "dupont@medecin.quorvane.test", "Autre, Paris"), false);
    // The exact text decides: another letter case is another address.
    EXPECT_EQ(AddBookEntryIfNew(db, "DUPONT@medecin.quorvane.test", "Dupont, Lyon"), true);
    EXPECT_EQ(*BookHoldsAddress(db, "dupontàmedecin.quorvane.test"), true);
    EXPECT_EQ(*BookHoldsAddress(db, "dupont@medecin.quorvane.test"), false);
    // Quotes in values are values like any other.
    EXPECT_EQ(AddBookEntryIfNew(db, "x'); drop table adresses; --", "\"Robert'); --"), true);
    EXPECT_EQ(names({}).size(), 3);
}

TEST_F(BookDatabase, DeletionRemovesEveryRowWithThatNameAndAddress)
{
    add("Dupont", "d@medecin.quorvane.test");
    add("Dupont", "d@medecin.quorvane.test");
    add("Durand", "d@medecin.quorvane.test");
    add("Dupont", "e@medecin.quorvane.test");
    ASSERT_TRUE(DeleteBookEntries(db, "Dupont", BookStoredAddress("d@medecin.quorvane.test")));
    EXPECT_EQ(names({}), (QStringList{"Durand", "Dupont"}));
}

TEST_F(BookDatabase, AFailedQueryIsNoneNotAnEmptyBook)
{
    db.Execute("drop table adresses");
    EXPECT_FALSE(ListBookEntries(db, {}).has_value());
    EXPECT_FALSE(BookHoldsAddress(db, "a").has_value());
    EXPECT_FALSE(AddBookEntryIfNew(db, "a@b", "A").has_value());
}

}  // namespace

namespace {

// Texts that are not well-formed UTF-8 (written by other programs) are
// compared as their replacement characters, whatever the pattern's form.
TEST(BookLike, MalformedTextIsReadWithReplacementCharacters)
{
    testsupport::TempDir dir;
    rbf::SQLiteDatabase db(QString::fromStdString(dir.file("t.rdb")));
    ASSERT_TRUE(db.CreateDatabaseFile());
    ASSERT_TRUE(db.Execute("create table t (v varchar)"));
    for (const QByteArray &bytes : {QByteArray("Ab\xff"
                                               "c"),
                                    QByteArray("\xc3(x"), QByteArray("\xc3\xa9t\xc3")})
        ASSERT_TRUE(db.Execute("insert into t values (cast(? as text))", {bytes}));
    struct Case {
        QString pattern;
        int matches;
    } cases[] = {{"ab%", 1},
                 {"ab\xef\xbf\xbd"
                  "c",
                  1},
                 {"ab_c", 1},
                 {"\xef\xbf\xbd(%", 1},
                 {"ÉT%", 1},
                 {"ét\xef\xbf\xbd", 1},
                 {"%x", 1},
                 {"zz%", 0}};
    for (const Case &c : cases) {
        const auto rows = db.Select("select v from t where v like ?", {c.pattern});
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(rows->RecordCount(), c.matches) << c.pattern.toStdString();
    }
}

}  // namespace

namespace {

// Prefix and whole-text patterns against texts of letters that fold in
// different ways (accents, "ß", the Kelvin sign, dotted "İ"), of the
// wildcard characters themselves and of bytes that are not UTF-8: the
// database answers as folding both whole texts would.
TEST(BookLike, PrefixesMatchAsWholeFoldedTextsDo)
{
    testsupport::TempDir dir;
    rbf::SQLiteDatabase db(QString::fromStdString(dir.file("t.rdb")));
    ASSERT_TRUE(db.CreateDatabaseFile());
    ASSERT_TRUE(db.Execute("create table t (v varchar)"));
    const QList<QByteArray> pieces = {"a", "A",        "\xc3\x89", "\xc3\xa9", "\xc3\x9f", "ss", "\xe2\x84\xaa",
                                      "k", "\xc4\xb0", "i",        "%",        "_",        "\\", "\xff",
                                      " "};
    QList<QByteArray> texts;
    ASSERT_TRUE(db.Execute("begin"));
    uint seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int n = 0; n < 300; ++n) {
        QByteArray t;
        for (uint len = next() % 5; len > 0; --len)
            t += pieces[next() % pieces.size()];
        texts << t;
        ASSERT_TRUE(db.Execute("insert into t values (cast(? as text))", {t}));
    }
    ASSERT_TRUE(db.Commit());
    for (int n = 0; n < 60; ++n) {
        QString prefix;
        for (uint len = next() % 3 + 1; len > 0; --len)
            prefix += QString::fromUtf8(pieces[next() % pieces.size()]);
        QString pattern;
        for (const QChar c : prefix) {
            if (c == u'%' || c == u'_' || c == u'\\')
                pattern += u'\\';
            pattern += c;
        }
        const bool whole = n % 3 == 0;
        if (!whole)
            pattern += u'%';
        int expected = 0;
        for (const QByteArray &t : texts) {
            const QString folded = QString::fromUtf8(t).toCaseFolded();
            expected += whole ? folded == prefix.toCaseFolded() : folded.startsWith(prefix.toCaseFolded());
        }
        const auto rows = db.Select("select count(*) as n from t where v like ? escape '\\'", {pattern});
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(rows->at(0).Field("n").toInt(), expected) << pattern.toStdString();
    }
}

}  // namespace
