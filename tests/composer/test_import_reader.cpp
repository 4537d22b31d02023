// The user address export reader: entries, their tags in any order, cleaning
// of names and towns, and entries that are skipped.
#include <gtest/gtest.h>

#include "composer/AddressBook.h"
#include "composer/UserExport.h"
#include "shell/TagReader.h"
#include "support/temp_dir.h"

#include <QList>

using namespace sentorive;

namespace {

QList<ExportEntry> read(const QString &text, int *count = nullptr)
{
    QList<ExportEntry> entries;
    const int n = ReadUserExport(text, [&](const ExportEntry &e) { entries.append(e); });
    if (count)
        *count = n;
    return entries;
}

TEST(UserExport, ReadsTagsInAnyOrderAndLeavesEntitiesAsTheyStand)
{
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n"
        "<utilisateurs>\n"
        " <utilisateur><nom>Dupont</nom><ville>Lyon</ville><email>dupont@medecin.quorvane.test</email></utilisateur>\n"
        " <utilisateur><EMAIL>durand@quorvane-sante.test</EMAIL><Ville>Saint-Étienne</Ville><NOM>Durand &amp; fils "
        "&e;</NOM></utilisateur>\n"
        " <utilisateur><ville>Paris</ville><email>sansnom@medecin.quorvane.test</email></utilisateur>\n"
        " <utilisateur><nom>Sans adresse</nom></utilisateur>\n"
        " <utilisateur><nom> Martin\n</nom><email></email></utilisateur>\n"
        "</utilisateurs>\n");
    int count = 0;
    const QList<ExportEntry> entries = read(text, &count);
    EXPECT_EQ(count, 5);  // every entry is counted, also those skipped
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].name, QStringLiteral("Dupont, Lyon"));
    EXPECT_EQ(entries[0].address, QStringLiteral("dupont@medecin.quorvane.test"));
    EXPECT_EQ(entries[0].number, 1);
    EXPECT_EQ(entries[1].name, QStringLiteral("Durand &amp; fils &e;, Saint-Étienne"));
    EXPECT_EQ(entries[1].address, QStringLiteral("durand@quorvane-sante.test"));
    EXPECT_EQ(entries[1].number, 2);
    // Blanks and line breaks stay; no town gives ", " and nothing after it.
    EXPECT_EQ(entries[2].name, QStringLiteral(" Martin\n, "));
    EXPECT_EQ(entries[2].address, QString());
    EXPECT_EQ(entries[2].number, 5);
}

TEST(UserExport, QuotesInNamesAndTownsBecomeBlanksButNotInAddresses)
{
    const QList<ExportEntry> entries = read(QStringLiteral(
        "<utilisateur><nom>L’Hôte O'Neil \"Jo\"</nom><ville>L'Haÿ</ville><email>o'neil\"@x</email></utilisateur>"));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, QStringLiteral("L Hôte O Neil  Jo , L Haÿ"));
    EXPECT_EQ(entries[0].address, QStringLiteral("o'neil\"@x"));
}

TEST(UserExport, LongerTagNamesMatchAndAnEnclosingElementDoesNotDisturb)
{
    // "nomcomplet" comes first and is read in place of "nom"; the enclosing
    // "utilisateurs" opens the first block, and every entry is read once.
    const QList<ExportEntry> entries = read(QStringLiteral(
        "<utilisateurs><utilisateur><NomComplet>Jean Dupont</NomComplet><nom>Dupont</nom>"
        "<email>a@x</email></utilisateur><utilisateur><nom>B</nom><email>b@x</email></utilisateur></utilisateurs>"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, QStringLiteral("Jean Dupont, "));
    EXPECT_EQ(entries[1].address, QStringLiteral("b@x"));
}

// The reader walks blocks exactly as the tag reader called again and again
// would, also on texts where marks are missing or out of order.
TEST(UserExport, WalksTheBlocksTheTagReaderFinds)
{
    const QStringList texts = {
        QStringLiteral("</utilisateur></utilisateur><utilisateur><nom>a</nom><email>1</email></utilisateur>"),
        QStringLiteral("<utilisateur><nom>a</nom><email>1</email></utilisateur><utilisateur"),
        QStringLiteral("<utilisateur><nom>a</nom></utilisateur></utilisateur><utilisateur><nom>b</nom><email>2</"
                       "email></utilisateur>"),
        QStringLiteral(
            "<utilisateur x><nom>a</nom><email>1</email></UTILISATEUR><utilisateur><nom>b</nom><email>2</email>"),
        QStringLiteral("<utilisateur</utilisateur>><nom>c</nom><email>3</email></utilisateur>"),
    };
    for (const QString &text : texts) {
        QStringList walked, expected;
        int count = 0;
        for (const ExportEntry &e : read(text, &count))
            walked << e.name + QLatin1Char('|') + e.address;
        int pos = 1, expectedCount = 0;
        QString block, name, address;
        while (ExtractXMLBlock(text, QStringLiteral("utilisateur"), 1, block, pos)) {
            ++expectedCount;
            int p1 = 1, p2 = 1;
            if (ExtractXMLBlock(block, QStringLiteral("nom"), 1, name, p1) &&
                ExtractXMLBlock(block, QStringLiteral("email"), 1, address, p2))
                expected << name + QStringLiteral(", |") + address;
        }
        EXPECT_EQ(walked, expected) << text.toStdString();
        EXPECT_EQ(count, expectedCount) << text.toStdString();
    }
}

// The one look-up is of the stored form, which for an address without "@"
// is the address as it stands; a row with an "@" (which the program never
// writes) holds no stored address.
TEST(UserExport, ImportSkipsAddressesTheBookHoldsInStoredForm)
{
    testsupport::TempDir dir;
    rbf::SQLiteDatabase db(QString::fromStdString(dir.file("AnnuaireA2.rdb")));
    ASSERT_TRUE(db.CreateDatabaseFile());
    PrepareBookTables(db);
    ASSERT_TRUE(InsertBookEntry(db, "Ancien", "sansarobase"));
    ASSERT_TRUE(InsertBookEntry(db, "Ancien", BookStoredAddress("a@x")));
    ASSERT_TRUE(InsertBookEntry(db, "Ancien", "brut@x"));
    QList<int> stored;
    EXPECT_TRUE(ImportUserExport(db,
                                 QStringLiteral("<utilisateur><nom>1</nom><email>sansarobase</email></utilisateur>"
                                                "<utilisateur><nom>2</nom><email>a@x</email></utilisateur>"
                                                "<utilisateur><nom>3</nom><email>b@x</email></utilisateur>"
                                                "<utilisateur><nom>4</nom><email>brut@x</email></utilisateur>"
                                                "<utilisateur><nom>5</nom><email>b@x</email></utilisateur>"),
                                 [&](const ExportEntry &e) { stored << e.number; }));
    EXPECT_EQ(stored, (QList<int>{3, 4}));
    const auto rows = db.Select("select nom, email from adresses where nom = '3, '");
    ASSERT_TRUE(rows && rows->RecordCount() == 1);
    EXPECT_EQ(rows->at(0).Text("email"), QStringLiteral("bàx"));
}

// A step that fails half-way (here the page limit of a full disk) rolls the
// whole import back: not one of its entries stays, the failure is told, and
// the book takes entries again afterwards.
TEST(UserExport, ImportIsAllOrNothing)
{
    testsupport::TempDir dir;
    rbf::SQLiteDatabase db(QString::fromStdString(dir.file("AnnuaireA2.rdb")));
    ASSERT_TRUE(db.CreateDatabaseFile());
    PrepareBookTables(db);
    ASSERT_TRUE(InsertBookEntry(db, "Ancien", "ancien"));
    const auto pages = db.Select("pragma page_count");
    ASSERT_TRUE(pages && !pages->IsEmpty());
    ASSERT_TRUE(db.Execute(QStringLiteral("pragma max_page_count = %1").arg(pages->at(0).Field(qsizetype(0)).toInt())));
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("<utilisateur><nom>Membre %1</nom><email>m%1@x</email></utilisateur>").arg(i);
    int told = 0;
    EXPECT_FALSE(ImportUserExport(db, text, [&](const ExportEntry &) { ++told; }));
    EXPECT_GT(told, 0);  // it failed half-way, not at the start
    EXPECT_FALSE(db.ErrorMessage().isEmpty());
    const auto rows = db.Select("select nom from adresses");
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->RecordCount(), 1);

    ASSERT_TRUE(db.Execute("pragma max_page_count = 1000000"));
    EXPECT_TRUE(ImportUserExport(db, text, [](const ExportEntry &) {}));
    EXPECT_EQ(db.Select("select nom from adresses")->RecordCount(), 501);
    EXPECT_TRUE(db.Commit());
}

}  // namespace
