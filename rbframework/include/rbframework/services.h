// Small services of the layer: dates, MD5, text encodings, Base64 and the
// text operations with the semantics the program's code is written for
// (positions counted from 1, searches and comparisons that ignore letter case).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace rbf {

// ---------------------------------------------------------------- dates

// A local date and time. Date::Now() reads the clock (or the test clock).
class Date {
public:
    Date() = default;
    explicit Date(const QDateTime &when) : when_(when) {}
    static Date Now();

    int Year() const { return when_.date().year(); }
    int Month() const { return when_.date().month(); }
    int Day() const { return when_.date().day(); }
    int Hour() const { return when_.time().hour(); }
    int Minute() const { return when_.time().minute(); }
    int Second() const { return when_.time().second(); }

    // The platform's short date ("05/03/2013" or as the locale writes it).
    QString ShortDate() const;
    // The platform's long time, with seconds ("14:03:22").
    QString LongTime() const;
    // "2013-03-05".
    QString ISODate() const;
    // "2013-03-05 14:03:22".
    QString ISODateTime() const;

    const QDateTime &DateTime() const { return when_; }

    // Test code only: Now() answers from this function; an empty function
    // goes back to the system clock.
    static void SetTestClock(std::function<QDateTime()> clock);

private:
    QDateTime when_;
};

// The host's end-of-line text ("\n").
QString EndOfLine();

// ---------------------------------------------------------------- digests

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
QString MD5Hex(const QByteArray &bytes);

// ---------------------------------------------------------------- encodings

// Character sets the program converts between. The single-byte tables are
// our own (Qt 6 has no codec for Mac OS Roman or Windows-1252).
enum class Encoding {
    UTF8,
    ISOLatin1,      // ISO-8859-1
    MacRoman,       // Mac OS Roman
    WindowsLatin1,  // Windows-1252
};

// Text to bytes. A character that the set cannot hold becomes "?".
QByteArray Encode(const QString &text, Encoding to);
// Bytes to text. Every byte of a single-byte set gives one character (the
// five bytes that Windows-1252 leaves undefined give U+0081, U+008D, U+008F,
// U+0090, U+009D, so that they round-trip); invalid UTF-8 gives U+FFFD.
QString Decode(const QByteArray &bytes, Encoding from);
// Bytes of one set to bytes of another (through Unicode).
QByteArray ConvertBytes(const QByteArray &bytes, Encoding from, Encoding to);
// The character that one byte of a single-byte set stands for
// (from must not be UTF8).
char16_t CharacterOf(unsigned char byte, Encoding from);

// ---------------------------------------------------------------- Base64

// Decodes standard Base64 (with or without padding). Line ends, blanks and
// tabs in the text are skipped; any other character outside the alphabet
// makes the text invalid, and the result is then empty with *ok false.
QByteArray DecodeBase64(const QByteArray &text, bool *ok = nullptr);
QByteArray EncodeBase64(const QByteArray &bytes);

// ---------------------------------------------------------------- text

// Position (from 1) of the first occurrence of `find` in `source` at or after
// position `start`, letter case ignored; 0 when there is none. An empty
// `find` gives `start` (when it lies within the text or just after it).
int InStr(int start, const QString &source, const QString &find);
inline int InStr(const QString &source, const QString &find)
{
    return InStr(1, source, find);
}

// Equality and order of two texts with letter case ignored:
// StrComp gives -1, 0 or 1.
bool TextEquals(const QString &a, const QString &b);
int StrComp(const QString &a, const QString &b);

// Every occurrence of `find` (letter case ignored) replaced by `with`,
// searching on after each replacement. An empty `find` changes nothing.
QString ReplaceAll(const QString &source, const QString &find, const QString &with);
// The first occurrence only.
QString Replace(const QString &source, const QString &find, const QString &with);

// Characters counted from 1; out-of-range arguments give what is there.
QString Left(const QString &s, int count);
QString Right(const QString &s, int count);
QString Mid(const QString &s, int start);
QString Mid(const QString &s, int start, int count);
inline int Len(const QString &s)
{
    return int(s.size());
}

// The number that the text begins with (after leading blanks): an optional
// sign, digits, an optional fraction and exponent; 0 when it begins with none.
double Val(const QString &s);

// Fields of a text cut at a separator (letter case ignored), counted from 1.
// CountFields of the empty text is 0; NthField out of range gives "".
int CountFields(const QString &s, const QString &separator);
QString NthField(const QString &s, const QString &separator, int n);

}  // namespace rbf
