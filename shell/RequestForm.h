// The name-value set that authenticates every form request to the webmail
// and journal services.
#pragma once

#include <rbframework/dictionary.h>

#include <QDate>
#include <QString>

namespace sentorive {

// 32 lower-case hexadecimal digits: the MD5 digest of the date written
// YYYY-MM-DD immediately followed by the password (its UTF-8 bytes).
QString dailyPasswordDigest(const QDate &date, const QString &password);

// "qormail", "client", "authentification", "version" and "password", in
// this order, for the given key name, password, short version and day.
rbf::Dictionary makeRequestForm(const QString &key, const QString &password,
                                const QString &shortVersion, const QDate &day);

}  // namespace sentorive
