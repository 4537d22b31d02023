// The sender page on its way to the viewer. The viewer's HTML reader takes
// time quadratic in the nesting of the page's elements, so a page that nests
// deeper than a fixed depth, or that is longer than a fixed size, is given
// to the viewer as its text alone.
#pragma once

#include <QString>
#include <QStringView>

namespace sentorive {

// The deepest nesting a page may have and still be shown as HTML.
constexpr int kMaxSenderPageDepth = 256;
// The longest page, in characters, shown as HTML; of a longer page the text
// of this many first characters is shown.
constexpr qsizetype kMaxSenderPageChars = 512 * 1024;
// The longest reply taken as a sender page, in bytes: a longer one is
// refused as a failed load.
constexpr qint64 kMaxSenderPageBytes = 4 * 1024 * 1024;

// The nesting depth of the page's elements, counted from above: a "<"
// followed by a name opens an element, except the empty elements (br, hr,
// img, meta) and a tag ending in "/>"; a new li, dt, dd, tr, td, th or
// option ends an open one of its kind within the same list, table, row or
// selection, and a new p an open p with only text-level elements inside it,
// with what they hold; a closing tag closes the
// innermost open element of its name and those inside it. Tags are read with
// their quoted attribute values; comments and declarations hold no element.
// Stops counting once the depth passes `limit` (returns limit + 1 then).
int SenderPageDepth(QStringView page, int limit = kMaxSenderPageDepth);

// The page's text alone: its tags, comments and declarations left out (one
// line break, "<br>", for a run of tags that start a line), its character
// references kept, "<" and ">" written as references; of at most `maxChars`
// first characters of the page.
QString SenderPageText(QStringView page, qsizetype maxChars = kMaxSenderPageChars);

// What the viewer is given. A page of at most kMaxSenderPageChars that nests
// at most kMaxSenderPageDepth deep is written again as it nests: each
// element closed explicitly, attribute values quoted, text and values
// without "<", comments and declarations left out, so that the viewer nests
// it exactly as counted. Any other page gives its text alone, with a line
// saying that only its beginning is shown when it is too long.
QString SenderPageForViewer(const QString &page);

}  // namespace sentorive
