// Small text operations of the program shared by its windows.
#pragma once

#include <QString>

namespace sentorive {

// The decimal text of `number` with zeros in front up to `width`
// characters, at most 11 of them; a longer text is never cut, and the zeros
// go before a minus sign.
QString strndigits(int number, int width);

// An RFC 2047 "Q" encoded word in ISO-8859-1 that escapes only the
// characters above 127 (as "=" and two upper-case hexadecimal digits).
// Characters that ISO-8859-1 cannot hold become "?".
QString isochaine(const QString &text);

// Removes every "mailto:" (any letter case), then every "<", ">" and blank.
QString NettoyerEmailQuorvane(const QString &text);

// Two upper-case hexadecimal digits per character (more for a character
// code above 255).
QString myhexadecimal(const QString &text);

// 18 digits: the local date and time as YYYYMMDDHHMMSS and a random number
// from 1000 to 9999.
QString getpjuniquename();

// True when the last three characters of `text` (all of it when shorter)
// are digits; false for the empty text.
bool endwithnumeric(const QString &text);

// The key folder path handed to the engine: the folder's native path
// ending with "/".
QString keyFolderPathOf(const QString &nativePath);

}  // namespace sentorive
