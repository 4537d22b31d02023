/*
 * Builds the form fields for requests: both builders start from one shared helper, which keeps
 * their common fields in the same order, and the authenticated one then appends a password digest.
 */
#include "RequestForm.h"

#include <rbframework/services.h>

namespace sentorive {

namespace {

// "qormail", "client", then "authentification" = "1" when the request is
// authenticated, then "version".
rbf::Dictionary memberForm(const QString &key, const QString &shortVersion, bool authenticated)
{
    rbf::Dictionary form;
    form.setValue(QStringLiteral("qormail"), key);
    form.setValue(QStringLiteral("client"), clientName());
    if (authenticated)
        form.setValue(QStringLiteral("authentification"), QStringLiteral("1"));
    form.setValue(QStringLiteral("version"), shortVersion);
    return form;
}

}  // namespace

QString clientName()
{
    return QStringLiteral("vuvidavivedaza");
}

QString dailyPasswordDigest(const QDate &date, const QString &password)
{
    // For 5 March 2024 and "abc" the digest covers "2024-03-05abc"; an invalid date formats as an
    // empty string, leaving the password's bytes alone.
    return rbf::MD5Hex(date.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() +
                       rbf::Encode(password, rbf::Encoding::ISOLatin1));
}

rbf::Dictionary makeRequestForm(const QString &key, const QString &password, const QString &shortVersion,
                                const QDate &day)
{
    rbf::Dictionary form = memberForm(key, shortVersion, true);
    // The digest depends on `day`, so a form kept past that day still carries the old day's value.
    form.setValue(QStringLiteral("password"), dailyPasswordDigest(day, password));
    return form;
}

rbf::Dictionary makeDirectoryForm(const QString &key, const QString &shortVersion)
{
    return memberForm(key, shortVersion, false);
}

}  // namespace sentorive
