// The authenticated name-value set and its daily password digest.
#include "shell/RequestForm.h"

#include <gtest/gtest.h>

using namespace sentorive;

namespace {

// The first tests pin dailyPasswordDigest to known MD5 values, and the later ones check that
// makeRequestForm places such a digest in its last entry. Both functions take the day as an
// argument, so no clock has to be fixed. The form tests reuse the day and passwords of the table,
// which ties the two functions together.
TEST(RequestForm, DailyDigestOfDateAndPassword)
{
    // Reference digests: md5 of the exact bytes "YYYY-MM-DD" + password.
    const struct {
        QDate day;
        QString password;
        const char *digest;
    } cases[] = {
        {QDate(2013, 3, 7), QStringLiteral("secret"), "f1279cf1a1876f82045e83a6e9918c3d"},
        {QDate(2013, 3, 7), QString(), "71d41dd277540f10d3199a1c92b5daac"},  // the date alone
        {QDate(2013, 12, 25), QStringLiteral("pass word"), "535a5b594e53a10c0c292cf9e8d98f10"},
        {QDate(2013, 3, 7), QStringLiteral("été"), "5f411b47db12a0c1126b4b1dd47dd7af"},  // ISO-8859-1 bytes
        {QDate(2013, 3, 7), QStringLiteral("€"), "07a35147eb31c221be6e0632b2ab6dbe"},    // outside it: "?"
    };
    // The password is hashed as ISO-8859-1 bytes: "été" becomes E9 74 E9. The euro sign has no
    // place in that set and is hashed as "?", so the passwords "€" and "?" give the same digest.
    for (const auto &c : cases)
        EXPECT_EQ(dailyPasswordDigest(c.day, c.password), QString::fromLatin1(c.digest)) << qPrintable(c.password);
}

TEST(RequestForm, DigestIsAlways32LowerCaseHexDigits)
{
    // The lengths run from 0 to 300 characters, yet MD5 gives 16 bytes, written as two digits
    // each.
    for (const QString &password : {QString(), QStringLiteral("x"), QStringLiteral("\n"), QString(300, QChar('z'))}) {
        const QString digest = dailyPasswordDigest(QDate(2024, 1, 2), password);
        ASSERT_EQ(digest.size(), 32);
        for (const QChar c : digest)
            EXPECT_TRUE((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                        (c >= QLatin1Char('a') && c <= QLatin1Char('f')));
    }
    // The digest changes with the day.
    EXPECT_NE(dailyPasswordDigest(QDate(2024, 1, 2), QStringLiteral("p")),
              dailyPasswordDigest(QDate(2024, 1, 3), QStringLiteral("p")));
}

TEST(RequestForm, FiveEntriesInOrder)
{
    const rbf::Dictionary form = makeRequestForm(QStringLiteral("cabinet"), QStringLiteral("secret"),
                                                 QStringLiteral("1.0 beta"), QDate(2013, 3, 7));
    // The count and the order are part of the contract, because the form is posted in the order of
    // its entries.
    ASSERT_EQ(form.count(), 5);
    const char *names[] = {"qormail", "client", "authentification", "version", "password"};
    // The client and authentification values come from makeRequestForm itself; the other three
    // follow from its arguments.
    const char *values[] = {"cabinet", "vuvidavivedaza", "1", "1.0 beta", "f1279cf1a1876f82045e83a6e9918c3d"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(form.key(i), QString::fromLatin1(names[i]));
        EXPECT_EQ(form.valueAt(i).toString(), QString::fromLatin1(values[i]));
    }
}

TEST(RequestForm, EmptyKeyAndPasswordStillMakeAForm)
{
    const rbf::Dictionary form = makeRequestForm(QString(), QString(), QString(), QDate(2013, 3, 7));
    EXPECT_EQ(form.value(QStringLiteral("qormail")).toString(), QString());
    EXPECT_EQ(form.value(QStringLiteral("version")).toString(), QString());
    // An empty password is no special case: the digest is that of "2013-03-07" alone, as in the
    // table of the first test.
    EXPECT_EQ(form.value(QStringLiteral("password")).toString(), QStringLiteral("71d41dd277540f10d3199a1c92b5daac"));
}

}  // namespace
