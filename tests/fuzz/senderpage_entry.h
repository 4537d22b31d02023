// The sender page filter on arbitrary pages: what it gives the viewer nests
// no deeper than the bound when counted the plain way (every "<" a tag, as
// nothing else in it may hold one), each closing tag closes the innermost
// open element and every element is closed; it is the same when filtered
// again, and it stays within a few times the page's length.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <QString>

#include "SenderPage.h"
#include "fuzz/fuzz_support.h"

namespace fuzzentries {

namespace senderpage {

inline bool isEmptyElement(const QString &name)
{
    return name == u"br" || name == u"hr" || name == u"img" || name == u"meta";
}

// True when every "<" of the text starts a tag of a name of lower-case
// letters and digits, the tags pair up innermost first, and no more than
// `bound` elements are ever open.
inline bool nestsWithin(const QString &html, int bound)
{
    std::vector<QString> open;
    for (qsizetype i = html.indexOf(u'<'); i >= 0; i = html.indexOf(u'<', i + 1)) {
        const bool closing = i + 1 < html.size() && html[i + 1] == u'/';
        qsizetype end = i + (closing ? 2 : 1);
        while (end < html.size() &&
               ((html[end] >= u'a' && html[end] <= u'z') || (html[end] >= u'0' && html[end] <= u'9')))
            ++end;
        const QString name = html.mid(i + (closing ? 2 : 1), end - i - (closing ? 2 : 1));
        if (name.isEmpty())
            return false;
        if (closing) {
            if (open.empty() || open.back() != name)
                return false;
            open.pop_back();
        } else if (!isEmptyElement(name)) {
            open.push_back(name);
            if (int(open.size()) > bound)
                return false;
        }
    }
    return open.empty();
}

}  // namespace senderpage

// Input: the page as UTF-8 (invalid sequences as the toolkit replaces them).
inline int FuzzSenderPage(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QString page = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString shown = sentorive::SenderPageForViewer(page);
    FUZZ_CHECK(senderpage::nestsWithin(shown, sentorive::kMaxSenderPageDepth));
    FUZZ_CHECK(sentorive::SenderPageDepth(shown) <= sentorive::kMaxSenderPageDepth);
    FUZZ_CHECK(shown.size() <= 6 * std::min(page.size(), sentorive::kMaxSenderPageChars) + 100);
    if (shown.size() <= sentorive::kMaxSenderPageChars)
        FUZZ_CHECK(sentorive::SenderPageForViewer(shown) == shown);
    return 0;
}

}  // namespace fuzzentries
