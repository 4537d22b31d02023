#include "TagReader.h"

namespace sentorive {

namespace {

// The 1-based position of `needle` at or after the 1-based `from`, letter
// case ignored; 0 when it is not there.
int findFrom(const QString &haystack, const QString &needle, int from)
{
    if (from < 1)
        from = 1;
    if (from > haystack.size() + 1)
        return 0;
    const qsizetype at = haystack.indexOf(needle, from - 1, Qt::CaseInsensitive);
    return at < 0 ? 0 : int(at) + 1;
}

}  // namespace

bool ExtractXMLBlock(const QString &data, const QString &tag, int n, QString &value, int &pos)
{
    int start = pos;
    bool found = false;
    const QString open = QLatin1Char('<') + tag;
    const QString close = QLatin1String("</") + tag;

    for (int i = 1; i <= n; ++i) {
        const int h = findFrom(data, open, start);
        const int l = h != 0 ? findFrom(data, QStringLiteral(">"), h + 1) : 0;
        // The closing mark is searched from the pass's start, not from h.
        const int m = findFrom(data, close, start);
        if (h == 0 || l == 0 || m == 0) {
            value.clear();
            found = false;
            break;
        }
        if (i == n) {
            // A stray closing mark before the opening mark's ">" gives an
            // empty value rather than a negative count.
            const int count = m - l - 1;
            value = count > 0 ? data.mid(l, count) : QString();
            found = true;
        }
        start = m + int(tag.size());
    }
    pos = start;
    return found;
}

}  // namespace sentorive
