// SQLiteDatabase on real files in a temporary folder.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include "support/qt_temp_dir.h"

#include "rbframework/database.h"

using rbf::RecordSet;
using rbf::SQLiteDatabase;

namespace {

class Database : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }

    // A new book with the address table, as the address book makes it.
    void createBook(SQLiteDatabase &db, const QString &name = "AnnuaireA2.rdb")
    {
        db.SetDatabaseFile(path(name));
        ASSERT_TRUE(db.CreateDatabaseFile()) << db.ErrorMessage().toStdString();
        ASSERT_TRUE(db.Execute("create table adresses (email varchar,nom varchar)"));
        ASSERT_TRUE(db.Commit());
    }

    static QStringList column(const std::optional<RecordSet> &rows, const QString &name)
    {
        QStringList out;
        if (rows)
            for (const rbf::Record &r : *rows)
                out << r.Text(name);
        return out;
    }

    testsupport::QtTempDir dir;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(Database, ConnectNeedsAnExistingDatabaseFile)
{
    SQLiteDatabase missing(path("AnnuaireA2.rdb"));
    EXPECT_FALSE(missing.Connect());
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(QFileInfo::exists(path("AnnuaireA2.rdb")));  // connecting creates nothing
    EXPECT_FALSE(missing.ErrorMessage().isEmpty());

    SQLiteDatabase none;
    EXPECT_FALSE(none.Connect());
    EXPECT_FALSE(none.CreateDatabaseFile());

    SQLiteDatabase folder(dir.path());
    EXPECT_FALSE(folder.Connect());

    // A file that is not a database: refused, and left as it was.
    const QByteArray text = "this is not a database, and it must stay as it is\n";
    writeFile(path("notes.rdb"), text);
    SQLiteDatabase notDb(path("notes.rdb"));
    EXPECT_FALSE(notDb.Connect());
    EXPECT_FALSE(notDb.CreateDatabaseFile());
    EXPECT_FALSE(notDb.IsOpen());
    EXPECT_EQ(readFile(path("notes.rdb")), text);

    // Creating in a folder that does not exist fails.
    SQLiteDatabase nowhere(path("no/such/folder/book.rdb"));
    EXPECT_FALSE(nowhere.CreateDatabaseFile());
}

TEST_F(Database, CreatedBookKeepsItsRowsAcrossConnections)
{
    {
        SQLiteDatabase db;
        createBook(db);
        EXPECT_TRUE(QFileInfo(path("AnnuaireA2.rdb")).isFile());
        ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)",
                               {QString::fromUtf8("dupontàquorvane.fr"), "Dupont"}));
        ASSERT_TRUE(db.Commit());
        db.Close();
        EXPECT_FALSE(db.IsOpen());
        EXPECT_FALSE(db.Execute("insert into adresses (email,nom) values (?,?)", {"a", "b"}));
    }
    SQLiteDatabase again(path("AnnuaireA2.rdb"));
    ASSERT_TRUE(again.Connect());
    const auto rows = again.Select("select * from adresses");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->Columns(), QStringList({"email", "nom"}));
    EXPECT_EQ(rows->at(0).Text("email"), QString::fromUtf8("dupontàquorvane.fr"));
    EXPECT_EQ(rows->at(0).Text("NOM"), "Dupont");  // field names without regard to case

    // Creating an existing database opens it as it is.
    SQLiteDatabase create(path("AnnuaireA2.rdb"));
    ASSERT_TRUE(create.CreateDatabaseFile());
    EXPECT_EQ(create.Select("select count(*) as n from adresses")->at(0).Field("n").toInt(), 1);
}

// Values with quotes and SQL in them are data, never statement text.
TEST_F(Database, BoundValuesAreNeverSql)
{
    SQLiteDatabase db;
    createBook(db);
    const QString values[] = {
        "O'Brien",
        "x'); drop table adresses; --",
        "\"double\" quotes",
        "' or '1'='1",
        "100%_like",
        "semi;colon",
        QString::fromUtf8("Zoé àçœ"),
        "",
    };
    for (const QString &v : values)
        ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)", {v + "@x", v}));
    for (const QString &v : values) {
        const auto rows = db.Select("select nom from adresses where email = ?", {v + "@x"});
        ASSERT_TRUE(rows);
        EXPECT_EQ(column(rows, "nom"), QStringList{v});
    }
    EXPECT_EQ(column(db.Select("select nom from adresses where nom = ?", {"' or '1'='1"}), "nom"),
              QStringList{"' or '1'='1"});
    ASSERT_TRUE(db.Execute("delete from adresses where nom = ? and email = ?", {"O'Brien", "O'Brien@x"}));
    EXPECT_EQ(db.Select("select * from adresses")->RecordCount(), qsizetype(std::size(values)) - 1);
}

// One statement per call, with exactly its parameters; errors give no rows.
TEST_F(Database, MalformedStatementsAreRefused)
{
    SQLiteDatabase db;
    createBook(db);
    ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)", {"a@x", "A"}));
    struct Case {
        const char *sql;
        QVariantList params;
    };
    const Case cases[] = {
        {"insert into adresses (email,nom) values ('b','B'); drop table adresses", {}},
        {"select * from adresses; delete from adresses", {}},
        {"insert into adresses (email,nom) values (?,?)", {"only one"}},
        {"insert into adresses (email,nom) values (?,?)", {"a", "b", "c"}},
        {"select * from nowhere", {}},
        {"not sql at all", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(db.Execute(c.sql, c.params)) << c.sql;
        EXPECT_FALSE(db.Select(c.sql, c.params).has_value()) << c.sql;
        EXPECT_FALSE(db.ErrorMessage().isEmpty()) << c.sql;
    }
    const auto rows = db.Select("select * from adresses");
    ASSERT_TRUE(rows);
    EXPECT_EQ(column(rows, "nom"), QStringList{"A"});
    EXPECT_TRUE(db.ErrorMessage().isEmpty());
    ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?);  ", {"b@x", "B"}));  // one statement
}

// LIKE ignores letter case, for accented letters too.
TEST_F(Database, LikeIgnoresLetterCase)
{
    SQLiteDatabase db;
    createBook(db);
    const char *names[] = {"Dupont", "DUPUIS", "dupré", "Éric Martin", "éloïse", "Zoé", "Ölaf", "100% sûr", "1000"};
    for (const char *n : names)
        ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)", {"e", QString::fromUtf8(n)}));
    struct Case {
        const char *pattern;
        QStringList found;
    };
    const Case cases[] = {
        {"dup%", {"Dupont", "DUPUIS", QString::fromUtf8("dupré")}},
        {"DUPR%", {QString::fromUtf8("dupré")}},
        {"DUPRÉ", {QString::fromUtf8("dupré")}},
        {"éric%", {QString::fromUtf8("Éric Martin")}},
        {"ÉLOÏSE", {QString::fromUtf8("éloïse")}},
        {"zoé", {QString::fromUtf8("Zoé")}},
        {"zoe", {}},  // letters stay distinct from their accented forms
        {"öl%", {QString::fromUtf8("Ölaf")}},
        {"d_pont", {"Dupont"}},
        {"%MARTIN", {QString::fromUtf8("Éric Martin")}},
        {"%",
         {"Dupont", "DUPUIS", QString::fromUtf8("dupré"), QString::fromUtf8("Éric Martin"), QString::fromUtf8("éloïse"),
          QString::fromUtf8("Zoé"), QString::fromUtf8("Ölaf"), QString::fromUtf8("100% sûr"), "1000"}},
        {"100%", {QString::fromUtf8("100% sûr"), "1000"}},
        {"x%", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        const auto rows = db.Select("select nom from adresses where nom like ?", {QString::fromUtf8(c.pattern)});
        ASSERT_TRUE(rows) << c.pattern;
        EXPECT_EQ(column(rows, "nom"), c.found) << c.pattern;
    }
    // ESCAPE and NOT LIKE work as usual.
    EXPECT_EQ(column(db.Select("select nom from adresses where nom like ? escape '\\'", {"100\\%%"}), "nom"),
              QStringList{QString::fromUtf8("100% sûr")});
    EXPECT_EQ(column(db.Select("select nom from adresses where nom not like ?", {"%u%"}), "nom"),
              QStringList({QString::fromUtf8("Éric Martin"), QString::fromUtf8("éloïse"), QString::fromUtf8("Zoé"),
                           QString::fromUtf8("Ölaf"), QString::fromUtf8("100% sûr"), "1000"}));
    EXPECT_FALSE(db.Select("select nom from adresses where nom like ? escape 'ab'", {"x"}).has_value());
}

// The address book's search: both conditions, patterns made lower-case.
TEST_F(Database, AddressBookSearch)
{
    SQLiteDatabase db;
    createBook(db);
    const std::pair<const char *, const char *> rows[] = {
        {"Dr.Martinàquorvane.fr", "Martin Paul"},
        {"martine.durandàquorvane.fr", "Durand Martine"},
        {"cabinetàqorvmail.net", "Cabinet Martin"},
    };
    for (const auto &[email, nom] : rows)
        ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)",
                               {QString::fromUtf8(email), QString::fromUtf8(nom)}));
    const QString both = "select * from adresses where nom like ? and email like ?";
    EXPECT_EQ(column(db.Select(both, {"martin%", QString::fromUtf8("dr.martinà%")}), "nom"),
              QStringList{"Martin Paul"});
    EXPECT_EQ(column(db.Select("select * from adresses where email like ?", {QString::fromUtf8("martin%")}), "nom"),
              QStringList{"Durand Martine"});
    EXPECT_EQ(column(db.Select("select * from adresses where nom like ?", {"cabinet%"}), "email"),
              QStringList{QString::fromUtf8("cabinetàqorvmail.net")});
    // The duplicate test compares exactly: letter case counts there.
    EXPECT_TRUE(
        db.Select("select * from adresses where email = ?", {QString::fromUtf8("dr.martinàquorvane.fr")})->IsEmpty());
}

// Autocommit, and Commit for a transaction that the caller began.
TEST_F(Database, CommitAndClose)
{
    SQLiteDatabase db;
    createBook(db);
    EXPECT_TRUE(db.Commit());  // nothing pending is no error
    ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)", {"auto", "kept"}));

    ASSERT_TRUE(db.Execute("begin"));
    ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)", {"tx", "committed"}));
    ASSERT_TRUE(db.Commit());

    ASSERT_TRUE(db.Execute("begin"));
    ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)", {"tx2", "dropped"}));
    db.Close();  // not committed: rolled back

    SQLiteDatabase again(path("AnnuaireA2.rdb"));
    ASSERT_TRUE(again.Connect());
    EXPECT_EQ(column(again.Select("select nom from adresses"), "nom"), QStringList({"kept", "committed"}));
    EXPECT_FALSE(SQLiteDatabase().Commit());
}

// A failed write that made SQLite roll back the caller's transaction (here a
// full disk: the page limit) leaves later statements in autocommit mode;
// Commit then fails, since it commits nothing of what the caller began.
TEST_F(Database, CommitFailsWhenSQLiteRolledTheTransactionBack)
{
    SQLiteDatabase db;
    createBook(db);
    ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)", {"avant", "kept"}));
    const auto pages = db.Select("pragma page_count");
    ASSERT_TRUE(pages && !pages->IsEmpty());
    ASSERT_TRUE(db.Execute(QStringLiteral("pragma max_page_count = %1").arg(pages->at(0).Field(qsizetype(0)).toInt())));

    ASSERT_TRUE(db.Execute("begin"));
    ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)", {"tx", "small"}));
    EXPECT_FALSE(db.Execute("insert into adresses (email,nom) values (?,?)", {"big", QString(20000, 'x')}));
    EXPECT_FALSE(db.ErrorMessage().isEmpty());
    // Later statements are stored one by one, outside any transaction.
    ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)", {"apres", "autocommit"}));
    EXPECT_FALSE(db.Commit());
    EXPECT_FALSE(db.ErrorMessage().isEmpty());
    // Told once: a new transaction commits as usual, and Rollback is harmless
    // with none open.
    ASSERT_TRUE(db.Execute("begin"));
    ASSERT_TRUE(db.Execute("insert into adresses (email,nom) values (?,?)", {"tx2", "committed"}));
    EXPECT_TRUE(db.Commit());
    db.Rollback();
    EXPECT_TRUE(db.Commit());
    EXPECT_EQ(column(db.Select("select nom from adresses"), "nom"), QStringList({"kept", "autocommit", "committed"}));

    // Rollback undoes an open transaction, and Commit has nothing to report.
    ASSERT_TRUE(db.Execute("begin"));
    ASSERT_TRUE(db.Execute("delete from adresses"));
    db.Rollback();
    EXPECT_TRUE(db.Commit());
    EXPECT_EQ(column(db.Select("select nom from adresses"), "nom").size(), 3);
}

// A statement run again is the same prepared statement, bound anew: it sees
// the rows written since, keeps no value of the run before, and holds no
// lock between runs (another connection can write, at once).
TEST_F(Database, StatementsRunAgainSeeNewRowsAndHoldNoLock)
{
    SQLiteDatabase db;
    createBook(db);
    const QString lookUp = "select nom from adresses where email = ?";
    SQLiteDatabase other(path("AnnuaireA2.rdb"));
    ASSERT_TRUE(other.Connect());
    for (int i = 0; i < 3; ++i) {
        const QString email = QStringLiteral("e%1").arg(i);
        EXPECT_TRUE(db.Select(lookUp, {email})->IsEmpty());
        ASSERT_TRUE(db.Select("select nom from adresses").has_value());
        ASSERT_TRUE(other.Execute("begin immediate"));
        ASSERT_TRUE(
            other.Execute("insert into adresses (email,nom) values (?,?)", {email, QStringLiteral("n%1").arg(i)}));
        ASSERT_TRUE(other.Commit()) << other.ErrorMessage().toStdString();
        EXPECT_EQ(column(db.Select(lookUp, {email}), "nom"), QStringList{QStringLiteral("n%1").arg(i)});
        // A run that fails at binding leaves nothing bound for the next.
        EXPECT_FALSE(db.Select(lookUp, {email, email}).has_value());
        EXPECT_FALSE(db.Select(lookUp).has_value());
    }
    // Many other statements in between, then the first again; a statement
    // refused once is refused again.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(db.Select(QStringLiteral("select %1").arg(i)).has_value());
    EXPECT_EQ(column(db.Select(lookUp, {"e1"}), "nom"), QStringList{"n1"});
    EXPECT_FALSE(db.Execute("select 1; drop table adresses"));
    EXPECT_FALSE(db.Execute("select 1; drop table adresses"));
    // A table made anew under a statement run before: prepared again.
    ASSERT_TRUE(db.Execute("drop table adresses"));
    ASSERT_TRUE(db.Execute("create table adresses (nom varchar, email varchar, extra integer)"));
    ASSERT_TRUE(db.Execute("insert into adresses values (?,?,?)", {"neuf", "e1", 1}));
    EXPECT_EQ(column(db.Select(lookUp, {"e1"}), "nom"), QStringList{"neuf"});
}

// Values keep their kinds; NULL reads as an invalid value.
TEST_F(Database, RecordFieldsKeepTheirKinds)
{
    SQLiteDatabase db(path("kinds.db"));
    ASSERT_TRUE(db.CreateDatabaseFile());
    ASSERT_TRUE(db.Execute("create table t (i integer, r real, s text, b blob, n text)"));
    const QByteArray blob("\x00\x01\xFF", 3);
    ASSERT_TRUE(db.Execute("insert into t values (?,?,?,?,?)",
                           {qlonglong(1) << 40, 2.5, QString::fromUtf8("àé"), blob, QVariant()}));
    const auto rows = db.Select("select * from t");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->RecordCount(), 1);
    const rbf::Record &r = rows->at(0);
    EXPECT_EQ(r.FieldCount(), 5);
    EXPECT_EQ(r.Field("i").toLongLong(), qlonglong(1) << 40);
    EXPECT_DOUBLE_EQ(r.Field("r").toDouble(), 2.5);
    EXPECT_EQ(r.Field("s").toString(), QString::fromUtf8("àé"));
    EXPECT_EQ(r.Field("b").toByteArray(), blob);
    EXPECT_FALSE(r.Field("n").isValid());
    EXPECT_FALSE(r.Field("missing").isValid());
    EXPECT_EQ(r.Field(qsizetype(2)).toString(), QString::fromUtf8("àé"));
    EXPECT_FALSE(r.Field(qsizetype(9)).isValid());
    EXPECT_TRUE(db.Select("select * from t where i = ?", {0})->IsEmpty());

    // Row by row, the same values; a failing query hands nothing and fails.
    ASSERT_TRUE(db.Execute("insert into t (i) values (2)"));
    QList<QVariantList> handed;
    ASSERT_TRUE(db.SelectEach("select * from t order by rowid", {}, [&](const QVariantList &v) { handed << v; }));
    ASSERT_EQ(handed.size(), 2);
    for (qsizetype c = 0; c < 5; ++c)
        EXPECT_EQ(handed[0][c], r.Field(c)) << c;
    EXPECT_EQ(handed[1], (QVariantList{qlonglong(2), QVariant(), QVariant(), QVariant(), QVariant()}));
    handed.clear();
    EXPECT_FALSE(db.SelectEach("select * from missing", {}, [&](const QVariantList &v) { handed << v; }));
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_FALSE(db.ErrorMessage().isEmpty());
}

// A statement held by its caller: its texts are bound as the bytes given
// (a NUL and text beyond ASCII stored as they stand), it tells a row from
// none and an error from both, it holds no lock between runs, a failure
// that rolls the transaction back is told by the next Commit, and the
// database's Close ends it.
TEST_F(Database, PreparedStatementsBindBytesAndEndWithTheirDatabase)
{
    SQLiteDatabase db;
    createBook(db);
    EXPECT_EQ(db.Prepare("select 1; drop table adresses"), nullptr);
    EXPECT_FALSE(db.ErrorMessage().isEmpty());
    EXPECT_EQ(db.Prepare("select * from absente"), nullptr);
    auto look = db.Prepare("select 1 from adresses where email = ? limit 1");
    auto insert = db.Prepare("insert into adresses (nom, email) values (?, ?)");
    ASSERT_TRUE(look && insert);

    const QByteArray email("a\x00\xc3\xa0x", 5);
    EXPECT_EQ(look->Run({email}), false);
    EXPECT_EQ(insert->Run({QByteArrayView("\xc3\x89lo\xc3\xafse"), email}), false);
    EXPECT_EQ(look->Run({email}), true);
    EXPECT_EQ(look->Run({QByteArrayView("a")}), false);
    EXPECT_EQ(insert->Run({QByteArrayView(), QByteArrayView()}), false);  // empty texts, not NULL
    EXPECT_FALSE(look->Run({}).has_value());
    EXPECT_FALSE(db.ErrorMessage().isEmpty());
    const auto rows = db.Select("select nom, cast(email as blob), typeof(nom), typeof(email) from adresses");
    ASSERT_TRUE(rows && rows->RecordCount() == 2);
    EXPECT_EQ(rows->at(0).Text("nom"), QStringLiteral("Éloïse"));
    EXPECT_EQ(rows->at(0).Field(qsizetype(1)).toByteArray(), email);
    EXPECT_EQ(rows->at(1).Text("typeof(nom)"), QStringLiteral("text"));
    EXPECT_EQ(rows->at(1).Text("typeof(email)"), QStringLiteral("text"));

    // No lock held between runs: another connection writes at once.
    SQLiteDatabase other(path("AnnuaireA2.rdb"));
    ASSERT_TRUE(other.Connect());
    ASSERT_TRUE(other.Execute("begin immediate"));
    ASSERT_TRUE(other.Execute("insert into adresses (email,nom) values (?,?)", {"b", "B"}));
    ASSERT_TRUE(other.Commit()) << other.ErrorMessage().toStdString();
    EXPECT_EQ(look->Run({QByteArrayView("b")}), true);

    // A full disk within a transaction: the failed run rolls it back, and
    // the Commit says that nothing of it was stored.
    const auto pages = db.Select("pragma page_count");
    ASSERT_TRUE(pages && !pages->IsEmpty());
    ASSERT_TRUE(db.Execute(QStringLiteral("pragma max_page_count = %1").arg(pages->at(0).Field(qsizetype(0)).toInt())));
    ASSERT_TRUE(db.Execute("begin"));
    EXPECT_EQ(insert->Run({QByteArrayView("petit"), QByteArrayView("c")}), false);
    const QByteArray big(20000, 'x');
    EXPECT_FALSE(insert->Run({big, QByteArrayView("d")}).has_value());
    EXPECT_FALSE(db.Commit());
    EXPECT_EQ(column(db.Select("select nom from adresses"), "nom").size(), 3);

    db.Close();
    EXPECT_FALSE(look->Run({QByteArrayView("b")}).has_value());
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(column(db.Select("select nom from adresses"), "nom").size(), 3);
    look.reset();  // after its database's Close: nothing left to finalize
}

// Rows as texts: each field as its value's text, a NULL as a null text.
TEST_F(Database, RowsAsTextsAreTheFieldsTexts)
{
    SQLiteDatabase db(path("kinds.db"));
    ASSERT_TRUE(db.CreateDatabaseFile());
    ASSERT_TRUE(db.Execute("create table t (a, b, c, d, e)"));
    ASSERT_TRUE(db.Execute("insert into t values (?, ?, ?, ?, ?)",
                           {QStringLiteral("Éloïse"), 42, 0.1, QVariant(), QByteArray("\xc3\xa0")}));
    QList<QStringList> rows, fromValues;
    ASSERT_TRUE(db.SelectEachText("select * from t", {}, [&](QStringList &fields) { rows << std::move(fields); }));
    ASSERT_TRUE(db.SelectEach("select * from t", {}, [&](const QVariantList &values) {
        QStringList texts;
        for (const QVariant &v : values)
            texts << v.toString();
        fromValues << texts;
    }));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows, fromValues);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("Éloïse"), "42", "0.1", QString(), QStringLiteral("à")}));
    EXPECT_TRUE(rows[0][3].isNull());
    EXPECT_FALSE(db.SelectEachText("select * from absente", {}, [](QStringList &) {}));
}
