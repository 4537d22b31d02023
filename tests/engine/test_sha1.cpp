// The engine's SHA-1 on the processor's instructions and on the
// cryptographic library, against each other and against the reference of
// the tests, over random lengths and random splits into parts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "qorsha1.h"
#include "support/ref_sha1.h"

using namespace testsupport;
using quorvane::Sha1;
using quorvane::Sha1Engine;

namespace {

std::string Hex(const unsigned char *digest)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < quorvane::kSha1Size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string Digest(const std::vector<std::string_view> &parts, Sha1Engine engine)
{
    unsigned char digest[quorvane::kSha1Size];
    bool ok = false;
    switch (parts.size()) {
    case 1:
        ok = Sha1({parts[0]}, digest, engine);
        break;
    case 2:
        ok = Sha1({parts[0], parts[1]}, digest, engine);
        break;
    case 3:
        ok = Sha1({parts[0], parts[1], parts[2]}, digest, engine);
        break;
    default:
        ADD_FAILURE() << "1 to 3 parts";
        return {};
    }
    return ok ? Hex(digest) : "<failed>";
}

std::vector<Sha1Engine> Engines()
{
    std::vector<Sha1Engine> engines = {Sha1Engine::Best, Sha1Engine::Library};
    if (quorvane::Sha1InstructionsAvailable())
        engines.push_back(Sha1Engine::Instructions);
    return engines;
}

}  // namespace

TEST(Sha1, KnownDigests)
{
    // FIPS 180 examples: "abc", the 448-bit message and a million "a".
    const std::string million(1000000, 'a');
    const struct {
        std::string_view text;
        const char *digest;
    } cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {million, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    for (const auto &c : cases)
        for (Sha1Engine engine : Engines()) {
            EXPECT_EQ(Digest({c.text}, engine), c.digest) << c.text.size() << " bytes";
            EXPECT_EQ(ReferenceSha1Hex(c.text), c.digest);
        }
}

TEST(Sha1, EnginesAgreeWithTheReferenceOnRandomLengthsAndSplits)
{
    std::mt19937_64 random(20130305);
    std::string data(70000, '\0');
    for (char &c : data)
        c = static_cast<char>(random());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n)  // every length around the block and padding edges
        lengths.push_back(n);
    for (int i = 0; i < 60; ++i)
        lengths.push_back(random() % data.size());
    for (size_t length : lengths) {
        const std::string_view whole(data.data(), length);
        const std::string expected = ReferenceSha1Hex(whole);
        const size_t cut1 = length ? random() % (length + 1) : 0;
        const size_t cut2 = cut1 + (length - cut1 ? random() % (length - cut1 + 1) : 0);
        for (Sha1Engine engine : Engines()) {
            SCOPED_TRACE(testing::Message() << length << " bytes, cuts " << cut1 << " " << cut2 << ", engine "
                                            << static_cast<int>(engine));
            EXPECT_EQ(Digest({whole}, engine), expected);
            EXPECT_EQ(Digest({whole.substr(0, cut1), whole.substr(cut1, cut2 - cut1), whole.substr(cut2)}, engine),
                      expected);
        }
    }
}

TEST(Sha1, InstructionsAreRefusedWhereTheProcessorLacksThem)
{
    unsigned char digest[quorvane::kSha1Size];
    EXPECT_EQ(Sha1({"abc"}, digest, Sha1Engine::Instructions), quorvane::Sha1InstructionsAvailable());
}
