/*
 * Splits one mail held in memory into files for plain text, HTML, RTF and attachments. Demimer
 * takes a charset from the subject line, then either walks a multipart body recursively or handles
 * the mail as a single part. In the walk, corbinelTraiterBlock cuts the parts at the delimiter,
 * processdata picks the kind and decodes, and CorbinelEnregistrerDonnees chooses the path and
 * writes. One SplitContext travels through the recursion with the charset, the attachment counter
 * and the failure flags. The C functions at the end wrap this and turn an allocation failure into
 * a plain result.
 */
#include "mimeCorbinel.h"
#include "enginefiles.h"
#include "qorvstatus.h"

#include <mbedtls/base64.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

using quorvane::kQorErrFailure;
using quorvane::kQorErrNoOutput;

namespace corbinel {

namespace {

// Works on ASCII alone and ignores the locale, so bytes above 0x7F have to match exactly.
unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool IsBase64Alphabet(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool Contains(std::string_view text, std::string_view word)
{
    return LongPosFrom(word, text, 0) >= 0;
}

// One mail being split: where the outputs go and what the walk has met.
struct SplitContext {
    // The paths are references to Demimer's arguments, so a context must not outlive that call.
    const std::string &textPath;
    const std::string &htmlPath;
    const std::string &attachmentPath;
    // 0 takes the paths as folder prefixes to which a file name is added; any other value takes
    // them as complete file paths.
    long mode;
    // Set once from the subject and applied to the text parts at every depth.
    int charset = kCharsetNone;
    int counter = 1;           // names attachments that carry none
    bool writeFailed = false;  // an output could not be written
    bool refused = false;      // nested deeper than kMaxNesting
};

// Creates or empties path and writes data. The last path component is never
// followed as a symbolic link. A file that could not be written whole is removed.
int WriteOutputFile(const std::string &path, std::string_view data)
{
    if (path.empty())
        return kQorErrFailure;
    // O_TRUNC empties an existing file, so a later part that goes to the same path replaces the
    // earlier one.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return kQorErrFailure;
    if (!quorvane::WriteAll(fd, data.data(), data.size())) {
        ::close(fd);
        ::unlink(path.c_str());
        return kQorErrFailure;
    }
    // A close can report a delayed write error, so its failure counts like a failed write.
    if (::close(fd) != 0) {
        ::unlink(path.c_str());
        return kQorErrFailure;
    }
    return 0;
}

// Writes one decoded part where its kind goes. `written` tells whether a file was written.
int CorbinelEnregistrerDonnees(int kind, const SplitContext &ctx, std::string_view data, const std::string &fileName,
                               bool &written)
{
    written = false;
    std::string path;
    bool folderMode = ctx.mode == 0;
    switch (kind) {
    case kKindText:
        // With complete paths, an empty one means that this kind is not wanted: the result is 0,
        // but `written` stays false.
        if (!folderMode && ctx.textPath.empty())
            return 0;
        path = folderMode ? ctx.textPath + "corps.txt" : ctx.textPath;
        break;
    case kKindAttachment:
        if (folderMode) {
            // Reduces the name to its last component, so that the prefix alone decides the folder.
            // A name with nothing left is a failure.
            std::string plain = QORPlainFileName(fileName);
            if (plain.empty())
                return kQorErrFailure;
            path = ctx.attachmentPath + plain;
        } else {
            // Unlike the text and HTML paths, an empty path is not skipped here: WriteOutputFile
            // refuses it and the part fails.
            path = ctx.attachmentPath;
        }
        break;
    case kKindHtml:
        if (!folderMode && ctx.htmlPath.empty())
            return 0;
        path = folderMode ? ctx.htmlPath + "corps.html" : ctx.htmlPath;
        break;
    case kKindRtf:
        path = folderMode ? ctx.attachmentPath + "message.rtf" : ctx.attachmentPath;
        break;
    default:
        return 0;
    }
    int status = WriteOutputFile(path, data);
    written = status == 0;
    return status;
}

// Classifies and decodes one part of a multipart block.
int processdata(std::string_view part, std::string &result, std::string &fileName, int &kind, int charset, int &counter)
{
    long bodyStart = GetDebutUtile(part);
    // A part without a blank line has a header and an empty body.
    std::string_view header = bodyStart < 0 ? part : part.substr(0, bodyStart);
    std::string_view body = bodyStart < 0 ? std::string_view() : part.substr(bodyStart);
    auto says = [&](std::string_view word) { return LongPosFromUntilCR(word, part, 0) >= 0; };

    result.clear();
    fileName.clear();
    if (says("Content-disposition: attachment") || says("Content-disposition: inline")) {
        kind = kKindAttachment;
        // A name such as "a/" is empty once reduced and is treated like an absent one: the part
        // becomes "1.txt", the next such part "2.txt". The counter is shared with nested blocks,
        // so numbers do not repeat within a mail.
        fileName = QORPlainFileName(ExtractFileName(header));
        if (fileName.empty())
            fileName = std::to_string(counter++) + ".txt";
        result = says("Content-Transfer-Encoding: base64") ? Decode64(body) : std::string(body);
    } else if (says("Content-Transfer-Encoding: base64")) {
        result = Decode64(body);
        kind = says("Content-Type: application/rtf") ? kKindRtf : kKindText;
    } else if (says("Content-Type: text/html") || (Contains(part, "<html>") && Contains(part, "</html>"))) {
        // The tag search covers the whole part, body included, so HTML under another content type
        // is recognised when both tags occur.
        kind = kKindHtml;
        result = says("Content-Transfer-Encoding: quoted-printable") ? Convert7bitsToWin(body) : std::string(body);
    } else {
        kind = says("Content-Type: application/rtf") ? kKindRtf : kKindText;
        if (charset == kCharsetUtf8) {
            int errors = 0;
            // No header announced base64 on this path, so the body is tried as base64 first. One
            // byte outside the alphabet, such as a full stop or a hyphen, sends it to the
            // quoted-printable decoder instead.
            std::string decoded = Decode64(body, &errors);
            result = CorbinelConvertUTF8ToPC(errors == 0 ? decoded : Convert7bitsToWin(body));
        } else if (says("Content-transfer-encoding: 7bit") || says("Content-Transfer-Encoding: quoted-printable") ||
                   charset == kCharsetIso88591) {
            result = Convert7bitsToWin(body);
        } else {
            result = std::string(body);
        }
    }
    return 0;
}

// Handles the multipart block that text holds with the given delimiter.
// Returns 0 when its last handled part was written, -1 without the
// delimiter, a positive number when nothing was handled.
int corbinelTraiterBlock(std::string_view text, const std::string &delimiter, SplitContext &ctx, int depth)
{
    long first = LongPosFrom(delimiter, text, 0);
    if (first < 0)
        return kQorErrFailure;
    size_t blockStart = first + delimiter.size();
    long closing = LongPosFrom(delimiter + "--", text, blockStart);
    // Without an end marker the result is positive, so a nested block falls back to being handled
    // as one plain part by its caller.
    if (closing < 0)
        return static_cast<int>(delimiter.size());
    // The block keeps the closing delimiter and its "--". The loop thus ends the last real part at
    // a delimiter, and the final piece is just "--", which has no Content-Type and is skipped.
    std::string_view block = text.substr(blockStart, closing + delimiter.size() + 2 - blockStart);

    // Starts above 0, so a block in which no part has a Content-Type reports that nothing was
    // handled. The clamp keeps a huge size from becoming a negative int.
    int status = static_cast<int>(std::min<size_t>(block.size(), 0x7FFFFFFF));
    size_t from = 0;
    for (;;) {
        long next = LongPosFrom(delimiter, block, from);
        size_t end = next < 0 ? block.size() : static_cast<size_t>(next);
        std::string_view part = block.substr(from, end - from);

        long contentType = LongPosFromUntilCR("Content-Type:", part, 0);
        if (contentType >= 0) {
            bool done = false;
            if (LongPosFromUntilCR("multipart/", part, contentType) >= 0) {
                std::string_view fromType = part.substr(contentType);
                std::string nested;
                long valueEnd = GetBoundaryValue(fromType, nested);
                if (valueEnd > 0) {
                    if (depth >= kMaxNesting) {
                        // The flag sets this case apart from a missing delimiter, which gives the
                        // same status: there the caller goes on with the part as plain, here every
                        // level has to stop.
                        ctx.refused = true;
                        return kQorErrFailure;
                    }
                    // The nested block lies inside this part.
                    int nestedStatus = corbinelTraiterBlock(fromType.substr(valueEnd), nested, ctx, depth + 1);
                    if (ctx.refused)
                        return kQorErrFailure;
                    if (nestedStatus == 0) {
                        status = 0;
                        done = true;
                    }
                }
            }
            if (!done) {
                std::string data;
                std::string fileName;
                int kind = -1;
                status = processdata(part, data, fileName, kind, ctx.charset, ctx.counter);
                if (status == 0) {
                    bool written = false;
                    status = CorbinelEnregistrerDonnees(kind, ctx, data, fileName, written);
                    // Kept in the context because the next part overwrites `status`; otherwise a
                    // failed write followed by a good one would count as success.
                    if (status != 0)
                        ctx.writeFailed = true;
                }
            }
        }
        if (next < 0)
            break;
        from = next + delimiter.size();
    }
    return status;
}

}  // namespace

long LongPosFrom(std::string_view word, std::string_view text, size_t start)
{
    // Testing by subtraction avoids an overflow of start + word.size(), and it guarantees that
    // `last` below does not wrap.
    if (start > text.size() || word.size() > text.size() - start)
        return -1;
    // An empty word is found at `start` itself, even at the very end of the text.
    if (word.empty())
        return static_cast<long>(start);
    const auto *t = reinterpret_cast<const unsigned char *>(text.data());
    const auto *w = reinterpret_cast<const unsigned char *>(word.data());
    unsigned char first = Lower(w[0]);
    size_t last = text.size() - word.size();
    for (size_t p = start; p <= last; ++p) {
        if (Lower(t[p]) != first)
            continue;
        size_t i = 1;
        while (i < word.size() && Lower(t[p + i]) == Lower(w[i]))
            ++i;
        if (i == word.size())
            return static_cast<long>(p);
    }
    return -1;
}

// Searches from `start` up to the next blank line. The CRLF form is tried only when no LF pair
// follows `start`. Positions count from the beginning of `text`, because the header is cut from 0.
// In "A: 1\n\nB:" the blank line is at 4, so "B:" is looked for in "A: 1" and gives -1.
long LongPosFromUntilCR(std::string_view word, std::string_view text, size_t start)
{
    if (start > text.size())
        return -1;
    size_t blank = text.find("\n\n", start);
    if (blank == std::string_view::npos)
        blank = text.find("\r\n\r\n", start);
    std::string_view header = blank == std::string_view::npos ? text : text.substr(0, blank);
    return LongPosFrom(word, header, start);
}

// Returns the index of the first body byte, or -1 without a blank line; "H\n\nB" gives 3. Each
// line-end form is searched through the whole text before the next, so a CRLF pair wins even over
// an earlier LF pair.
long GetDebutUtile(std::string_view text)
{
    size_t p = text.find("\r\n\r\n");
    if (p != std::string_view::npos)
        return static_cast<long>(p + 4);
    p = text.find("\r\r");
    if (p != std::string_view::npos)
        return static_cast<long>(p + 2);
    p = text.find("\n\n");
    if (p != std::string_view::npos)
        return static_cast<long>(p + 2);
    return -1;
}

// Decodes even when foreign bytes are mixed in: they are left out and counted in `errors`, and the
// caller decides what the count means.
std::string Decode64(std::string_view text, int *errors)
{
    // Gather the alphabet bytes, then let the library decode whole groups.
    std::string clean;
    clean.reserve(text.size());
    int bad = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (IsBase64Alphabet(c)) {
            clean.push_back(static_cast<char>(c));
        } else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            continue;
        } else if (c == '=') {
            // Padding counts as an error only when an alphabet byte follows directly: "QQ==QQ"
            // gives one error, and its last two characters are still gathered.
            if (i + 1 < text.size() && IsBase64Alphabet(static_cast<unsigned char>(text[i + 1])))
                ++bad;
        } else {
            ++bad;
        }
    }
    if (errors)
        *errors = bad;

    // Padding was left out above and is rebuilt from the length: 6 characters leave a rest of 2
    // and get "==", while 5 leave 1 and lose the last.
    size_t rest = clean.size() % 4;
    if (rest == 1)
        clean.pop_back();  // a single character completes no byte
    else if (rest > 1)
        clean.append(4 - rest, '=');
    // Sized for the largest result, three bytes per group of four; the resize below removes what
    // the padding stood for.
    std::string out(clean.size() / 4 * 3, '\0');
    size_t length = 0;
    int ret = mbedtls_base64_decode(reinterpret_cast<unsigned char *>(out.data()), out.size(), &length,
                                    reinterpret_cast<const unsigned char *>(clean.data()), clean.size());
    if (ret != 0)
        return {};
    out.resize(length);
    return out;
}

std::string Convert7bitsToWin(std::string_view text)
{
    auto value = [](unsigned char c) -> unsigned {
        // Only upper-case letters count as hexadecimal digits A to F.
        return (c >= 'A' && c <= 'F') ? c - 55u : c - 48u;
    };
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c != '=') {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        ++i;
        // An escape; an "=" inside it starts a new one.
        for (;;) {
            if (i >= n)
                break;
            auto a = static_cast<unsigned char>(text[i]);
            // In "==41" the second "=" takes over as the start of the escape, and the result is
            // "A"; the first leaves no output.
            if (a == '=') {
                ++i;
                continue;
            }
            if (a == '\r') {
                // Soft line break: "=" CR LF, or "=" CR alone.
                i += (i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
                break;
            }
            if (a == '\n') {
                ++i;  // soft line break with an LF line end
                break;
            }
            if (i + 1 >= n) {
                i = n;  // cut off by the end of the text
                break;
            }
            auto b = static_cast<unsigned char>(text[i + 1]);
            // Restarts behind the inner "=": "=4=41" gives "A", and the "4" before it is dropped.
            if (b == '=') {
                ++i;
                ++i;
                continue;
            }
            // "=E9" gives 16 * 14 + 9 = 233, the byte 0xE9. The mask keeps the value within one
            // byte when a character is no digit.
            out.push_back(static_cast<char>((16u * value(a) + value(b)) & 0xFFu));
            i += 2;
            break;
        }
    }
    return out;
}

std::string CorbinelConvertUTF8ToPC(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Only these three lead bytes can start a conversion. All others pass unchanged, so
        // three-byte sequences come out as they went in.
        if (c != 0xC2 && c != 0xC3 && c != 0xC5) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (i + 1 >= n)
            continue;  // a lead byte at the end is dropped
        auto next = static_cast<unsigned char>(text[i + 1]);
        int mapped = -1;
        if (c == 0xC2 && (next == 0xB0 || next == 0xB5))
            mapped = next;
        else if (c == 0xC5 && next == 0x93)
            mapped = 0x9C;
        else if (c == 0xC3 && next == 0xA6)
            mapped = 0x9C;
        else if (c == 0xC3 && next >= 0x9F && next <= 0xBC && next != 0xB0 && next != 0xB7)
            mapped = next + 0x40;
        // For "é", the bytes C3 A9, the value is 0xA9 + 0x40 = 0xE9, and the extra step passes
        // over the second byte.
        if (mapped >= 0) {
            out.push_back(static_cast<char>(mapped));
            ++i;
        }
        // Otherwise the lead byte is dropped and the next byte handled on its own.
    }
    return out;
}

// Replaces each complete word of the form "=?charset?encoding?data?=" by its decoded bytes and
// copies the text around it: "A =?utf-8?B?QQ==?= B" becomes "A A B". The bytes are not converted
// between charsets; the caller learns the last charset recognised from the return value.
int DeISOChaine(std::string_view text, std::string &result)
{
    result.clear();
    result.reserve(text.size());
    int charset = kCharsetNone;
    size_t pos = 0;
    for (;;) {
        size_t open = text.find("=?", pos);
        if (open == std::string_view::npos)
            break;
        size_t charsetEnd = text.find('?', open + 2);
        if (charsetEnd == std::string_view::npos)
            break;
        std::string_view name = text.substr(open + 2, std::min<size_t>(charsetEnd - open - 2, 100));
        if (LongPosFrom("iso-8859-1", name, 0) >= 0)
            charset = kCharsetIso88591;
        else if (LongPosFrom("utf-8", name, 0) >= 0)
            charset = kCharsetUtf8;
        size_t encodingEnd = text.find('?', charsetEnd + 1);
        if (encodingEnd == std::string_view::npos)
            break;  // an unfinished word stays as it is
        std::string_view encoding = text.substr(charsetEnd + 1, encodingEnd - charsetEnd - 1);
        // The search starts behind the encoding's "?", because data that begins with "=", as in
        // "?Q?=E9?=", would otherwise match at once and look empty.
        size_t close = text.find("?=", encodingEnd + 1);
        if (close == std::string_view::npos)
            break;  // an unfinished word stays as it is
        result.append(text.substr(pos, open - pos));
        std::string_view encoded = text.substr(encodingEnd + 1, close - encodingEnd - 1);
        // Exactly "B" selects base64; everything else goes to the quoted-printable decoder.
        result += encoding == "B" ? Decode64(encoded) : Convert7bitsToWin(encoded);
        pos = close + 2;
    }
    // Copies what lies behind the last complete word, including a word that was never finished.
    result.append(text.substr(pos));
    return charset;
}

// Decodes the subject only to learn its charset and drops the text. A mail without a CRLF blank
// line gives kCharsetNone.
int GetEncodingSubject(std::string_view mail)
{
    size_t headerEnd = mail.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos)
        return kCharsetNone;
    long subject = LongPosFromUntilCR("Subject: ", mail, 0);
    // LongPosFromUntilCR may stop at a different blank line than the CRLF one, so the hit is
    // checked against the header's end again.
    if (subject < 0 || static_cast<size_t>(subject) >= headerEnd)
        return kCharsetNone;
    size_t lineEnd = mail.find('\r', subject);
    size_t length = (lineEnd == std::string_view::npos ? mail.size() : lineEnd) - subject;
    std::string decoded;
    // The 255 characters include the "Subject: " prefix.
    return DeISOChaine(mail.substr(subject, std::min<size_t>(length, 255)), decoded);
}

// Returns the index where the value ended, from which the callers go on to look for the delimiter,
// or 0 when there is no usable boundary. A real end lies behind the nine characters of
// "boundary=", so 0 cannot be mistaken for one. The delimiter gets its leading "--" here:
// boundary="ab" gives "--ab".
long GetBoundaryValue(std::string_view header, std::string &delimiter)
{
    delimiter.clear();
    constexpr std::string_view key = "boundary=";
    long at = LongPosFrom(key, header, 0);
    long bodyStart = GetDebutUtile(header);
    // The word has to stand before the blank line; in the body it is ordinary text.
    if (at < 0 || bodyStart < 0 || at >= bodyStart)
        return 0;
    size_t i = at + key.size();
    if (i >= header.size())
        return 0;
    char terminator = ';';
    // Between quotes a ";" belongs to the value. A CR at this place means that the value begins on
    // the next line.
    if (header[i] == '"' || header[i] == '\r') {
        terminator = header[i];
        ++i;
    }
    std::string value;
    for (; i < header.size(); ++i) {
        char c = header[i];
        bool lineEnd = c == '\r' || c == '\n';
        // A line end ends every form of the value once it holds a character.
        if ((c == terminator && !lineEnd) || (lineEnd && !value.empty())) {
            delimiter = "--" + value;
            return static_cast<long>(i);
        }
        if (lineEnd)
            continue;
        // Further characters are dropped, but the loop runs on to find the value's real end.
        if (value.size() < 248)
            value.push_back(c);
    }
    return 0;
}

std::string ExtractGuillementToken(std::string_view header, std::string_view key)
{
    long at = LongPosFrom(key, header, 0);
    if (at < 0)
        return {};
    size_t valueStart = at + key.size();
    size_t lineEnd = header.find_first_of("\r\n", valueStart);
    if (lineEnd == std::string_view::npos)
        lineEnd = header.size();
    // Quoted: the opening quote on the key's line.
    size_t open = header.find('"', valueStart);
    // Only the opening quote has to be on the key's line. Empty or unclosed quotes fall through to
    // the unquoted rule.
    if (open != std::string_view::npos && open < lineEnd) {
        size_t close = header.find('"', open + 1);
        if (close != std::string_view::npos && close > open + 1)
            return std::string(header.substr(open + 1, close - open - 1));
    }
    // Unquoted: up to the first ";" that is not its first byte, or the line end.
    std::string_view rest = header.substr(valueStart, lineEnd - valueStart);
    // The value of "filename=a.txt; size=3" ends here as "a.txt".
    size_t semicolon = rest.find(';', 1);
    if (semicolon != std::string_view::npos)
        rest = rest.substr(0, semicolon);
    return std::string(rest);
}

std::string ExtractFileName(std::string_view header)
{
    // "name=" also matches inside "filename=", so the longer key is tried first and the shorter
    // one serves only when it gives nothing.
    std::string value = ExtractGuillementToken(header, "filename=");
    if (value.empty())
        value = ExtractGuillementToken(header, "name=");
    std::string decoded;
    DeISOChaine(value, decoded);
    return decoded;
}

std::string QORPlainFileName(std::string_view name)
{
    // A path handed to the system ends at its first NUL, so the checks below have to judge the
    // same shortened name.
    size_t nul = name.find('\0');
    if (nul != std::string_view::npos)
        name = name.substr(0, nul);
    // "../a/b.txt" gives "b.txt".
    size_t slash = name.rfind('/');
    if (slash != std::string_view::npos)
        name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return {};
    return std::string(name);
}

int Demimer(std::string_view mail, const std::string &textPath, const std::string &htmlPath,
            const std::string &attachmentPath, long mode)
{
    SplitContext ctx{textPath, htmlPath, attachmentPath, mode};
    // Has to come before the split, since processdata reads the charset from the context.
    ctx.charset = GetEncodingSubject(mail);

    std::string delimiter;
    long valueEnd = GetBoundaryValue(mail, delimiter);
    if (valueEnd > 0) {
        int status = corbinelTraiterBlock(mail.substr(valueEnd), delimiter, ctx, 1);
        // `status` speaks only for the last handled part; the two flags remember what went wrong
        // earlier.
        return (status == 0 && !ctx.writeFailed && !ctx.refused) ? 0 : kQorErrNoOutput;
    }

    // One part.
    long bodyStart = GetDebutUtile(mail);
    if (bodyStart < 0)
        return kQorErrNoOutput;
    std::string_view body = mail.substr(bodyStart);
    auto says = [&](std::string_view word) { return LongPosFromUntilCR(word, mail, 0) >= 0; };

    std::string data;
    if (Contains(mail, "application/x-pkcs7-mime") || Contains(mail, "application/pkcs7-mime")) {
        // The body is taken as base64 without a look at its transfer encoding. An empty result
        // stands for an empty body and for a failed decoding alike.
        data = Decode64(body);
        if (data.empty())
            return kQorErrNoOutput;
        // Written to the attachment path itself.
        return WriteOutputFile(attachmentPath, data) == 0 ? 0 : kQorErrNoOutput;
    }
    int kind = (says("Content-Type: text/html") || (Contains(mail, "<html>") && Contains(mail, "</html>"))) ? kKindHtml
                                                                                                            : kKindText;
    if (says("Content-transfer-encoding: 7bit") || says("Content-Transfer-Encoding: quoted-printable"))
        data = Convert7bitsToWin(body);
    else
        data = std::string(body);
    if (data.empty())
        return kQorErrNoOutput;
    bool written = false;
    int status = CorbinelEnregistrerDonnees(kind, ctx, data, std::string(), written);
    // A status of 0 is not enough: a kind whose complete path is empty gives 0 without a file, and
    // that counts as no output here.
    return (status == 0 && written) ? 0 : kQorErrNoOutput;
}

}  // namespace corbinel

int CorbinelDemimer(const char *mail, const char *textPath, const char *htmlPath, const char *attachmentPath, long mode)
{
    if (!mail)
        return kQorErrNoOutput;
    try {
        // The mail is read as a C string, up to its first NUL. A null path becomes "", which in
        // mode 0 places the files relative to the working directory.
        return corbinel::Demimer(mail, textPath ? textPath : "", htmlPath ? htmlPath : "",
                                 attachmentPath ? attachmentPath : "", mode);
    } catch (const std::bad_alloc &) {
        return kQorErrNoOutput;
    }
}

// Works through a separate string, so `result` may be the same buffer as `text`.
int LowDeISOChaine(const char *text, char *result)
{
    if (!result)
        return corbinel::kCharsetNone;
    if (!text) {
        result[0] = '\0';
        return corbinel::kCharsetNone;
    }
    try {
        std::string decoded;
        int charset = corbinel::DeISOChaine(text, decoded);
        // Decoding never lengthens the text, so a buffer of strlen(text) + 1 bytes is enough; the
        // caller has to provide it, as no size is passed.
        std::memcpy(result, decoded.data(), decoded.size());
        result[decoded.size()] = '\0';
        return charset;
    } catch (const std::bad_alloc &) {
        result[0] = '\0';
        return corbinel::kCharsetNone;
    }
}
