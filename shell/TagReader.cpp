#include "TagReader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace sentorive {

namespace {

// A character of the reply as the framework's case-insensitive search sees
// it: simple case folding, so that the Kelvin sign matches "k" and the long
// s matches "s". ASCII letters fold to small letters by hand.
inline char16_t folded(char16_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

// An ISO-8859-1 character folds to no ASCII character but itself (its
// capitals fold to small letters beyond ASCII, the micro sign to a Greek
// letter), so only ASCII needs folding for a match with an ASCII mark.
inline char16_t folded(uchar c)
{
    return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : char16_t(c);
}

inline const char16_t *chars(QStringView data)
{
    return data.utf16();
}

inline const uchar *chars(QLatin1StringView data)
{
    return reinterpret_cast<const uchar *>(data.data());
}

// Whether the folded ASCII `mark` stands at `at` in `data` (its first
// character already compared: it has no other case).
template <typename Char>
inline bool markAt(const Char *data, qsizetype at, QStringView mark)
{
    for (qsizetype k = 1; k < mark.size(); ++k) {
        const Char c = data[at + k];
        const char16_t want = mark[k].unicode();
        if (c != want && folded(c) != want)
            return false;
    }
    return true;
}

// Whether the character `c` may fold to the folded ASCII character `want`:
// with `letterBit` 0x20 when `want` is a small letter (then either case
// passes), else 0 (then `want` itself); any character beyond ASCII passes
// too (a few fold to ASCII letters). The answer is exact for ASCII.
inline bool mayFoldTo(char16_t c, char16_t want, char16_t letterBit)
{
    return char16_t(c | letterBit) == want || c >= 0x80;
}

inline char16_t letterBitOf(char16_t want)
{
    return want >= 'a' && want <= 'z' ? 0x20 : 0;
}

// The 0-based place of `c` at or after `from` in `data`, -1 when absent: the
// first few places looked at here (a ">" mostly follows a name closely),
// the rest by the framework's search.
inline qsizetype findChar(QStringView data, char16_t c, qsizetype from)
{
    const char16_t *d = data.utf16();
    for (const qsizetype end = std::min(data.size(), from + 16); from < end; ++from)
        if (d[from] == c)
            return from;
    return from < data.size() ? data.indexOf(QChar(c), from) : -1;
}

inline qsizetype findChar(QLatin1StringView data, char16_t c, qsizetype from)
{
    const uchar *d = chars(data);
    for (const qsizetype end = std::min(data.size(), from + 16); from < end; ++from)
        if (d[from] == c)
            return from;
    if (from >= data.size())
        return -1;
    const void *at = std::memchr(d + from, int(c), size_t(data.size() - from));
    return at ? static_cast<const uchar *>(at) - d : -1;
}

// The 0-based place of `mark` at or after `from` in `data`, letter case
// ignored as above, for a mark of ASCII characters, folded, whose first one
// has no other case; -1 when absent.
qsizetype findAsciiMark(QStringView data, QStringView mark, qsizetype from)
{
    const qsizetype last = data.size() - mark.size();
    if (from > last)
        return -1;
    const char16_t first = mark.front().unicode();
    if (mark.size() == 1)
        return findChar(data, first, from);
    const char16_t *d = data.utf16();
    // A place is worth comparing only where the first character stands and
    // the next two may fold to the mark's (the second alone for a mark of
    // two): "</" alone would stop at every closing mark.
    const qsizetype third = mark.size() > 2 ? 2 : 1;
    const char16_t second = mark[1].unicode(), secondBit = letterBitOf(second);
    const char16_t after = mark[third].unicode(), afterBit = letterBitOf(after);
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i wantFirst = _mm_set1_epi16(short(first)), wantSecond = _mm_set1_epi16(short(second)),
                  secondOr = _mm_set1_epi16(short(secondBit)), wantAfter = _mm_set1_epi16(short(after)),
                  afterOr = _mm_set1_epi16(short(afterBit)), ascii = _mm_set1_epi16(short(0xff80)),
                  zero = _mm_setzero_si128(), ones = _mm_set1_epi16(-1);
    const auto may = [&](const char16_t *at, __m128i want, __m128i orBit) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        return _mm_or_si128(_mm_cmpeq_epi16(_mm_or_si128(c, orBit), want),
                            _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(c, ascii), zero), ones));
    };
    // Eight places at a time, the characters after them loaded with them.
    for (; i + 8 + third <= data.size() && i <= last; i += 8) {
        const __m128i here = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i)), wantFirst);
        const __m128i both =
            _mm_and_si128(may(d + i + 1, wantSecond, secondOr), may(d + i + third, wantAfter, afterOr));
        unsigned bits = unsigned(_mm_movemask_epi8(_mm_and_si128(here, both)));
        for (; bits; bits &= bits - 1, bits &= bits - 1) {  // two bits for each place
            const qsizetype at = i + qsizetype(__builtin_ctz(bits) / 2);
            if (at > last)
                return -1;
            if (markAt(d, at, mark))
                return at;
        }
    }
#endif
    for (; i <= last; ++i)
        if (d[i] == first && mayFoldTo(d[i + 1], second, secondBit) && mayFoldTo(d[i + third], after, afterBit) &&
            markAt(d, i, mark))
            return i;
    return -1;
}

// The same over ISO-8859-1 bytes: a byte beyond ASCII never folds to the
// mark's characters, so that the places compared are exact for every byte.
qsizetype findAsciiMark(QLatin1StringView data, QStringView mark, qsizetype from)
{
    const qsizetype last = data.size() - mark.size();
    if (from > last)
        return -1;
    const char16_t first = mark.front().unicode();
    if (mark.size() == 1)
        return findChar(data, first, from);
    const uchar *d = chars(data);
    const qsizetype third = mark.size() > 2 ? 2 : 1;
    const char16_t second = mark[1].unicode(), secondBit = letterBitOf(second);
    const char16_t after = mark[third].unicode(), afterBit = letterBitOf(after);
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i wantFirst = _mm_set1_epi8(char(first)), wantSecond = _mm_set1_epi8(char(second)),
                  secondOr = _mm_set1_epi8(char(secondBit)), wantAfter = _mm_set1_epi8(char(after)),
                  afterOr = _mm_set1_epi8(char(afterBit));
    const auto load = [](const uchar *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
    // Sixteen places at a time, the bytes after them loaded with them.
    for (; i + 16 + third <= data.size() && i <= last; i += 16) {
        const __m128i here = _mm_cmpeq_epi8(load(d + i), wantFirst);
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(load(d + i + 1), secondOr), wantSecond),
                                           _mm_cmpeq_epi8(_mm_or_si128(load(d + i + third), afterOr), wantAfter));
        for (unsigned bits = unsigned(_mm_movemask_epi8(_mm_and_si128(here, both))); bits; bits &= bits - 1) {
            const qsizetype at = i + qsizetype(__builtin_ctz(bits));
            if (at > last)
                return -1;
            if (markAt(d, at, mark))
                return at;
        }
    }
#endif
    for (; i <= last; ++i)
        if (d[i] == first && char16_t(d[i + 1] | secondBit) == second && char16_t(d[i + third] | afterBit) == after &&
            markAt(d, i, mark))
            return i;
    return -1;
}

// The first places of two marks in ISO-8859-1 bytes, each as findAsciiMark
// gives it from the start, found in one pass while neither is found.
void findTwoAsciiMarks(QLatin1StringView data, QStringView a, QStringView b, qsizetype &atA, qsizetype &atB)
{
    atA = atB = -1;
    bool doneA = false, doneB = false;
    qsizetype i = 0;
#ifdef __SSE2__
    if (a.size() >= 3 && b.size() >= 3 && a[0] == u'<' && b[0] == u'<') {
        const uchar *d = chars(data);
        const qsizetype lastA = data.size() - a.size(), lastB = data.size() - b.size();
        const auto byte = [](QChar c) { return _mm_set1_epi8(char(c.unicode())); };
        const auto bit = [](QChar c) { return _mm_set1_epi8(char(letterBitOf(c.unicode()))); };
        const __m128i less = _mm_set1_epi8('<'), a1 = byte(a[1]), a1Or = bit(a[1]), a2 = byte(a[2]), a2Or = bit(a[2]),
                      b1 = byte(b[1]), b1Or = bit(b[1]), b2 = byte(b[2]), b2Or = bit(b[2]);
        const auto load = [](const uchar *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
        // Sixteen places at a time, the candidates of each mark compared as
        // findAsciiMark compares them, until one of the marks is settled.
        for (; !doneA && !doneB && i + 18 <= data.size(); i += 16) {
            const __m128i c0 = load(d + i), c1 = load(d + i + 1), c2 = load(d + i + 2);
            const __m128i here = _mm_cmpeq_epi8(c0, less);
            unsigned bitsA = unsigned(
                _mm_movemask_epi8(_mm_and_si128(here, _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(c1, a1Or), a1),
                                                                    _mm_cmpeq_epi8(_mm_or_si128(c2, a2Or), a2)))));
            unsigned bitsB = unsigned(
                _mm_movemask_epi8(_mm_and_si128(here, _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(c1, b1Or), b1),
                                                                    _mm_cmpeq_epi8(_mm_or_si128(c2, b2Or), b2)))));
            for (; bitsA && !doneA; bitsA &= bitsA - 1) {
                const qsizetype at = i + qsizetype(__builtin_ctz(bitsA));
                if (at > lastA || markAt(d, at, a)) {
                    atA = at > lastA ? -1 : at;
                    doneA = true;
                }
            }
            for (; bitsB && !doneB; bitsB &= bitsB - 1) {
                const qsizetype at = i + qsizetype(__builtin_ctz(bitsB));
                if (at > lastB || markAt(d, at, b)) {
                    atB = at > lastB ? -1 : at;
                    doneB = true;
                }
            }
        }
    }
#endif
    // The one not settled stands nowhere before `i`.
    if (!doneA)
        atA = findAsciiMark(data, a, i);
    if (!doneB)
        atB = findAsciiMark(data, b, i);
}

// Whether every character of `text` is ASCII.
bool isAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

}  // namespace

TagBlockReader::TagBlockReader(QStringView data, const QString &tag) : data_(data), tagLength_(int(tag.size()))
{
    setText(open_, QLatin1Char('<') + tag);
    setText(close_, QLatin1String("</") + tag);
    setText(end_, QStringLiteral(">"));
}

void TagBlockReader::setText(Mark &mark, const QString &text)
{
    // Folded once here; the reply's characters are folded as they are met.
    mark.ascii = isAscii(text);
    mark.text = mark.ascii ? text.toCaseFolded() : text;
}

void TagBlockReader::SetData(QStringView data)
{
    data_ = data;
    for (Mark *mark : {&open_, &close_, &end_})
        mark->foundAt = -1;
}

int TagBlockReader::find(Mark &mark, int from) const
{
    if (from < 1)
        from = 1;
    // No occurrence lies between the kept search start and the kept answer,
    // so a start in that range has the same answer (also "none").
    if (mark.foundAt >= 0 && from >= mark.askedFrom && (mark.foundAt == 0 || from <= mark.foundAt))
        return mark.foundAt;
    int at = 0;
    if (from <= data_.size() + 1) {
        const qsizetype i = mark.ascii ? findAsciiMark(data_, mark.text, from - 1)
                                       : data_.indexOf(mark.text, from - 1, Qt::CaseInsensitive);
        at = i < 0 ? 0 : int(i) + 1;
    }
    mark.askedFrom = from;
    mark.foundAt = at;
    return at;
}

bool TagBlockReader::Extract(int n, QString &value, int &pos)
{
    QStringView view;
    const bool found = ExtractView(n, view, pos);
    if (found || n >= 1)
        value = view.toString();
    return found;
}

bool TagBlockReader::ExtractView(int n, QStringView &value, int &pos)
{
    int start = pos;
    bool found = false;
    for (int i = 1; i <= n; ++i) {
        const int h = find(open_, start);
        const int l = h != 0 ? find(end_, h + 1) : 0;
        // The closing mark is searched from the pass's start, not from h
        // (and not at all when the pass already failed: it would not count).
        const int m = h != 0 && l != 0 ? find(close_, start) : 0;
        if (h == 0 || l == 0 || m == 0) {
            value = QStringView();
            found = false;
            break;
        }
        if (i == n) {
            // A stray closing mark before the opening mark's ">" gives an
            // empty value rather than a negative count.
            const int count = m - l - 1;
            value = count > 0 ? data_.mid(l, count) : QStringView();
            found = true;
        }
        start = m + tagLength_;
    }
    pos = start;
    return found;
}

template <typename View>
BasicFirstBlocksReader<View>::BasicFirstBlocksReader(const QStringList &tags)
{
    tags_.reserve(size_t(tags.size()));
    for (const QString &name : tags) {
        Tag tag;
        // The places of a 64-bit set stand for the tags searched by hand.
        tag.ascii = isAscii(name) && tags_.size() < 64;
        tag.open = QLatin1Char('<') + name;
        tag.close = QLatin1String("</") + name;
        if (tag.ascii) {
            tag.open = tag.open.toCaseFolded();
            tag.close = tag.close.toCaseFolded();
            std::copy_n(tag.open.utf16(), std::min<qsizetype>(tag.open.size(), 8), tag.openWide.begin());
            std::copy_n(tag.close.utf16(), std::min<qsizetype>(tag.close.size(), 8), tag.closeWide.begin());
            std::copy_n(tag.openWide.begin(), 8, tag.openNarrow.begin());
            std::copy_n(tag.closeWide.begin(), 8, tag.closeNarrow.begin());
            const quint64 bit = quint64(1) << tags_.size();
            ascii_ |= bit;
            if (name.isEmpty()) {
                openAny_ |= bit;
                closeAny_ |= bit;
            } else {
                openAfter_[tag.open[1].unicode()] |= bit;
                closeAfter_[tag.close[2].unicode()] |= bit;
            }
        }
        tags_.push_back(std::move(tag));
    }
}

// Compares the marks among `candidates` (not found yet) at the "<" at
// `place`; a mark found leaves `pending` with its place kept.
template <typename View>
Q_ALWAYS_INLINE void BasicFirstBlocksReader<View>::take(const Char *data, qsizetype size, qsizetype place,
                                                        quint64 candidates, quint64 &pending, bool opening)
{
    for (candidates &= pending; candidates; candidates &= candidates - 1) {
        const int t = __builtin_ctzll(candidates);
        Tag &tag = tags_[size_t(t)];
        const QString &mark = opening ? tag.open : tag.close;
        const qsizetype length = mark.size();
        if (place + length > size)
            continue;
        bool match;
#ifdef __SSE2__
        if (length <= 8 && place + 8 <= size) {
            if constexpr (std::is_same_v<Char, char16_t>) {
                // ASCII capitals folded to small letters, eight at a time; a
                // character beyond ASCII within the mark is compared one by one.
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + place));
                const __m128i capital = _mm_and_si128(_mm_cmpgt_epi16(c, _mm_set1_epi16('A' - 1)),
                                                      _mm_cmplt_epi16(c, _mm_set1_epi16('Z' + 1)));
                const __m128i low = _mm_add_epi16(c, _mm_and_si128(capital, _mm_set1_epi16(0x20)));
                const std::array<char16_t, 8> &wide = opening ? tag.openWide : tag.closeWide;
                const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i *>(wide.data()));
                const unsigned lanes = (1u << (2 * length)) - 1;
                const unsigned beyond =
                    unsigned(_mm_movemask_epi8(_mm_xor_si128(
                        _mm_cmpeq_epi16(_mm_and_si128(c, _mm_set1_epi16(short(0xff80))), _mm_setzero_si128()),
                        _mm_set1_epi16(-1)))) &
                    lanes;
                match = beyond ? markAt(data, place, mark)
                               : (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(low, want))) & lanes) == lanes;
            } else {
                // The same eight bytes at a time: a byte beyond ASCII (negative
                // here) is no capital and equals no character of the mark.
                const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(data + place));
                const __m128i capital =
                    _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('Z' + 1)));
                const __m128i low = _mm_add_epi8(c, _mm_and_si128(capital, _mm_set1_epi8(0x20)));
                const std::array<char, 8> &narrow = opening ? tag.openNarrow : tag.closeNarrow;
                const __m128i want = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(narrow.data()));
                const unsigned lanes = (1u << length) - 1;
                match = (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(low, want))) & lanes) == lanes;
            }
        } else
#endif
            match = markAt(data, place, mark);
        if (match) {
            (opening ? tag.openAt : tag.closeAt) = place;
            pending &= ~(quint64(1) << t);
        }
    }
}

// The marks that may stand at the "<" at `place`, by the character after it.
template <typename View>
Q_ALWAYS_INLINE void BasicFirstBlocksReader<View>::atLess(const Char *data, qsizetype size, qsizetype place,
                                                          quint64 &pendingOpen, quint64 &pendingClose)
{
    const char16_t second = place + 1 < size ? folded(data[place + 1]) : 0x80;
    const quint64 opening = openAny_ | (second < 0x80 ? openAfter_[second] : 0);
    if (opening & pendingOpen)
        take(data, size, place, opening, pendingOpen, true);
    if (second == u'/') {
        const char16_t third = place + 2 < size ? folded(data[place + 2]) : 0x80;
        const quint64 closing = closeAny_ | (third < 0x80 ? closeAfter_[third] : 0);
        if (closing & pendingClose)
            take(data, size, place, closing, pendingClose, false);
    }
}

namespace {

#ifdef __SSE2__
// The places of "<" among the characters from `at` on, for the scans below:
// `step` characters at a time, a place's bit shifted right by `shift`.
struct LessScan16 {
    static constexpr qsizetype step = 8, shift = 1;
    static unsigned bits(const char16_t *at)
    {
        return unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), _mm_set1_epi16(short(u'<')))));
    }
    static unsigned next(unsigned bits)  // two bits for each place
    {
        bits &= bits - 1;
        return bits & (bits - 1);
    }
};
struct LessScan8 {
    static constexpr qsizetype step = 16, shift = 0;
    static unsigned bits(const uchar *at)
    {
        return unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), _mm_set1_epi8('<'))));
    }
    static unsigned next(unsigned bits) { return bits & (bits - 1); }
};
template <typename Char>
using LessScan = std::conditional_t<std::is_same_v<Char, char16_t>, LessScan16, LessScan8>;
#endif

}  // namespace

template <typename View>
void BasicFirstBlocksReader<View>::Read(View data)
{
    const Char *d = chars(data);
    const qsizetype size = data.size();
    for (Tag &tag : tags_)
        tag.openAt = tag.closeAt = -1;
    quint64 pendingOpen = ascii_, pendingClose = ascii_;
    qsizetype i = 0;
#ifdef __SSE2__
    using Scan = LessScan<Char>;
    for (; (pendingOpen | pendingClose) && i + Scan::step <= size; i += Scan::step) {
        for (unsigned bits = Scan::bits(d + i); bits && (pendingOpen | pendingClose); bits = Scan::next(bits))
            atLess(d, size, i + (qsizetype(__builtin_ctz(bits)) >> Scan::shift), pendingOpen, pendingClose);
    }
#endif
    for (; (pendingOpen | pendingClose) && i < size; ++i)
        if (d[i] == u'<')
            atLess(d, size, i, pendingOpen, pendingClose);
    values(data);
}

template <typename View>
qsizetype BasicFirstBlocksReader<View>::ReadUpTo(View data, QStringView stop)
{
    const Char *d = chars(data);
    const qsizetype size = data.size();
    for (Tag &tag : tags_)
        tag.openAt = tag.closeAt = -1;
    quint64 pendingOpen = ascii_, pendingClose = ascii_;
    // The marks are compared within the whole text; one that does not end
    // before the stop is dropped afterwards (a later one would not either).
    const auto at = [&](qsizetype place) {
        if (place + stop.size() <= size && markAt(d, place, stop))
            return true;
        if (pendingOpen | pendingClose)
            atLess(d, size, place, pendingOpen, pendingClose);
        return false;
    };
    qsizetype end = -1, i = 0;
#ifdef __SSE2__
    using Scan = LessScan<Char>;
    for (; end < 0 && i + Scan::step <= size; i += Scan::step) {
        for (unsigned bits = Scan::bits(d + i); bits; bits = Scan::next(bits)) {
            const qsizetype place = i + (qsizetype(__builtin_ctz(bits)) >> Scan::shift);
            if (at(place)) {
                end = place;
                break;
            }
        }
    }
#endif
    for (; end < 0 && i < size; ++i)
        if (d[i] == u'<' && at(i))
            end = i;
    if (end < 0)
        return -1;
    for (Tag &tag : tags_) {
        if (tag.openAt >= 0 && tag.openAt + tag.open.size() > end)
            tag.openAt = -1;
        if (tag.closeAt >= 0 && tag.closeAt + tag.close.size() > end)
            tag.closeAt = -1;
    }
    values(data.first(end));
    return end;
}

template <typename View>
void BasicFirstBlocksReader<View>::Clear()
{
    for (Tag &tag : tags_)
        tag.openAt = tag.closeAt = -1;
    values(View());
}

// The tags beyond ASCII searched in the text, then as one pass of the tag
// reader from the start for each: the ">" that ends the opening mark, and
// the text up to the closing mark.
template <typename View>
void BasicFirstBlocksReader<View>::values(View data)
{
    for (Tag &tag : tags_) {
        if (!tag.ascii) {
            tag.openAt = data.indexOf(tag.open, 0, Qt::CaseInsensitive);
            tag.closeAt = data.indexOf(tag.close, 0, Qt::CaseInsensitive);
        }
        const qsizetype end = tag.openAt >= 0 ? findChar(data, u'>', tag.openAt + 1) : -1;
        const bool found = tag.openAt >= 0 && tag.closeAt >= 0 && end >= 0;
        tag.value = found && tag.closeAt > end + 1 ? data.mid(end + 1, tag.closeAt - end - 1) : View();
    }
}

template <typename View>
BasicBlockFieldsReader<View>::BasicBlockFieldsReader(View data, const QString &tag, const QStringList &fieldTags)
    : data_(data), tag_(tag), ascii_(isAscii(tag)), fields_(fieldTags)
{
    if constexpr (std::is_same_v<View, QStringView>) {
        if (!ascii_)
            blocks_.emplace(data, tag);
    }
    Q_ASSERT(ascii_ || blocks_);
    open_ = (QLatin1Char('<') + tag).toCaseFolded();
    close_ = (QLatin1String("</") + tag).toCaseFolded();
}

template <typename View>
bool BasicBlockFieldsReader<View>::blockStart(qsizetype &valueAt, qsizetype &closeAt)
{
    // The opening mark from the position, and its ">".
    // Each answer is kept: a later search from a place not past it has the
    // same answer, so that stray marks cost one pass over the reply.
    if (!(openFrom_ >= 0 && from_ >= openFrom_ && (openAt_ < 0 || from_ <= openAt_))) {
        openFrom_ = from_;
        openAt_ = findAsciiMark(data_, open_, from_);
    }
    if (openAt_ < 0)
        return false;
    if (!(endFrom_ >= 0 && openAt_ + 1 >= endFrom_ && (endAt_ < 0 || openAt_ + 1 <= endAt_))) {
        endFrom_ = openAt_ + 1;
        endAt_ = findChar(data_, u'>', endFrom_);
    }
    if (endAt_ < 0)
        return false;
    valueAt = endAt_ + 1;
    // A closing mark searched from the position that begins before the value.
    closeAt = findAsciiMark(data_.first(std::min(data_.size(), valueAt + close_.size() - 1)), close_, from_);
    return true;
}

template <typename View>
bool BasicBlockFieldsReader<View>::Next()
{
    if (!ascii_) {
        if constexpr (std::is_same_v<View, QStringView>) {
            QStringView block;
            if (!blocks_->ExtractView(1, block, pos_))
                return false;
            fields_.Read(block);
            return true;
        }
        return false;
    }
    // When a closing mark begins before the value, the value is empty;
    // else the value's fields are read with the search for it.
    qsizetype valueAt = 0, closeAt = 0;
    if (!blockStart(valueAt, closeAt))
        return false;
    if (closeAt >= 0) {
        fields_.Clear();
    } else {
        const qsizetype end = fields_.ReadUpTo(data_.sliced(valueAt), close_);
        if (end < 0)
            return false;
        closeAt = valueAt + end;
    }
    from_ = closeAt + tag_.size();
    return true;
}

template <typename View>
bool BasicBlockFieldsReader<View>::NextBlock(View &block)
{
    block = View();
    if (!ascii_) {
        if constexpr (std::is_same_v<View, QStringView>)
            return blocks_->ExtractView(1, block, pos_);
        return false;
    }
    // The closing mark before the value, else the first one after it: the
    // place where Next's reading of the fields stops.
    qsizetype valueAt = 0, closeAt = 0;
    if (!blockStart(valueAt, closeAt))
        return false;
    if (closeAt < 0) {
        closeAt = findAsciiMark(data_, close_, valueAt);
        if (closeAt < 0)
            return false;
        block = data_.sliced(valueAt, closeAt - valueAt);
    }
    from_ = closeAt + tag_.size();
    return true;
}

template class BasicFirstBlocksReader<QStringView>;
template class BasicFirstBlocksReader<QLatin1StringView>;
template class BasicBlockFieldsReader<QStringView>;
template class BasicBlockFieldsReader<QLatin1StringView>;

bool ExtractFirstLatin1Block(QLatin1StringView data, QLatin1StringView tag, QLatin1StringView &value)
{
    // The one pass of ExtractXMLBlock from the start, with 0-based places.
    Q_ASSERT(isAscii(QString(tag)));
    const QString open = (QLatin1Char('<') + tag).toCaseFolded(), close = (QLatin1String("</") + tag).toCaseFolded();
    value = QLatin1StringView();
    const qsizetype h = findAsciiMark(data, open, 0);
    const qsizetype l = h >= 0 ? findChar(data, u'>', h + 1) : -1;
    const qsizetype m = h >= 0 && l >= 0 ? findAsciiMark(data, close, 0) : -1;
    if (h < 0 || l < 0 || m < 0)
        return false;
    if (m > l + 1)
        value = data.mid(l + 1, m - l - 1);
    return true;
}

void ExtractFirstTwoLatin1Blocks(QLatin1StringView data, const QLatin1StringView (&tags)[2],
                                 QLatin1StringView (&values)[2], bool (&found)[2])
{
    // Each as ExtractFirstLatin1Block, the opening marks searched together.
    QString open[2], close[2];
    for (int k = 0; k < 2; ++k) {
        Q_ASSERT(isAscii(QString(tags[k])));
        open[k] = (QLatin1Char('<') + tags[k]).toCaseFolded();
        close[k] = (QLatin1String("</") + tags[k]).toCaseFolded();
    }
    qsizetype h[2];
    findTwoAsciiMarks(data, open[0], open[1], h[0], h[1]);
    for (int k = 0; k < 2; ++k) {
        const qsizetype l = h[k] >= 0 ? findChar(data, u'>', h[k] + 1) : -1;
        const qsizetype m = h[k] >= 0 && l >= 0 ? findAsciiMark(data, close[k], 0) : -1;
        values[k] = QLatin1StringView();
        found[k] = h[k] >= 0 && l >= 0 && m >= 0;
        if (found[k] && m > l + 1)
            values[k] = data.mid(l + 1, m - l - 1);
    }
}

bool ExtractXMLBlock(const QString &data, const QString &tag, int n, QString &value, int &pos)
{
    // Callers that read block after block carry pos from call to call over
    // the same reply: the last reader is kept, so that they read the reply
    // once. It holds a copy of the reply (shared, not duplicated): a reply
    // changed since no longer shares its text, so it is never read with the
    // marks of another text.
    thread_local struct {
        QString data, tag;
        std::optional<TagBlockReader> reader;
    } last;
    if (!last.reader || last.data.constData() != data.constData() || last.data.size() != data.size() ||
        last.tag != tag) {
        last.reader.reset();
        last.data = data;
        last.tag = tag;
        last.reader.emplace(last.data, tag);
    }
    return last.reader->Extract(n, value, pos);
}

}  // namespace sentorive
