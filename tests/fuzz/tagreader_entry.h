// The tag reader on arbitrary replies, tags and positions, driven the way
// the program reads a list: the n-th block once, then block after block
// from the position each call leaves. Every call on a reply of up to 8 KiB
// must give what the tag reader's rules give read word for word
// (PlainExtractXMLBlock, also the reference of the tests).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <QString>

#include "TagReader.h"
#include "fuzz/fuzz_support.h"

namespace fuzzentries {

// The tag reader's rules taken word for word: every mark searched afresh
// with the framework's case-insensitive search from the pass's start.
inline bool PlainExtractXMLBlock(const QString &data, const QString &tag, int n, QString &value, int &pos)
{
    const auto find = [&](const QString &needle, int from) {
        from = std::max(from, 1);
        const qsizetype at = data.indexOf(needle, from - 1, Qt::CaseInsensitive);
        return at < 0 ? 0 : int(at) + 1;
    };
    int start = pos;
    bool found = false;
    for (int i = 1; i <= n; ++i) {
        const int h = find(QLatin1Char('<') + tag, start);
        const int l = h != 0 ? find(QStringLiteral(">"), h + 1) : 0;
        const int m = find(QLatin1String("</") + tag, start);
        if (h == 0 || l == 0 || m == 0) {
            value.clear();
            found = false;
            break;
        }
        if (i == n) {
            value = m - l - 1 > 0 ? data.mid(l, m - l - 1) : QString();
            found = true;
        }
        start = m + int(tag.size());
    }
    pos = start;
    return found;
}

namespace tagreaderdetail {

// Up to this size a reply is also read by the rules word for word, whose
// walk through a reply takes time in the square of its size.
inline constexpr qsizetype kPlainReadSize = 8192;

// One read of the program's reader and, for a reply of a size where it is
// quick, of the rules, compared; the result of the program's.
inline bool Read(const QString &reply, const QString &tag, int n, QString &value, int &pos)
{
    if (reply.size() > kPlainReadSize)
        return sentorive::ExtractXMLBlock(reply, tag, n, value, pos);
    QString plainValue = value;
    int plainPos = pos;
    const bool plainFound = PlainExtractXMLBlock(reply, tag, n, plainValue, plainPos);
    const bool found = sentorive::ExtractXMLBlock(reply, tag, n, value, pos);
    FUZZ_CHECK(found == plainFound && pos == plainPos && value == plainValue);
    return found;
}

inline void Walk(const QString &reply, const QString &tag, int n, int pos)
{
    QString value;
    const int before = pos;
    bool found = Read(reply, tag, n, value, pos);
    if (n < 1) {
        FUZZ_CHECK(!found && pos == before);
        return;
    }
    // Then the rest of the reply, one block at a time: each block found
    // moves past the previous one, so the walk ends.
    for (int steps = 0; found; ++steps) {
        FUZZ_CHECK(value.size() <= reply.size());
        FUZZ_CHECK(steps <= reply.size() + 1);
        const int previous = pos;
        found = Read(reply, tag, 1, value, pos);
        if (found)
            FUZZ_CHECK(pos > previous);
        else
            FUZZ_CHECK(value.isEmpty());
    }
}

}  // namespace tagreaderdetail

// Input: n (1 byte, signed), the start position (4 bytes, little-endian,
// any value), a tag selector (1 byte), then the reply. Selector values
// past the program's tag names take the tag from the reply's first line.
// The reply is read as ISO-8859-1, then once more with the bytes 0x80 and
// 0x81 standing for the Kelvin sign and the long s, two characters beyond
// ISO-8859-1 that fold to ASCII letters.
inline int FuzzExtractXMLBlock(const uint8_t *data, size_t size)
{
    if (size < 6 || size > (1u << 20))
        return 0;
    static const char *const kTags[] = {"ME", "ID",          "email", "n",  "nom",
                                        "s",  "utilisateur", "ville", "TO", "LOCALTIME"};
    const int n = static_cast<int8_t>(data[0]);
    uint32_t rawPos = 0;
    std::memcpy(&rawPos, data + 1, 4);
    const int pos = static_cast<int>(rawPos);
    const unsigned selector = data[5];
    QString reply = QString::fromLatin1(reinterpret_cast<const char *>(data + 6), static_cast<qsizetype>(size - 6));
    QString tag;
    if (selector < sizeof kTags / sizeof kTags[0]) {
        tag = QString::fromLatin1(kTags[selector]);
    } else {
        const qsizetype end = reply.indexOf(QLatin1Char('\n'));
        if (end <= 0)
            return 0;
        tag = reply.left(end);
        reply = reply.mid(end + 1);
    }
    tagreaderdetail::Walk(reply, tag, n, pos);
    // The first block read straight from the bytes, for an ASCII tag.
    if (std::all_of(tag.begin(), tag.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        const QByteArray bytes = reply.toLatin1(), tagBytes = tag.toLatin1();
        QLatin1StringView value;
        const bool found =
            sentorive::ExtractFirstLatin1Block(QLatin1StringView(bytes), QLatin1StringView(tagBytes), value);
        QString expected;
        int expectedPos = 1;
        const bool expectedFound = bytes.size() <= tagreaderdetail::kPlainReadSize
                                       ? PlainExtractXMLBlock(reply, tag, 1, expected, expectedPos)
                                       : sentorive::ExtractXMLBlock(reply, tag, 1, expected, expectedPos);
        FUZZ_CHECK(found == expectedFound && QString(value) == expected);
        // And with another tag, both searched in one pass: each the same.
        for (const char *other : {"cver", "ME", "WRONGPASS"}) {
            const QLatin1StringView pair[2] = {QLatin1StringView(tagBytes), QLatin1StringView(other)};
            QLatin1StringView values[2];
            bool founds[2];
            sentorive::ExtractFirstTwoLatin1Blocks(QLatin1StringView(bytes), pair, values, founds);
            QLatin1StringView otherValue;
            const bool otherFound = sentorive::ExtractFirstLatin1Block(QLatin1StringView(bytes), pair[1], otherValue);
            FUZZ_CHECK(founds[0] == found && values[0] == value && values[0].data() == value.data());
            FUZZ_CHECK(founds[1] == otherFound && values[1] == otherValue && values[1].data() == otherValue.data());
        }
    }
    if (reply.contains(QChar(0x80)) || reply.contains(QChar(0x81)) || tag.contains(QChar(0x80)) ||
        tag.contains(QChar(0x81))) {
        for (QString *text : {&reply, &tag})
            text->replace(QChar(0x80), QChar(0x212A)).replace(QChar(0x81), QChar(0x17F));
        tagreaderdetail::Walk(reply, tag, n, pos);
    }
    return 0;
}

}  // namespace fuzzentries
