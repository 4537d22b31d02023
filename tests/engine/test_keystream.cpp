// The key-stream layer: applying and removing one layer on real key files,
// the key header's advance, wrapping, refused layers and key files, the key
// comment line, and serialised encryptions on one key file.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "crypto.h"
#include "cryptounix.h"
#include "support/temp_dir.h"

using namespace testsupport;

namespace {

struct Result {
    int32_t status = 0;
    std::string bytes;
    bool handedOut = false;
};

class KeyStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        utils.InitCreate(nullptr);
        utils.SetKeyFolderPath(folder.path().c_str());
        cipher.InitCreate(&utils);
    }

    Result Crypt(const std::string &keyFileName, const std::string &data)
    {
        TypFileRefUnix key;
        key.InitCreate(&utils);
        key.fPath = folder.keyPath(keyFileName);
        char *out = nullptr;
        uint32_t outLength = 0;
        Result r;
        r.status = cipher.Crypt(data.data(), static_cast<uint32_t>(data.size()), &out, &outLength, &key);
        r.handedOut = out != nullptr;
        if (out)
            r.bytes.assign(out, outLength);
        utils.MyDisposeptr(&out, 0);
        EXPECT_EQ(key.IsOpend(), -2);
        return r;
    }

    Result UnCrypt(std::string layer)
    {
        char *out = nullptr;
        uint32_t outLength = 0;
        Result r;
        r.status = cipher.UnCrypt(layer.data(), static_cast<uint32_t>(layer.size()), &out, &outLength);
        r.handedOut = out != nullptr;
        if (out)
            r.bytes.assign(out, outLength);
        utils.MyDisposeptr(&out, 0);
        return r;
    }

    // A layer header naming `name`, built from a real layer's header.
    std::string CraftedLayer(const std::string &name, int32_t lenname, const std::string &payload = "payload")
    {
        Result r = Crypt("membre.113", payload);
        EXPECT_EQ(r.status, 0);
        std::string layer = r.bytes;
        std::fill(layer.begin() + kOffName, layer.begin() + kOffName + 40, '\0');
        std::copy_n(name.begin(), std::min<size_t>(name.size(), 40), layer.begin() + kOffName);
        SetHeaderInt(layer, kOffLenname, lenname);
        return layer;
    }

    static std::string Expected(const std::string &data, const std::vector<uint8_t> &key, uint32_t offset)
    {
        std::string out = data;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>(out[i] ^ key[(offset + i) % key.size()]);
        return out;
    }

    KeyFolder folder;
    TypUtilsUnix utils;
    TypCryptoUnix cipher;
};

}  // namespace

TEST_F(KeyStream, LayerCarriesTheOldOffsetAndTheNewCountAndWraps)
{
    std::vector<uint8_t> key = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9};
    KeySpec spec = KeySpec::Named("membre", 2013, key);
    spec.offset = 8;
    spec.nummessage = 5;
    spec.reserved[3] = 0xCAFE;
    std::string path = folder.write(spec);
    const std::string before = ReadFileBytes(path);

    Result r = Crypt("membre.113", "hello");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.bytes.size(), 5u + 224u);
    // Header: the key file's, with offset 8 (before) and message count 6 (after).
    std::string expectedHeader = before.substr(0, 224);
    SetHeaderInt(expectedHeader, kOffNummessage, 6);
    EXPECT_EQ(r.bytes.substr(0, 224), expectedHeader);
    // Key bytes 8, 9, 0, 1, 2.
    const std::string data = "hello";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<uint8_t>(r.bytes[224 + i]), static_cast<uint8_t>(data[i] ^ key[(8 + i) % 10])) << i;

    // The key file: offset 3, count 6, nothing else changed.
    std::string after = ReadFileBytes(path);
    std::string expectedFile = before;
    SetHeaderInt(expectedFile, kOffOffset, 3);
    SetHeaderInt(expectedFile, kOffNummessage, 6);
    EXPECT_EQ(after, expectedFile);

    // Removing the layer gives the data back and leaves the key file alone.
    Result back = UnCrypt(r.bytes);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.bytes, data);
    EXPECT_EQ(ReadFileBytes(path), after);
}

// Much data shorter than the key: its run of key bytes wraps at the key's
// end, both ways.
TEST_F(KeyStream, MuchDataShorterThanTheKeyWraps)
{
    const std::vector<uint8_t> key = PatternKey(300001, 9);
    KeySpec spec = KeySpec::Named("membre", 2013, key);
    spec.offset = 250000;
    std::string path = folder.write(spec);
    const std::vector<uint8_t> pattern = PatternKey(120000, 10);
    const std::string data(pattern.begin(), pattern.end());

    Result r = Crypt("membre.113", data);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.bytes.size(), data.size() + 224);
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(r.bytes[224 + i]),
                  static_cast<uint8_t>(static_cast<uint8_t>(data[i]) ^ key[(250000 + i) % key.size()]))
            << i;
    EXPECT_EQ(ReadKeyHeader(path).offset, static_cast<int32_t>((250000 + data.size()) % key.size()));
    Result back = UnCrypt(r.bytes);
    EXPECT_EQ(back.status, 0);
    EXPECT_TRUE(back.bytes == data);
}

TEST_F(KeyStream, OffsetAndMessageCountAdvance)
{
    struct Case {
        int32_t lenkey, offset, nummessage;
        size_t length;
        int32_t newOffset, newCount;
    } cases[] = {
        {10, 0, 0, 0, 0, 1},                                // header alone: offset stays, count rises
        {10, 4, 0, 0, 4, 1},  {10, 10, 0, 0, 10, 1},        // offset equal to lenkey, nothing used
        {10, 10, 0, 3, 3, 1},                               // offset equal to lenkey starts at key byte 0
        {10, 8, 2, 5, 3, 3},  {10, 0, 0, 10, 0, 1},         // exactly one round
        {10, 3, 0, 25, 8, 1},                               // several rounds
        {1, 0, 0, 7, 0, 1},   {10, 0, INT32_MAX, 1, 1, 0},  // the count wraps to 0
        {10, 0, -7, 1, 1, 0},                               // a negative count becomes 0
        {10, 0, -1, 1, 1, 0}, {4096, 4000, 41, 1000, 904, 42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "lenkey " << c.lenkey << " offset " << c.offset << " count " << c.nummessage
                                        << " length " << c.length);
        auto key = PatternKey(static_cast<size_t>(c.lenkey), static_cast<uint32_t>(c.offset + 1));
        KeySpec spec = KeySpec::Named("membre", 2013, key);
        spec.offset = c.offset;
        spec.nummessage = c.nummessage;
        std::string path = folder.write(spec);
        std::string data(c.length, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7 + 1);

        Result r = Crypt("membre.113", data);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.bytes.size(), c.length + 224);
        KeyHeaderFields layer = ParseKeyHeader(r.bytes);
        EXPECT_EQ(layer.offset, c.offset);
        EXPECT_EQ(layer.nummessage, c.newCount);
        EXPECT_EQ(r.bytes.substr(224), Expected(data, key, static_cast<uint32_t>(c.offset % c.lenkey)));
        KeyHeaderFields file = ReadKeyHeader(path);
        EXPECT_EQ(file.offset, c.newOffset);
        EXPECT_EQ(file.nummessage, c.newCount);

        const std::string keyFile = ReadFileBytes(path);
        Result back = UnCrypt(r.bytes);
        EXPECT_EQ(back.status, 0);
        EXPECT_EQ(back.bytes, data);
        EXPECT_EQ(ReadFileBytes(path), keyFile);
    }
}

TEST_F(KeyStream, RefusedKeyFilesAreNotWritten)
{
    struct Case {
        const char *what;
        int32_t lenkey;   // header value
        size_t keyBytes;  // bytes present after the header
        int32_t offset;
        size_t length;  // data length
        std::optional<size_t> truncate;
        int32_t status;
    } cases[] = {
        {"lenkey 0", 0, 0, 0, 10, {}, -8},
        {"lenkey 0, empty data", 0, 0, 0, 0, {}, -8},
        {"negative lenkey", -5, 0, 0, 10, {}, -8},
        {"offset beyond the key", 10, 10, 11, 3, {}, -8},
        {"negative offset", 10, 10, -1, 3, {}, -8},
        {"file shorter than its header", 10, 10, 0, 3, 100, -1},
        {"key bytes missing where the walk reaches them", 1000, 500, 0, 600, {}, -1},
        {"wrap reaches missing key bytes", 1000, 500, 400, 700, {}, -1},
        {"much data, key bytes missing where the walk reaches them", 300000, 200000, 0, 250000, {}, -1},
        {"much data, wrap reaches missing key bytes", 300000, 200000, 100000, 250000, {}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KeySpec spec = KeySpec::Named("membre", 2013, PatternKey(c.keyBytes, 5));
        spec.lenkey = c.lenkey;
        spec.offset = c.offset;
        spec.truncateTo = c.truncate;
        std::string path = folder.write(spec);
        const std::string before = ReadFileBytes(path);
        Result r = Crypt("membre.113", std::string(c.length, 'd'));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(ReadFileBytes(path), before);
    }

    // The walk reads only the key bytes it reaches: the same short key file
    // serves data that stays inside its present bytes.
    KeySpec shortKey = KeySpec::Named("membre", 2013, PatternKey(500, 5));
    shortKey.lenkey = 1000;
    folder.write(shortKey);
    EXPECT_EQ(Crypt("membre.113", std::string(100, 'd')).status, 0);
    KeySpec shortLargeKey = KeySpec::Named("membre", 2013, PatternKey(300000, 5));
    shortLargeKey.lenkey = 400000;
    folder.write(shortLargeKey);
    Result large = Crypt("membre.113", std::string(200000, 'd'));
    ASSERT_EQ(large.status, 0);
    const auto shortKeyBytes = PatternKey(300000, 5);
    for (size_t i = 0; i < 200000; i += 4999)
        ASSERT_EQ(static_cast<uint8_t>(large.bytes[224 + i]), 'd' ^ shortKeyBytes[i]) << i;

    EXPECT_EQ(Crypt("absent.113", "x").status, -1);
}

TEST_F(KeyStream, SizesBeyond32BitsAreRefusedBeforeAnything)
{
    std::string path = folder.write(KeySpec::Named("membre", 2013, PatternKey(64, 1)));
    const std::string before = ReadFileBytes(path);
    TypFileRefUnix key;
    key.InitCreate(&utils);
    key.fPath = path;
    char one = 'x';
    char *out = reinterpret_cast<char *>(1);
    uint32_t outLength = 99;
    // The data pointer holds one byte: nothing may read it.
    EXPECT_EQ(cipher.Crypt(&one, UINT32_MAX - 100, &out, &outLength, &key), -7);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outLength, 0u);
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(KeyStream, RefusedLayers)
{
    folder.write(KeySpec::Named("membre", 2013, PatternKey(300, 2)));
    KeySpec small = KeySpec::Named("petit", 2013, PatternKey(10, 3));
    folder.write(small);
    KeySpec empty = KeySpec::Named("vide", 2013, {});
    folder.write(empty);
    Result good = Crypt("membre.113", "payload");
    ASSERT_EQ(good.status, 0);

    struct Case {
        const char *what;
        std::function<void(std::string &)> change;
        int32_t status;
    } cases[] = {
        {"unchanged", [](std::string &) {}, 0},
        {"223 bytes", [](std::string &l) { l.resize(223); }, -4},
        {"empty", [](std::string &l) { l.clear(); }, -4},
        {"KeyVersion 2", [](std::string &l) { SetHeaderInt(l, kOffVersion, 2); }, -6},
        {"offset beyond the receiver's key", [](std::string &l) { SetHeaderInt(l, kOffOffset, 301); }, -8},
        {"offset equal to the key length", [](std::string &l) { SetHeaderInt(l, kOffOffset, 300); }, 0},
        {"negative offset", [](std::string &l) { SetHeaderInt(l, kOffOffset, -2); }, -8},
        {"year of a key that is absent", [](std::string &l) { SetHeaderInt(l, kOffYear, 2014); }, -5},
        {"lenname 70", [](std::string &l) { SetHeaderInt(l, kOffLenname, 70); }, -5},
        {"lenname 0", [](std::string &l) { SetHeaderInt(l, kOffLenname, 0); }, -5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string layer = good.bytes;
        c.change(layer);
        Result r = UnCrypt(layer);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0 && std::string(c.what) == "unchanged") {
            EXPECT_EQ(r.bytes, "payload");
        }
        if (c.status == -4 || c.status == -6) {
            EXPECT_FALSE(r.handedOut);
        }
    }

    // Names from the received header: the plain file name after the last "/".
    struct NameCase {
        const char *what;
        std::string name;
        int32_t status;
    } names[] = {
        {"absent key", "inconnu", -5},
        {"path to a key in the folder", "../../x/membre", 0},
        {"cut at its first NUL", std::string("membre\0zz", 9), 0},
        {"parent folder", "..", -5},
        {"current folder", ".", -5},
        {"ends with a slash", "membre/", -5},
        {"slash and parent", "x/..", -5},
        {"key length 0", "vide", -8},
        {"key shorter than the offset", "petit", -8},
    };
    for (const auto &c : names) {
        SCOPED_TRACE(c.what);
        std::string layer = CraftedLayer(c.name, static_cast<int32_t>(c.name.size()));
        if (c.name == "petit")
            SetHeaderInt(layer, kOffOffset, 11);  // beyond the 10 bytes of petit
        EXPECT_EQ(UnCrypt(layer).status, c.status);
    }
}

TEST_F(KeyStream, DecryptionWorksOnReadOnlyKeyFilesAndEncryptionFailsCleanly)
{
    std::string path = folder.write(KeySpec::Named("membre", 2013, PatternKey(256, 8)));
    Result layer = Crypt("membre.113", "secret text");
    ASSERT_EQ(layer.status, 0);
    const std::string before = ReadFileBytes(path);
    chmod(path.c_str(), 0444);
    chmod(folder.clefs().c_str(), 0755);
    chmod(folder.path().c_str(), 0755);
    std::string base = folder.path();
    std::string bytes = layer.bytes;

    int result = RunUnprivileged([&] {
        TypUtilsUnix u;
        u.InitCreate(nullptr);
        u.SetKeyFolderPath(base.c_str());
        TypCryptoUnix c;
        c.InitCreate(&u);
        std::string l = bytes;
        char *out = nullptr;
        uint32_t outLength = 0;
        int un = c.UnCrypt(l.data(), static_cast<uint32_t>(l.size()), &out, &outLength);
        bool same = out && std::string(out, outLength) == "secret text";
        u.MyDisposeptr(&out, 0);
        TypFileRefUnix key;
        key.InitCreate(&u);
        key.fPath = path;
        int cr = c.Crypt("more", 4, &out, &outLength, &key);
        u.MyDisposeptr(&out, 0);
        return (un == 0 ? 0 : 1) | (same ? 0 : 2) | (cr == -1 ? 0 : 4);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(KeyStream, ConcurrentEncryptionsNeverReuseKeyBytes)
{
    constexpr int32_t kKeyLength = 50000;
    constexpr int kThreads = 8, kPerThread = 20;
    constexpr size_t kLength = 1000;
    std::string path = folder.write(KeySpec::Named("membre", 2013, PatternKey(kKeyLength, 11)));

    std::vector<std::vector<std::string>> layers(kThreads);
    std::vector<std::thread> threads;
    std::string base = folder.path();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            TypUtilsUnix u;
            u.InitCreate(nullptr);
            TypCryptoUnix c;
            c.InitCreate(&u);
            for (int i = 0; i < kPerThread; ++i) {
                TypFileRefUnix key;
                key.InitCreate(&u);
                key.fPath = path;
                std::string data(kLength, static_cast<char>('a' + t));
                char *out = nullptr;
                uint32_t outLength = 0;
                if (c.Crypt(data.data(), kLength, &out, &outLength, &key) == 0)
                    layers[t].emplace_back(out, outLength);
                u.MyDisposeptr(&out, 0);
            }
        });
    }
    for (auto &th : threads)
        th.join();

    // Each encryption saw the header the previous one wrote: message counts
    // 1..160, and the offset of count k is (k - 1) * 1000 modulo the key.
    std::map<int32_t, int32_t> offsetByCount;
    for (const auto &list : layers) {
        EXPECT_EQ(list.size(), static_cast<size_t>(kPerThread));
        for (const auto &layer : list) {
            KeyHeaderFields h = ParseKeyHeader(layer);
            EXPECT_TRUE(offsetByCount.emplace(h.nummessage, h.offset).second) << "count " << h.nummessage;
        }
    }
    ASSERT_EQ(offsetByCount.size(), static_cast<size_t>(kThreads * kPerThread));
    for (const auto &[count, offset] : offsetByCount)
        EXPECT_EQ(offset, static_cast<int32_t>(((count - 1) * kLength) % kKeyLength)) << "count " << count;
    KeyHeaderFields file = ReadKeyHeader(path);
    EXPECT_EQ(file.nummessage, kThreads * kPerThread);
    EXPECT_EQ(file.offset, static_cast<int32_t>((kThreads * kPerThread * kLength) % kKeyLength));
}

TEST_F(KeyStream, KeyCommentLines)
{
    struct Case {
        const char *what;
        std::function<void(KeySpec &)> change;
        int32_t status;
        std::string line;
    } cases[] = {
        {"member key", [](KeySpec &) {}, 0, "$QUORVANE initial, clef v1 membre.113 MID 0\n"},
        {"counts and year",
         [](KeySpec &s) {
             s.nummessage = 4711;
             s.year = 2012;
             s.fileName = "membre.113";
         },
         0, "$QUORVANE initial, clef v1 membre.112 MID 4711\n"},
        {"lenname 0", [](KeySpec &s) { s.lenname = 0; }, 0, "Erreur Clef\n"},
        {"negative lenname", [](KeySpec &s) { s.lenname = -4; }, 0, "Erreur Clef\n"},
        {"name of 50 bytes",
         [](KeySpec &s) {
             s.name = std::string(40, 'N');
             s.lenname = 50;
             s.fileName = "membre.113";
         },
         0, "$QUORVANE initial, clef v1 " + std::string(40, 'N') + ".113 MID 0\n"},
        {"version not checked", [](KeySpec &s) { s.version = 7; }, 0, "$QUORVANE initial, clef v7 membre.113 MID 0\n"},
        {"header cut short", [](KeySpec &s) { s.truncateTo = 50; }, -1, "Erreur Clef\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KeySpec spec = KeySpec::Named("membre", 2013, PatternKey(100, 1));
        c.change(spec);
        std::string path = folder.write(spec);
        TypFileRefUnix key;
        key.InitCreate(&utils);
        key.fPath = path;
        char line[kKeyCommentSize];
        EXPECT_EQ(cipher.GetKeyComment(line, &key), c.status);
        EXPECT_EQ(std::string(line), c.line);
        EXPECT_EQ(key.IsOpend(), -2);
    }

    TypFileRefUnix missing;
    missing.InitCreate(&utils);
    missing.fPath = folder.keyPath("absent.113");
    char line[kKeyCommentSize];
    EXPECT_EQ(cipher.GetKeyComment(line, &missing), -1);
    EXPECT_STREQ(line, "Erreur Clef\n");
}

TEST_F(KeyStream, CryptedForAndLinearKey)
{
    auto key = PatternKey(10, 6);
    KeySpec spec = KeySpec::Named("membre", 2013, key);
    spec.offset = 4;
    std::string path = folder.write(spec);
    Result r = Crypt("membre.113", "abc");
    ASSERT_EQ(r.status, 0);

    struct Case {
        int32_t lenname;
        const char *name;
    } cases[] = {{6, "membre"}, {-1, ""}, {0, ""}, {3, "mem"}};
    for (const auto &c : cases) {
        std::string layer = r.bytes;
        SetHeaderInt(layer, kOffLenname, c.lenname);
        char name[41] = "junk";
        EXPECT_EQ(cipher.GetCryptedFor(layer.data(), static_cast<uint32_t>(layer.size()), name), 0);
        EXPECT_STREQ(name, c.name);
        TypKeyHeader h;
        std::memcpy(&h, layer.data(), sizeof h);
        EXPECT_EQ(h.lenname, c.lenname);  // left in host order in the caller's buffer
    }
    char name[41];
    std::string tooShort(223, 'x');
    EXPECT_EQ(cipher.GetCryptedFor(tooShort.data(), 223, name), -4);

    // Decrypting walk from an explicit start; the key file stays as it is.
    const std::string before = ReadFileBytes(path);
    TypFileRefUnix ref;
    ref.InitCreate(&utils);
    ref.fPath = path;
    std::string buffer(224 + 5, '\0');
    EXPECT_EQ(cipher.GetLinearKey(buffer.data(), 5, &ref, 7, 0), 0);
    EXPECT_EQ(buffer.substr(0, 224), before.substr(0, 224));
    std::string stream;
    for (int i = 0; i < 5; ++i)
        stream += static_cast<char>(key[(7 + i) % 10]);
    EXPECT_EQ(buffer.substr(224), stream);
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(cipher.GetLinearKey(buffer.data(), 5, &ref, 11, 0), -8);

    // Encrypting walk: the key file's own offset (7 after "abc"), advanced.
    EXPECT_EQ(cipher.GetLinearKey(buffer.data(), 5, &ref, 0, 1), 0);
    EXPECT_EQ(buffer.substr(224), stream);
    EXPECT_EQ(ReadKeyHeader(path).offset, 2);

    // The placeholder kept for the interface.
    char text[8];
    char *out = nullptr;
    uint32_t outLength = 0;
    EXPECT_EQ(cipher.DecrypterPJ("ignored", 7, &out, &outLength, text), 0);
    EXPECT_STREQ(text, "BRONIX");
    EXPECT_EQ(outLength, 10u);
    EXPECT_EQ(std::string(out, 20), "BRONIX" + std::string(14, ' '));
    utils.MyDisposeptr(&out, 0);
}

TEST(KeyStreamXor, RunsOverTheKeyMatchTheBytewiseDefinition)
{
    auto key = PatternKey(97, 3);
    auto data = PatternKey(1000, 4);
    for (uint32_t start : {0u, 1u, 50u, 96u}) {
        for (size_t count : {0u, 1u, 31u, 32u, 33u, 96u, 97u, 98u, 1000u}) {
            std::string out(count, '\0');
            QorXorKeyStream(reinterpret_cast<const char *>(data.data()), out.data(), count,
                            reinterpret_cast<const char *>(key.data()), 97, start);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(static_cast<uint8_t>(out[i]), data[i] ^ key[(start + i) % 97])
                    << "start " << start << " count " << count << " at " << i;
        }
    }
}

// Both layers in one pass give what the two passes of their definition give,
// for keys shorter and longer than the data, wraps of either key inside a
// run, starts anywhere in the stream, in place and into another block.
TEST(KeyStreamXor, TwoStreamsInOnePassMatchTheBytewiseDefinition)
{
    const auto keyA = PatternKey(4099, 6), keyB = PatternKey(613, 7);
    const auto data = PatternKey(20000, 8);
    struct Case {
        uint32_t lengthA, startA;
        uint64_t fromA;
        uint32_t lengthB, startB;
        uint64_t fromB;
        size_t count;
    } cases[] = {
        {4099, 0, 0, 613, 0, 224, 0},       {4099, 0, 0, 613, 0, 224, 1},        {4099, 17, 0, 613, 5, 224, 20000},
        {4099, 4098, 3, 613, 612, 0, 7000}, {1, 0, 0, 613, 100, 5000, 300},      {4099, 2000, 9000, 1, 0, 0, 64},
        {64, 63, 0, 32, 31, 1, 20000},      {4099, 100, 0, 613, 200, 224, 4000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "keys " << c.lengthA << "/" << c.lengthB << " count " << c.count);
        const TypKeyStreamView a{reinterpret_cast<const char *>(keyA.data()), c.lengthA, c.startA};
        const TypKeyStreamView b{reinterpret_cast<const char *>(keyB.data()), c.lengthB, c.startB};
        std::string expected(c.count, '\0');
        for (size_t i = 0; i < c.count; ++i)
            expected[i] = static_cast<char>(data[i] ^ keyA[(c.startA + c.fromA + i) % c.lengthA] ^
                                            keyB[(c.startB + c.fromB + i) % c.lengthB]);
        std::string out(c.count, '\0');
        QorXorTwoKeyStreams(reinterpret_cast<const char *>(data.data()), out.data(), c.count, a, c.fromA, b, c.fromB);
        EXPECT_EQ(out, expected);
        std::string inPlace(reinterpret_cast<const char *>(data.data()), c.count);
        QorXorTwoKeyStreams(inPlace.data(), inPlace.data(), c.count, a, c.fromA, b, c.fromB);
        EXPECT_EQ(inPlace, expected);
    }
}
