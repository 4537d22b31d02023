// The tag reader on arbitrary replies, tags and positions, driven the way
// the program reads a list: the n-th block once, then block after block
// from the position each call leaves.
#pragma once

#include <cstdint>
#include <cstring>

#include <QString>

#include "TagReader.h"
#include "fuzz/fuzz_support.h"

namespace fuzzentries {

// Input: n (1 byte, signed), the start position (4 bytes, little-endian,
// any value), a tag selector (1 byte), then the reply. Selector values
// past the program's tag names take the tag from the reply's first line.
inline int FuzzExtractXMLBlock(const uint8_t *data, size_t size)
{
    if (size < 6 || size > (1u << 20))
        return 0;
    static const char *const kTags[] = {"ME", "ID",          "email", "n",  "nom",
                                        "s",  "utilisateur", "ville", "TO", "LOCALTIME"};
    const int n = static_cast<int8_t>(data[0]);
    uint32_t rawPos = 0;
    std::memcpy(&rawPos, data + 1, 4);
    int pos = static_cast<int>(rawPos);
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

    QString value;
    const int before = pos;
    bool found = sentorive::ExtractXMLBlock(reply, tag, n, value, pos);
    if (n < 1) {
        FUZZ_CHECK(!found && pos == before);
        return 0;
    }
    // Then the rest of the reply, one block at a time: each block found
    // moves past the previous one, so the walk ends.
    for (int steps = 0; found; ++steps) {
        FUZZ_CHECK(value.size() <= reply.size());
        FUZZ_CHECK(steps <= reply.size() + 1);
        const int previous = pos;
        found = sentorive::ExtractXMLBlock(reply, tag, 1, value, pos);
        if (found)
            FUZZ_CHECK(pos > previous);
        else
            FUZZ_CHECK(value.isEmpty());
    }
    return 0;
}

}  // namespace fuzzentries
