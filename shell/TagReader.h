// Reading values out of the tag replies of the directory, webmail and
// journal services (and of the user address export).
//
// A tag reply is plain text in which a value stands between "<NAME...>" and
// "</NAME". This is a text search, not a markup parser: no nesting, no
// attributes, no entities. Tag names are matched without regard to letter
// case and also match a longer name that begins with them ("ID" finds "IDX").
#pragma once

#include <QString>

namespace sentorive {

// Finds the n-th block of `tag` from the 1-based position `pos`.
// On success: `value` is the text between the ">" that ends the opening mark
// and the closing mark, `pos` is the closing mark's position plus the tag's
// length, and the result is true. On failure: `value` is "", `pos` stays
// where the last complete pass left it, and the result is false. With n < 1
// nothing is searched: false, `pos` and `value` unchanged.
// `data` holds the reply as ISO-8859-1 text (one character per byte).
bool ExtractXMLBlock(const QString &data, const QString &tag, int n, QString &value, int &pos);

}  // namespace sentorive
