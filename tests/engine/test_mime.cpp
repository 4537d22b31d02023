// The MIME splitter: its decoders, header reading, where each part goes,
// and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "mimeCorbinel.h"
#include "support/temp_dir.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Feeds hand-built mails and text fragments to the splitter and compares the results with bytes
// worked out by hand. The decoder and header tests call the corbinel functions directly, row by
// row from a table. The split tests build a mail, run CorbinelDemimer into a new temporary folder
// and read that folder back as a map from file name to content, so extra or missing files show up
// as well as wrong bytes. A status of 0 stands for success and -3 for a mail that was refused,
// gave nothing to write or had a write that failed.
std::map<std::string, std::string> ReadFolder(const std::string &folder)
{
    std::map<std::string, std::string> files;
    // is_regular_file() follows symbolic links, so links need their own test to be left out.
    // Subfolders are skipped and not entered. Tests that plant a folder or a link in the output
    // rely on both.
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    return files;
}

std::string Crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        // A CR is added before each LF without looking at the byte before it, so the input must
        // have bare LF line ends. Text that already holds CR LF, or that goes through here twice,
        // would end its lines with CR CR LF.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

int SplitInto(const std::string &mail, const std::string &folder)
{
    // The closing slash makes the path a folder prefix, and the same prefix serves for text, HTML
    // and attachments. The last argument, 0, selects folder mode, in which the splitter picks the
    // file names itself. The mail is handed over as a C string, so it must not contain a zero
    // byte.
    std::string f = folder + "/";
    return CorbinelDemimer(mail.c_str(), f.c_str(), f.c_str(), f.c_str(), 0);
}

// A multipart/mixed mail (CR LF) with the given parts, boundary "B".
std::string Multipart(const std::vector<std::string> &parts, const std::string &subject = "Test")
{
    std::string mail = "From: a@quorvane.test\nSubject: " + subject +
                       "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n";
    // The line end added after each part stays with that part when it is split, which is why
    // expected contents below end in CR LF even where the part's text has none. Base64 parts don't
    // show it, because their decoder passes over line ends.
    for (const std::string &p : parts)
        mail += "--B\n" + p + "\n";
    mail += "--B--\n";
    return Crlf(mail);
}

}  // namespace

TEST(MimeDecoders, QuotedPrintable)
{
    struct Case {
        std::string in, out;
    };
    // Each escape is computed as first digit * 16 + second digit, with a digit's value taken as
    // its code minus 48 when it is a lower-case letter. For "=3d" that is 3 * 16 + 52 = 100, the
    // letter "d", so "a=3db" gives "adb". "_" is left as it is, although Q encoded words commonly
    // use it for a blank.
    const Case cases[] = {
        {"a=3Db", "a=b"},    {"a=3db", "adb"},       // lower-case d counts 100 - 48
        {"x=E9y", "x\xE9y"}, {"ab=\r\ncd", "abcd"},  // soft line break
        {"ab=\ncd", "abcd"},                         // soft line break with an LF line end
        {"ab=\rcd", "abcd"},                         // CR alone: the byte after it stays
        {"==41", "A"},                               // "=" inside an escape starts a new one
        {"=4=41", "A"},      {"end=4", "end"},       // cut off by the end of the text
        {"end=", "end"},     {"a_b c", "a_b c"},    {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(corbinel::Convert7bitsToWin(c.in), c.out) << c.in;
}

TEST(MimeDecoders, Base64CountsWhatItPassesOver)
{
    struct Case {
        std::string in, out;
        int errors;
    };
    // A "=" doesn't restart the group of four. In "QQ==QUJD" the six letters run on as 16, 16, 16,
    // 20, 9, 3, which makes the bytes 41 04 14 24 and leaves four bits unused. Blanks and line
    // ends are free, and closing "=" signs are too. "Caf=C3=A9 !" counts 3: two "=" before
    // alphabet bytes and the "!".
    const Case cases[] = {
        {"QUJD", "ABC", 0},
        {"QU JD\r\n\tRA==", "ABCD", 0},
        {"QUJ", "AB", 0},  // incomplete group gives what it completes
        {"QQ", "A", 0},
        {"QUJDR", "ABC", 0},  // a single character completes nothing
        {"QU*JD", "ABC", 1},
        {"QQ==QUJD", "A\x04\x14$", 1},  // "=" before an alphabet byte counts
        {"Caf=C3=A9 !", "\x09\xa7\xc2\xdc\x0f", 3},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        // Starting at -1 shows that Decode64 sets the count itself, even when it is 0.
        int errors = -1;
        EXPECT_EQ(corbinel::Decode64(c.in, &errors), c.out) << c.in;
        EXPECT_EQ(errors, c.errors) << c.in;
    }
}

TEST(MimeDecoders, Utf8ToWindows1252Subset)
{
    struct Case {
        std::string in, out;
    };
    // After C3, some second bytes get 0x40 added (A9 gives E9, 9F gives DF, BC gives FC), while
    // others come out unchanged (80, B0, B7, BD), and A6 maps to 9C. After C2 the second byte
    // stands alone. A C3 at the end of the text is dropped, a second C3 replaces the first, and
    // the three-byte sequence passes through untouched.
    const Case cases[] = {
        {"\xC3\xA9", "\xE9"}, {"\xC3\xA6", "\x9C"}, {"\xC3\x80", "\x80"},     {"\xC3\x9F", "\xDF"},
        {"\xC3\xBC", "\xFC"}, {"\xC3\xB0", "\xB0"}, {"\xC3\xB7", "\xB7"},     {"\xC3\xBD", "\xBD"},
        {"\xC2\xB0", "\xB0"}, {"\xC2\xB5", "\xB5"}, {"\xC2\xA0", "\xA0"},     {"\xC5\x93", "\x9C"},
        {"\xC5\x92", "\x92"}, {"a\xC3", "a"},       {"\xC3\xC3\xA9", "\xE9"}, {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"plain", "plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(corbinel::CorbinelConvertUTF8ToPC(c.in), c.out);
}

TEST(MimeDecoders, EncodedWords)
{
    struct Case {
        std::string in, out;
        // Expected return value: 1 when an ISO-8859-1 word was met, 2 for UTF-8, 0 for neither. In
        // the row that has both, UTF-8 first and ISO-8859-1 second, the answer is 1. The decoded
        // bytes stay in their own charset; nothing is converted here.
        int charset;
    };
    // Puts the encoded word 300 bytes into the text, with as many bytes after it, so that long
    // plain text on both sides has to come through whole.
    const std::string filler(300, 'x');
    const Case cases[] = {
        {"=?ISO-8859-1?Q?caf=E9?=", "caf\xE9", 1},
        {"=?UTF-8?B?w6k=?= et =?iso-8859-1?Q?=E9?=", "\xC3\xA9 et \xE9", 1},
        {"=?iso-8859-15?Q?a?=", "a", 1},  // contains "iso-8859-1"
        {"=?koi8-r?Q?a?=", "a", 0},
        {"debut =?utf-8?Q?fin", "debut =?utf-8?Q?fin", 2},  // unfinished word kept
        {"a =?utf-8?Q?x?= b =?utf-8?Q?y", "a x b =?utf-8?Q?y", 2},
        {"=?utf-8?Q?=3D?=", "=", 2},  // "?=" is searched after the encoding field
        {"=?utf-8", "=?utf-8", 0},
        {"=?utf-8?Q", "=?utf-8?Q", 2},
        {filler + "=?utf-8?Q?=C3=A9?=" + filler, filler + "\xC3\xA9" + filler, 2},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(corbinel::DeISOChaine(c.in, out), c.charset) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
        // The C entry point writes into a buffer of exactly the input's length + 1.
        std::vector<char> buffer(c.in.size() + 1, '#');
        EXPECT_EQ(LowDeISOChaine(c.in.c_str(), buffer.data()), c.charset);
        // The buffer was filled with "#", so reading it as a C string only ends in the right place
        // if the function wrote the closing zero itself. The size is enough because no decoded
        // text in the table is longer than its input.
        EXPECT_EQ(std::string(buffer.data()), c.out);
    }
}

TEST(MimeHeaders, BoundaryValue)
{
    struct Case {
        std::string header;
        std::string delimiter;  // "" = no boundary
    };
    // Longer than the 248 bytes of a boundary value that are kept. With the leading "--" the
    // longest delimiter is therefore 250 bytes.
    const std::string longValue(300, 'v');
    // An unquoted value ends at ";" or at the line end, a quoted one at its closing quote. When
    // the value is folded onto the next line, the CR LF is skipped but the tab stays in the
    // delimiter. The boundary must stand before the blank line, and a text without a blank line
    // has none at all.
    const Case cases[] = {
        {"Content-Type: multipart/mixed; boundary=\"abc def\"\r\n\r\nbody", "--abc def"},
        {"Content-Type: multipart/mixed; BOUNDARY=abc; x=1\r\n\r\nbody", "--abc"},
        {"Content-Type: multipart/mixed; boundary=abc\r\nX: 1\r\n\r\nbody", "--abc"},
        {"Content-Type: multipart/mixed; boundary=abc\nX: y;z\n\nbody", "--abc"},  // ends at the LF
        {"Content-Type: multipart/mixed; boundary=\r\n\tabc\r\n\r\nbody", "--\tabc"},
        {"Content-Type: multipart/mixed; boundary=" + longValue + "\r\n\r\nbody", "--" + longValue.substr(0, 248)},
        {"Content-Type: multipart/mixed\r\n\r\nboundary=abc\r\n", ""},  // in the body
        {"Content-Type: multipart/mixed; boundary=abc", ""},            // no body start
        {"X: 1\r\n\r\nContent-Type: multipart/mixed; boundary=\"abc", ""},
        {"Content-Type: text/plain\r\n\r\n", ""},
    };
    for (const Case &c : cases) {
        // A recognisable start value makes a row fail if the function reports a boundary without
        // storing the delimiter.
        std::string delimiter = "unchanged";
        long end = corbinel::GetBoundaryValue(c.header, delimiter);
        // Without a boundary only the return value 0 is checked; what the delimiter then holds is
        // left open.
        if (c.delimiter.empty()) {
            EXPECT_EQ(end, 0) << c.header;
        } else {
            EXPECT_GT(end, 0) << c.header;
            EXPECT_EQ(delimiter, c.delimiter) << c.header;
        }
    }
}

TEST(MimeHeaders, HeaderTestStopsAtTheBlankLine)
{
    using corbinel::LongPosFromUntilCR;
    // Positions count from 0 and case is ignored: "X: 1" and its CR LF take 6 bytes, so the match
    // starts at 6.
    EXPECT_EQ(LongPosFromUntilCR("content-type:", "X: 1\r\nContent-Type: a\r\n\r\nb", 0), 6);
    EXPECT_EQ(LongPosFromUntilCR("Content-Type:", "X: 1\r\n\r\nContent-Type: a", 0), -1);
    // LF LF is looked for first, even after a CR LF CR LF.
    EXPECT_EQ(LongPosFromUntilCR("Y:", "X: 1\r\n\r\nY: 2\n\nz", 0), 8);
    // Without any blank line the whole text counts.
    EXPECT_EQ(LongPosFromUntilCR("Y:", "X: 1\r\nY: 2", 0), 6);
    EXPECT_EQ(LongPosFromUntilCR("multipart/", "Content-Type: multipart/mixed\n\n", 0), 14);
    // The result is the position of the first body byte. Here LF LF comes earlier in the text, at
    // 1, but CR LF CR LF at 4 decides, giving 4 + 4 = 8. This preference is the reverse of the one
    // in LongPosFromUntilCR. CR CR counts as a blank line too, and -1 means there is none.
    EXPECT_EQ(corbinel::GetDebutUtile("a\n\nb\r\n\r\nc"), 8);  // CR LF CR LF first
    EXPECT_EQ(corbinel::GetDebutUtile("a\r\rb\n\nc"), 3);
    EXPECT_EQ(corbinel::GetDebutUtile("a\n\nb"), 3);
    EXPECT_EQ(corbinel::GetDebutUtile("a\r\nb"), -1);
}

TEST(MimeHeaders, FileNames)
{
    struct Case {
        std::string header;
        std::string name;  // after reduction to a plain file name
    };
    // Encoded words are decoded before the path is cut off: "=?utf-8?Q?a/=2E=2E?=" first becomes
    // "a/..", then "..", and that is refused. Cutting at the slash first would let such a name
    // through. An empty result means that the mail gives no usable name.
    const Case cases[] = {
        {"Content-Disposition: attachment; filename=\"compte rendu.pdf\"\r\n\r\n", "compte rendu.pdf"},
        {"Content-Disposition: attachment; FILENAME=lettre.txt; size=12\r\n\r\n", "lettre.txt"},
        // An unquoted value ends at the line end, not at the end of the header.
        {"Content-Disposition: attachment; filename=lettre.txt\r\nContent-Transfer-Encoding: base64\r\n\r\n",
         "lettre.txt"},
        {"Content-Disposition: attachment; filename=lettre.txt\nX: \"autre\"\n\n", "lettre.txt"},
        {"Content-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment\r\n\r\n", "notes.txt"},
        {"Content-Disposition: attachment; filename=\"C:/dossier/sous/x.txt\"\r\n\r\n", "x.txt"},
        {"Content-Disposition: attachment; filename=\"../../etc/passwd\"\r\n\r\n", "passwd"},
        {"Content-Disposition: attachment; filename=\"=?ISO-8859-1?Q?r=E9sum=E9.txt?=\"\r\n\r\n", "r\xE9sum\xE9.txt"},
        {"Content-Disposition: attachment; filename=\"=?utf-8?Q?a/=2E=2E?=\"\r\n\r\n", ""},
        {"Content-Disposition: attachment; filename=\"..\"\r\n\r\n", ""},
        {"Content-Disposition: attachment; filename=\".\"\r\n\r\n", ""},
        {"Content-Disposition: attachment; filename=\"dossier/\"\r\n\r\n", ""},
        {"Content-Disposition: attachment\r\n\r\n", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(corbinel::QORPlainFileName(corbinel::ExtractFileName(c.header)), c.name) << c.header;

    // The explicit length 3 keeps the zero byte in the string; a plain literal would already stop
    // there. The name must end at that byte.
    EXPECT_EQ(corbinel::QORPlainFileName(std::string("a\0b", 3)), "a");
    // A ";" right at the start of the value is taken as part of it; the next one ends it.
    EXPECT_EQ(corbinel::ExtractGuillementToken("name=;x;y\r\n", "name="), ";x");
}

TEST(MimeSplit, SinglePartBodies)
{
    struct Case {
        const char *what;
        std::string mail;
        std::string file;  // "" = nothing written
        std::string content;
    };
    // Whether the body is decoded depends on the encoding header alone, and that header counts
    // only before the blank line. With no encoding named, "=3D" stays as written.
    const Case cases[] = {
        {"LF only", "Subject: a\nContent-Type: text/plain\n\nligne 1\nligne 2\n", "corps.txt", "ligne 1\nligne 2\n"},
        {"quoted-printable", Crlf("Content-Transfer-Encoding: quoted-printable\n\nd=E9j=\n=E0\n"), "corps.txt",
         "d\xE9j\xE0\r\n"},
        {"7bit is read as quoted-printable", Crlf("Content-transfer-encoding: 7bit\n\na=3Db\n"), "corps.txt",
         "a=b\r\n"},
        {"no encoding named", Crlf("Subject: x\n\na=3Db\n"), "corps.txt", "a=3Db\r\n"},
        {"encoding named in the body only", Crlf("Subject: x\n\nContent-Transfer-Encoding: quoted-printable\na=3Db"),
         "corps.txt", "Content-Transfer-Encoding: quoted-printable\r\na=3Db"},
        {"html by its type", Crlf("Content-Type: text/html\n\n<p>x</p>\n"), "corps.html", "<p>x</p>\r\n"},
        {"html by its tags", Crlf("Subject: x\n\n<HTML><body>y</body></HTML>\n"), "corps.html",
         "<HTML><body>y</body></HTML>\r\n"},
        {"no blank line", "Subject: x\r\nContent-Type: text/plain\r\nTexte", "", ""},
        {"empty body", "Subject: x\r\n\r\n", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, so that files from one mail can't be counted for the next.
        TempDir out;
        EXPECT_EQ(SplitInto(c.mail, out.path()), c.file.empty() ? -3 : 0);
        auto files = ReadFolder(out.path());
        if (c.file.empty()) {
            EXPECT_TRUE(files.empty());
        } else {
            // The count is checked before the lookup because operator[] adds an empty entry for a
            // name that isn't there.
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[c.file], c.content);
        }
    }
}

TEST(MimeSplit, SignedOrEncryptedSinglePartGoesToTheAttachmentPath)
{
    std::string mail = Crlf("Content-Type: application/pkcs7-mime; smime-type=enveloped-data\n"
                            "Content-Transfer-Encoding: base64\n\nQUJD\nREVG\n");
    TempDir out;
    std::string target = out.file("message.p7m");
    // The attachment path is used as the full file name, and the body is Base64 decoded although
    // the mail has a single part: "QUJD" and "REVG" give "ABC" and "DEF", with the line end
    // between them passed over.
    EXPECT_EQ(CorbinelDemimer(mail.c_str(), "", "", target.c_str(), 1), 0);
    EXPECT_EQ(ReadFileBytes(target), "ABCDEF");
    // In folder mode the folder itself cannot be written.
    TempDir folder;
    // The attachment path is now just the folder with its slash, which can't be opened as a file,
    // so the write fails.
    EXPECT_EQ(SplitInto(mail, folder.path()), -3);
    EXPECT_TRUE(ReadFolder(folder.path()).empty());
}

TEST(MimeSplit, FolderAndFileModes)
{
    // The two Base64 bodies decode to different bytes, "AQID" to 01 02 03 and "BAUG" to 04 05 06,
    // so the content shows which attachment was written last.
    std::string mail = Multipart({
        "Content-Type: text/plain\n\nLe texte.",
        "Content-Type: text/html\n\n<html><body>Le texte.</body></html>",
        "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; filename=\"un.bin\"\n\nAQID",
        "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; filename=\"deux.bin\"\n\nBAUG",
    });
    {
        TempDir out;
        ASSERT_EQ(SplitInto(mail, out.path()), 0);
        auto files = ReadFolder(out.path());
        EXPECT_EQ(files.size(), 4u);
        EXPECT_EQ(files["corps.txt"], "Le texte.\r\n");
        EXPECT_EQ(files["corps.html"], "<html><body>Le texte.</body></html>\r\n");
        EXPECT_EQ(files["un.bin"], "\x01\x02\x03");
        EXPECT_EQ(files["deux.bin"], "\x04\x05\x06");
    }
    {
        // File mode: every attachment goes to the attachment file, the last one stays.
        TempDir out;
        std::string text = out.file("t.txt"), html = out.file("h.html"), pj = out.file("pj.bin");
        // A last argument other than 0 means that the three paths are complete file names. Both 7
        // and 1 are tried in this test.
        ASSERT_EQ(CorbinelDemimer(mail.c_str(), text.c_str(), html.c_str(), pj.c_str(), 7), 0);
        auto files = ReadFolder(out.path());
        EXPECT_EQ(files.size(), 3u);
        EXPECT_EQ(files["t.txt"], "Le texte.\r\n");
        EXPECT_EQ(files["h.html"], "<html><body>Le texte.</body></html>\r\n");
        EXPECT_EQ(files["pj.bin"], "\x04\x05\x06");
    }
    {
        // File mode with empty text and HTML paths: those parts are not written.
        TempDir out;
        std::string pj = out.file("pj.bin");
        ASSERT_EQ(CorbinelDemimer(mail.c_str(), "", "", pj.c_str(), 1), 0);
        auto files = ReadFolder(out.path());
        EXPECT_EQ(files.size(), 1u);
        EXPECT_EQ(files["pj.bin"], "\x04\x05\x06");
    }
}

TEST(MimeSplit, PartsAreClassifiedAsTheirHeadersSay)
{
    struct Case {
        const char *what;
        std::string part;
        // The subject matters for text parts that name no encoding: an encoded word in it causes
        // the body to be decoded, and a UTF-8 one also causes conversion to Windows-1252. With the
        // plain subject "Resume", "d=E9j=E0" is left alone.
        std::string subject;
        std::string file;
        std::string content;
    };
    // With a UTF-8 subject, a body made up only of Base64 characters is decoded as Base64, so
    // "QUJD" becomes "ABC" and loses its line end; the accents and the full stop in the 8 bit row
    // prevent that. HTML marked 7bit stays undecoded here, unlike the 7bit body of a single-part
    // mail. Base64 HTML goes to the text file.
    const Case cases[] = {
        {"RTF in Base64", "Content-Type: application/rtf\nContent-Transfer-Encoding: base64\n\ne1xydGYxfQ==", "Test",
         "message.rtf", "{\\rtf1}"},
        {"RTF as text", "Content-Type: application/rtf\n\n{\\rtf1}", "Test", "message.rtf", "{\\rtf1}\r\n"},
        {"HTML in Base64 is plain text",
         "Content-Type: text/html\nContent-Transfer-Encoding: base64\n\nPGI+eDwvYj4=", "Test", "corps.txt", "<b>x</b>"},
        {"HTML quoted-printable", "Content-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n<b>=E9</b>",
         "Test", "corps.html", "<b>\xE9</b>\r\n"},
        {"HTML 7bit is not decoded", "Content-Type: text/html\nContent-transfer-encoding: 7bit\n\n<b>=E9</b>", "Test",
         "corps.html", "<b>=E9</b>\r\n"},
        {"text, ISO-8859-1 subject", "Content-Type: text/plain\n\nd=E9j=E0", "=?ISO-8859-1?Q?R=E9sum=E9?=", "corps.txt",
         "d\xE9j\xE0\r\n"},
        {"text, no charset, not encoded", "Content-Type: text/plain\n\nd=E9j=E0", "Resume", "corps.txt",
         "d=E9j=E0\r\n"},
        {"text, UTF-8 subject, quoted-printable", "Content-Type: text/plain\n\nr=C3=A9sum=C3=A9 c=C3=A6 =C3=80",
         "=?utf-8?Q?R=C3=A9sum=C3=A9?=", "corps.txt", "r\xE9sum\xE9 c\x9C \x80\r\n"},
        {"text, UTF-8 subject, 8 bit", "Content-Type: text/plain\n\nd\xC3\xA9j\xC3\xA0 vu.",
         "=?utf-8?B?w6k=?=", "corps.txt", "d\xE9j\xE0 vu.\r\n"},
        {"text, UTF-8 subject, text that reads as Base64", "Content-Type: text/plain\n\nQUJD",
         "=?utf-8?B?w6k=?=", "corps.txt", "ABC"},
        {"inline part is an attachment", "Content-Type: text/plain\nContent-Disposition: inline\n\nx", "Test", "1.txt",
         "x\r\n"},
        {"attachment not in Base64 is kept as it is",
         "Content-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n"
         "Content-Transfer-Encoding: quoted-printable\n\n=E9",
         "Test", "a.txt", "=E9\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir out;
        EXPECT_EQ(SplitInto(Multipart({c.part}, c.subject), out.path()), 0);
        auto files = ReadFolder(out.path());
        ASSERT_EQ(files.size(), 1u);
        ASSERT_TRUE(files.count(c.file));
        EXPECT_EQ(files[c.file], c.content);
    }
}

TEST(MimeSplit, UnnamedAttachmentsAreCountedAcrossNestedBlocks)
{
    // Written with bare LF because Multipart converts the whole mail once. The name ".." reduces
    // to nothing, so that part is numbered like one without a name.
    std::string inner = "Content-Type: multipart/mixed; boundary=\"I\"\n\n"
                        "--I\nContent-Type: text/plain\nContent-Disposition: attachment\n\ndeux\n"
                        "--I\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"..\"\n\ntrois\n"
                        "--I--";
    std::string mail = Multipart({
        "Content-Type: text/plain\nContent-Disposition: attachment\n\nun",
        inner,
        "Content-Type: text/plain\nContent-Disposition: attachment; filename=\"x/y/cinq.txt\"\n\ncinq",
        "Content-Type: text/plain\nContent-Disposition: attachment; name=\"./\"\n\nquatre",
    });
    TempDir out;
    ASSERT_EQ(SplitInto(mail, out.path()), 0);
    auto files = ReadFolder(out.path());
    // One counter runs through both levels: 1 in the outer block, 2 and 3 in the inner one, then 4
    // back outside. "x/y/cinq.txt" keeps its last component and uses up no number, while "./"
    // reduces to nothing and takes 4.
    std::map<std::string, std::string> expected = {{"1.txt", "un\r\n"},
                                                   {"2.txt", "deux\r\n"},
                                                   {"3.txt", "trois\r\n"},
                                                   {"cinq.txt", "cinq\r\n"},
                                                   {"4.txt", "quatre\r\n"}};
    EXPECT_EQ(files, expected);
}

TEST(MimeSplit, NamesFromTheMailStayInsideTheAttachmentFolder)
{
    TempDir root;
    // The attachment folder is placed one level down so that a name starting with "../" would land
    // in root, where the test can see it.
    std::string folder = root.path() + "/pj";
    fs::create_directory(folder);
    std::string mail = Multipart({
        "Content-Type: text/plain\nContent-Disposition: attachment; filename=\"../dehors.txt\"\n\nA",
        "Content-Type: text/plain\nContent-Disposition: attachment; filename=\"/tmp/../../x/absolu.txt\"\n\nB",
    });
    ASSERT_EQ(SplitInto(mail, folder), 0);
    EXPECT_EQ(ReadFolder(folder),
              (std::map<std::string, std::string>{{"dehors.txt", "A\r\n"}, {"absolu.txt", "B\r\n"}}));
    // ReadFolder skips the subfolder "pj" itself, so 0 means that no file was written beside it.
    EXPECT_EQ(ReadFolder(root.path()).size(), 0u);
}

TEST(MimeSplit, BlockStatus)
{
    struct Case {
        const char *what;
        std::string mail;
        int status;
        size_t files;
    };
    // A block needs its closing delimiter before any of its parts are written: the first row has a
    // complete text part and still gives no file. Text before the first delimiter and after the
    // closing one is ignored, even when it looks like a part with its own Content-Type.
    const Case cases[] = {
        {"no closing delimiter",
         Crlf("Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/plain\n\nx\n"), -3, 0},
        {"delimiter missing", Crlf("Content-Type: multipart/mixed; boundary=\"B\"\n\n--C\n\nx\n--C--\n"), -3, 0},
        {"no part with a Content-Type",
         Crlf("Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nX: 1\n\nx\n--B--\n"), -3, 0},
        {"preamble and epilogue are not parts",
         Crlf("Content-Type: multipart/mixed; boundary=\"B\"\n\nContent-Type: text/html\n\npre\n--B\n"
              "Content-Type: text/plain\n\nx\n--B--\nContent-Type: text/html\n\npost\n"),
         0, 1},
        {"part without a blank line has an empty body",
         Crlf("Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/plain\n"
              "Content-Disposition: attachment; filename=vide.txt\n--B--\n"),
         0, 1},
        {"a nested block without its closing delimiter is taken as one part",
         Crlf("Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: multipart/mixed; boundary=\"I\"\n\n"
              "--I\nContent-Type: text/html\n\n<p>x</p>\n--B--\n"),
         0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir out;
        EXPECT_EQ(SplitInto(c.mail, out.path()), c.status);
        EXPECT_EQ(ReadFolder(out.path()).size(), c.files);
    }
    TempDir out;
    // Index 4 is the row with the part that has no blank line; a row inserted above it would shift
    // this index. The table only checks the number of files, so the name and the empty content are
    // checked here.
    SplitInto(cases[4].mail, out.path());
    EXPECT_EQ(ReadFolder(out.path()), (std::map<std::string, std::string>{{"vide.txt", ""}}));
}

namespace {

// A mail of `blocks` multipart blocks, each nested in the one before, the
// innermost holding one text part.
std::string NestedMail(int blocks)
{
    // Block 0 is opened here and the loop starts at 1, so a count of 1 gives a single block. The
    // text already has CR LF and must not go through Crlf.
    std::string head = "Subject: x\r\nContent-Type: multipart/mixed; boundary=\"n0x\"\r\n\r\n--n0x\r\n";
    std::vector<std::string> closings = {"--n0x--\r\n"};
    for (int i = 1; i < blocks; ++i) {
        // The closing "x" keeps one delimiter from being the start of another: "--n1" would also
        // match at "--n10", but "--n1x" doesn't match "--n10x".
        std::string b = "n" + std::to_string(i) + "x";
        head += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n";
        closings.push_back("--" + b + "--\r\n");
    }
    std::string mail = head + "Content-Type: text/plain\r\n\r\nau fond\r\n";
    // Blocks are closed in reverse order, the innermost first.
    for (auto it = closings.rbegin(); it != closings.rend(); ++it)
        mail += *it;
    return mail;
}

}  // namespace

TEST(MimeSplit, NestingDeeperThanTheLimitIsRefused)
{
    {
        TempDir out;
        // The limit itself is still accepted: kMaxNesting blocks are split, and the text in the
        // innermost one is written.
        EXPECT_EQ(SplitInto(NestedMail(corbinel::kMaxNesting), out.path()), 0);
        EXPECT_EQ(ReadFolder(out.path()), (std::map<std::string, std::string>{{"corps.txt", "au fond\r\n"}}));
    }
    // One block too many is enough to refuse the mail. The 5000 row checks that very deep nesting
    // also ends with a status and without output.
    for (int blocks : {corbinel::kMaxNesting + 1, 5000}) {
        SCOPED_TRACE(blocks);
        TempDir out;
        EXPECT_EQ(SplitInto(NestedMail(blocks), out.path()), -3);
        EXPECT_TRUE(ReadFolder(out.path()).empty());
    }
}

TEST(MimeSplit, AnEarlierWriteFailureIsNotHiddenByALaterSuccess)
{
    std::string mail = Multipart({
        "Content-Type: text/plain\nContent-Disposition: attachment; filename=\"premier.txt\"\n\nun",
        "Content-Type: text/plain\nContent-Disposition: attachment; filename=\"second.txt\"\n\ndeux",
    });
    {
        // premier.txt cannot be created: a folder has that name.
        TempDir out;
        fs::create_directory(out.file("premier.txt"));
        // The failure on the first part is kept as the final status, yet splitting goes on and
        // second.txt is still written.
        EXPECT_EQ(SplitInto(mail, out.path()), -3);
        // The folder called premier.txt is not listed because ReadFolder returns regular files
        // only.
        EXPECT_EQ(ReadFolder(out.path()), (std::map<std::string, std::string>{{"second.txt", "deux\r\n"}}));
    }
    {
        // premier.txt is a symbolic link: it is not followed, its target stays as it was.
        TempDir out, elsewhere;
        WriteFileBytes(elsewhere.file("cible.txt"), "original");
        ASSERT_EQ(symlink(elsewhere.file("cible.txt").c_str(), out.file("premier.txt").c_str()), 0);
        EXPECT_EQ(SplitInto(mail, out.path()), -3);
        EXPECT_EQ(ReadFileBytes(elsewhere.file("cible.txt")), "original");
        // The link must also still be a link, so replacing it with a regular file would fail the
        // test as well.
        EXPECT_TRUE(fs::is_symlink(out.file("premier.txt")));
        EXPECT_EQ(ReadFolder(out.path()), (std::map<std::string, std::string>{{"second.txt", "deux\r\n"}}));
    }
}
