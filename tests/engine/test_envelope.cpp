// The message envelope: what lies inside the cipher, the round trip with
// the identifier, the charset filters, marker pairs, and the failures of
// crypterMem4 / decrypterMem3 / decrypterMem4 on real key files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto.h"
#include "cryptinterface.h"
#include "cryptounix.h"
#include "support/engine_clock.h"
#include "support/envelope_unwrap.h"
#include "support/ref_sha1.h"
#include "support/temp_dir.h"

using namespace testsupport;

namespace {

// Keeps a copy of what one crypterMem4 call gave back. handedOut is kept apart from envelope
// because an empty string alone can't tell a null pointer from an empty result.
struct Encrypted {
    int status;
    std::string envelope;
    std::string id;
    bool handedOut;
};

struct Decrypted {
    int status;
    std::string body;
    std::string id;
    bool bodyHandedOut;
};

// Runs crypterMem4 once and copies its results into strings, so a test never owns the engine's
// memory. The result pointer starts as the impossible address 1: only a call that really sets it
// to null on failure makes handedOut false.
Encrypted Encrypt(const std::string &text, const std::string &folder, const std::string &to,
                  const std::string &param = "", bool withId = true, const std::string &user = "membre")
{
    char id[64];
    // A buffer full of 'z' shows whether the engine wrote an identifier at all, and the zero at
    // the end bounds the string if it did not.
    std::memset(id, 'z', sizeof id);
    id[63] = 0;
    char *result = reinterpret_cast<char *>(1);
    Encrypted e;
    // The two empty strings after the recipients are two further recipient lists. All three are
    // joined by commas, so "a" appears in the message as "#DESTBEGIN#a,,#DESTEND#".
    e.status = crypterMem4(text.c_str(), &result, user.c_str(), folder.c_str(), to.c_str(), "", "", param.c_str(),
                           withId ? id : nullptr);
    e.handedOut = result != nullptr;
    if (result)
        e.envelope = result;
    e.id = withId ? id : "";
    // Also reached with a null pointer after a failed call, which QorvDisposePtr has to accept.
    QorvDisposePtr(result);
    return e;
}

// The counterpart of Encrypt for decrypterMem4, with the same prefilled pointer and buffer. The
// failure tests rely on this: an id that reads "" means that the engine cleared it, since an
// untouched buffer would give 254 times 'z'.
Decrypted Decrypt(const std::string &envelope, const std::string &folder)
{
    char id[255];
    std::memset(id, 'z', sizeof id);
    id[254] = 0;
    char *body = reinterpret_cast<char *>(1);
    Decrypted d;
    d.status = decrypterMem4(envelope.c_str(), &body, folder.c_str(), id);
    d.bodyHandedOut = body != nullptr;
    if (body)
        d.body = body;
    d.id = id;
    QorvDisposePtr(body);
    return d;
}

std::string Sha1Hex(const std::string &data)
{
    return ReferenceSha1Hex(data);
}

class Envelope : public ::testing::Test {
protected:
    // Writes both keys afresh for each test, so offsets and message counts start at 0. The lengths
    // differ (5000 and 7000 bytes), so the two layers wrap around their keys at different points
    // and a mix-up of the keys would show in the offsets.
    void SetUp() override
    {
        masterPath = folder.write(KeySpec::Named("Master", 2013, PatternKey(5000, 1)));
        userPath = folder.write(KeySpec::Named("membre", 2013, PatternKey(7000, 2)));
    }
    // The year selects the key files: 2013 gives the suffix 113, the years since 1900. The same
    // moment enters every identifier as the digits 113 2 5 9 7 4, where March is 2 because months
    // count from 0.
    ScopedEngineClock clock{2013, 3, 5, 9, 7, 4};
    KeyFolder folder;
    std::string masterPath, userPath;
};

}  // namespace

TEST_F(Envelope, InsideTheCipherAndBack)
{
    const std::string text = "Bonjour,\nr\xE9sultats joints.\n";
    Encrypted e = Encrypt(text, folder.path(), "dest1,dest2");
    ASSERT_EQ(e.status, 0);

    // The identifier: SHA-1 of the text with its destination block, followed
    // by the date digits 113 2 5 9 7 4.
    const std::string dest = "#DESTBEGIN#dest1,dest2,,#DESTEND#";
    // The hash covers the text as the caller passed it, with its Windows-1252 byte E9 and its LF
    // line ends, not the filtered form that goes into the cipher.
    EXPECT_EQ(e.id, Sha1Hex(text + dest + "11325974"));

    // Two key comment lines, an empty line, then the armour.
    const std::string head = "$QUORVANE initial, clef v1 Master.113 MID 1\n"
                             "$QUORVANE initial, clef v1 membre.113 MID 1\n"
                             "\n#BINASCII1#\n";
    // The master key's line comes first although its layer is the inner one.
    EXPECT_EQ(e.envelope.substr(0, head.size()), head);
    EXPECT_EQ(e.envelope.substr(e.envelope.size() - 15), "#ENDBINASCII1#\n");

    // Inside: the text filtered to Mac OS Roman with CR line ends, the
    // destination block and the identifier pair.
    const std::string expected = "Bonjour,\rr\x8Esultats joints.\r" + dest + "#IDBEGIN#" + e.id + "#IDEND#";
    // The order inside is fixed: filtered text, destination block, identifier pair. The identifier
    // can't cover itself, so it is made first and added last.
    EXPECT_EQ(Unwrap(e.envelope, folder.path()).plain, expected);

    // The outer layer is the user key's, the inner one the master key's.
    EXPECT_EQ(ReadKeyHeader(masterPath).nummessage, 1);
    EXPECT_EQ(ReadKeyHeader(userPath).nummessage, 1);
    EXPECT_EQ(ReadKeyHeader(masterPath).offset, static_cast<int32_t>(expected.size()));
    // Each offset moves by the number of bytes its key enciphered. Here the plain text has 27 + 33
    // + 56 = 116 bytes, so the master key stands at 116. The user key enciphers the master layer,
    // which is 224 bytes longer, and stands at 340.
    EXPECT_EQ(ReadKeyHeader(userPath).offset, static_cast<int32_t>(expected.size() + 224));

    const std::string masterFile = ReadFileBytes(masterPath), userFile = ReadFileBytes(userPath);
    Decrypted d = Decrypt(e.envelope, folder.path());
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.body, text);
    EXPECT_EQ(d.id, e.id);
    EXPECT_EQ(ReadFileBytes(masterPath), masterFile);  // decryption changes no key file
    EXPECT_EQ(ReadFileBytes(userPath), userFile);
}

// A null identifier buffer leaves the "#IDBEGIN#" pair out of the message, and decryption then
// succeeds with an empty identifier. Parameter text is added as it stands, right after the
// destination block.
TEST_F(Envelope, ParameterTextAndNoIdentifier)
{
    Encrypted e = Encrypt("texte", folder.path(), "a", "#REPLYTOBEGIN#x@y#REPLYTOEND#", false);
    ASSERT_EQ(e.status, 0);
    EXPECT_EQ(Unwrap(e.envelope, folder.path()).plain, "texte#DESTBEGIN#a,,#DESTEND##REPLYTOBEGIN#x@y#REPLYTOEND#");
    Decrypted d = Decrypt(e.envelope, folder.path());
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.body, "texte");
    EXPECT_EQ(d.id, "");

    // decrypterMem3 hands out the parameter part from "#DESTBEGIN#" on.
    Encrypted withId = Encrypt("texte", folder.path(), "a", "#P#");
    // Both blocks come from the engine and are released separately. The parameter part runs to the
    // end of the message, so it includes the identifier pair.
    char *body = nullptr, *param = nullptr;
    ASSERT_EQ(decrypterMem3(withId.envelope.c_str(), &body, folder.path().c_str(), &param), 0);
    EXPECT_STREQ(body, "texte");
    EXPECT_EQ(std::string(param), "#DESTBEGIN#a,,#DESTEND##P##IDBEGIN#" + withId.id + "#IDEND#");
    QorvDisposePtr(body);
    QorvDisposePtr(param);
}

TEST_F(Envelope, BodiesComeBackAsThePeersSeeThem)
{
    // The round trip is not an identity, and the table fixes where it differs. A0 has no entry on
    // the way out and stays A0, but the way back reads it as a Mac OS Roman byte and gives 86. In
    // CR LF the LF becomes a second CR, and both come back as LF. In the 65531 case the 11-byte
    // marker fills bytes 65531 to 65541, so five of its bytes lie before the 64 KiB boundary at
    // 65536 and six after it.
    struct Case {
        const char *what;
        std::string text, body;
    } cases[] = {
        {"empty text", "", ""},
        {"LF line ends", "a\nb\n", "a\nb\n"},
        {"CR becomes LF", "a\rb", "a\nb"},
        {"CR LF becomes two LF", "a\r\nb", "a\n\nb"},
        {"cut before the first #DESTBEGIN#", "avant#DESTBEGIN#apres", "avant"},
        {"accented letters survive", "\xE9\xE8\xE0\xE7\xF4\xFC\xC9", "\xE9\xE8\xE0\xE7\xF4\xFC\xC9"},
        {"euro sign survives", "\x80", "\x80"},
        {"single quotation marks become apostrophes", "\x91x\x92", "'x'"},
        {"no-break space comes back as a dagger", "\xA0", "\x86"},
        {"low quotation mark comes back as C cedilla", "\x82", "\xC7"},
        {"long text", std::string(100000, 'q'), std::string(100000, 'q')},
        {"cut at a #DESTBEGIN# across the end of 64 KiB", std::string(65531, 'q') + "#DESTBEGIN#\nz",
         std::string(65531, 'q')},
        {"long text cut after 64 KiB", std::string(70000, '\n') + "#DESTBEGIN##DESTBEGIN#", std::string(70000, '\n')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Encrypted e = Encrypt(c.text, folder.path(), "dest");
        ASSERT_EQ(e.status, 0);
        Decrypted d = Decrypt(e.envelope, folder.path());
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.body, c.body);
        // The identifier must be found even when the text holds a "#DESTBEGIN#" of its own, which
        // cuts the body but not the parameters behind it.
        EXPECT_EQ(d.id.size(), 40u);
    }
}

// Long texts take the other path of every step: the key headers synced
// beside the work, the armour coded by two threads and decoded run by run,
// the data wrapping many times around both keys. What is inside, the key
// headers and the text that comes back are the same as for a short text.
TEST_F(Envelope, LongTextsInsideTheCipherAndBack)
{
    // The first two lengths, 262143 and 262144, lie on either side of 256 KiB. The last two are
    // not round, so the final piece of work is a partial one.
    const size_t lengths[] = {(256u << 10) - 1, 256u << 10, (2u << 20) + 5, (3u << 20) + 49152 * 3 + 1};
    // These follow the key headers through the whole loop. The key files are not rewritten between
    // lengths, so every message starts where the one before it stopped.
    int32_t masterOffset = 0, userOffset = 0, messages = 0;
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(2013);
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        // Letters, blanks and line ends: the filter changes only the line ends.
        std::string text(length, ' ');
        // The alphabet has 26 + 1 + 26 + 10 + 4 = 67 characters. The modulus must match it: 68
        // would also pick the literal's closing zero, and crypterMem4 takes a C string, which
        // would end there.
        for (char &c : text)
            c = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;\n"[random() % 67];
        std::string inside = text;
        for (char &c : inside)
            if (c == '\n')
                c = '\r';
        Encrypted e = Encrypt(text, folder.path(), "dest1,dest2", "#P#");
        ASSERT_EQ(e.status, 0);
        ++messages;
        EXPECT_EQ(e.id, Sha1Hex(text + "#DESTBEGIN#dest1,dest2,,#DESTEND##P#" + "11325974"));
        inside += "#DESTBEGIN#dest1,dest2,,#DESTEND##P##IDBEGIN#" + e.id + "#IDEND#";
        ASSERT_EQ(Unwrap(e.envelope, folder.path()).plain, inside);

        // An offset is kept modulo the key length. For the first text the message has 262143 + 92
        // = 262235 bytes, which leaves the master key at 2235. The user key enciphers 262459 bytes
        // and stops at 3459.
        masterOffset = static_cast<int32_t>((masterOffset + inside.size()) % 5000);
        userOffset = static_cast<int32_t>((userOffset + inside.size() + 224) % 7000);
        EXPECT_EQ(ReadKeyHeader(masterPath).offset, masterOffset);
        EXPECT_EQ(ReadKeyHeader(userPath).offset, userOffset);
        EXPECT_EQ(ReadKeyHeader(masterPath).nummessage, messages);
        EXPECT_EQ(ReadKeyHeader(userPath).nummessage, messages);

        Decrypted d = Decrypt(e.envelope, folder.path());
        EXPECT_EQ(d.status, 0);
        // A plain comparison, because EXPECT_EQ would print megabytes of text on a mismatch.
        EXPECT_TRUE(d.body == text);
        EXPECT_EQ(d.id, e.id);

        // One symbol changed far into the armour: the checksum tells.
        std::string damaged = e.envelope;
        size_t at = damaged.size() * 3 / 4;
        // Steps over line ends so that the change hits an armour symbol and not the layout.
        while (damaged[at] == '\n')
            ++at;
        // The new symbol always differs from the old one: '0' becomes '1', anything else becomes
        // '0'.
        damaged[at] = damaged[at] == '0' ? '1' : '0';
        // Damage must be reported as a checksum failure. The expected offsets of the next length
        // also depend on neither decryption moving the key headers.
        EXPECT_EQ(Decrypt(damaged, folder.path()).status, -3);
    }
}

TEST_F(Envelope, EncryptionFailures)
{
    // No master key: -43, the user key untouched, the identifier already made.
    const std::string userFile = ReadFileBytes(userPath);
    std::remove(masterPath.c_str());
    Encrypted e = Encrypt("x", folder.path(), "d");
    EXPECT_EQ(e.status, -43);
    EXPECT_FALSE(e.handedOut);
    // The identifier is ready before any key file is opened, so a caller can hold one for a
    // message that was never enciphered.
    EXPECT_EQ(e.id.size(), 40u);
    EXPECT_EQ(ReadFileBytes(userPath), userFile);

    // Master present, no user key: -43 after the master key advanced.
    folder.write(KeySpec::Named("Master", 2013, PatternKey(5000, 1)));
    // The master key was written anew just before, so its count starts at 0 again. No file belongs
    // to this user name, so the second layer fails after the first one is done.
    e = Encrypt("x", folder.path(), "d", "", true, "inconnu");
    EXPECT_EQ(e.status, -43);
    EXPECT_FALSE(e.handedOut);
    // The master key's advance is not taken back when the user key is missing: that part of the
    // key counts as used although no envelope came out.
    EXPECT_EQ(ReadKeyHeader(masterPath).nummessage, 1);

    // Key files of another year only.
    {
        // Under this clock the engine looks for files ending in 114. The block must end before the
        // next cases, which need 2013 again: with the later year they would give -43 for a missing
        // file and never reach the -8.
        ScopedEngineClock later(2014, 1, 2);
        e = Encrypt("x", folder.path(), "d");
        EXPECT_EQ(e.status, -43);
    }

    // A key whose length is 0, or whose offset lies beyond it.
    KeySpec zero = KeySpec::Named("membre", 2013, {});
    folder.write(zero);
    EXPECT_EQ(Encrypt("x", folder.path(), "d").status, -8);
    KeySpec beyond = KeySpec::Named("membre", 2013, PatternKey(10, 2));
    // 11 is one past the key's 10 bytes, so there is no key byte to start from.
    beyond.offset = 11;
    folder.write(beyond);
    EXPECT_EQ(Encrypt("x", folder.path(), "d").status, -8);
}

// Key files this process may read but not write, or not read at all (as
// another user than root, so that the file modes apply): encrypting gives
// -1 for the first and -43 for the second, after the keys walked before
// advanced and no further; decrypting needs only to read them.
TEST_F(Envelope, KeyFilesThatCannotBeOpened)
{
    // Made while both keys are intact. Each case below writes the same key bytes again, so this
    // envelope stays readable and the decryption result depends on the file modes alone.
    Encrypted sound = Encrypt("message", folder.path(), "d");
    ASSERT_EQ(sound.status, 0);
    // The other user has to pass through both folders. Without this, every case would fail on the
    // path and say nothing about the mode of the key file.
    for (const std::string &p : {folder.clefs(), folder.path()})
        chmod(p.c_str(), 0755);
    // The master key is walked first, which explains the advance columns: a fault in the master
    // file stops everything at 0 and 0, while a fault in the user file comes after the master key
    // has moved to 1. The user key never advances here.
    struct Case {
        const char *what;
        bool master;  // which key file gets the mode (the other one 0666)
        mode_t mode;
        int encrypted, decrypted;
        int masterAdvance, userAdvance;
    } cases[] = {
        {"master read only", true, 0444, -1, 0, 0, 0},
        {"master unreadable", true, 0200, -43, -5, 0, 0},
        {"user key read only", false, 0444, -1, 0, 1, 0},
        {"user key unreadable", false, 0200, -43, -5, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        masterPath = folder.write(KeySpec::Named("Master", 2013, PatternKey(5000, 1)));
        userPath = folder.write(KeySpec::Named("membre", 2013, PatternKey(7000, 2)));
        chmod(masterPath.c_str(), c.master ? c.mode : 0666);
        chmod(userPath.c_str(), c.master ? 0666 : c.mode);
        const std::string base = folder.path(), envelope = sound.envelope;
        // The outcome has to fit in one int, so each check has a bit: 1 for the encryption status,
        // 2 for an envelope handed out in spite of the failure, 4 for the decryption status. A
        // result of 5 means that both statuses differ.
        const int result = RunUnprivileged([&] {
            const Encrypted e = Encrypt("x", base, "d");
            const Decrypted d = Decrypt(envelope, base);
            return (e.status == c.encrypted ? 0 : 1) | (e.handedOut ? 2 : 0) | (d.status == c.decrypted ? 0 : 4);
        });
        EXPECT_EQ(result, 0);
        // Mode 0200 denies reading and 0444 denies writing, so both modes are reset before the
        // headers are read back and the next case rewrites the files.
        chmod(masterPath.c_str(), 0600);
        chmod(userPath.c_str(), 0600);
        EXPECT_EQ(ReadKeyHeader(masterPath).nummessage, c.masterAdvance);
        EXPECT_EQ(ReadKeyHeader(userPath).nummessage, c.userAdvance);
    }
}

TEST_F(Envelope, DecryptionFailures)
{
    Encrypted e = Encrypt("message secret", folder.path(), "dest");
    ASSERT_EQ(e.status, 0);

    std::string badChecksum = e.envelope;
    size_t end = badChecksum.find("\n#ENDBINASCII1#");
    // The last symbol before the end marker belongs to the checksum, so the data stay intact and
    // only the comparison fails.
    badChecksum[end - 1] = badChecksum[end - 1] == '0' ? '1' : '0';

    // Each of these folders holds one of the two keys with the same bytes as the fixture's, so the
    // missing file is the only difference.
    KeyFolder masterOnly;
    masterOnly.write(KeySpec::Named("Master", 2013, PatternKey(5000, 1)));
    KeyFolder userOnly;
    userOnly.write(KeySpec::Named("membre", 2013, PatternKey(7000, 2)));

    // The 12 bytes kept after the comment lines are "#BINASCII1#" and its line end. The length
    // field then announces more than the 20 symbols that follow. The status must be -4, not the -3
    // of a checksum that differs.
    std::string truncatedArmour = e.envelope.substr(0, e.envelope.find("#BINASCII1#") + 12) + "00000100" +
                                  std::string(20, 'A') + "FFFFFFFF\n#ENDBINASCII1#\n";

    struct Case {
        const char *what;
        std::string envelope, folder;
        int status;
    } cases[] = {
        {"not an envelope", "Bonjour, ceci est un message en clair.", folder.path(), -4},
        {"empty text", "", folder.path(), -4},
        {"armour checksum differs", badChecksum, folder.path(), -3},
        {"sender's key absent", e.envelope, masterOnly.path(), -5},
        {"master key absent", e.envelope, userOnly.path(), -5},
        {"wrong key folder", e.envelope, "/nonexistent/", -5},
        {"length field beyond the symbols", truncatedArmour, folder.path(), -4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Decrypted d = Decrypt(c.envelope, c.folder);
        EXPECT_EQ(d.status, c.status);
        EXPECT_FALSE(d.bodyHandedOut);
        EXPECT_EQ(d.id, "");
        // decrypterMem3 has to agree with decrypterMem4 on every status. Both pointers start as 1,
        // so finding null proves that the call cleared them.
        char *body = reinterpret_cast<char *>(1), *param = reinterpret_cast<char *>(1);
        EXPECT_EQ(decrypterMem3(c.envelope.c_str(), &body, c.folder.c_str(), &param), c.status);
        EXPECT_EQ(body, nullptr);
        EXPECT_EQ(param, nullptr);
    }

    // A key file whose header names another year than its file name: the
    // layer names Master.114, which the receiver does not hold.
    KeyFolder mismatch;
    KeySpec master = KeySpec::Named("Master", 2014, PatternKey(5000, 1));
    // The file name stays on 113 because the engine finds the file by the clock's year. Only the
    // header inside says 2014, and the envelope takes its key name from there.
    master.fileName = "Master.113";
    mismatch.write(master);
    mismatch.write(KeySpec::Named("membre", 2013, PatternKey(7000, 2)));
    Encrypted odd = Encrypt("x", mismatch.path(), "d");
    ASSERT_EQ(odd.status, 0);
    EXPECT_EQ(odd.envelope.substr(0, 44), "$QUORVANE initial, clef v1 Master.114 MID 1\n");
    EXPECT_EQ(Decrypt(odd.envelope, mismatch.path()).status, -5);
}

TEST(CharsetFilters, TablesBetweenWindows1252AndMacRoman)
{
    TypUtilsUnix utils;
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    std::string mac = all;
    // This direction works in place on the caller's buffer. The inverse takes the addresses of a
    // block and its length, so it needs a block from the engine's allocator, and the result is
    // read through both variables afterwards.
    ASSERT_EQ(utils.FiltrerTexte(mac.data(), 256), 0);
    char *back = nullptr;
    uint32_t length = 256;
    back = utils.MyNewPtr(256);
    std::memcpy(back, all.data(), 256);
    ASSERT_EQ(utils.FiltrerTexteInverse(&back, &length), 0);
    std::string win(back, length);
    utils.MyDisposeptr(&back, 0);

    // Of the 128 high bytes 87 change and 41 stay, in each direction. The counts catch an entry
    // added to or dropped from a table even where the lists below don't name that byte.
    int changedToMac = 0, changedToWindows = 0;
    for (int b = 0x80; b < 0x100; ++b) {
        changedToMac += static_cast<uint8_t>(mac[b]) != b;
        changedToWindows += static_cast<uint8_t>(win[b]) != b;
    }
    EXPECT_EQ(changedToMac, 87);
    EXPECT_EQ(changedToWindows, 87);

    for (int b = 0; b < 0x80; ++b) {
        // Below 80 only one byte changes in each direction. Outwards LF joins CR, and on the way
        // back CR joins LF, so which of the two a text once held is lost.
        EXPECT_EQ(static_cast<uint8_t>(mac[b]), b == 0x0A ? 0x0D : b) << b;
        EXPECT_EQ(static_cast<uint8_t>(win[b]), b == 0x0D ? 0x0A : b) << b;
    }

    struct Pair {
        uint8_t from, to;
    } toMac[] = {
        {0xE9, 0x8E}, {0x80, 0xDB}, {0xC4, 0x80}, {0x8C, 0xCE}, {0x9F, 0xD9}, {0x85, 0xC9}, {0xFF, 0xD8}, {0x91, 0x27},
        {0x92, 0x27}, {0x93, 0xD2}, {0x94, 0xD3}, {0xA9, 0xA9}, {0xB1, 0xB1}, {0xB5, 0xB5},  // same in both
        {0x81, 0x81}, {0x8D, 0x8D}, {0x8F, 0x8F}, {0x90, 0x90}, {0x9D, 0x9D},                // unassigned
        {0xA6, 0xA6}, {0xD0, 0xD0}, {0xFE, 0xFE},                                            // no Mac OS Roman byte
        {0x82, 0x82}, {0x84, 0x84}, {0x95, 0x95}, {0x98, 0x98}, {0xA0, 0xA0}, {0xAA, 0xAA}, {0xAF, 0xAF}, {0xB4, 0xB4},
        {0xB7, 0xB7}, {0xB8, 0xB8}, {0xBA, 0xBA},  // kept on purpose
    };
    for (const auto &p : toMac)
        EXPECT_EQ(static_cast<uint8_t>(mac[p.from]), p.to) << std::hex << int(p.from);

    Pair toWindows[] = {
        {0x8E, 0xE9}, {0xDB, 0x80}, {0xA0, 0x86}, {0x82, 0xC7}, {0xD4, 0x27}, {0xD5, 0x27},
        {0xD2, 0x93}, {0xF0, 0xF0}, {0xB0, 0xB0}, {0xC3, 0xC3},  // no Windows-1252 byte
        {0xA5, 0xA5}, {0xAB, 0xAB}, {0xBB, 0xBB}, {0xBC, 0xBC}, {0xCA, 0xCA}, {0xE1, 0xE1},
        {0xE2, 0xE2}, {0xE3, 0xE3}, {0xF7, 0xF7}, {0xF8, 0xF8}, {0xFC, 0xFC},  // kept on purpose
    };
    for (const auto &p : toWindows)
        EXPECT_EQ(static_cast<uint8_t>(win[p.from]), p.to) << std::hex << int(p.from);

    // Apart from the quotation marks the filters are each other's inverse.
    for (int b = 0x80; b < 0x100; ++b) {
        uint8_t m = static_cast<uint8_t>(mac[b]);
        // Two groups have no way back and are skipped. The quotation marks 91 and 92 both become
        // 27. A byte that stays as it is may mean something else in the other table: 82 stays 82
        // on the way out, but 82 comes back as C7. A byte that does change returns, as E9 to 8E to
        // E9.
        if (m != b && m != 0x27) {
            EXPECT_EQ(static_cast<uint8_t>(win[m]), b) << std::hex << b;
        }
    }
}

TEST(MarkerPairs, ValuesSearchesAndDestinationBlocks)
{
    TypUtilsUnix utils;
    // The name passed is only the common stem: "#ID" stands for the pair "#IDBEGIN#" and
    // "#IDEND#". The buffer is filled with 'z' and has no closing zero, so GetParam must terminate
    // it even when it finds nothing.
    auto param = [&](const std::string &data, const char *name) {
        char value[250];
        std::memset(value, 'z', sizeof value);
        utils.GetParam(data.data(), static_cast<uint32_t>(data.size()), name, value);
        return std::string(value);
    };
    const std::string v249(249, 'v'), v250(250, 'v');
    // A value needs room for its closing zero, so 249 bytes fit into the 250-byte buffer. One byte
    // more gives an empty value, not a shortened one. The last case passes its length of 9 + 3 + 7
    // = 19 because the string would otherwise end at the inner zero.
    struct Case {
        const char *what;
        std::string data;
        std::string value;
    } cases[] = {
        {"plain", "x#IDBEGIN#ABC#IDEND#y", "ABC"},
        {"empty value", "#IDBEGIN##IDEND#", ""},
        {"249 bytes", "#IDBEGIN#" + v249 + "#IDEND#", v249},
        {"250 bytes", "#IDBEGIN#" + v250 + "#IDEND#", ""},
        {"end before begin", "#IDEND##IDBEGIN#ABC#IDEND#", ""},
        {"no end", "#IDBEGIN#ABC", ""},
        {"no begin", "ABC#IDEND#", ""},
        {"first pair wins", "#IDBEGIN#1#IDEND##IDBEGIN#2#IDEND#", "1"},
        {"zero bytes inside", std::string("#IDBEGIN#a\0b#IDEND#", 19), "a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(param(c.data, "#ID"), c.value) << c.what;
    EXPECT_EQ(param("#REPLYTOBEGIN#a@b#REPLYTOEND#", "#REPLYTO"), "a@b");

    // ExistParam asks only whether both markers occur, in either order. A 1 is thus no promise of
    // a value: GetParam gives an empty one when the first end marker precedes the begin marker.
    EXPECT_EQ(utils.ExistParam("#IDEND# ... #IDBEGIN#", 21, "#ID"), 1);
    EXPECT_EQ(utils.ExistParam("#IDBEGIN#", 9, "#ID"), 0);

    char *out = nullptr;
    uint32_t length = 0;
    // Each of these helpers hands out a new block through out, so the block must be released
    // before the pointer is used again.
    ASSERT_EQ(utils.AddDestToMessage("T", 1, &out, &length, "a,b", "c", ""), 0);
    EXPECT_EQ(std::string(out, length), "T#DESTBEGIN#a,b,c,#DESTEND#");
    utils.MyDisposeptr(&out, 0);
    ASSERT_EQ(utils.AddParamToMessage("T", 1, &out, &length, "#P#"), 0);
    EXPECT_EQ(std::string(out, length), "T#P#");
    utils.MyDisposeptr(&out, 0);

    const std::string message = "body#DESTBEGIN#d#DESTEND#tail";
    // The two calls split a message at its "#DESTBEGIN#" without loss: the body is what stands
    // before it, and the parameters are all the rest, including text behind the end marker.
    ASSERT_EQ(utils.RemoveParamFromMessage(message.data(), static_cast<uint32_t>(message.size()), &out, &length), 0);
    EXPECT_EQ(std::string(out, length), "body");
    utils.MyDisposeptr(&out, 0);
    ASSERT_EQ(utils.GetAllParamFromMessage(message.data(), static_cast<uint32_t>(message.size()), &out, &length), 0);
    EXPECT_EQ(std::string(out, length), "#DESTBEGIN#d#DESTEND#tail");
    utils.MyDisposeptr(&out, 0);
    ASSERT_EQ(utils.RemoveParamFromMessage("plain", 5, &out, &length), 0);
    EXPECT_EQ(std::string(out, length), "plain");
    utils.MyDisposeptr(&out, 0);
    // A message without markers is no error: the whole text is the body, and the parameter part
    // has length 0.
    ASSERT_EQ(utils.GetAllParamFromMessage("plain", 5, &out, &length), 0);
    EXPECT_EQ(length, 0u);
    utils.MyDisposeptr(&out, 0);
}

TEST(MessageHelpers, PosAndUpper)
{
    // An empty part is found at 0, even in an empty text, and a part longer than the text gives
    // -1.
    struct Pos {
        const char *text, *part;
        long at;
    } positions[] = {{"abcabc", "ca", 2}, {"abc", "abcd", -1}, {"abc", "", 0},
                     {"", "", 0},         {"", "a", -1},       {"xxABC", "ABC", 2}};
    for (const auto &p : positions)
        EXPECT_EQ(MyPos(p.text, p.part), p.at) << p.text << " / " << p.part;

    // Only a to z change. E9 stays although it is a letter in Windows-1252, and so do the
    // characters next to the range, the backquote before 'a' and the brace after 'z'.
    struct Upper {
        std::string text, upper;
    } uppers[] = {{"", ""}, {"abc-XYZ 09", "ABC-XYZ 09"}, {"\xE9t\xE9", "\xE9T\xE9"}, {"{|}`", "{|}`"}};
    // Copied on purpose, since Myupperstring changes the string in place. It returns the length.
    for (auto u : uppers) {
        EXPECT_EQ(Myupperstring(u.text.data()), static_cast<long>(u.upper.size()));
        EXPECT_EQ(u.text, u.upper);
    }
    QorvDisposePtr(nullptr);
}

TEST(MessageIdentifier, DateDigitsAndAbsentArguments)
{
    ScopedEngineClock clock(2013, 3, 5, 9, 7, 4);
    TypUtilsUnix utils;
    char id[41];
    utils.GetNewMessageID("abc", 3, id);
    EXPECT_EQ(std::string(id), Sha1Hex("abc11325974"));
    {
        // The numbers are joined without padding: 124, 11, 31, 23, 59 and 8 give "124113123598".
        // December is 11 since months count from 0.
        ScopedEngineClock other(2024, 12, 31, 23, 59, 8);
        utils.GetNewMessageID("abc", 3, id);
        EXPECT_EQ(std::string(id), Sha1Hex("abc1241131235"
                                           "98"));
    }
    std::strcpy(id, "unchanged");
    // Without data the identifier is left alone, not cleared, so a caller can't take a changed
    // buffer for granted. The call with a null buffer only has to return.
    utils.GetNewMessageID(nullptr, 0, id);
    EXPECT_STREQ(id, "unchanged");
    utils.GetNewMessageID("abc", 3, nullptr);
}

// The charset filters give for a whole buffer what they give byte by byte,
// whatever the mix of plain runs, line ends and high bytes.
TEST(CharsetFilters, WholeBuffersAsByteByByte)
{
    TypUtilsUnix utils;
    utils.InitCreate(nullptr);
    std::mt19937 random(1515);
    for (int round = 0; round < 200; ++round) {
        std::string text(random() % 5000, '\0');
        // Sets the share of high bytes in percent, and the same share of line ends. At 1 the text
        // is nearly all plain runs; at 40 only a fifth of it is plain, so runs are short and often
        // broken.
        const int density = 1 + static_cast<int>(random() % 40);
        for (char &c : text) {
            const int pick = static_cast<int>(random() % 100);
            c = pick < density       ? static_cast<char>(0x80 + random() % 128)
                : pick < 2 * density ? "\n\r"[random() % 2]
                                     : static_cast<char>(0x20 + random() % 95);
        }
        std::string whole = text, single = text;
        utils.FiltrerTexte(whole.data(), static_cast<uint32_t>(whole.size()));
        // One byte per call leaves no run to take together, which makes this the reference for the
        // whole buffer.
        for (char &c : single)
            utils.FiltrerTexte(&c, 1);
        ASSERT_EQ(whole, single) << round;

        char *block = utils.MyNewPtrUnfilled(static_cast<uint32_t>(text.size()));
        std::memcpy(block, text.data(), text.size());
        uint32_t length = static_cast<uint32_t>(text.size());
        ASSERT_EQ(utils.FiltrerTexteInverse(&block, &length), 0);
        std::string back(block, length);
        utils.MyDisposeptr(&block, 0);
        std::string expected;
        for (char c : text) {
            // The inverse filter works on an engine block, so every single byte gets its own.
            char *one = utils.MyNewPtrUnfilled(1);
            *one = c;
            uint32_t n = 1;
            utils.FiltrerTexteInverse(&one, &n);
            expected += *one;
            utils.MyDisposeptr(&one, 0);
        }
        ASSERT_EQ(back, expected) << round;
    }
}
