// The shared text operations: padded numbers, encoded subject words,
// address cleaning, hexadecimal texts, digit endings, unique names and the
// key folder path.
#include "shell/TextHelpers.h"

#include <QDate>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace sentorive;

namespace {

TEST(TextHelpers, Strndigits)
{
    const struct {
        int number, width;
        const char *text;
    } cases[] = {
        {5, 2, "05"},
        {2013, 4, "2013"},
        {123, 2, "123"},  // never cut
        {42, 2, "42"},    // width equal to the length: no zero
        {42, 0, "42"},
        {42, -3, "42"},
        {7, 20, "000000000007"},  // at most eleven zeros
        {7, 12, "000000000007"},
        {-5, 3, "0-5"},  // the zeros go before the sign
        {0, 1, "0"},
        {-2147483647 - 1, 2, "-2147483648"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(strndigits(c.number, c.width), QString::fromLatin1(c.text)) << c.number << " width " << c.width;
}

TEST(TextHelpers, Isochaine)
{
    const struct {
        QString in;
        const char *out;
    } cases[] = {
        {QStringLiteral("Résumé du 3"), "=?ISO-8859-1?Q?R=E9sum=E9 du 3?="},
        {QString(), "=?ISO-8859-1?Q?"
                    "?="},
        // Nothing below 128 is escaped, not even "?=", "_", "=" or a tab.
        {QStringLiteral("a?=b_c=d\te"), "=?ISO-8859-1?Q?a?=b_c=d\te?="},
        {QString(QChar(0x80)) + QChar(0xFF) + QChar(0xA0), "=?ISO-8859-1?Q?=80=FF=A0?="},
        // A character that ISO-8859-1 cannot hold goes through the conversion first.
        {QStringLiteral("5 €"), "=?ISO-8859-1?Q?5 ?"
                                "?="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isochaine(c.in), QString::fromLatin1(c.out)) << qPrintable(c.in);

    // Every code from 128 to 255 gives "=" and two upper-case digits.
    for (int code = 128; code < 256; ++code) {
        const QString word = isochaine(QString(QChar(code)));
        EXPECT_EQ(word,
                  QStringLiteral("=?ISO-8859-1?Q?=") + QString::number(code, 16).toUpper() + QStringLiteral("?="));
    }
}

TEST(TextHelpers, NettoyerEmailQuorvane)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"mailto:<dupont@medecin.quorvane.test>", "dupont@medecin.quorvane.test"},
        {"MAILTO:dupont@x.test", "dupont@x.test"},
        {"MaIlTo:<a@b>", "a@b"},
        {" jean dupont @ x.test ", "jeandupont@x.test"},
        {"<<a>>", "a"},
        {"mailto", "mailto"},
        {"", ""},
        {"a.b-c_d@e.test", "a.b-c_d@e.test"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NettoyerEmailQuorvane(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(TextHelpers, Myhexadecimal)
{
    EXPECT_EQ(myhexadecimal(QString()), QString());
    EXPECT_EQ(myhexadecimal(QStringLiteral("AZ")), QStringLiteral("415A"));
    EXPECT_EQ(myhexadecimal(QString(QChar(1)) + QChar(0xFF) + QChar(0)), QStringLiteral("01FF00"));
    // A code above 255 keeps all of its digits.
    EXPECT_EQ(myhexadecimal(QString(QChar(0x20AC))), QStringLiteral("20AC"));
    EXPECT_EQ(myhexadecimal(QString(QChar(0x100))), QStringLiteral("100"));
}

TEST(TextHelpers, Endwithnumeric)
{
    const struct {
        const char *text;
        bool numeric;
    } cases[] = {
        {"a.1x3", false},  {"12", true},    {"", false},     {"7", true},          {"cabinet.113", true},
        {"abcd113", true}, {"113a", false}, {"x 13", false}, {"Master.113", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(endwithnumeric(QString::fromLatin1(c.text)), c.numeric) << c.text;
}

TEST(TextHelpers, GetpjuniquenameIsDateTimeAndFourDigits)
{
    const QString before = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString name = getpjuniquename();
    const QString after = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d{18}$")).match(name).hasMatch()) << qPrintable(name);
    EXPECT_TRUE(name.startsWith(before) || name.startsWith(after));
    const int random = name.right(4).toInt();
    EXPECT_GE(random, 1000);
    EXPECT_LE(random, 9999);
}

TEST(TextHelpers, KeyFolderPath)
{
    const struct {
        const char *native, *path;
    } cases[] = {
        {"/Volumes/Cle USB/Medecin", "/Volumes/Cle USB/Medecin/"},
        {"/home/dr/quorvane/", "/home/dr/quorvane/"},  // no second "/"
        {"/", "/"},
        // A backslash that belongs to a folder's name stays in the path.
        {"/home/dr/a\\b", "/home/dr/a\\b/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keyFolderPathOf(QString::fromLatin1(c.native)), QString::fromLatin1(c.path)) << c.native;
}

}  // namespace
