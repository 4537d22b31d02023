// The user address export reader: entries, their tags in any order, cleaning
// of names and towns, and entries that are skipped.
#include <gtest/gtest.h>

#include "composer/AddressBook.h"
#include "composer/UserExport.h"
#include "shell/TagReader.h"
#include "support/temp_dir.h"

#include <QList>
#include <QSet>

#include <random>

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

// The entries as the tag reader called block after block finds them in the
// decoded text: "name|address|number".
QStringList tagReaderEntries(const QString &text, int &count)
{
    QStringList out;
    int pos = 1;
    count = 0;
    QString block, town, name, address;
    while (ExtractXMLBlock(text, QStringLiteral("utilisateur"), 1, block, pos)) {
        ++count;
        int p = 1;
        const bool hasTown = ExtractXMLBlock(block, QStringLiteral("ville"), 1, town, p);
        p = 1;
        if (!ExtractXMLBlock(block, QStringLiteral("nom"), 1, name, p))
            continue;
        p = 1;
        if (!ExtractXMLBlock(block, QStringLiteral("email"), 1, address, p))
            continue;
        out << CleanExportText(name) + QStringLiteral(", ") + (hasTown ? CleanExportText(town) : QString()) +
                   QLatin1Char('|') + address + QLatin1Char('|') + QString::number(count);
    }
    return out;
}

// Exports as bytes that are read straight as UTF-8 and those that are not:
// characters of two, three and four bytes, quotation marks of three bytes
// next to the marks, a NUL, malformed sequences (read as the decoded text
// reads them), and the long s and Kelvin sign, which the tag reader takes
// as "s" and "k" in tag names.
const QList<QByteArray> kByteExports = {
    "<utilisateur><nom>\xc3\x89lo\xc3\xafse \xe2\x80\x99\xe2\x80\x99</nom><ville>\xe2\x80\x99Sa\xc3\xafgon'"
    "</ville><email>\xf0\x9f\x98\x80@x</email></utilisateur>",
    QByteArrayLiteral("\xef\xbb\xbf<UTILISATEUR><Nom>A\x00"
                      "B</Nom><EMAIL>a@x</EMAIL></UTILISATEUR><utilisateur><nom>\"C\"</nom>"
                      "<email>c@x</email></utilisateur>"),
    "<utilisateur><nom>Bad \xc3</nom><ville>\xe2\x84</ville><email>\xff@x</email></utilisateur>"
    "<utilisateur><nom>\xe2\x80</nom><email>\xed\xa0\x80</email></utilisateur>",
    "<utili\xc5\xbf"
    "ateur><nom>Long s</nom><email>s@x</email></utili\xc5\xbf"
    "ateur>"
    "<utilisateur><nom>\xe2\x84\xaa"
    "elvin</nom><email>k@x</email></utilisateur>",
    "<utilisateur><nom>Sans fin</nom><email>a@x</email></utilisateur><utilisateur><nom>b</nom><email>b@x",
    "</utilisateur><utilisateur><nom></nom><email></email></utilisateur><utilisateur><nom>x</nom><email>y"
    "</email><nom>z</nom></utilisateur>",
};

TEST(UserExport, BytesAreReadAsTheirDecodedText)
{
    for (const QByteArray &bytes : kByteExports) {
        const QString text = QString::fromUtf8(bytes);
        int expectedCount = 0;
        const QStringList expected = tagReaderEntries(text, expectedCount);
        QStringList fromBytes, fromText;
        const int bytesCount = ReadUserExportUtf8(bytes, [&](const ExportEntry &e) {
            fromBytes << e.name + QLatin1Char('|') + e.address + QLatin1Char('|') + QString::number(e.number);
        });
        const int textCount = ReadUserExport(text, [&](const ExportEntry &e) {
            fromText << e.name + QLatin1Char('|') + e.address + QLatin1Char('|') + QString::number(e.number);
        });
        EXPECT_EQ(fromBytes, expected) << bytes.toHex().toStdString();
        EXPECT_EQ(fromText, expected) << bytes.toHex().toStdString();
        EXPECT_EQ(bytesCount, expectedCount);
        EXPECT_EQ(textCount, expectedCount);
    }
}

// Texts made of marks, stray marks, letters of one to three bytes and
// malformed bytes, in random order (a fixed seed): read from the bytes as
// the tag reader reads the decoded text.
TEST(UserExport, BytesOfMixedMarksAreReadAsTheirDecodedText)
{
    const QList<QByteArray> pieces = {"<utilisateur>",
                                      "</utilisateur>",
                                      "<utilisateur",
                                      "</utilisateur",
                                      "<UTILISATEURS>",
                                      "<nom>",
                                      "</nom>",
                                      "<NOMcomplet>",
                                      "</Nom",
                                      "<email>",
                                      "</email>",
                                      "<EMAIL x>",
                                      "<ville>",
                                      "</VILLE>",
                                      "<",
                                      ">",
                                      "</",
                                      "/",
                                      "a",
                                      "@",
                                      "'",
                                      "\"",
                                      "\xe2\x80\x99",
                                      "\xc3\xa9",
                                      QByteArray("\x00", 1),
                                      " ",
                                      "\n",
                                      "\xc3",
                                      "\xe2\x80",
                                      "\xc5\xbf"};
    // Every other text without the last three (read straight from its bytes).
    const qsizetype readable = pieces.size() - 3;
    std::mt19937 random(20261219);
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes;
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i)
            bytes += pieces[qsizetype(random() % (round % 2 ? pieces.size() : readable))];
        int expectedCount = 0;
        const QStringList expected = tagReaderEntries(QString::fromUtf8(bytes), expectedCount);
        QStringList fromBytes;
        const int bytesCount = ReadUserExportUtf8(bytes, [&](const ExportEntry &e) {
            fromBytes << e.name + QLatin1Char('|') + e.address + QLatin1Char('|') + QString::number(e.number);
        });
        ASSERT_EQ(fromBytes, expected) << bytes.toHex().toStdString();
        ASSERT_EQ(bytesCount, expectedCount) << bytes.toHex().toStdString();
    }
}

// The import of the bytes stores the UTF-8 of the decoded entries, "@" as
// "à", each new address once (also when it comes twice in one export).
TEST(UserExport, ImportOfBytesStoresTheUtf8OfTheDecodedEntries)
{
    testsupport::TempDir dir;
    rbf::SQLiteDatabase db(QString::fromStdString(dir.file("AnnuaireA2.rdb")));
    ASSERT_TRUE(db.CreateDatabaseFile());
    PrepareBookTables(db);
    for (QByteArray bytes : kByteExports) {
        bytes += "<utilisateur><nom>Encore</nom><email>a@x</email></utilisateur>";
        int count = 0;
        QStringList expected;
        QSet<QString> seen;
        for (const QString &entry : tagReaderEntries(QString::fromUtf8(bytes), count)) {
            const QStringList parts = entry.split(QLatin1Char('|'));
            const QString stored = BookStoredAddress(parts[1]);
            if (!seen.contains(stored)) {
                seen.insert(stored);
                expected << parts[0] + QLatin1Char('|') + stored + QLatin1Char('|') + parts[2];
            }
        }
        QList<int> numbers;
        ASSERT_TRUE(ImportUserExportUtf8(db, bytes, [&](int number) { numbers << number; }));
        QStringList stored;
        const auto rows = db.Select("select nom, email, typeof(nom), typeof(email) from adresses order by rowid");
        ASSERT_TRUE(rows.has_value());
        for (qsizetype i = 0; i < rows->RecordCount(); ++i) {
            const rbf::Record &row = rows->at(i);
            EXPECT_EQ(row.Text("typeof(nom)"), QStringLiteral("text"));
            EXPECT_EQ(row.Text("typeof(email)"), QStringLiteral("text"));
            stored << row.Text("nom") + QLatin1Char('|') + row.Text("email") + QLatin1Char('|') +
                          QString::number(i < numbers.size() ? numbers[i] : -1);
        }
        EXPECT_EQ(stored, expected) << bytes.toHex().toStdString();
        ASSERT_TRUE(db.Execute("delete from adresses"));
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
