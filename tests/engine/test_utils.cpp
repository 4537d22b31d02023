// Engine utilities and the file handle: hexadecimal fields, blocks, byte
// order, dates, key file lookup from received headers, and file access.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "crypto.h"
#include "cryptounix.h"
#include "support/engine_clock.h"
#include "support/temp_dir.h"

using namespace testsupport;

namespace {

std::string Hex(const std::vector<uint8_t> &bytes, int64_t count)
{
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    std::string out(2 * bytes.size() + 1, '?');
    utils.Hexadecimalise(reinterpret_cast<const char *>(bytes.data()), count, out.data());
    return out.c_str();
}

TypKeyHeader Header(const std::string &name, int32_t year = 2013)
{
    TypKeyHeader h{};
    h.KeyVersion = 1;
    h.Year = year;
    h.lenname = static_cast<int32_t>(name.size());
    std::memcpy(h.Name, name.data(), std::min<size_t>(name.size(), sizeof h.Name));
    return h;
}

}  // namespace

TEST(HexText, HexadecimaliseAndSignCharToHex)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int64_t count;
        std::string text;
    } cases[] = {
        {{0x00, 0x9F, 0xFF}, 3, "009FFF"},         {{}, 0, ""}, {{0x12, 0x34}, -1, ""}, {{0xAB, 0xCD, 0xEF}, 2, "ABCD"},
        {{0x0A, 0xF0, 0x7F, 0x80}, 4, "0AF07F80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Hex(c.bytes, c.count), c.text);
    }

    TypUtilsUnix utils;
    char out[3] = {'x', 'y', 'z'};
    utils.MySignCharToHex(static_cast<char>(0xA5), out);
    EXPECT_EQ(std::string(out, 3), "A5z");  // two characters, no terminator
}

TEST(HexText, PushAndPopHexaFields)
{
    TypUtilsUnix utils;
    struct Case {
        const char *text;
        uint32_t value;
    } pops[] = {
        {"0000012C", 300u},        {"FFFFFFFF", 0xFFFFFFFFu},
        {"00000000", 0u},          {"0000000a", 42u},  // no byte is rejected: 'a' counts 97 - 55
        {"DEADBEEF", 0xDEADBEEFu},
    };
    for (const auto &c : pops) {
        SCOPED_TRACE(c.text);
        const char *p = c.text;
        EXPECT_EQ(utils.PopHexaFromAddress(&p), c.value);
        EXPECT_EQ(p, c.text + 8);
    }

    for (uint32_t value : {0u, 1u, 300u, 0x89ABCDEFu, 0xFFFFFFFFu}) {
        char buffer[10] = "#########";
        char *w = buffer;
        utils.PushqorlongHexaAtAddress(value, &w);
        EXPECT_EQ(w, buffer + 8);
        EXPECT_EQ(buffer[8], '#');
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(std::strchr("0123456789ABCDEF", buffer[i])) << buffer;
        const char *r = buffer;
        EXPECT_EQ(utils.PopHexaFromAddress(&r), value);
    }
}

TEST(Blocks, NewPtrGivesSpacesAndEmptyBlocksWork)
{
    TypUtilsUnix utils;
    char *block = utils.MyNewPtr(5);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 5), "     ");
    utils.MyDisposeptr(&block, 5);
    EXPECT_EQ(block, nullptr);

    char *empty = utils.MyNewPtr(0);
    ASSERT_NE(empty, nullptr);
    utils.MyDisposeptr(&empty, 0);
    utils.MyDisposeptr(nullptr, 0);  // ignored

    char *ref = utils.MyNewPtrRef(3);
    EXPECT_EQ(utils.RetrievePtr(ref), ref);
    utils.DeletePtrRef(&ref);
    EXPECT_EQ(ref, nullptr);
}

TEST(Blocks, ExtractFromPtr)
{
    TypUtilsUnix utils;
    const char data[] = "abcdefghijklmn";  // 14 bytes
    struct Case {
        uint64_t position, count;
        bool destination;
        uint64_t after;
        std::string copied;
    } cases[] = {
        {10, 5, true, 10, ""},                               // past the end: nothing copied, position kept
        {10, 4, true, 14, "klmn"},    {3, 2, false, 5, ""},  // no destination: the bytes are skipped
        {0, 0, true, 0, ""},          {14, 0, true, 14, ""}, {15, 0, true, 15, ""},  // already beyond: nothing happens
        {1, UINT64_MAX, true, 1, ""},                                                // a count that would wrap
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position * 100 + c.count);
        char out[16] = {};
        uint64_t position = c.position;
        uint64_t result = utils.MyExtractFromPtr(data, 14, c.destination ? out : nullptr, c.count, &position);
        EXPECT_EQ(position, c.after);
        EXPECT_EQ(result, c.after);
        EXPECT_EQ(std::string(out), c.copied);
    }
}

TEST(Blocks, AppendToPtrMeasuresThenWrites)
{
    TypUtilsUnix utils;
    const std::string fields[] = {"QORV", "-200", "", "payload"};
    uint64_t size = 0;
    for (const auto &f : fields)
        utils.MyAppendToPtr(f.data(), f.size(), nullptr, &size, 0);
    ASSERT_EQ(size, 15u);
    char *block = utils.MyNewPtr(static_cast<uint32_t>(size));
    uint64_t position = 0;
    for (const auto &f : fields)
        utils.MyAppendToPtr(f.data(), f.size(), block, &position, 1);
    EXPECT_EQ(position, size);
    EXPECT_EQ(std::string(block, size), "QORV-200payload");
    utils.MyDisposeptr(&block, 0);
}

TEST(Numbers, NumToStringAndByteOrder)
{
    TypUtilsUnix utils;
    struct Case {
        int32_t n;
        const char *text;
    } cases[] = {{0, "0"}, {113, "113"}, {-5, "-5"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}};
    for (const auto &c : cases) {
        char text[12];
        utils.MyNumToString(c.n, text);
        EXPECT_STREQ(text, c.text);
    }

    ASSERT_EQ(utils.ShouldSwapBytes(), 1);  // the tests run on little-endian hosts
    int32_t l = 0x01020304;
    utils.swapqorlong(&l);
    EXPECT_EQ(l, 0x04030201);
    uint32_t u = 0xF1F2F3F4u;
    utils.swapUnsignedqorlong(&u);
    EXPECT_EQ(u, 0xF4F3F2F1u);
    int16_t s = 0x0102;
    utils.swapshort(&s);
    EXPECT_EQ(s, 0x0201);
    EXPECT_STREQ(utils.GetEOLCar(), "\n");
}

TEST(Dates, YearSuffixAndTimeStamp)
{
    struct Case {
        int year;
        const char *suffix;
    } cases[] = {{2013, "113"}, {1985, "185"}, {1989, "189"}, {1990, "90"}, {2000, "100"}, {2099, "199"}};
    for (const auto &c : cases) {
        ScopedEngineClock clock(c.year, 6, 1);
        TypUtilsUnix utils;
        char text[12];
        utils.GetYearAsText(text);
        EXPECT_STREQ(text, c.suffix) << c.year;
    }

    struct Stamp {
        int y, mo, d, h, mi, s;
        const char *text;
    } stamps[] = {
        {2013, 3, 5, 9, 7, 2, "2013-03-05 09:07:02"},
        {2013, 1, 5, 0, 0, 0, "2013-01-05 00:00:00"},
        {2024, 12, 31, 23, 59, 59, "2024-12-31 23:59:59"},
    };
    for (const auto &c : stamps) {
        ScopedEngineClock clock(c.y, c.mo, c.d, c.h, c.mi, c.s);
        TypUtilsUnix utils;
        char text[64];
        utils.GetTimeStamp(text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(SubStrings, FindFromStartAndFromEnd)
{
    TypUtils utils;
    struct Case {
        std::string data, part;
        int64_t first, last;
    } cases[] = {
        {"abcabc", "ca", 2, 2}, {"abcabc", "abc", 0, 3},
        {"abcabc", "", 0, 6},   {"abc", "abcd", -1, -1},
        {"", "a", -1, -1},      {std::string("a\0b#ID#x#ID#", 12), "#ID#", 3, 8},  // bytes are compared, NUL included
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data + "|" + c.part);
        EXPECT_EQ(utils.FindSubString(c.data.data(), c.data.size(), c.part.c_str()), c.first);
        EXPECT_EQ(utils.FindSubStringFromEnd(c.data.data(), c.data.size(), c.part.c_str()), c.last);
    }
    // Only the first `length` bytes are searched.
    EXPECT_EQ(utils.FindSubString("abcdef", 4, "de"), -1);
}

TEST(KeyLookup, HeaderNamesArePlainFileNamesInTheKeyFolder)
{
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    utils.SetKeyFolderPath("/keys/");

    struct Case {
        const char *what;
        std::string name;
        int32_t lenname;
        int32_t version;
        int32_t year;
        const char *path;  // nullptr: no handle
    } cases[] = {
        {"plain", "membre", 6, 1, 2013, "/keys/Clefs/membre.113"},
        {"master", "Master", 6, 1, 2012, "/keys/Clefs/Master.112"},
        {"version 2", "membre", 6, 2, 2013, nullptr},
        {"lenname 70", "membre", 70, 1, 2013, nullptr},
        {"negative lenname", "membre", -1, 1, 2013, nullptr},
        {"parent and slash", "../x", 4, 1, 2013, "/keys/Clefs/x.113"},
        {"deep path", "/etc/cron.d/job", 15, 1, 2013, "/keys/Clefs/job.113"},
        {"empty", "", 0, 1, 2013, nullptr},
        {"dot", ".", 1, 1, 2013, nullptr},
        {"dot dot", "..", 2, 1, 2013, nullptr},
        {"ends with slash", "dir/", 4, 1, 2013, nullptr},
        {"slash dot dot", "a/..", 4, 1, 2013, nullptr},
        {"cut at NUL", std::string("ab\0/cd", 6), 6, 1, 2013, "/keys/Clefs/ab.113"},
        {"old year", "membre", 6, 1, 1899, "/keys/Clefs/membre.-1"},
        {"extreme year", "membre", 6, 1, INT32_MIN, "/keys/Clefs/membre.-2147485548"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TypKeyHeader h = Header(c.name, c.year);
        h.lenname = c.lenname;
        h.KeyVersion = c.version;
        std::unique_ptr<TypFileRef> ref(utils.GetKeyFileRef(&h));
        if (!c.path) {
            EXPECT_EQ(ref, nullptr);
        } else {
            ASSERT_NE(ref, nullptr);
            EXPECT_EQ(ref->fPath, c.path);
            EXPECT_EQ(static_cast<TypFileRefUnix *>(ref.get())->IsOpend(), -2);
        }
    }
}

TEST(KeyLookup, LengthsAreClampedInTheHeaderAndLongNamesRunIntoLaterFields)
{
    TypUtilsUnix utils;
    utils.SetKeyFolderPath("/k/");

    TypKeyHeader h = Header("membre");
    h.lenname = 70;
    h.lenid = 40;
    std::unique_ptr<TypFileRef> none(utils.GetKeyFileRef(&h));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(h.lenname, 0);
    EXPECT_EQ(h.lenid, 32);

    h = Header("membre");
    h.lenid = -3;
    std::unique_ptr<TypFileRef> ref(utils.GetKeyFileRef(&h));
    EXPECT_EQ(h.lenid, 0);

    // A length above 40 reads on into lenkey and offset (host order in memory).
    std::string forty(40, 'n');
    h = Header(forty);
    h.lenname = 45;
    h.lenkey = 0x41424344;  // bytes 44 43 42 41 on a little-endian host
    h.offset = 0x45;
    std::unique_ptr<TypFileRef> longer(utils.GetKeyFileRef(&h));
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(longer->fPath, "/k/Clefs/" + forty + "DCBAE.113");

    char name[64];
    utils.GetKeyNameFromKeyHeader(&h, name);
    EXPECT_EQ(std::string(name), forty + "DCBAE");
    h.KeyVersion = 3;
    utils.GetKeyNameFromKeyHeader(&h, name);
    EXPECT_STREQ(name, "");
}

// --- File handle --------------------------------------------------------------

class FileHandle : public ::testing::Test {
protected:
    std::unique_ptr<TypFileRefUnix> Ref(const std::string &path)
    {
        auto ref = std::make_unique<TypFileRefUnix>();
        ref->InitCreate(&utils);
        ref->fPath = path;
        return ref;
    }
    TypUtilsUnix utils;
    TempDir dir;
};

TEST_F(FileHandle, OpenModesReadWriteAndLength)
{
    std::string path = dir.file("data");
    auto ref = Ref(path);
    EXPECT_EQ(ref->IsOpend(), -2);
    EXPECT_EQ(ref->OpenDF(kOpenReadWrite), -1);  // missing file
    EXPECT_EQ(ref->IsOpend(), -2);
    EXPECT_EQ(ref->OpenDF(kOpenReadOnly), -1);

    ASSERT_EQ(ref->OpenDF(kOpenCreate), 0);
    EXPECT_EQ(ref->IsOpend(), 0);
    EXPECT_EQ(ref->Write("0123456789", 10), 0);
    // Opening again keeps the first mode, whatever the mode asked.
    EXPECT_EQ(ref->OpenDF(kOpenReadOnly), 0);
    EXPECT_EQ(ref->Write("ab", 2), 0);
    int64_t length = 0;
    EXPECT_EQ(ref->GetLength(&length), 0);
    EXPECT_EQ(length, 12);
    char buffer[16] = {};
    EXPECT_EQ(ref->Read(buffer, 1), -1);  // GetLength leaves the stream at the end
    EXPECT_EQ(ref->SetFilePos(3), 0);
    EXPECT_EQ(ref->Read(buffer, 4), 0);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(ref->SetEOF(2), 0);  // does nothing
    EXPECT_EQ(ref->CloseDF(), 0);
    EXPECT_EQ(ref->IsOpend(), -2);
    EXPECT_EQ(ref->CloseDF(), 0);  // not open: 0
    EXPECT_EQ(ReadFileBytes(path), "0123456789ab");

    // Mode 2 empties an existing file.
    ASSERT_EQ(ref->OpenDF(kOpenCreate), 0);
    EXPECT_EQ(ref->CloseDF(), 0);
    EXPECT_EQ(ReadFileBytes(path), "");
    EXPECT_EQ(ref->OpenDF(7), -1);  // no other mode
    EXPECT_EQ(ref->Kill(), 0);
}

TEST_F(FileHandle, ShortReadsAndClosedHandlesFail)
{
    std::string path = dir.file("short");
    WriteFileBytes(path, std::string(100, 'x'));
    auto ref = Ref(path);
    char buffer[224];
    int64_t length = 0;
    EXPECT_EQ(ref->Read(buffer, 10), -1);
    EXPECT_EQ(ref->Write(buffer, 10), -1);
    EXPECT_EQ(ref->GetLength(&length), -1);
    EXPECT_EQ(ref->SetFilePos(0), -1);
    ASSERT_EQ(ref->OpenDF(kOpenReadOnly), 0);
    EXPECT_EQ(ref->Read(buffer, 224), -1);
    EXPECT_EQ(ref->SetFilePos(0), 0);
    EXPECT_EQ(ref->Read(buffer, 100), 0);
    EXPECT_EQ(ref->Write(buffer, 1), -1);  // read-only stream
    EXPECT_EQ(ref->CloseDF(), 0);
}

TEST_F(FileHandle, ExistsAndDelete)
{
    std::string present = dir.file("present");
    WriteFileBytes(present, "x");
    EXPECT_EQ(Ref(present)->Exists(), 0);
    EXPECT_EQ(Ref(dir.file("missing"))->Exists(), -1);
    EXPECT_EQ(Ref(dir.file("missing"))->Delete(), 0);
    EXPECT_EQ(Ref(present)->Delete(), 0);
    EXPECT_FALSE(FileExists(present));

    // Without read permission Exists fails; without write permission Delete
    // removes nothing and still gives 0.
    chmod(dir.path().c_str(), 0777);
    std::string locked = dir.file("locked");
    WriteFileBytes(locked, "x");
    chmod(locked.c_str(), 0);
    std::string readOnly = dir.file("readonly");
    WriteFileBytes(readOnly, "x");
    chmod(readOnly.c_str(), 0444);
    int result = RunUnprivileged([&] {
        TypUtilsUnix u;
        TypFileRefUnix a, b;
        a.InitCreate(&u);
        a.fPath = locked;
        b.InitCreate(&u);
        b.fPath = readOnly;
        return (a.Exists() == -1 ? 0 : 1) | (b.Exists() == 0 ? 0 : 2) | (b.Delete() == 0 ? 0 : 4);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(FileExists(readOnly));
}

TEST_F(FileHandle, LongPathsAreRefusedNotCut)
{
    // A file whose path is exactly 255 bytes long, and a longer path that
    // begins with it: cutting the longer path would open the first file.
    std::string prefix = dir.path() + "/";
    std::string name(255 - prefix.size(), 'k');
    std::string exact = prefix + name;
    ASSERT_EQ(exact.size(), 255u);
    WriteFileBytes(exact, "key");
    std::string longer = exact + ".113";
    EXPECT_EQ(Ref(longer)->Exists(), -1);
    auto ref = Ref(longer);
    EXPECT_EQ(ref->OpenDF(kOpenReadOnly), -1);

    // Far beyond any system limit: still a plain failure.
    std::string huge = prefix + std::string(5000, 'x');
    EXPECT_EQ(Ref(huge)->Exists(), -1);
    EXPECT_EQ(Ref(huge)->OpenDF(kOpenCreate), -1);

    // A key folder path of more than 256 bytes works when the system accepts it.
    std::string deep = dir.path();
    for (int i = 0; i < 3; ++i) {
        deep += "/" + std::string(100, char('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    ASSERT_EQ(mkdir((deep + "/Clefs").c_str(), 0700), 0);
    WriteFileBytes(deep + "/Clefs/membre.113", "k");
    TypUtilsUnix u;
    u.SetKeyFolderPath((deep + "/").c_str());
    TypKeyHeader h = Header("membre");
    std::unique_ptr<TypFileRef> found(u.GetKeyFileRef(&h));
    ASSERT_NE(found, nullptr);
    EXPECT_GT(found->fPath.size(), 300u);
    EXPECT_EQ(found->Exists(), 0);
}
