#include "TagReader.h"

namespace sentorive {

TagBlockReader::TagBlockReader(const QString &data, const QString &tag)
    : data_(data), tagLength_(int(tag.size()))
{
    open_.text = QLatin1Char('<') + tag;
    close_.text = QLatin1String("</") + tag;
    end_.text = QStringLiteral(">");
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
        const qsizetype i = data_.indexOf(mark.text, from - 1, Qt::CaseInsensitive);
        at = i < 0 ? 0 : int(i) + 1;
    }
    mark.askedFrom = from;
    mark.foundAt = at;
    return at;
}

bool TagBlockReader::Extract(int n, QString &value, int &pos)
{
    int start = pos;
    bool found = false;
    for (int i = 1; i <= n; ++i) {
        const int h = find(open_, start);
        const int l = h != 0 ? find(end_, h + 1) : 0;
        // The closing mark is searched from the pass's start, not from h.
        const int m = find(close_, start);
        if (h == 0 || l == 0 || m == 0) {
            value.clear();
            found = false;
            break;
        }
        if (i == n) {
            // A stray closing mark before the opening mark's ">" gives an
            // empty value rather than a negative count.
            const int count = m - l - 1;
            value = count > 0 ? data_.mid(l, count) : QString();
            found = true;
        }
        start = m + tagLength_;
    }
    pos = start;
    return found;
}

bool ExtractXMLBlock(const QString &data, const QString &tag, int n, QString &value, int &pos)
{
    TagBlockReader reader(data, tag);
    return reader.Extract(n, value, pos);
}

}  // namespace sentorive
