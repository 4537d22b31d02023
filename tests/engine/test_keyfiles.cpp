// Key files: CRC-32, the checks of GetCRC32 / VerificationCRCClefs /
// SetCRC32 / infoclefs on sound and damaged key files, and the key report.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>

#include "crypto.h"
#include "cryptinterface.h"
#include "cryptounix.h"
#include "support/engine_clock.h"
#include "support/temp_dir.h"

using namespace testsupport;

TEST(Crc32, MatchesTheStandardCheckValues)
{
    TypUtils utils;
    utils.Init_CRC32_Table();
    // Entries 1 and 255 belong to the table of the bit-reversed polynomial EDB88320, which Reflect
    // derives from 04C11DB7 by mirroring all 32 bits. With a width of 8, bit 0 moves to bit 7, so
    // 01 becomes 80.
    EXPECT_EQ(utils.fCRCTable[1], 0x77073096u);
    EXPECT_EQ(utils.fCRCTable[255], 0x2D02EF8Du);
    EXPECT_EQ(utils.Reflect(0x01, 8), 0x80u);
    EXPECT_EQ(utils.Reflect(0x04C11DB7u, 32), 0xEDB88320u);

    struct Case {
        std::string data;
        uint32_t crc;
    } cases[] = {
        {"", 0u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utils.Get_CRC(c.data.data(), c.data.size()), c.crc) << c.data;

    // A long key is checked against a separate implementation, since the short strings say little
    // about large buffers.
    auto key = PatternKey(100000, 7);
    EXPECT_EQ(utils.Get_CRC(key.data(), key.size()), ReferenceCrc32(key.data(), key.size()));
}

namespace {

// Fills the decrypt column where encryption fails and there is no envelope to decrypt. The engine
// codes in this table are 0 or negative, so 1 can't be mistaken for one.
constexpr int kNotRun = 1;

// A way to damage a sound key, with the code expected from each entry point. checksumsAgree counts
// only in rows where GetCRC32 or SetCRC32 succeeds; in the others it is never consulted.
struct BadKeyCase {
    const char *what;
    std::function<void(KeySpec &)> change;  // applied to a sound member key of 1000 bytes
    int getCrc;                             // GetCRC32
    int verification;                       // VerificationCRCClefs
    int info;                               // infoclefs
    int crypt;                              // crypterMem4 with it as the user key
    int decrypt;                            // decrypterMem4 of that envelope in the same key folder
    int setCrc;                             // SetCRC32
    bool checksumsAgree;
};

// Clears the two fields that a successful encryption may move, so that all other bytes can be
// compared at once. It works on its own copy.
std::string WithoutOffsetAndCount(std::string bytes)
{
    SetHeaderInt(bytes, kOffOffset, 0);
    SetHeaderInt(bytes, kOffNummessage, 0);
    return bytes;
}

}  // namespace

// One table for damaged key files: each gives its code in the checks and in
// the message cipher, never a crash, and no file changes but the advance of
// a successful encryption and a successful SetCRC32.
TEST(KeyChecks, SoundAndDamagedKeyFiles)
{
    ScopedEngineClock clock(2013, 4, 2);
    // A sound file has 224 + 1000 bytes, and the file checks answer -2000 when the size doesn't
    // fit lenkey. The message cipher is less strict and needs only the key bytes it uses.
    // "Bonjour" with its blocks has 7 + 26 + 56 = 89 bytes, and the user layer adds 224, which
    // makes 313. The file cut to 500 key bytes therefore still encrypts and decrypts.
    const BadKeyCase cases[] = {
        {"sound key", [](KeySpec &) {}, 0, 0, 0, 0, 0, 0, true},
        {"header only, lenkey 0", [](KeySpec &s) { s.key.clear(); }, 0, 0, 0, -8, kNotRun, 0, true},
        {"empty file", [](KeySpec &s) { s.truncateTo = 0; }, -7, -7, -6, -1, kNotRun, -7, true},
        {"shorter than its header", [](KeySpec &s) { s.truncateTo = 100; }, -7, -7, -6, -1, kNotRun, -7, true},
        {"key bytes cut after the bytes a message uses", [](KeySpec &s) { s.truncateTo = 224 + 500; }, -2000, -2000, 0,
         0, 0, -2000, true},
        {"10 bytes too many", [](KeySpec &s) { s.trailing = std::string(10, 'x'); }, -2000, -2000, 0, 0, 0, -2000,
         true},
        {"lenkey larger than the file", [](KeySpec &s) { s.lenkey = 2000; }, -2000, -2000, 0, 0, 0, -2000, true},
        {"negative lenkey", [](KeySpec &s) { s.lenkey = -1; }, -2000, -2000, 0, -8, kNotRun, -2000, true},
        {"offset beyond the key", [](KeySpec &s) { s.offset = 1001; }, 0, 0, 0, -8, kNotRun, 0, true},
        {"negative offset", [](KeySpec &s) { s.offset = -1; }, 0, 0, 0, -8, kNotRun, 0, true},
        {"year 2009: the layer names membre.109",
         [](KeySpec &s) {
             s.year = 2009;
             s.fileName = "membre.113";
         },
         -2009, -2009, 0, 0, -5, -2009, true},
        {"checksum differs", [](KeySpec &s) { s.crc = 0x12345678u; }, 0, -3000, 0, 0, 0, 0, false},
        {"KeyVersion 2: refused in a received layer", [](KeySpec &s) { s.version = 2; }, 0, 0, 0, 0, -6, 0, true},
        {"header year 2014 in the file of 2013",
         [](KeySpec &s) {
             s.year = 2014;
             s.fileName = "membre.113";
         },
         0, 0, 0, 0, -5, 0, true},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, so no offset, count or repaired checksum carries over.
        KeyFolder folder;
        folder.write(KeySpec::Named("Master", 2013, PatternKey(4000, 9)));
        KeySpec spec = KeySpec::Named("membre", 2013, PatternKey(1000, 3));
        c.change(spec);
        std::string path = folder.write(spec);
        const std::string original = ReadFileBytes(path);

        // Both start at 1 so that the zeros expected after a failure must have been written by the
        // call.
        uint32_t stored = 1, computed = 1;
        EXPECT_EQ(GetCRC32("membre", folder.path().c_str(), 2013, &stored, &computed), c.getCrc);
        if (c.getCrc == 0) {
            EXPECT_EQ(computed, ReferenceCrc32(spec.key.data(), spec.key.size()));
            // GetCRC32 only reports the two sums and returns 0 even when they differ. The verdict
            // -3000 comes from VerificationCRCClefs.
            EXPECT_EQ(stored == computed, c.checksumsAgree);
        } else {
            EXPECT_EQ(stored, 0u);
            EXPECT_EQ(computed, 0u);
        }
        EXPECT_EQ(VerificationCRCClefs(path.c_str()), c.verification);
        // Captured only to keep the key report out of the test's own output.
        testing::internal::CaptureStdout();
        EXPECT_EQ(infoclefs(path.c_str(), 0), c.info);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ReadFileBytes(path), original) << "a check changed the key file";

        char *envelope = nullptr;
        char id[41];
        EXPECT_EQ(crypterMem4("Bonjour", &envelope, "membre", folder.path().c_str(), "dest", "", "", "", id), c.crypt);
        std::string afterCrypt = ReadFileBytes(path);
        if (c.crypt == 0) {
            // Only the offset and the message count moved.
            EXPECT_EQ(ReadKeyHeader(path).nummessage, 1);
            EXPECT_EQ(WithoutOffsetAndCount(afterCrypt), WithoutOffsetAndCount(original));
            char *body = nullptr;
            char got[255];
            EXPECT_EQ(decrypterMem4(envelope, &body, folder.path().c_str(), got), c.decrypt);
            if (c.decrypt == 0) {
                EXPECT_STREQ(body, "Bonjour");
            }
            QorvDisposePtr(body);
            EXPECT_EQ(ReadFileBytes(path), afterCrypt) << "decryption changed the key file";
        } else {
            // A refused user key must not move. The master key is not compared here: it is walked
            // first and may already have advanced.
            EXPECT_EQ(envelope, nullptr);
            EXPECT_EQ(afterCrypt, original);
        }
        QorvDisposePtr(envelope);

        // Runs on the file as encryption left it, so the comparisons below use afterCrypt and not
        // original.
        EXPECT_EQ(SetCRC32("membre", folder.path().c_str(), 2013), c.setCrc);
        std::string after = ReadFileBytes(path);
        // When the checksum is already right, SetCRC32 must leave the same bytes behind, just as
        // when it fails.
        if (c.setCrc != 0 || c.checksumsAgree) {
            EXPECT_EQ(after, afterCrypt);
        } else {
            // Only the checksum field changed, and the key now checks out.
            ASSERT_EQ(after.size(), afterCrypt.size());
            EXPECT_EQ(after.substr(0, kOffCrc), afterCrypt.substr(0, kOffCrc));
            EXPECT_EQ(after.substr(kOffCrc + 4), afterCrypt.substr(kOffCrc + 4));
            EXPECT_EQ(ReadKeyHeader(path).crc, ReferenceCrc32(spec.key.data(), spec.key.size()));
            EXPECT_EQ(VerificationCRCClefs(path.c_str()), 0);
        }
    }
}

// The entry points report the same missing file with different codes: -1, -43, -1 and -100.
// Callers can't share one test for it. infoclefs also prints nothing before it gives up.
TEST(KeyChecks, MissingKeyFiles)
{
    KeyFolder folder;
    uint32_t stored = 5, computed = 5;
    EXPECT_EQ(GetCRC32("absent", folder.path().c_str(), 2013, &stored, &computed), -1);
    EXPECT_EQ(stored, 0u);
    EXPECT_EQ(computed, 0u);
    EXPECT_EQ(VerificationCRCClefs(folder.keyPath("absent.113").c_str()), -43);
    EXPECT_EQ(SetCRC32("absent", folder.path().c_str(), 2013), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(infoclefs(folder.keyPath("absent.113").c_str(), 1), -100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(KeyChecks, YearArgumentChoosesTheFileSuffix)
{
    ScopedEngineClock clock(2013, 7, 14);
    KeyFolder folder;
    folder.write(KeySpec::Named("membre", 2012, PatternKey(64, 1)));
    KeySpec current = KeySpec::Named("membre", 2013, PatternKey(64, 2));
    // A checksum of 1 marks the current year's file, so the stored value tells which of the two
    // files was read.
    current.crc = 1;
    folder.write(current);

    uint32_t stored = 0, computed = 0;
    EXPECT_EQ(GetCRC32("membre", folder.path().c_str(), 2012, &stored, &computed), 0);
    EXPECT_EQ(stored, computed);  // membre.112 is sound
    EXPECT_EQ(GetCRC32("membre", folder.path().c_str(), 0, &stored, &computed), 0);
    EXPECT_EQ(stored, 1u);  // year 0: the current year's membre.113
    EXPECT_NE(stored, computed);
    // A year without a file fails; the engine does not fall back on a neighbouring year.
    EXPECT_EQ(GetCRC32("membre", folder.path().c_str(), 2011, &stored, &computed), -1);
}

TEST(KeyChecks, ReadOnlyKeyFilesCanBeCheckedButNotRewritten)
{
    KeyFolder folder;
    KeySpec spec = KeySpec::Named("membre", 2013, PatternKey(500, 9));
    // The wrong checksum gives SetCRC32 something to repair, so its failure comes from the file
    // mode and not from a lack of work.
    spec.crc = 99;
    std::string path = folder.write(spec);
    const std::string before = ReadFileBytes(path);
    chmod(path.c_str(), 0444);
    chmod(folder.clefs().c_str(), 0755);
    chmod(folder.path().c_str(), 0755);
    std::string base = folder.path();
    // One bit for each check in the returned int: 1 and 2 for GetCRC32 and the sum it stored, 4
    // for the verification, 8 for SetCRC32. The checks must work with read access alone, and only
    // the rewriting may fail.
    int result = RunUnprivileged([&] {
        uint32_t stored = 0, computed = 0;
        int get = GetCRC32("membre", base.c_str(), 2013, &stored, &computed);
        int verify = VerificationCRCClefs(path.c_str());
        int set = SetCRC32("membre", base.c_str(), 2013);
        return (get == 0 ? 0 : 1) | (stored == 99 ? 0 : 2) | (verify == -3000 ? 0 : 4) | (set == -1 ? 0 : 8);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(KeyReport, PrintsTheHeaderAndTheReservedWords)
{
    KeyFolder folder;
    KeySpec spec = KeySpec::Named("Master", 2013, PatternKey(32, 4));
    spec.id = std::string("0123456789ABCDEF0123456789ABCDEF");  // lenid 32: the whole ID shows
    spec.nummessage = 12;
    spec.offset = 7;
    // Chosen above the signed range: the report prints checksums as signed numbers, so FFFFFFF0
    // must appear as -16. The computed sum is cast for the same reason.
    spec.crc = 0xFFFFFFF0u;
    spec.reserved[0] = 1;
    spec.reserved[9] = 0xABCDEF01u;
    spec.reserved[29] = 0x10;
    std::string path = folder.write(spec);
    uint32_t computed = ReferenceCrc32(spec.key.data(), spec.key.size());

    testing::internal::CaptureStdout();
    ASSERT_EQ(infoclefs(path.c_str(), 1), 0);
    std::string out = testing::internal::GetCapturedStdout();

    std::string expected = "Clef : " + path + "\n" + "Verif CRC32 " + path + " -16 " +
                           std::to_string(static_cast<int32_t>(computed)) + "\n" +
                           "Diag Verif CRC32 = NIET !\n"
                           "Key Header : \n"
                           "  KeyVersion : 1\n"
                           "  Year       : 2013\n"
                           "  len id     : 32\n"
                           "  ID         : '0123456789ABCDEF0123456789ABCDEF'\n"
                           "  lenname    : '6'\n"
                           "  Name       : 'Master'\n"
                           "  lenkey     : '32'\n"
                           "  offset     : '7'\n"
                           "  nummessage : '12'\n"
                           "  crc        : '-16'\n"
                           "Reserve :\n";
    // The reserved words as they lie in memory (file order on this host).
    auto word = [](uint32_t v) {
        // The words are stored with the high byte first and printed without conversion, so a
        // little-endian host shows them reversed: 1 becomes 0x01000000 and ABCDEF01 becomes
        // 0x01efcdab. A zero word prints as eight zeros, because the # flag adds no 0x to zero.
        uint32_t m = __builtin_bswap32(v);
        char text[16];
        std::snprintf(text, sizeof text, " %#8.8x", m);
        return std::string(text);
    };
    for (int i = 0; i < 30; ++i) {
        expected += word(spec.reserved[i]);
        // Ten words to a line. The 30 words fill three lines, and the report closes with an empty
        // one.
        if ((i + 1) % 10 == 0)
            expected += "\n";
    }
    expected += "\n";
    EXPECT_EQ(out, expected);

    // With a damaged file the check's code is reported and the header still shown.
    spec.trailing = "xx";
    spec.crc.reset();
    WriteKeyFile(folder.clefs(), spec);
    testing::internal::CaptureStdout();
    ASSERT_EQ(infoclefs(path.c_str(), 0), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, out.find("Key Header")), "Clef : " + path + "\nVerif CRC32 error = -2000\n");
    // The second argument decides about the reserved words: 1 printed them above, 0 leaves them
    // out.
    EXPECT_EQ(out.find("Reserve"), std::string::npos);
}
