// The MIME splitter against Python's standard email package, on the mails of
// mime_corpus/. Where the splitter follows the RFCs both must give the same
// bytes; where it differs on purpose, each test says how.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "mimeCorbinel.h"
#include "support/process.h"
#include "support/temp_dir.h"

using namespace testsupport;

namespace {

std::string SourceDir()
{
    const char *dir = std::getenv("SENTORIVE_TEST_SOURCE_DIR");
    return dir ? dir : ".";
}

std::string CorpusPath(const std::string &name)
{
    return SourceDir() + "/tests/engine/mime_corpus/" + name;
}

std::string Unhex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Runs the cross-check script; fails the test when Python or the script fails.
std::vector<std::string> RunPython(const std::string &arguments)
{
    std::string command = "python3 '" + SourceDir() + "/tests/engine/mime_crosscheck.py' " + arguments;
    const testsupport::CommandResult r = testsupport::Shell(command, false);
    EXPECT_EQ(r.status, 0) << "python3 failed: " << command;
    return testsupport::Lines(r.output);
}

struct PyPart {
    std::string type, disposition, charset, payload, cp1252;
    bool hasName = false;
    std::string fileName;
};

std::vector<PyPart> PythonParts(const std::string &mailPath)
{
    std::vector<PyPart> parts;
    for (const std::string &line : RunPython("parts '" + mailPath + "'")) {
        std::vector<std::string> f;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        EXPECT_EQ(f.size(), 6u) << line;
        if (f.size() != 6)
            continue;
        PyPart p;
        p.type = f[0];
        p.disposition = f[1];
        p.hasName = f[2] != "-";
        p.fileName = p.hasName ? Unhex(f[2]) : "";
        p.charset = f[3];
        p.payload = Unhex(f[4]);
        p.cp1252 = f[5] == "-" ? "" : Unhex(f[5]);
        parts.push_back(p);
    }
    return parts;
}

std::map<std::string, std::string> ReadFolder(const std::string &folder)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    return files;
}

// Splits a corpus mail in folder mode into a new folder; returns its files.
std::map<std::string, std::string> Split(const std::string &mailName, const TempDir &out, int expectedStatus = 0)
{
    std::string mail = ReadFileBytes(CorpusPath(mailName));
    std::string folder = out.path() + "/";
    EXPECT_EQ(CorbinelDemimer(mail.c_str(), folder.c_str(), folder.c_str(), folder.c_str(), 0), expectedStatus)
        << mailName;
    return ReadFolder(out.path());
}

std::string LastComponent(const std::string &name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

struct Expected {
    size_t part;              // index of the leaf part in Python's walk
    std::string file;         // output file; "" = the part's own file name (last component)
    bool fromUtf8;            // compare with Python's payload converted from UTF-8 to Windows-1252
    std::string lineEnd;      // the line end before the next delimiter, which stays with the part
    bool qpLineEnds = false;  // quoted-printable in a CR LF mail: compare with CR LF read as LF
};

std::string CrLfToLf(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out.push_back(text[i]);
    return out;
}

struct CorpusCase {
    const char *mail;
    std::vector<Expected> outputs;
};

}  // namespace

// In every multipart mail the splitter keeps the line end that precedes a
// delimiter with the part before it (the RFC gives it to the delimiter), so
// unencoded and quoted-printable parts end with one line end more than in
// Python; Base64 parts do not, since the decoder passes line ends over.
TEST(MimeCrossCheck, OutputsMatchPythonWhereTheRfcsAreFollowed)
{
    const CorpusCase cases[] = {
        {"plain_lf.eml", {{0, "corps.txt", false, ""}}},
        {"qp_crlf.eml", {{0, "corps.txt", false, "", true}}},
        {"qp_lf.eml", {{0, "corps.txt", false, ""}}},
        {"html_single.eml", {{0, "corps.html", false, "", true}}},
        {"mixed_crlf.eml",
         {{0, "corps.txt", false, "\r\n", true},
          {1, "corps.html", false, "\r\n", true},
          {2, "", false, ""},
          {3, "", false, ""}}},
        {"nested_lf.eml",
         {{0, "corps.txt", false, "\n"},
          {1, "corps.html", false, "\n"},
          {2, "message.rtf", false, ""},
          {3, "", false, ""}}},
        {"encoded_names.eml",
         {{0, "corps.txt", false, "\r\n"}, {1, "", false, ""}, {2, "", false, ""}, {3, "", false, ""}}},
        {"utf8_mixed.eml", {{0, "corps.txt", true, "\r\n", true}, {1, "", false, ""}}},
    };
    for (const CorpusCase &c : cases) {
        SCOPED_TRACE(c.mail);
        std::vector<PyPart> python = PythonParts(CorpusPath(c.mail));
        TempDir out;
        std::map<std::string, std::string> files = Split(c.mail, out);

        std::set<std::string> expectedNames;
        for (const Expected &e : c.outputs) {
            ASSERT_LT(e.part, python.size());
            const PyPart &p = python[e.part];
            std::string name = e.file;
            if (name.empty()) {
                ASSERT_TRUE(p.hasName) << "part " << e.part << " has no file name in Python";
                name = LastComponent(p.fileName);
            }
            expectedNames.insert(name);
            if (e.fromUtf8) {
                ASSERT_FALSE(p.cp1252.empty()) << "part " << e.part << " is not UTF-8 text in Python";
            }
            std::string want = (e.fromUtf8 ? p.cp1252 : p.payload) + e.lineEnd;
            ASSERT_TRUE(files.count(name)) << "missing output " << Hex(name);
            std::string got = files[name];
            if (e.qpLineEnds) {
                got = CrLfToLf(got);
                want = CrLfToLf(want);
            }
            EXPECT_EQ(Hex(got), Hex(want)) << "output " << name;
        }
        std::set<std::string> written;
        for (const auto &f : files)
            written.insert(f.first);
        EXPECT_EQ(written, expectedNames);
    }
}

TEST(MimeCrossCheck, SinglePartBase64IsWrittenUndecodedOnPurpose)
{
    // A single-part mail's body is only ever quoted-printable decoded.
    std::vector<PyPart> python = PythonParts(CorpusPath("differs_single_base64.eml"));
    ASSERT_EQ(python.size(), 1u);
    TempDir out;
    auto files = Split("differs_single_base64.eml", out);
    std::string mail = ReadFileBytes(CorpusPath("differs_single_base64.eml"));
    std::string body = mail.substr(mail.find("\r\n\r\n") + 4);
    ASSERT_TRUE(files.count("corps.txt"));
    EXPECT_EQ(files["corps.txt"], body);
    EXPECT_EQ(python[0].payload, "Un texte en Base64.\n");
    EXPECT_NE(files["corps.txt"], python[0].payload);
}

TEST(MimeCrossCheck, InlinePartsAndBase64HtmlDifferOnPurpose)
{
    std::vector<PyPart> python = PythonParts(CorpusPath("differs_inline.eml"));
    ASSERT_EQ(python.size(), 2u);
    TempDir out;
    auto files = Split("differs_inline.eml", out);
    // An inline text part is taken as an attachment without a name: "1.txt".
    EXPECT_EQ(python[0].disposition, "inline");
    EXPECT_FALSE(python[0].hasName);
    ASSERT_TRUE(files.count("1.txt"));
    EXPECT_EQ(files["1.txt"], python[0].payload + "\r\n");
    // A Base64 part is decoded as the plain text output, whatever its type.
    EXPECT_EQ(python[1].type, "text/html");
    ASSERT_TRUE(files.count("corps.txt"));
    EXPECT_EQ(files["corps.txt"], python[1].payload);
    EXPECT_FALSE(files.count("corps.html"));
}

TEST(MimeCrossCheck, EncodedWordsMatchPython)
{
    struct Case {
        std::string text;
        int charset;
    };
    const Case cases[] = {
        {"=?ISO-8859-1?Q?caf=E9?=", 1},
        {"Re: =?utf-8?B?Q2Fmw6k=?= fin", 2},
        {"=?iso-8859-1?q?r=E9sum=E9?=", 1},
        {"Objet =?UTF-8?Q?=C3=A9t=C3=A9?= suite", 2},
        {"=?utf-8?B?w6lsw6h2ZQ==?=", 2},
        {"=?windows-1252?Q?co=9Cur?=", 0},
        {"sans mot encode", 0},
    };
    std::string arguments = "words";
    for (const Case &c : cases)
        arguments += " " + Hex(c.text);
    std::vector<std::string> python = RunPython(arguments);
    ASSERT_EQ(python.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        std::string decoded;
        EXPECT_EQ(corbinel::DeISOChaine(cases[i].text, decoded), cases[i].charset);
        EXPECT_EQ(Hex(decoded), python[i]);
    }
}

TEST(MimeCrossCheck, EncodedWordsDifferOnPurpose)
{
    struct Case {
        std::string text;
        std::string ours;    // what the splitter gives
        std::string python;  // what the RFC reading gives
    };
    const Case cases[] = {
        // "_" in a Q word stays "_".
        {"=?utf-8?Q?a_b?=", "a_b", "a b"},
        // The blank between two encoded words is kept.
        {"=?utf-8?Q?x?= =?utf-8?Q?y?=", "x y", "xy"},
        // Only upper-case "B" means Base64; "b" is read as quoted-printable.
        {"=?utf-8?b?w6k=?=", "w6k", "\xC3\xA9"},
        // Only upper-case hexadecimal digits decode as such.
        {"=?utf-8?Q?=3d?=", "d", "="},
    };
    std::string arguments = "words";
    for (const Case &c : cases)
        arguments += " " + Hex(c.text);
    std::vector<std::string> python = RunPython(arguments);
    ASSERT_EQ(python.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        std::string decoded;
        corbinel::DeISOChaine(cases[i].text, decoded);
        EXPECT_EQ(decoded, cases[i].ours);
        EXPECT_EQ(python[i], Hex(cases[i].python));
    }
}
