// The name-value sets that name the member and the program in every request:
// the directory request's, and the one that authenticates every form request
// to the webmail and journal services.
#pragma once

#include <rbframework/dictionary.h>

#include <QDate>
#include <QString>

namespace sentorive {

// The client name every request carries in "client".
QString clientName();

// 32 lower-case hexadecimal digits: the MD5 digest of the date written
// YYYY-MM-DD immediately followed by the password's ISO-8859-1 bytes (a
// character outside that set counts as "?", as on the wire).
QString dailyPasswordDigest(const QDate &date, const QString &password);

// "qormail", "client", "authentification", "version" and "password", in
// this order, for the given key name, password, short version and day.
rbf::Dictionary makeRequestForm(const QString &key, const QString &password, const QString &shortVersion,
                                const QDate &day);

// The directory request's set: "qormail", "client" and "version", no password.
rbf::Dictionary makeDirectoryForm(const QString &key, const QString &shortVersion);

}  // namespace sentorive
