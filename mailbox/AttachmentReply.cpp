#include "AttachmentReply.h"

#include <array>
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
    return std::llround(double(received) / double(expected) * 100.0);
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
    const qsizetype need = lead.size() + tag.size();
    for (qsizetype at = data.indexOf(lead, from); at >= 0 && at + need <= data.size();
         at = data.indexOf(lead, at + 1)) {
        qsizetype k = 0;
        while (k < tag.size() && lowerAscii(data[at + lead.size() + k]) == lowerAscii(tag[k]))
            ++k;
        if (k == tag.size())
            return at;
    }
    return -1;
}

constexpr std::array<signed char, 256> base64Table()
{
    std::array<signed char, 256> t{};
    for (auto &v : t)
        v = -1;
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    t[static_cast<unsigned char>('=')] = -2;
    for (char c : {' ', '\t', '\r', '\n'})
        t[static_cast<unsigned char>(c)] = -3;
    return t;
}

constexpr std::array<signed char, 256> kBase64 = base64Table();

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
    QByteArray out;
    out.resize(text.size() / 4 * 3 + 3);
    char *o = out.data();
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    uint32_t group = 0;
    int held = 0;     // sextets in the group
    int padding = 0;  // "=" seen; nothing but padding and blanks may follow
    for (; p < end; ++p) {
        // Whole groups of four alphabet characters, the bulk of any text.
        if (held == 0 && padding == 0) {
            while (end - p >= 4) {
                const int a = kBase64[p[0]], b = kBase64[p[1]], c = kBase64[p[2]], d = kBase64[p[3]];
                if ((a | b | c | d) < 0)
                    break;
                const uint32_t g = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
                o[0] = char(g >> 16);
                o[1] = char(g >> 8);
                o[2] = char(g);
                o += 3;
                p += 4;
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
    out.resize(o - out.data());
    return out;
}

std::optional<QByteArray> ReadAttachmentReply(QByteArrayView content)
{
    const std::optional<ByteBlock> block = FindReplyBlock(content, "PJBASE64");
    if (!block)
        return std::nullopt;
    return DecodePJBase64(content.sliced(block->offset, block->length));
}

}  // namespace sentorive
