// MIME splitter: writes the plain text body ("corps.txt"), the HTML body
// ("corps.html"), an RTF body ("message.rtf") and the attachments of a mail
// into files, and decodes encoded header words ("=?charset?X?text?=").
//
// Everything works on bytes; header names are compared without regard to
// ASCII case. The functions of the corbinel namespace take byte buffers
// with their length (NUL bytes allowed) so that they can be driven directly.
#pragma once

#include "qorvexport.h"

#include <cstddef>
#include <string>
#include <string_view>

// Plugin method 7 (RBDEMIMER) calls
//   CorbinelDemimer(medonnees, mailfolder, htmlfolder, pjfolder, foldersarefiles).
// mode 0: the three paths are folders ending with "/"; any other value: file paths.
// Returns 0, or -3 when it wrote nothing (or an output could not be written).
QORV_EXPORT int CorbinelDemimer(const char *mail, const char *textPath, const char *htmlPath,
                                const char *attachmentPath, long mode);
// Plugin method 12 (RBDeISOChaine) calls LowDeISOChaine(donnees, buffer) with
// a buffer of strlen(donnees) + 100 bytes. Decodes the encoded words of the
// text into result (at least strlen(text) + 1 bytes, NUL-terminated) and
// returns the charset code: 0 none, 1 ISO-8859-1, 2 UTF-8.
QORV_EXPORT int LowDeISOChaine(const char *text, char *result);

namespace corbinel {

// Charset codes.
inline constexpr int kCharsetNone = 0;
inline constexpr int kCharsetIso88591 = 1;
inline constexpr int kCharsetUtf8 = 2;

// Output kinds.
inline constexpr int kKindText = 0;
inline constexpr int kKindAttachment = 1;
inline constexpr int kKindHtml = 2;
inline constexpr int kKindRtf = 3;

// Deepest multipart nesting that is followed; a deeper mail is refused.
inline constexpr int kMaxNesting = 32;

// The whole splitter on a memory buffer.
int Demimer(std::string_view mail, const std::string &textPath, const std::string &htmlPath,
            const std::string &attachmentPath, long mode);

// Encoded words; returns the charset code. result is never longer than text.
int DeISOChaine(std::string_view text, std::string &result);

// Lenient Base64: whitespace is passed over; other bytes outside the
// alphabet, and "=" before an alphabet byte, are passed over and counted in
// *errors; a final incomplete group gives the bytes it completes.
std::string Decode64(std::string_view text, int *errors = nullptr);
// Quoted-printable ("=" + two upper-case hex digits; "=" before a line end
// is a soft line break).
std::string Convert7bitsToWin(std::string_view text);
// UTF-8 to Windows-1252 for the accented letters in use (a subset).
std::string CorbinelConvertUTF8ToPC(std::string_view text);

// Position right after the first CR LF CR LF, else CR CR, else LF LF; -1 if none.
long GetDebutUtile(std::string_view text);
// First position of word at or after start, ASCII case ignored; -1 if none.
long LongPosFrom(std::string_view word, std::string_view text, size_t start);
// Position of word in the header that starts at `start` (before the first
// blank line after it); -1 when it is not there.
long LongPosFromUntilCR(std::string_view word, std::string_view text, size_t start);

// Charset code of the mail's Subject line.
int GetEncodingSubject(std::string_view mail);
// Boundary of a header: delimiter = "--" + value; returns the position of
// the byte that ended the value, 0 when there is no boundary.
long GetBoundaryValue(std::string_view header, std::string &delimiter);
// Value of key in a header: quoted, or up to ";" or the line end.
std::string ExtractGuillementToken(std::string_view header, std::string_view key);
// "filename=" or else "name=" of a part's header, encoded words decoded.
std::string ExtractFileName(std::string_view header);
// The plain file name of a name taken from a mail: the text after its last
// "/", up to any NUL; "" when that leaves "", "." or "..".
std::string QORPlainFileName(std::string_view name);

}  // namespace corbinel
