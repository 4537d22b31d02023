#include "AttachmentReply.h"

#include <QtEndian>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <limits>

namespace sentorive {

int32_t ExpectedAttachmentSize(const QString &listedSize)
{
    // The decimal number the text begins with: digits, then an optional
    // fraction; anything else ends it.
    double number = 0;
    qsizetype i = 0;
    const qsizetype n = listedSize.size();
    bool negative = false;
    if (i < n && (listedSize[i] == QLatin1Char('-') || listedSize[i] == QLatin1Char('+'))) {
        negative = listedSize[i] == QLatin1Char('-');
        ++i;
    }
    for (; i < n && listedSize[i] >= QLatin1Char('0') && listedSize[i] <= QLatin1Char('9'); ++i)
        number = number * 10 + (listedSize[i].unicode() - '0');
    if (i < n && listedSize[i] == QLatin1Char('.')) {
        double scale = 0.1;
        for (++i; i < n && listedSize[i] >= QLatin1Char('0') && listedSize[i] <= QLatin1Char('9'); ++i) {
            number += (listedSize[i].unicode() - '0') * scale;
            scale /= 10;
        }
    }
    const double expected = std::trunc((negative ? -number : number) * 1.333333);
    if (expected >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (expected <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(expected);
}

std::optional<qint64> ReceivePercent(qint64 received, qint64 expected)
{
    if (expected <= 0)
        return std::nullopt;
    const double percent = double(received) / double(expected) * 100.0;
    return std::llround(std::clamp(percent, 0.0, 100.0));
}

QString ReceivingText(qint64 percent)
{
    return QStringLiteral("Réception en cours : ") + QString::number(percent) + QStringLiteral(" %");
}

QString DefaultFolderName(const QString &attachmentName)
{
    const QString untitled = QStringLiteral("DossierSansTitre");
    QString name = untitled;
    // Positions from 1: a "." at position 2 or later is at index 1 or later.
    for (qsizetype i = attachmentName.size() - 1; i >= 1; --i) {
        if (attachmentName[i] == QLatin1Char('.')) {
            name = attachmentName.left(i);
            break;
        }
    }
    name.remove(QChar(0));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return untitled;
    return name;
}

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The index of the first occurrence of "lead" followed by `tag` at or after
// `from`, tag letters compared ignoring ASCII case; -1 when none.
qsizetype findMark(QByteArrayView data, QByteArrayView lead, QByteArrayView tag, qsizetype from)
{
    // Each "<" is found with memchr, the fastest search there is; the lead
    // and the tag are compared there.
    const qsizetype need = lead.size() + tag.size();
    const char *const base = data.data();
    const qsizetype last = data.size() - need;  // the last place a mark fits
    for (qsizetype at = from; at <= last;) {
        const void *hit = std::memchr(base + at, lead[0], size_t(last - at + 1));
        if (!hit)
            return -1;
        at = static_cast<const char *>(hit) - base;
        qsizetype k = 1;
        while (k < lead.size() && base[at + k] == lead[k])
            ++k;
        if (k == lead.size()) {
            k = 0;
            while (k < tag.size() && lowerAscii(base[at + lead.size() + k]) == lowerAscii(tag[k]))
                ++k;
            if (k == tag.size())
                return at;
        }
        ++at;
    }
    return -1;
}

constexpr const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each character's sextet, -2 for "=", -3 for a skipped blank, -1 for any other.
constexpr std::array<signed char, 256> base64Table()
{
    std::array<signed char, 256> t{};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    t[static_cast<unsigned char>('=')] = -2;
    for (char c : {' ', '\t', '\r', '\n'})
        t[static_cast<unsigned char>(c)] = -3;
    return t;
}

constexpr std::array<signed char, 256> kBase64 = base64Table();

// For whole groups: the sextet of a character already shifted to its place
// in the group's 24 bits, one table per place; kNotSextet for any character
// outside the alphabet, so that one test per group finds it.
constexpr uint32_t kNotSextet = 0x80000000u;
struct GroupTables {
    std::array<std::array<uint32_t, 256>, 4> place{};
};
constexpr GroupTables groupTables()
{
    GroupTables g;
    for (int c = 0; c < 256; ++c) {
        const int v = kBase64[c];
        for (int k = 0; k < 4; ++k)
            g.place[k][c] = v < 0 ? kNotSextet : uint32_t(v) << (18 - 6 * k);
    }
    return g;
}
constexpr GroupTables kGroups = groupTables();

inline uint32_t groupBits(const unsigned char *p)
{
    return kGroups.place[0][p[0]] | kGroups.place[1][p[1]] | kGroups.place[2][p[2]] | kGroups.place[3][p[3]];
}

// Whole blocks of 32 alphabet characters, 24 bytes each, with AVX2: each
// character's class is looked up by its two nibbles (a character outside
// the alphabet stops the run), turned into its sextet by an offset per
// class, and the sextets are packed four into three bytes. Stops while more
// than 64 characters are left, so that the 32-byte stores stay in room.
// Returns the characters read; out advances by 3 per 4 of them.
__attribute__((target("avx2"))) qsizetype decodeBlocksAvx2(const unsigned char *in, qsizetype size, char *&out)
{
    const __m256i classLow = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                              0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                              0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i classHigh = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                               0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                               0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    const __m256i pairs = _mm256_set1_epi32(0x01400140);
    const __m256i quads = _mm256_set1_epi32(0x00011000);
    const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                            10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
    qsizetype done = 0;
    while (size - done > 64) {
        __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
        const __m256i low = _mm256_and_si256(text, slash);
        const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(classLow, low), _mm256_shuffle_epi8(classHigh, high));
        if (!_mm256_testz_si256(bad, bad))
            break;
        const __m256i isSlash = _mm256_cmpeq_epi8(text, slash);
        text = _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(isSlash, high)));
        text = _mm256_madd_epi16(_mm256_maddubs_epi16(text, pairs), quads);
        text = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(text, gather), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), text);  // the last 8 bytes are written over next
        out += 24;
        done += 32;
    }
    return done;
}

bool haveAvx2()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

// Decodes text into out, which may be the text itself: a byte is written
// only where the text was already read. out needs room for text's length
// divided by 4 times 3, plus 8. The number of bytes written, or nullopt.
std::optional<qsizetype> decodeInto(const unsigned char *p, qsizetype size, char *out)
{
    char *o = out;
    const unsigned char *const end = p + size;
    uint32_t group = 0;
    int held = 0;     // sextets in the group
    int padding = 0;  // "=" seen; nothing but padding and blanks may follow
    for (; p < end; ++p) {
        // Whole groups of alphabet characters, the bulk of any text: two
        // groups, six bytes, per step.
        if (held == 0 && padding == 0) {
            if (haveAvx2())
                p += decodeBlocksAvx2(p, end - p, o);
            while (end - p >= 8) {
                const uint32_t a = groupBits(p), b = groupBits(p + 4);
                if ((a | b) & kNotSextet)
                    break;
                const uint64_t six = qToBigEndian((uint64_t(a) << 40) | (uint64_t(b) << 16));
                std::memcpy(o, &six, 8);  // the last two bytes are written over next
                o += 6;
                p += 8;
            }
            if (end - p >= 4) {
                const uint32_t a = groupBits(p);
                if (!(a & kNotSextet)) {
                    o[0] = char(a >> 16);
                    o[1] = char(a >> 8);
                    o[2] = char(a);
                    o += 3;
                    p += 3;  // and the loop's step
                    continue;
                }
            }
            if (p == end)
                break;
        }
        const int v = kBase64[*p];
        if (v >= 0) {
            if (padding)
                return std::nullopt;
            group = (group << 6) | uint32_t(v);
            if (++held == 4) {
                o[0] = char(group >> 16);
                o[1] = char(group >> 8);
                o[2] = char(group);
                o += 3;
                group = 0;
                held = 0;
            }
        } else if (v == -2) {
            // Padding completes a group of two or three sextets.
            if (held + padding < 2 || ++padding > 2 || held + padding > 4)
                return std::nullopt;
            if (held + padding == 4)
                held = 4;  // the group is complete; written below
        } else if (v != -3) {
            return std::nullopt;
        }
    }
    const int sextets = padding ? held - padding : held;
    if (padding && held != 4)
        return std::nullopt;
    switch (sextets) {
    case 0:
        break;
    case 2:
        group <<= 12;
        *o++ = char(group >> 16);
        break;
    case 3:
        group <<= 6;
        *o++ = char(group >> 16);
        *o++ = char(group >> 8);
        break;
    default:
        return std::nullopt;
    }
    return o - out;
}

}  // namespace

std::optional<ByteBlock> FindReplyBlock(QByteArrayView content, QByteArrayView tag)
{
    const qsizetype open = findMark(content, "<", tag, 0);
    if (open < 0)
        return std::nullopt;
    const qsizetype gt = content.indexOf('>', open + 1);
    const qsizetype close = findMark(content, "</", tag, 0);
    if (gt < 0 || close < 0)
        return std::nullopt;
    const qsizetype length = close - gt - 1;
    return ByteBlock{gt + 1, length > 0 ? length : 0};
}

std::optional<QByteArray> DecodePJBase64(QByteArrayView text)
{
    QByteArray out(text.size() / 4 * 3 + 8, Qt::Uninitialized);
    const std::optional<qsizetype> n =
        decodeInto(reinterpret_cast<const unsigned char *>(text.data()), text.size(), out.data());
    if (!n)
        return std::nullopt;
    out.truncate(*n);
    return out;
}

std::optional<QByteArray> ReadAttachmentReply(QByteArray content)
{
    const std::optional<ByteBlock> block = FindReplyBlock(content, "PJBASE64");
    if (!block)
        return std::nullopt;
    // Decoded where it lies: the bytes take the place of their text.
    char *data = content.data();
    const std::optional<qsizetype> n =
        decodeInto(reinterpret_cast<const unsigned char *>(data) + block->offset, block->length, data);
    if (!n)
        return std::nullopt;
    content.truncate(*n);
    return content;
}

}  // namespace sentorive
