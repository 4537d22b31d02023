#include "RequestForm.h"

#include "TextHelpers.h"

#include <QCryptographicHash>

namespace sentorive {

QString dailyPasswordDigest(const QDate &date, const QString &password)
{
    const QByteArray text = date.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + password.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Md5);
    // The raw digest as a text of 16 characters, written in hexadecimal.
    return myhexadecimal(QString::fromLatin1(digest)).toLower();
}

rbf::Dictionary makeRequestForm(const QString &key, const QString &password,
                                const QString &shortVersion, const QDate &day)
{
    rbf::Dictionary form;
    form.setValue(QStringLiteral("qormail"), key);
    form.setValue(QStringLiteral("client"), QStringLiteral("vuvidavivedaza"));
    form.setValue(QStringLiteral("authentification"), QStringLiteral("1"));
    form.setValue(QStringLiteral("version"), shortVersion);
    form.setValue(QStringLiteral("password"), dailyPasswordDigest(day, password));
    return form;
}

}  // namespace sentorive
