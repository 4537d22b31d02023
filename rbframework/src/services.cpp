// Dates, MD5, text encodings, Base64 and text operations.
#include "rbframework/services.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>

#include <array>

namespace rbf {

// ---------------------------------------------------------------- dates

namespace {
// A local static exists from its first use, so a call from another static's constructor works. The
// reference lets SetTestClock store into the very object that Now reads.
std::function<QDateTime()> &testClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}
}  // namespace

Date Date::Now()
{
    // An empty std::function tests false: that is the state until a test sets a clock, and again
    // after SetTestClock is given an empty one.
    if (testClock())
        return Date(testClock()());
    return Date(QDateTime::currentDateTime());
}

void Date::SetTestClock(std::function<QDateTime()> clock)
{
    testClock() = std::move(clock);
}

QString Date::ShortDate() const
{
    return QLocale::system().toString(when_.date(), QLocale::ShortFormat);
}

QString Date::LongTime() const
{
    // The locale's long time format names the time zone; the long time of
    // the log lines is the clock time with its seconds only.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // Every "t" goes, so "HH:mm:ss t" becomes "HH:mm:ss " and the trim takes the space left
    // behind.
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    // A locale whose long format has no seconds gets the fixed 24-hour form, so that the seconds
    // always show.
    if (!format.contains(QLatin1Char('s')))
        format = QStringLiteral("HH:mm:ss");
    return QLocale::system().toString(when_.time(), format);
}

QString Date::ISODate() const
{
    // A fixed pattern, independent of the user's locale: with four-digit years, sorting these
    // strings as text sorts them by date.
    return when_.date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString Date::ISODateTime() const
{
    return when_.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString EndOfLine()
{
    return QStringLiteral("\n");
}

// ---------------------------------------------------------------- digests

QString MD5Hex(const QByteArray &bytes)
{
    // toHex gives 32 lower-case ASCII digits; a caller comparing with a digest in capitals must
    // ignore case.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// ---------------------------------------------------------------- encodings

namespace {

// Bytes 0x80 to 0xFF of Mac OS Roman.
constexpr std::array<char16_t, 128> kMacRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Bytes 0x80 to 0x9F of Windows-1252 (0xA0 to 0xFF are those of ISO-8859-1).
// The five undefined bytes stand for the C1 control of the same number.
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// The inverse of the byte tables, built once for each set at the first call. Any encoding but
// MacRoman gets the Windows table, so Encode deals with UTF-8 and ISO Latin 1 before asking.
// U+20AC, for instance, gives 0xDB for the Mac and 0x80 for Windows.
const QHash<char16_t, unsigned char> &reverseTable(Encoding enc)
{
    static const QHash<char16_t, unsigned char> mac = [] {
        QHash<char16_t, unsigned char> h;
        // The counter is an int because an unsigned char wraps from 0xFF to 0 and the loop would
        // not end.
        for (int b = 0x80; b <= 0xFF; ++b)
            h.insert(kMacRoman[b - 0x80], static_cast<unsigned char>(b));
        return h;
    }();
    static const QHash<char16_t, unsigned char> win = [] {
        QHash<char16_t, unsigned char> h;
        for (int b = 0x80; b <= 0x9F; ++b)
            h.insert(kWindows1252[b - 0x80], static_cast<unsigned char>(b));
        for (int b = 0xA0; b <= 0xFF; ++b)
            h.insert(static_cast<char16_t>(b), static_cast<unsigned char>(b));
        return h;
    }();
    return enc == Encoding::MacRoman ? mac : win;
}

}  // namespace

// Maps one byte by itself, which suits the single-byte sets; Decode handles UTF-8 elsewhere, since
// its characters can span several bytes.
char16_t CharacterOf(unsigned char byte, Encoding from)
{
    if (byte < 0x80)
        return byte;
    switch (from) {
    case Encoding::MacRoman:
        return kMacRoman[byte - 0x80];
    case Encoding::WindowsLatin1:
        // 0x93 takes entry 0x13 of the table, the opening quote U+201C; 0xE9 is past the table and
        // keeps its number, U+00E9.
        return byte < 0xA0 ? kWindows1252[byte - 0x80] : char16_t(byte);
    case Encoding::ISOLatin1:
    // A byte of 0x80 or more is taken here by its number, as in ISO Latin 1, even when the caller
    // names UTF-8.
    case Encoding::UTF8:
        break;
    }
    return byte;
}

// Lossy except for UTF-8: a character that the target set lacks becomes one "?".
QByteArray Encode(const QString &text, Encoding to)
{
    if (to == Encoding::UTF8)
        return text.toUtf8();
    QByteArray out;
    // Each UTF-16 unit gives at most one byte, so this room is enough for the whole loop.
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Both halves of a pair are consumed together. A half without its partner goes on to the
        // tests below, is found in no set and gives "?" too.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;  // one character outside the set, one "?"
            out.append('?');
            continue;
        }
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(char(u));
        } else if (to == Encoding::ISOLatin1) {
            // "é" (U+00E9) becomes the byte 0xE9, while the euro sign (U+20AC) is past 0xFF and
            // becomes "?".
            out.append(u <= 0xFF ? char(u) : '?');
        } else {
            const auto &table = reverseTable(to);
            auto it = table.constFind(u);
            out.append(it != table.constEnd() ? char(*it) : '?');
        }
    }
    return out;
}

QString Decode(const QByteArray &bytes, Encoding from)
{
    if (from == Encoding::UTF8)
        return QString::fromUtf8(bytes);
    if (from == Encoding::ISOLatin1)
        return QString::fromLatin1(bytes);
    QString out;
    // One byte gives exactly one UTF-16 unit in these sets, so the size is known beforehand and
    // the loop can write in place.
    out.resize(bytes.size());
    QChar *dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(CharacterOf(static_cast<unsigned char>(bytes.at(i)), from));
    return out;
}

QByteArray ConvertBytes(const QByteArray &bytes, Encoding from, Encoding to)
{
    // Equal encodings return the bytes untouched; a round trip through text would replace the
    // malformed sequences of UTF-8 input.
    if (from == to)
        return bytes;
    // Text is the common middle: Mac byte 0x8E is read as U+00E9 and written for Windows as 0xE9.
    return Encode(Decode(bytes, from), to);
}

// ---------------------------------------------------------------- Base64

QByteArray DecodeBase64(const QByteArray &text, bool *ok)
{
    // Blanks and line ends are dropped first, because the strict decoding below would refuse
    // wrapped text.
    QByteArray clean;
    clean.reserve(text.size());
    bool valid = true;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        // "=" is let through wherever it stands; whether the padding is well placed is for the
        // decoder to judge. The "-" and "_" of the URL variant are refused.
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                              c == '/' || c == '=';
        if (!alphabet) {
            valid = false;
            break;
        }
        clean.append(c);
    }
    QByteArray result;
    if (valid) {
        auto decoded = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            result = std::move(decoded.decoded);
        else
            valid = false;
    }
    // `ok` may be null. A caller that must tell a failure from empty data needs it, as a failure
    // returns an empty array.
    if (ok)
        *ok = valid;
    return valid ? result : QByteArray();
}

QByteArray EncodeBase64(const QByteArray &bytes)
{
    // The default options pad with "=" and add no line breaks: one byte gives four characters, the
    // last two "==".
    return bytes.toBase64();
}

// ---------------------------------------------------------------- text

int InStr(int start, const QString &source, const QString &find)
{
    if (start < 1)
        start = 1;
    // One past the end is still a valid start: with "abc", 4 goes on and 5 returns 0.
    if (start > source.size() + 1)
        return 0;
    // An empty text is found where the search starts, so this test must follow the range check.
    if (find.isEmpty())
        return start;
    // Positions are 1-based outside and 0-based in Qt: "jour" in "BONJOUR" is found at 3 and
    // returned as 4.
    const qsizetype at = source.indexOf(find, start - 1, Qt::CaseInsensitive);
    return at < 0 ? 0 : int(at) + 1;
}

bool TextEquals(const QString &a, const QString &b)
{
    // Case is ignored, accents are not: "É" equals "é" but not "e".
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

int StrComp(const QString &a, const QString &b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    // QString::compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString ReplaceAll(const QString &source, const QString &find, const QString &with)
{
    // Qt would insert `with` around every character for an empty `find`.
    if (find.isEmpty())
        return source;
    QString out = source;
    out.replace(find, with, Qt::CaseInsensitive);
    return out;
}

QString Replace(const QString &source, const QString &find, const QString &with)
{
    if (find.isEmpty())
        return source;
    const qsizetype at = source.indexOf(find, 0, Qt::CaseInsensitive);
    if (at < 0)
        return source;
    QString out = source;
    // Replaces the first match alone: "b" by "x" in "abcABC" gives "axcABC".
    out.replace(at, find.size(), with);
    return out;
}

QString Left(const QString &s, int count)
{
    // QString::left takes a negative count as the whole string, hence the test; a count past the
    // end also gives the whole string.
    return count <= 0 ? QString() : s.left(count);
}

QString Right(const QString &s, int count)
{
    return count <= 0 ? QString() : s.right(count);
}

QString Mid(const QString &s, int start)
{
    if (start < 1)
        start = 1;
    return s.mid(start - 1);
}

QString Mid(const QString &s, int start, int count)
{
    // Raising the start does not shorten the count: start -2 with count 3 gives the first three
    // characters.
    if (start < 1)
        start = 1;
    // A negative count would mean "to the end" for QString::mid.
    if (count <= 0)
        return QString();
    return s.mid(start - 1, count);
}

// Reads the longest number at the head of the text and ignores what follows: "-3.5e2x" gives -350
// and "12,5" gives 12.
double Val(const QString &s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && (s.at(i) == QLatin1Char(' ') || s.at(i) == QLatin1Char('\t')))
        ++i;
    const qsizetype begin = i;
    if (i < n && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    while (i < n && s.at(i) >= QLatin1Char('0') && s.at(i) <= QLatin1Char('9'))
        ++i, ++digits;
    if (i < n && s.at(i) == QLatin1Char('.')) {
        qsizetype j = i + 1, fraction = 0;
        while (j < n && s.at(j) >= QLatin1Char('0') && s.at(j) <= QLatin1Char('9'))
            ++j, ++fraction;
        // A point counts with a digit on either side, as in ".5" or "5."; a lone "." is left out.
        if (fraction > 0 || digits > 0) {
            i = j;
            digits += fraction;
        }
    }
    if (digits == 0)
        return 0.0;
    if (i < n && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < n && (s.at(j) == QLatin1Char('+') || s.at(j) == QLatin1Char('-')))
            ++j;
        qsizetype exp = 0;
        while (j < n && s.at(j) >= QLatin1Char('0') && s.at(j) <= QLatin1Char('9'))
            ++j, ++exp;
        // An "e" without digits after it is not an exponent, so "2em" is read as 2.
        if (exp > 0)
            i = j;
    }
    bool ok = false;
    const double v = s.mid(begin, i - begin).toDouble(&ok);
    return ok ? v : 0.0;
}

int CountFields(const QString &s, const QString &separator)
{
    // Splitting an empty string would yield one empty part and so a count of 1.
    if (s.isEmpty())
        return 0;
    if (separator.isEmpty())
        return 1;
    // Empty parts count: "a,,b" has three fields and "a," has two.
    return int(s.split(separator, Qt::KeepEmptyParts, Qt::CaseInsensitive).size());
}

QString NthField(const QString &s, const QString &separator, int n)
{
    if (n < 1 || s.isEmpty())
        return QString();
    if (separator.isEmpty())
        return n == 1 ? s : QString();
    // Split as in CountFields, so the fields run from 1 to that count. Past it the result is
    // empty, just like an empty field.
    const QStringList parts = s.split(separator, Qt::KeepEmptyParts, Qt::CaseInsensitive);
    return n <= parts.size() ? parts.at(n - 1) : QString();
}

}  // namespace rbf
