// Text armour: the symbol alphabet, exact texts and lengths, tolerant
// decoding, and damaged armour.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "crypto.h"
#include "cryptounix.h"
#include "support/keyfile_writer.h"

using testsupport::PatternKey;

namespace {

// handedOut tells a null pointer from a buffer, which data alone cannot do, since both may leave
// it empty.
struct Decoded {
    int32_t status;
    std::string data;
    bool handedOut;
};

class Armour : public ::testing::Test {
protected:
    void SetUp() override { armour.InitCreate(&utils); }

    std::string Encode(const std::string &data)
    {
        char *text = nullptr;
        uint32_t length = 0;
        // The text is allocated by the coder and belongs to the caller, who copies it by its
        // length and gives it back through the same utils object.
        EXPECT_EQ(armour.BinToASCII(data.data(), static_cast<uint32_t>(data.size()), &text, &length), 0);
        std::string out(text, length);
        utils.MyDisposeptr(&text, 0);
        return out;
    }

    Decoded Decode(const std::string &text)
    {
        // Starts as a non-null dummy, so that a null afterwards proves the decoder cleared the
        // pointer itself when it refused the text.
        char *data = reinterpret_cast<char *>(1);
        uint32_t length = 0;
        Decoded d;
        d.status = armour.ASCIIToBin(text.data(), static_cast<uint32_t>(text.size()), &data, &length);
        // Noted before the buffer is given back below.
        d.handedOut = data != nullptr;
        if (data)
            d.data.assign(data, length);
        utils.MyDisposeptr(&data, 0);
        return d;
    }

    // The symbols between the markers.
    static std::string Symbols(const std::string &text)
    {
        // 12 is the length of "#BINASCII1#\n" and 16 that of "\n#ENDBINASCII1#\n". The text must
        // hold both, so at least 28 characters.
        std::string inner = text.substr(12, text.size() - 12 - 16);
        std::string out;
        for (char c : inner)
            if (c != '\n')
                out += c;
        return out;
    }

    // Declared before armour, which keeps a pointer to it from InitCreate(), so it is also
    // destroyed after it.
    TypUtilsUnix utils;
    TypBinASCII armour;
};

}  // namespace

TEST(ArmourAlphabet, SixtyFourPrintableSymbolsSafeForTagReplies)
{
    std::string alphabet(kSafe);
    ASSERT_EQ(alphabet.size(), 64u);
    // A repeated symbol would make decoding ambiguous; the set drops duplicates, so its size must
    // still be 64.
    EXPECT_EQ(std::set<char>(alphabet.begin(), alphabet.end()).size(), 64u);
    for (char c : alphabet) {
        EXPECT_GT(c, ' ');
        EXPECT_LT(c, 127);
        EXPECT_EQ(std::strchr("<>&#\"' ", c), nullptr) << c;
    }
    // The length and the checksum are written as hex digits among the data symbols. A digit
    // outside the alphabet would be skipped by the decoder as noise.
    for (char c : std::string("0123456789ABCDEF"))
        EXPECT_NE(alphabet.find(c), std::string::npos) << c;
}

TEST_F(Armour, ExactTexts)
{
    EXPECT_EQ(Encode(""), "#BINASCII1#\n00000000FFFFFFFF\n#ENDBINASCII1#\n");
    // "A" is 0x41, padded to 0x410000 and cut into six-bit values from the low end: 0, 0, 16, 16,
    // written "00GG". The checksum is 0xFFFFFFFF ^ 0x41 = 0xFFFFFFBE.
    EXPECT_EQ(Encode("A"), "#BINASCII1#\n0000000100GGFFFFFFBE\n#ENDBINASCII1#\n");
    // 0xFF 0xFF 0xFF is the last symbol four times; the checksum stays 0xFFFFFF00.
    EXPECT_EQ(Encode("\xFF\xFF\xFF"), "#BINASCII1#\n00000003____FFFFFF00\n#ENDBINASCII1#\n");
}

TEST_F(Armour, LengthsAndLineBreaks)
{
    // The symbols are 8 for the length, 4 for each started group of 3 bytes and 8 for the
    // checksum; the markers add 28 characters. For 34 bytes that is 8 + 48 + 8 = 64 symbols, one
    // line end, and 93 in total. At 33 bytes the 60 symbols fill the first line exactly and no
    // line end follows.
    struct Case {
        size_t n;
        size_t symbols, lineEnds, total;
    } cases[] = {
        {0, 16, 0, 44},  {1, 20, 0, 48},  {31, 60, 0, 88},   {32, 60, 0, 88},
        {33, 60, 0, 88}, {34, 64, 1, 93}, {80, 124, 2, 154}, {10000, 13352, 218, 13598},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        auto bytes = PatternKey(c.n, static_cast<uint32_t>(c.n));
        std::string data(bytes.begin(), bytes.end());
        std::string text = Encode(data);
        EXPECT_EQ(text.size(), c.total);
        ASSERT_EQ(text.substr(0, 12), "#BINASCII1#\n");
        ASSERT_EQ(text.substr(text.size() - 16), "\n#ENDBINASCII1#\n");
        std::string inner = text.substr(12, text.size() - 28);
        EXPECT_EQ(Symbols(text).size(), c.symbols);
        EXPECT_EQ(static_cast<size_t>(std::count(inner.begin(), inner.end(), '\n')), c.lineEnds);
        // 60 symbols on the first line, 61 on every further full line.
        size_t start = 0, line = 0;
        while (start <= inner.size()) {
            size_t end = inner.find('\n', start);
            size_t width = (end == std::string::npos ? inner.size() : end) - start;
            if (end != std::string::npos)
                EXPECT_EQ(width, line == 0 ? 60u : 61u) << "line " << line;
            else
                EXPECT_LE(width, line == 0 ? 60u : 61u);
            if (end == std::string::npos)
                break;
            start = end + 1;
            ++line;
        }
        Decoded d = Decode(text);
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.data, data);
    }
}

TEST_F(Armour, RoundTripForEveryLength)
{
    // Runs through each remainder of the length modulo 3 many times, with a different pattern for
    // each length.
    for (size_t n = 0; n <= 400; ++n) {
        auto bytes = PatternKey(n, 1000 + static_cast<uint32_t>(n));
        std::string data(bytes.begin(), bytes.end());
        Decoded d = Decode(Encode(data));
        ASSERT_EQ(d.status, 0) << n;
        ASSERT_EQ(d.data, data) << n;
    }
}

TEST_F(Armour, DecodingSkipsWhatIsNotASymbol)
{
    const std::string data = "Les donn\xE9"
                             "es du patient, " +
                             std::string(200, '\x01') + "fin";
    const std::string text = Encode(data);
    auto replaceAll = [](std::string s, const std::string &from, const std::string &to) {
        // The search resumes behind the inserted text; otherwise the LF inside a new "\r\n" would
        // be found again without end.
        for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
            s.replace(at, from.size(), to);
        return s;
    };
    std::string spaced;
    for (size_t i = 0; i < text.size(); ++i) {
        spaced += text[i];
        // The bounds keep the noise out of both markers, which must be found whole.
        if (i > 12 && i + 16 < text.size() && i % 7 == 0)
            spaced += " \t*.\x80";
    }
    // The last variant has ordinary text on both sides and a second begin marker after the end;
    // only the armour between the first pair may be decoded.
    const std::string variants[] = {
        replaceAll(text, "\n", "\r\n"),
        replaceAll(text, "\n", "\r"),
        spaced,
        "$QUORVANE initial, clef v1 Master.113 MID 4\nsome words before\n" + text + "and after #BINASCII1# too",
    };
    for (const auto &v : variants) {
        Decoded d = Decode(v);
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.data, data);
    }
}

TEST_F(Armour, DamagedArmour)
{
    const std::string text = Encode("abcdefghijkl");  // 4 full groups
    // -4 means that the frame or the length is wrong and no bytes are handed out; -3 means that
    // only the checksum disagrees. In the last case the final digit of FFFFFFF3 becomes 0, as the
    // twelve letters XOR to 0x0C.
    struct Case {
        const char *what;
        std::string text;
        int32_t status;
    } cases[] = {
        {"no begin marker", text.substr(11), -4},
        {"no end marker", text.substr(0, text.size() - 10), -4},
        {"empty text", "", -4},
        {"end marker before the begin marker, a later one after it", "#ENDBINASCII1#\n" + text, -4},
        {"end marker inside the begin marker", "#BINASCII1#ENDBINASCII1#", -4},
        {"fewer than 16 symbols", "#BINASCII1#\n00000000FFFFFFF\n#ENDBINASCII1#\n", -4},
        {"length beyond the symbols", "#BINASCII1#\n00000001FFFFFFFF\n#ENDBINASCII1#\n", -4},
        {"checksum field changed", text.substr(0, text.size() - 17) + "0" + text.substr(text.size() - 16), -3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = Decode(c.text);
        EXPECT_EQ(d.status, c.status);
        if (c.status == -4) {
            EXPECT_FALSE(d.handedOut);
        }
    }

    // One data symbol changed to another symbol: -3, the bytes still handed out.
    std::string changed = text;
    // Skips the marker line and the eight length digits, then five data symbols: the second symbol
    // of the group that holds "def". It carries the low four bits of "e" and the top two of "f",
    // which are different bit positions, so the XOR cannot cancel the change out.
    size_t at = 12 + 8 + 5;  // inside the second data group
    changed[at] = changed[at] == 'x' ? 'y' : 'x';
    Decoded d = Decode(changed);
    EXPECT_EQ(d.status, -3);
    EXPECT_TRUE(d.handedOut);
    EXPECT_EQ(d.data.size(), 12u);
    EXPECT_NE(d.data, "abcdefghijkl");
    EXPECT_EQ(d.data.substr(0, 3), "abc");
}

TEST_F(Armour, IncompleteLastGroupGivesSpaces)
{
    for (const std::string data : {"xyz", "   "}) {
        std::string text = Encode(data);
        ASSERT_EQ(text.substr(12 + 8, 4).size(), 4u);
        // Three data symbols remain. They do not form a group, so all three bytes are given as
        // spaces and the checksum is taken over those: it fits for "   " and fails for "xyz".
        std::string cut = text.substr(0, 12 + 8) + text.substr(12 + 8 + 1);  // drop one data symbol
        Decoded d = Decode(cut);
        EXPECT_EQ(d.data, "   ");
        EXPECT_EQ(d.status, data == "   " ? 0 : -3);
    }
    // A length that leaves bytes beyond the groups: those are spaces as well.
    Decoded d = Decode("#BINASCII1#\n0000000400GGFFFFFF9E\n#ENDBINASCII1#\n");
    EXPECT_EQ(d.data, std::string("A\0\0 ", 4));
    EXPECT_EQ(d.status, 0);  // 0xFFFFFFFF ^ 0x41 ^ 0x20
}

namespace {

// The armour text written straight from its definition, one symbol at a time.
std::string ReferenceArmour(const std::string &data)
{
    // Eight digits, highest first, as the length and the checksum are both written.
    auto hex = [](uint32_t v) {
        std::string out;
        for (int shift = 28; shift >= 0; shift -= 4)
            out += "0123456789ABCDEF"[(v >> shift) & 15];
        return out;
    };
    std::string symbols = hex(static_cast<uint32_t>(data.size()));
    const auto *b = reinterpret_cast<const unsigned char *>(data.data());
    // Bytes missing from the last group stay zero, and the group still gives four symbols; the
    // length field tells how many bytes are real.
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = uint32_t(b[i]) << 16;
        if (i + 1 < data.size())
            v |= uint32_t(b[i + 1]) << 8;
        if (i + 2 < data.size())
            v |= b[i + 2];
        for (int k = 0; k < 4; ++k)
            symbols += kSafe[(v >> (6 * k)) & 63];
    }
    uint8_t x = 0;
    for (unsigned char c : data)
        x ^= c;
    // x is a single byte, so only the last two digits can differ from F.
    symbols += hex(0xFFFFFFFFu ^ x);
    std::string text = "#BINASCII1#\n";
    for (size_t i = 0; i < symbols.size(); ++i) {
        // The break is written in front of symbols 60, 121, 182 and so on, counted from 0. It
        // therefore appears only when another symbol follows, and a full last line gets none of
        // its own.
        if (i >= 60 && (i - 60) % 61 == 0)
            text += '\n';
        text += symbols[i];
    }
    return text + "\n#ENDBINASCII1#\n";
}

}  // namespace

// The armour is byte for byte the one its definition gives, whatever the
// length, and decodes back through any bytes that are not symbols.
TEST_F(Armour, TextsAreTheDefinitionsForManyLengths)
{
    // The fixed seed gives the same lengths, bytes and noise on each run, so a failing length can
    // be repeated.
    std::mt19937 random(1789);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 600; ++n)
        lengths.push_back(n);
    for (int i = 0; i < 40; ++i)
        lengths.push_back(random() % 300000);
    // Around the runs of 48 KiB the coders take at a time, and long enough
    // to be coded by two threads.
    for (size_t n : {49151u, 49152u, 49153u, 98306u, (2u << 20) - 1, 2u << 20, (2u << 20) + 1, (3u << 20) + 2})
        lengths.push_back(n);
    // 49152 is 3 * 16384, so a run of that size ends on a whole group; one byte less or more moves
    // the incomplete group across the boundary. The three lengths around 2 MiB leave remainders 1,
    // 2 and 0 modulo 3.
    for (size_t n : lengths) {
        std::string data(n, '\0');
        for (char &c : data)
            c = static_cast<char>(random());
        const std::string text = Encode(data);
        ASSERT_EQ(text, ReferenceArmour(data)) << n;
        // Blanks, CR and other bytes between the symbols are skipped.
        std::string noisy;
        for (size_t i = 0; i < text.size(); ++i) {
            noisy += text[i];
            // Index 11 is the LF after the begin marker, so noise can appear right before the
            // first symbol and, at the other end, right after the last one, but not inside a
            // marker.
            if (i >= 11 && i + 16 < text.size() && random() % 23 == 0)
                noisy += " \r\t\x01\xE9"[random() % 5];
        }
        Decoded d = Decode(noisy);
        ASSERT_EQ(d.status, 0) << n;
        ASSERT_EQ(d.data, data) << n;
    }
}
