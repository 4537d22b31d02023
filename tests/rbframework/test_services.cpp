// Text encodings, Base64, MD5, dates and the text operations of the layer.
#include <gtest/gtest.h>

#include <QSet>

#include "rbframework/services.h"

using rbf::Encoding;

namespace {

// The byte at index i has the value i, so a test can compare positions with values. The first byte
// is zero, so the array has to travel with its size and never as a C string.
QByteArray allBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

}  // namespace

// Every byte of a single-byte set decodes to one character and encodes back
// to itself, and no two bytes share a character.
TEST(Encodings, SingleByteSetsRoundTripEveryByte)
{
    for (Encoding enc : {Encoding::ISOLatin1, Encoding::MacRoman, Encoding::WindowsLatin1}) {
        const QByteArray bytes = allBytes();
        const QString text = rbf::Decode(bytes, enc);
        // Stops the test on a wrong length, because the loop below reads the first 128 characters
        // by index.
        ASSERT_EQ(text.size(), 256);
        EXPECT_EQ(rbf::Encode(text, enc), bytes) << int(enc);
        // The set drops duplicates, so a count of 256 needs 256 different characters.
        QSet<QChar> seen(text.begin(), text.end());
        EXPECT_EQ(seen.size(), 256) << int(enc);
        for (int i = 0; i < 128; ++i)
            EXPECT_EQ(text.at(i).unicode(), i) << "ASCII stays ASCII";
    }
}

// Pins chosen bytes to their code points. The round trip above cannot do that: a table with two
// entries swapped would still map every byte back to itself.
TEST(Encodings, KnownCodePoints)
{
    struct Case {
        Encoding enc;
        unsigned char byte;
        char16_t unicode;
    } cases[] = {
        {Encoding::MacRoman, 0x8E, u'é'},        {Encoding::MacRoman, 0x80, u'Ä'},
        {Encoding::MacRoman, 0x88, u'à'},        {Encoding::MacRoman, 0x8F, u'è'},
        {Encoding::MacRoman, 0x90, u'ê'},        {Encoding::MacRoman, 0x8D, u'ç'},
        {Encoding::MacRoman, 0xA1, u'°'},        {Encoding::MacRoman, 0xA5, u'•'},
        {Encoding::MacRoman, 0xC9, u'…'},        {Encoding::MacRoman, 0xCA, 0x00A0},
        {Encoding::MacRoman, 0xCE, u'Œ'},        {Encoding::MacRoman, 0xD2, u'“'},
        {Encoding::MacRoman, 0xD5, u'’'},        {Encoding::MacRoman, 0xDB, u'€'},
        {Encoding::MacRoman, 0xE9, u'È'},        {Encoding::MacRoman, 0xF0, 0xF8FF},
        {Encoding::MacRoman, 0xFF, u'ˇ'},        {Encoding::WindowsLatin1, 0x80, u'€'},
        {Encoding::WindowsLatin1, 0x92, u'’'},   {Encoding::WindowsLatin1, 0x8C, u'Œ'},
        {Encoding::WindowsLatin1, 0x9C, u'œ'},   {Encoding::WindowsLatin1, 0x85, u'…'},
        {Encoding::WindowsLatin1, 0x81, 0x0081}, {Encoding::WindowsLatin1, 0x9D, 0x009D},
        {Encoding::WindowsLatin1, 0xE9, u'é'},   {Encoding::WindowsLatin1, 0xA0, 0x00A0},
        {Encoding::ISOLatin1, 0x80, 0x0080},     {Encoding::ISOLatin1, 0xE9, u'é'},
        {Encoding::ISOLatin1, 0xB0, u'°'},
    };
    for (const Case &c : cases) {
        // Each row goes through the single-byte lookup, the decoder and the encoder, so the three
        // must agree. The byte is printed as an int because an unsigned char would appear as a
        // character.
        EXPECT_EQ(rbf::CharacterOf(c.byte, c.enc), c.unicode) << std::hex << int(c.byte);
        EXPECT_EQ(rbf::Decode(QByteArray(1, char(c.byte)), c.enc), QString(QChar(c.unicode)));
        EXPECT_EQ(rbf::Encode(QString(QChar(c.unicode)), c.enc), QByteArray(1, char(c.byte)));
    }
}

TEST(Encodings, CharactersOutsideTheSetBecomeQuestionMarks)
{
    // "œ" has no place in ISO-8859-1, "€" none in ISO-8859-1, "Š" none in Mac OS Roman,
    // "ı" none in Windows-1252; a character outside the BMP gives one "?".
    EXPECT_EQ(rbf::Encode(QStringLiteral("cœur 5€"), Encoding::ISOLatin1), QByteArray("c?ur 5?"));
    EXPECT_EQ(rbf::Encode(QStringLiteral("Šé"), Encoding::MacRoman), QByteArray("?\x8E"));
    EXPECT_EQ(rbf::Encode(QStringLiteral("ı"), Encoding::WindowsLatin1), QByteArray("?"));
    // The literal is split before "b" because a hex escape takes every hex digit that follows, and
    // "\x80b" would be read as one escape. The four bytes are one character that QString stores as
    // two QChars, yet one "?" is expected.
    EXPECT_EQ(rbf::Encode(QString::fromUtf8("a\xF0\x9F\x98\x80"
                                            "b"),
                          Encoding::MacRoman),
              QByteArray("a?b"));
}

TEST(Encodings, ConversionsBetweenSets)
{
    // Windows-1252 "€é’" is Mac OS Roman DB 8E D5; bytes that the target lacks become "?".
    EXPECT_EQ(rbf::ConvertBytes("\x80\xE9\x92", Encoding::WindowsLatin1, Encoding::MacRoman),
              QByteArray("\xDB\x8E\xD5"));
    EXPECT_EQ(rbf::ConvertBytes("\xDB\x8E\xD5", Encoding::MacRoman, Encoding::WindowsLatin1),
              QByteArray("\x80\xE9\x92"));
    EXPECT_EQ(rbf::ConvertBytes("\xA6", Encoding::ISOLatin1, Encoding::MacRoman), QByteArray("?"));  // "¦"
    // The two UTF-8 bytes C3 A9 are one character and come out as the single byte E9.
    EXPECT_EQ(rbf::ConvertBytes("caf\xC3\xA9", Encoding::UTF8, Encoding::ISOLatin1), QByteArray("caf\xE9"));
    // Neither FF nor FE can occur in UTF-8, and each gives its own replacement character.
    EXPECT_EQ(rbf::Decode("\xFF\xFE", Encoding::UTF8), QString(2, QChar(0xFFFD)));
}

TEST(Base64, DecodesStandardTextWithLineBreaks)
{
    // Bad input gives empty bytes, just as empty text does, so only the flag tells them apart. The
    // row with an explicit size of 4 needs it because its bytes begin with a zero.
    struct Case {
        QByteArray text;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"", "", true},
        {"YQ==", "a", true},
        {"YWI=", "ab", true},
        {"YWJj", "abc", true},
        {"YWJj\r\nZGVm\n", "abcdef", true},
        {" AAEC/w== ", QByteArray("\x00\x01\x02\xFF", 4), true},
        {"YWJj*", "", false},
        {"YW=j", "", false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected flag, so a decoder that never sets it fails the
        // row.
        bool ok = !c.ok;
        EXPECT_EQ(rbf::DecodeBase64(c.text, &ok), c.bytes) << c.text.constData();
        EXPECT_EQ(ok, c.ok) << c.text.constData();
    }
    const QByteArray all = allBytes();
    EXPECT_EQ(rbf::DecodeBase64(rbf::EncodeBase64(all)), all);
}

TEST(MD5, LowerCaseHexDigests)
{
    EXPECT_EQ(rbf::MD5Hex(""), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(rbf::MD5Hex("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // A literal and a QByteArray of the same characters must give the same digest, whatever
    // conversion the literal goes through.
    EXPECT_EQ(rbf::MD5Hex("2013-03-05"), rbf::MD5Hex(QByteArray("2013-03-05")));
}

TEST(Dates, TestClockAndFixedForms)
{
    // The clock is static and outlives this test, so it has to be put back below.
    rbf::Date::SetTestClock([] { return QDateTime(QDate(2013, 3, 5), QTime(14, 3, 22)); });
    const rbf::Date d = rbf::Date::Now();
    EXPECT_EQ(d.Year(), 2013);
    EXPECT_EQ(d.ISODate(), QStringLiteral("2013-03-05"));
    EXPECT_EQ(d.ISODateTime(), QStringLiteral("2013-03-05 14:03:22"));
    EXPECT_TRUE(d.LongTime().contains(QStringLiteral("14:03:22"))) << d.LongTime().toStdString();
    EXPECT_FALSE(d.ShortDate().isEmpty());
    // The day, month and year of 2013-03-05 contain no "14", so finding it would mean that the
    // hour had slipped into the date.
    EXPECT_FALSE(d.ShortDate().contains(QStringLiteral("14")));
    rbf::Date::SetTestClock({});
    // The test clock said 2013, so a later year shows that the real one is in use again.
    EXPECT_GE(rbf::Date::Now().Year(), 2024);
}

TEST(TextOperations, InStrCountsFromOneAndIgnoresCase)
{
    // Positions count characters from 1: in "<MES>x</mes>" the second "<" is the seventh. A start
    // of 0 acts like 1. An empty search text is found at the start itself, up to one past the end,
    // so in "abc" 4 gives 4 and 5 gives 0.
    struct Case {
        int start;
        const char *source, *find;
        int expected;
    } cases[] = {
        {1, "<MES>x</mes>", "</MES", 7},
        {1, "abc", "B", 2},
        {3, "abcabc", "a", 4},
        {1, "abc", "x", 0},
        {0, "abc", "a", 1},
        {4, "abc", "", 4},
        {5, "abc", "", 0},
        {9, "abc", "a", 0},
        {1, "Référence", "RÉF", 1},
        {1, "", "", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rbf::InStr(c.start, QString::fromUtf8(c.source), QString::fromUtf8(c.find)), c.expected)
            << c.source << " / " << c.find << " from " << c.start;
}

TEST(TextOperations, ReplaceAndCompareIgnoreCase)
{
    EXPECT_EQ(rbf::ReplaceAll("MAILTO:a mailto:b", "mailto:", ""), QStringLiteral("a b"));
    EXPECT_EQ(rbf::ReplaceAll("aaa", "a", "aa"), QStringLiteral("aaaaaa"));  // goes on after each replacement
    // An empty search text leaves the source as it is.
    EXPECT_EQ(rbf::ReplaceAll("abc", "", "x"), QStringLiteral("abc"));
    EXPECT_EQ(rbf::Replace("xAx", "a", "b"), QStringLiteral("xbx"));
    // Replace changes the first match alone, whatever its case; the "A" after it stays.
    EXPECT_EQ(rbf::Replace("aA", "a", "b"), QStringLiteral("bA"));
    EXPECT_TRUE(rbf::TextEquals("Master", "MASTER"));
    EXPECT_TRUE(rbf::TextEquals(QStringLiteral("été"), QStringLiteral("ÉTÉ")));
    EXPECT_FALSE(rbf::TextEquals("a", "a "));
    EXPECT_EQ(rbf::StrComp("1.10", "1.9"), -1);  // text order, not numbers
    // By character code "B" comes before "a"; the expected 1 holds only when case is ignored.
    EXPECT_EQ(rbf::StrComp("B", "a"), 1);
    EXPECT_EQ(rbf::StrComp("abc", "ABC"), 0);
}

TEST(TextOperations, PiecesOfTexts)
{
    EXPECT_EQ(rbf::Left("abcdef", 3), QStringLiteral("abc"));
    EXPECT_EQ(rbf::Left("ab", 5), QStringLiteral("ab"));
    // A negative count gives an empty text. QString() equals any empty string, so these checks do
    // not tell null from empty.
    EXPECT_EQ(rbf::Left("ab", -1), QString());
    EXPECT_EQ(rbf::Right("abcd113", 3), QStringLiteral("113"));
    EXPECT_EQ(rbf::Right("ab", 5), QStringLiteral("ab"));
    // Mid counts from 1, so 3 starts at "c".
    EXPECT_EQ(rbf::Mid("abcdef", 3), QStringLiteral("cdef"));
    EXPECT_EQ(rbf::Mid("abcdef", 2, 3), QStringLiteral("bcd"));
    EXPECT_EQ(rbf::Mid("abc", 7), QString());
    EXPECT_EQ(rbf::Len(QStringLiteral("été")), 3);
    EXPECT_EQ(rbf::CountFields("Détruire", ","), 1);
    EXPECT_EQ(rbf::CountFields("a,,b", ","), 3);
    // An empty text has no fields, while a text without the separator has one.
    EXPECT_EQ(rbf::CountFields("", ","), 0);
    EXPECT_EQ(rbf::NthField("12/03/2013", "/", 3), QStringLiteral("2013"));
    EXPECT_EQ(rbf::NthField("12/03", "/", 3), QString());
    // The separator is matched without regard to case: "X" and "x" both split, leaving "a", "b"
    // and "c".
    EXPECT_EQ(rbf::NthField("aXbxc", "x", 2), QStringLiteral("b"));
}

TEST(TextOperations, ValReadsTheLeadingNumber)
{
    // Reading skips leading spaces and stops at the first character that cannot continue the
    // number. "2e" gives 2 because the exponent has no digits, "0x10" gives 0 because "x" ends it,
    // and "1,5" gives 1 because a comma is not a decimal point.
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"113", 113}, {"  42abc", 42}, {"-5", -5}, {"+7", 7}, {"3.5 Ko", 3.5}, {".5", 0.5},  {"5.", 5},  {"1e3", 1000},
        {"2e", 2},    {"abc", 0},      {"", 0},    {"-", 0},  {"0x10", 0},     {"300", 300}, {"1,5", 1},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(rbf::Val(QString::fromUtf8(c.text)), c.value) << c.text;
}
