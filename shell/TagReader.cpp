#include "TagReader.h"

#include <optional>

namespace sentorive {

namespace {

// The 0-based place of `mark` at or after `from` in `data`, letter case
// ignored as the framework's search ignores it (simple case folding, so
// that the Kelvin sign matches "k" and the long s matches "s"), for a mark
// of ASCII characters whose first one has no other case; -1 when absent.
qsizetype findAsciiMark(QStringView data, QStringView mark, qsizetype from)
{
    const QChar first = mark.front();
    const qsizetype last = data.size() - mark.size();
    while (from <= last) {
        const qsizetype at = data.indexOf(first, from);
        if (at < 0 || at > last)
            return -1;
        qsizetype k = 1;
        for (; k < mark.size(); ++k) {
            const char16_t c = data[at + k].unicode(), want = mark[k].unicode();
            if (c == want)
                continue;
            // ASCII letters fold to small letters; of the others only a few
            // fold to ASCII at all.
            const char16_t folded =
                c < 0x80 ? (c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c) : QChar(c).toCaseFolded().unicode();
            if (folded != want)
                break;
        }
        if (k == mark.size())
            return at;
        from = at + 1;
    }
    return -1;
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
    mark.text = text.toCaseFolded();
    mark.ascii = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            mark.ascii = false;
    if (!mark.ascii)
        mark.text = text;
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
        // The closing mark is searched from the pass's start, not from h.
        const int m = find(close_, start);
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
