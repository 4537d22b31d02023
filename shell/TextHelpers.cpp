/*
 * Small independent string helpers that pad numbers, encode header words and hex, tidy addresses
 * and paths, and make time-based names; none calls another.
 */
#include "TextHelpers.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace sentorive {

QString strndigits(int number, int width)
{
    const QString digits = QString::number(number);
    // The lower bound keeps a number wider than the width whole, and at most 11 zeros are added:
    // with width 3, 7 gives "007" and 1234 stays "1234".
    const qsizetype missing = qBound(qsizetype(0), qsizetype(width) - digits.size(), qsizetype(11));
    return QString(missing, QLatin1Char('0')) + digits;
}

QString isochaine(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString word = QStringLiteral("=?ISO-8859-1?Q?");
    for (const char c : text.toLatin1()) {
        // Where char is signed, 0xE9 would be negative and pass the ASCII test instead of becoming
        // "=E9".
        const auto code = static_cast<unsigned char>(c);
        if (code < 128) {
            word += QLatin1Char(c);
        } else {
            word += QLatin1Char('=');
            word += QLatin1Char(hex[code >> 4]);
            word += QLatin1Char(hex[code & 0x0F]);
        }
    }
    word += QStringLiteral("?=");
    return word;
}

QString NettoyerEmailQuorvane(const QString &text)
{
    QString address = text;
    // These removals act at every occurrence, not only at the ends.
    address.remove(QStringLiteral("mailto:"), Qt::CaseInsensitive);
    address.remove(QLatin1Char('<'));
    address.remove(QLatin1Char('>'));
    address.remove(QLatin1Char(' '));
    return address;
}

QString myhexadecimal(const QString &text)
{
    QString result;
    result.reserve(text.size() * 2);
    for (const QChar ch : text) {
        QString digits = QString::number(ch.unicode(), 16).toUpper();
        // Keeps at least two digits per character: a line feed gives "0A", while codes above 0xFF
        // give three or four.
        if (digits.size() == 1)
            digits.prepend(QLatin1Char('0'));
        result += digits;
    }
    return result;
}

QString getpjuniquename()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The upper bound is exclusive, so exactly four digits follow the stamp.
    QString name = stamp + QString::number(QRandomGenerator::global()->bounded(1000, 10000));
    name.remove(QLatin1Char(' '));
    name.remove(QLatin1Char('-'));
    name.remove(QLatin1Char(':'));
    return name;
}

bool endwithnumeric(const QString &text)
{
    // A shorter text is tested whole: "7" and "AB123" pass, "A12" does not.
    const QString tail = text.right(3);
    if (tail.isEmpty())
        return false;
    for (const QChar ch : tail)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    return true;
}

QString keyFolderPathOf(const QString &nativePath)
{
    // An empty path becomes "/".
    if (nativePath.endsWith(QLatin1Char('/')))
        return nativePath;
    return nativePath + QLatin1Char('/');
}

}  // namespace sentorive
