// The binary cipher on real key files: the exact layout of the two layers,
// the advance of both key headers, the way back (also in another member's
// key folder), refused input, the file variants with their targets, and the
// verbose lines.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cryptinterface.h"
#include "cryptinterface2.h"
#include "support/engine_clock.h"
#include "support/keyfile_writer.h"
#include "support/temp_dir.h"

using namespace testsupport;

namespace {

// What one call gave back. handedOut tells a null result from an empty one, which bytes alone
// cannot show, since both leave it empty.
struct Out {
    int status = 0;
    std::string bytes;
    bool handedOut = false;
};

Out Encrypt(const std::string &data, const std::string &user, const std::string &folder, long verbose = 0)
{
    // Result and length start with junk values, so a call that fails without setting them is
    // noticed: the pointer must become null and the length 0, as the else branch below checks.
    char *result = reinterpret_cast<char *>(1);
    unsigned long length = 99;
    Out o;
    o.status = crypterbinaireMem2(data.data(), data.size(), &result, &length, user.c_str(), folder.c_str(), verbose);
    o.handedOut = result != nullptr;
    if (result)
        o.bytes.assign(result, length);
    else
        EXPECT_EQ(length, 0u);
    // Runs on both paths, also with a null result. The bytes were copied into Out before this, so
    // nothing points into the released block.
    QorvDisposePtr(result);
    return o;
}

// Takes the buffer by non-const reference and passes it on without a copy, so a caller can compare
// it afterwards and see whether decrypting changed it.
Out Decrypt(std::string &data, const std::string &folder, long verbose = 0)
{
    char *result = reinterpret_cast<char *>(1);
    unsigned long length = 99;
    Out o;
    o.status = decrypterbinaireMem2(data.data(), data.size(), &result, &length, folder.c_str(), verbose);
    o.handedOut = result != nullptr;
    if (result)
        o.bytes.assign(result, length);
    else
        EXPECT_EQ(length, 0u);
    QorvDisposePtr(result);
    return o;
}

// data XOR the key stream of `key` from `offset` on (an offset equal to the
// key length starts at key byte 0).
std::string Xor(const std::string &data, const std::vector<uint8_t> &key, size_t offset)
{
    std::string out = data;
    // The index wraps at the end of the key: with 3000 key bytes and offset 2999, data byte 0
    // meets key byte 2999 and data byte 1 meets key byte 0. XOR is its own inverse, so the same
    // call adds or removes a layer.
    size_t k = offset % key.size();
    for (size_t i = 0; i < out.size(); ++i, k = (k + 1) % key.size())
        out[i] = static_cast<char>(static_cast<uint8_t>(out[i]) ^ key[k]);
    return out;
}

// Plain bytes with zero bytes, every byte value and the destination marker.
std::string SampleData(size_t size)
{
    std::string data(size, '\0');
    // The factor 131 is odd, so 256 consecutive positions give 256 different byte values. Adding i
    // / 256 shifts the next block by one, so that neighbouring blocks are not equal.
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    const std::string marker = "#DESTBEGIN#";
    // The marker needs more than 22 bytes of room. Sizes 0 and 1 go without it; at size 300 it
    // covers bytes 150 to 160.
    if (size > 2 * marker.size())
        data.replace(size / 2, marker.size(), marker);
    return data;
}

// Holds a key folder with one master key and one user key, written anew for each test because
// googletest builds a fresh fixture object every time. The tests depend on this, since encrypting
// rewrites the headers of both key files.
class BinaryCipher : public ::testing::Test {
protected:
    void SetUp() override
    {
        KeySpec m = KeySpec::Named("Master", 2013, masterKey);
        // The master key starts in mid-key with a message count that is not zero, so a header
        // copied with default values would show up in the comparisons.
        m.offset = 100;
        m.nummessage = 7;
        masterPath = folder.write(m);
        KeySpec u = KeySpec::Named("membre", 2013, userKey);
        // This is the last byte of the 3000-byte user key, so the very first user layer has to
        // wrap to key byte 0 after one byte.
        u.offset = 2999;
        userPath = folder.write(u);
    }

    ScopedEngineClock clock{2013, 3, 5, 9, 7, 4};
    KeyFolder folder;
    // The lengths differ on purpose for the checks: 4096 and 3000 make the two offsets wrap at
    // different points, so mixing up the keys gives wrong bytes and wrong offsets.
    std::vector<uint8_t> masterKey = PatternKey(4096, 1), userKey = PatternKey(3000, 2);
    std::string masterPath, userPath;
};

}  // namespace

// Rebuilds both layers with the independent Xor helper instead of trusting a round trip, which
// would also succeed if encrypting and decrypting shared the same mistake.
TEST_F(BinaryCipher, TwoLayersExactlyAndBack)
{
    KeyFolder elsewhere;  // another member: only the two key files the layers name
    // The key files are not reset between sizes, so a pass starts at the offsets the one before
    // left behind. The master offsets after the five passes are 100, 101, 401, 1305 and 1673.
    for (size_t size : {0ul, 1ul, 300ul, 5000ul, 70000ul}) {
        SCOPED_TRACE(size);
        const std::string data = SampleData(size);
        // Both headers must be read before Encrypt, which advances them. The layers carry these
        // old offsets, while the files hold the new ones afterwards.
        const KeyHeaderFields m0 = ReadKeyHeader(masterPath), u0 = ReadKeyHeader(userPath);

        Out e = Encrypt(data, "membre", folder.path());
        ASSERT_EQ(e.status, 0);
        // Two headers of 224 bytes are added, so even empty data gives 448 bytes.
        ASSERT_EQ(e.bytes.size(), size + 448);

        // Outer header: the user key as it stood, with the new message count.
        KeyHeaderFields outer = ParseKeyHeader(e.bytes);
        EXPECT_EQ(outer.nameText(), "membre");
        EXPECT_EQ(outer.offset, u0.offset);
        EXPECT_EQ(outer.nummessage, u0.nummessage + 1);
        // Inner header under the user key, then the data under both keys.
        const std::string innerLayer = Xor(e.bytes.substr(224), userKey, u0.offset);
        KeyHeaderFields inner = ParseKeyHeader(innerLayer);
        EXPECT_EQ(inner.nameText(), "Master");
        EXPECT_EQ(inner.offset, m0.offset);
        EXPECT_EQ(inner.nummessage, m0.nummessage + 1);
        // The master layer covers the data alone and starts at the old master offset with data
        // byte 0. Its own header is hidden by the user layer only.
        EXPECT_EQ(innerLayer.substr(224), Xor(data, masterKey, m0.offset));

        // Both key files advanced: the user key also covered the master header.
        const KeyHeaderFields m1 = ReadKeyHeader(masterPath), u1 = ReadKeyHeader(userPath);
        // At size 5000 the master offset goes from 401 to 5401 % 4096 = 1305.
        EXPECT_EQ(m1.offset, static_cast<int32_t>((m0.offset + size) % masterKey.size()));
        EXPECT_EQ(m1.nummessage, m0.nummessage + 1);
        // The user layer consumes 224 more key bytes than the master layer. In the first pass,
        // with no data at all, the offset still goes from 2999 to 3223 % 3000 = 223.
        EXPECT_EQ(u1.offset, static_cast<int32_t>((u0.offset + size + 224) % userKey.size()));
        EXPECT_EQ(u1.nummessage, u0.nummessage + 1);

        // Back again: the caller's buffer and the key files stay as they were.
        const std::string masterFile = ReadFileBytes(masterPath), userFile = ReadFileBytes(userPath);
        // A separate copy is decrypted, so that e.bytes stays as the reference for the
        // unchanged-buffer check.
        std::string encrypted = e.bytes;
        Out d = Decrypt(encrypted, folder.path());
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.bytes, data);  // whole, "#DESTBEGIN#" included
        EXPECT_EQ(encrypted, e.bytes);
        EXPECT_EQ(ReadFileBytes(masterPath), masterFile);
        EXPECT_EQ(ReadFileBytes(userPath), userFile);
        // The same buffer decrypts twice, and in another key folder.
        EXPECT_EQ(Decrypt(encrypted, folder.path()).bytes, data);
        // The second folder lives through all five passes, so from the second pass on the earlier
        // copy has to be overwritten. The copied files already hold advanced offsets; decrypting
        // still works because the starting offsets come from the layers.
        std::filesystem::copy_file(masterPath, elsewhere.keyPath("Master.113"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(userPath, elsewhere.keyPath("membre.113"),
                                   std::filesystem::copy_options::overwrite_existing);
        Out there = Decrypt(encrypted, elsewhere.path());
        EXPECT_EQ(there.status, 0);
        EXPECT_EQ(there.bytes, data);
    }
}

// Starts from one good result and spoils it in a single way per case, so that the expected status
// can be put down to that change.
TEST_F(BinaryCipher, RefusedInputGivesNoResult)
{
    Out good = Encrypt("contenu", "membre", folder.path());
    ASSERT_EQ(good.status, 0);

    // Works on a copy of the good bytes. They begin with the outer header, so the offset is
    // counted from the start of the buffer and the change hits the user layer.
    auto withHeaderInt = [&](size_t offset, int32_t value) {
        std::string b = good.bytes;
        SetHeaderInt(b, offset, value);
        return b;
    };
    // A 300-byte buffer whose outer header names a key that exists: its inner
    // part is shorter than a header.
    Out shortInner = Encrypt(std::string(300 - 224, 'x'), "membre", folder.path());
    // 76 plain bytes give 524 encrypted ones. Cutting these to 300 later leaves the whole outer
    // header and 76 bytes behind it, fewer than the 224 an inner header takes.
    ASSERT_EQ(shortInner.status, 0);
    std::string renamed = good.bytes;
    // "absent" is as long as "membre", so six bytes replace the name exactly and whatever follows
    // it in the field stays valid.
    std::memcpy(renamed.data() + kOffName, "absent", 6);

    // Status -4 stands for input too short for a layer, -6 for the key version, -5 for a key file
    // that is not found and -8 for an unusable offset. 223 is one byte less than a header, and
    // 3001 is the first offset greater than the length of the 3000-byte key.
    struct Case {
        const char *what;
        std::string bytes;
        int status;
    } cases[] = {
        {"nothing", "", -4},
        {"223 bytes", good.bytes.substr(0, 223), -4},
        {"outer layer only", shortInner.bytes.substr(0, 300), -4},
        {"key version 2", withHeaderInt(kOffVersion, 2), -6},
        {"a key not in the folder", renamed, -5},
        {"offset beyond the key", withHeaderInt(kOffOffset, 3001), -8},
        {"a year without key file", withHeaderInt(kOffYear, 2012), -5},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Out d = Decrypt(c.bytes, folder.path());
        EXPECT_EQ(d.status, c.status);
        EXPECT_FALSE(d.handedOut);
    }
}

// Encrypting applies the master key first and the user key second, and there is no rollback: what
// a failure leaves behind depends on which of the two steps it hits.
TEST_F(BinaryCipher, MissingOrBadKeysWhenEncrypting)
{
    // A missing user key: the master key was already advanced.
    const KeyHeaderFields m0 = ReadKeyHeader(masterPath);
    Out e = Encrypt("abc", "inconnu", folder.path());
    EXPECT_EQ(e.status, -43);
    EXPECT_FALSE(e.handedOut);
    // The message number and the three key bytes stay used up although no result came out, so a
    // later message does not use that stretch of the key again.
    EXPECT_EQ(ReadKeyHeader(masterPath).nummessage, m0.nummessage + 1);
    EXPECT_EQ(ReadKeyHeader(masterPath).offset, m0.offset + 3);

    // A master key that cannot be used: the user key is not touched.
    const std::string userFile = ReadFileBytes(userPath);
    // An empty key under the same name and year replaces the good master key file. The result is
    // -8, whereas the removed file further down gives -43.
    KeySpec broken = KeySpec::Named("Master", 2013, {});
    folder.write(broken);
    e = Encrypt("abc", "membre", folder.path());
    EXPECT_EQ(e.status, -8);
    EXPECT_EQ(ReadFileBytes(userPath), userFile);
    std::filesystem::remove(masterPath);
    e = Encrypt("abc", "membre", folder.path());
    EXPECT_EQ(e.status, -43);
    EXPECT_EQ(ReadFileBytes(userPath), userFile);

    // No key folder at all.
    Out other = Encrypt("abc", "membre", "/nonexistent/");
    EXPECT_EQ(other.status, -43);
}

// The file functions wrap the same two layers. Checked here are how the target name is formed,
// that an old target is replaced on success, and that it survives when something fails.
TEST_F(BinaryCipher, FileVariantsAndTheirTargets)
{
    TempDir dir;
    const std::string data = SampleData(20000);
    const std::string plainPath = dir.file("compte-rendu.pdf");
    WriteFileBytes(plainPath, data);

    // P -> P.qob -> P, every byte back (the marker does not cut anything).
    ASSERT_EQ(crypterbinaire(plainPath.c_str(), "membre", folder.path().c_str(), 0), 0);
    // Kept in memory as well, because the damaged file further down is made from these bytes.
    const std::string qob = ReadFileBytes(plainPath + ".qob");
    EXPECT_EQ(qob.size(), data.size() + 448);
    // With the plain file gone, the content read below can only have been written by
    // decrypterbinaire.
    std::filesystem::remove(plainPath);
    ASSERT_EQ(decrypterbinaire((plainPath + ".qob").c_str(), folder.path().c_str(), 0), 0);
    EXPECT_EQ(ReadFileBytes(plainPath), data);

    // Any last four characters are dropped; an existing target is replaced.
    const std::string other = dir.file("lettre-v02");
    ASSERT_EQ(crypterbinaire2(plainPath.c_str(), other.c_str(), "membre", folder.path().c_str(), 0), 0);
    WriteFileBytes(dir.file("lettre"), "ancien contenu plus long que rien");
    ASSERT_EQ(decrypterbinaire(other.c_str(), folder.path().c_str(), 0), 0);
    EXPECT_EQ(ReadFileBytes(dir.file("lettre")), data);

    // Failures leave an existing target as it was, and leave nothing beside it.
    const std::string target = dir.file("cible.qob");
    WriteFileBytes(target, "ancien");
    std::string damaged = qob;
    SetHeaderInt(damaged, kOffVersion, 9);
    // Dropping four characters from "cible.qob.qob" gives "cible.qob", so the failing decryption
    // aims at the same existing target as the failing encryptions.
    WriteFileBytes(dir.file("cible.qob.qob"), damaged);
    // The calls are stored as lambdas so that they run inside the loop, under their own trace and
    // with the target checked right after them. Key trouble when encrypting gives -43, file
    // trouble -1, and a damaged layer keeps the status of the memory function, -6.
    struct Case {
        const char *what;
        std::function<int()> run;
        int status;
    } cases[] = {
        {"missing user key",
         [&] { return crypterbinaire2(plainPath.c_str(), target.c_str(), "inconnu", folder.path().c_str(), 0); }, -43},
        {"missing source",
         [&] {
             return crypterbinaire2(dir.file("absent").c_str(), target.c_str(), "membre", folder.path().c_str(), 0);
         },
         -1},
        {"a folder as source",
         [&] { return crypterbinaire2(dir.path().c_str(), target.c_str(), "membre", folder.path().c_str(), 0); }, -1},
        {"target in a missing folder",
         [&] {
             return crypterbinaire2(plainPath.c_str(), dir.file("nul/part").c_str(), "membre", folder.path().c_str(),
                                    0);
         },
         -1},
        {"damaged layer", [&] { return decrypterbinaire(dir.file("cible.qob.qob").c_str(), folder.path().c_str(), 0); },
         -6},
        {"missing encrypted file",
         [&] { return decrypterbinaire(dir.file("x.qob").c_str(), folder.path().c_str(), 0); }, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(), c.status);
        EXPECT_EQ(ReadFileBytes(target), "ancien");
    }
    // A directory is listed in no fixed order, so the names go into a sorted set. Comparing the
    // whole set also reveals leftover temporary files or an unwanted "x", the name that decrypting
    // "x.qob" would have produced.
    std::set<std::string> names;
    for (auto &entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"compte-rendu.pdf", "compte-rendu.pdf.qob", "lettre", "lettre-v02",
                                            "cible.qob", "cible.qob.qob"}));
}

// The links point into a second temporary folder, so that writing through one would alter a file
// outside the folder being worked in.
TEST_F(BinaryCipher, TargetsAreNeverReachedThroughLinksAndShortPathsAreRefused)
{
    TempDir dir, outside;
    const std::string plainPath = dir.file("note.txt");
    WriteFileBytes(plainPath, "note");
    const std::string victim = outside.file("victime");
    WriteFileBytes(victim, "intact");

    // A symbolic link at the target is replaced by the file, never followed.
    std::filesystem::create_symlink(victim, plainPath + ".qob");
    ASSERT_EQ(crypterbinaire(plainPath.c_str(), "membre", folder.path().c_str(), 0), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(plainPath + ".qob"));
    EXPECT_EQ(ReadFileBytes(plainPath + ".qob").size(), 4u + 448);
    EXPECT_EQ(ReadFileBytes(victim), "intact");
    // The plain file must make way, because the link takes its name and so becomes the target of
    // the decryption.
    std::filesystem::remove(plainPath);
    std::filesystem::create_symlink(victim, plainPath);
    ASSERT_EQ(decrypterbinaire((plainPath + ".qob").c_str(), folder.path().c_str(), 0), 0);
    EXPECT_EQ(ReadFileBytes(plainPath), "note");
    EXPECT_EQ(ReadFileBytes(victim), "intact");

    // A path of four characters would name its own source.
    const std::string cwd = std::filesystem::current_path();
    // Only a relative path can be this short, hence the change of working directory. The checks up
    // to the restoring line are EXPECTs, which do not return on failure, so the old directory is
    // set again for the tests that follow.
    std::filesystem::current_path(dir.path());
    // The copy holds valid encrypted bytes, so the refusal below comes from the path and not from
    // the content.
    std::filesystem::copy_file(plainPath + ".qob", "a.qo");
    const std::string before = ReadFileBytes("a.qo");
    EXPECT_EQ(decrypterbinaire("a.qo", folder.path().c_str(), 0), -1);
    EXPECT_EQ(ReadFileBytes("a.qo"), before);
    std::filesystem::current_path(cwd);
}

// Sources without write permission must be enough for both directions, which fails if a source is
// opened for reading and writing.
TEST_F(BinaryCipher, ReadOnlySourcesWork)
{
    TempDir dir;
    const std::string plainPath = dir.file("lecture-seule.txt");
    WriteFileBytes(plainPath, "contenu en lecture seule");
    ASSERT_EQ(crypterbinaire(plainPath.c_str(), "membre", folder.path().c_str(), 0), 0);
    const std::string qob = plainPath + ".qob";
    // Renaming frees the ".qob" name for the encryption below, and gives the decryption the target
    // "copie", which does not exist yet.
    std::filesystem::rename(qob, dir.file("copie.qob"));
    for (const std::string &p : {plainPath, dir.file("copie.qob")})
        chmod(p.c_str(), 0444);
    for (const std::string &p : {masterPath, userPath})
        chmod(p.c_str(), 0666);  // encrypting rewrites the key headers
    // The folders must be writable for everybody, because the calls below create their output
    // files there under another user.
    for (const std::string &p : {dir.path(), folder.clefs(), folder.path()})
        chmod(p.c_str(), 0777);
    const std::string keys = folder.path();

    // Root passes permission checks whatever the mode says, so the calls run without privileges.
    // The result is a bit mask: 1 for encrypting, 2 for decrypting, 4 for wrong content; 6 would
    // mean that just the encryption worked.
    int result = RunUnprivileged([&] {
        int e = crypterbinaire(plainPath.c_str(), "membre", keys.c_str(), 0);
        int d = decrypterbinaire(dir.file("copie.qob").c_str(), keys.c_str(), 0);
        bool same = ReadFileBytes(dir.file("copie")) == "contenu en lecture seule";
        return (e == 0 ? 0 : 1) | (d == 0 ? 0 : 2) | (same ? 0 : 4);
    });
    EXPECT_EQ(result, 0);
}

// Compares the printed text as a whole, including line ends, so a change to any verbose message
// has to be made here too.
TEST_F(BinaryCipher, VerboseLines)
{
    const std::string master = folder.keyPath("Master.113"), user = folder.keyPath("membre.113");
    // In the expected text 229 is 5 data bytes plus one header of 224, and 453 is that plus the
    // second header. MID is the count after the advance: 7 + 1 for the master key, 1 for the fresh
    // user key.
    struct Case {
        const char *what;
        long verbose;
        std::string expected;
    } cases[] = {
        {"silent", 0, ""},
        {"any other value", -3,
         "Master Key: " + master +
             "\nCrypt datalen2: 229\nGetKeyComment: $QUORVANE initial, clef v1 Master.113 MID 8\n\n"
             "User Key: " +
             user +
             "\nCrypt datalen: 453\nGetKeyComment: $QUORVANE initial, clef v1 membre.113 MID 1\n\n"
             "End of encoding process\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both keys are written again for each case. Otherwise the silent case would already have
        // advanced them, and the verbose one would print MID 9 and MID 2.
        folder.write([&] {
            KeySpec m = KeySpec::Named("Master", 2013, masterKey);
            m.nummessage = 7;
            return m;
        }());
        folder.write(KeySpec::Named("membre", 2013, userKey));
        testing::internal::CaptureStdout();
        Out e = Encrypt("bytes", "membre", folder.path(), c.verbose);
        // The captured text is fetched before the ASSERT below, since returning early with the
        // capture still open would leave standard output redirected.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
        ASSERT_EQ(e.status, 0);
        testing::internal::CaptureStdout();
        Out d = Decrypt(e.bytes, folder.path(), c.verbose);
        EXPECT_EQ(d.status, 0);
        // Going back, the first length is the inner layer with its header, 229, and the second the
        // plain data, 5. Unlike encrypting, this prints no key paths or comments.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  c.verbose ? "QUORVANE DECRYPTAGE - v1.01 - BRONIX\nUnCrypt datalen2: 229\nUnCrypt datalen: 5\n" : "");
    }

    // A master layer that fails says so.
    folder.write(KeySpec::Named("Master", 2013, {}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Encrypt("bytes", "membre", folder.path(), 1).status, -8);
    // The user key is not mentioned, as the work stops after the master layer, but the closing
    // line is still printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Master Key: " + master + "\nQUORVANE ERR - Crypt (Master) failed \n\rEnd of encoding process\n");
}
