// The file, reply-to and shorter variants of the message cipher, on real key
// files: what the encrypted file holds inside its two layers, decrypting it
// back, default target names, failures that leave the target as it was,
// read-only sources, reply-to addresses, the verbose texts and the
// acknowledgement record.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "crypto.h"
#include "cryptinterface.h"
#include "cryptounix.h"
#include "support/engine_clock.h"
#include "support/envelope_unwrap.h"
#include "support/keyfile_writer.h"
#include "support/temp_dir.h"

using namespace testsupport;

namespace {

// Written to a target before a run that must fail or must not touch it, so that an unchanged
// target can be told from an emptied or missing one.
const std::string kOld = "ancien contenu\n";
// The first comment line of an envelope made with fresh key files. 113 is the year 2013 less 1900,
// and MID 1 holds for the first message alone: a test that has already encrypted must rewrite the
// key files before it compares with this line.
const std::string kMasterLine = "$QUORVANE initial, clef v1 Master.113 MID 1\n";
const std::string kUserLine = "$QUORVANE initial, clef v1 membre.113 MID 1\n";

// Names in a folder, "." and ".." left out.
std::set<std::string> Listing(const std::string &folder)
{
    // A set, so that two listings compare equal whatever order readdir returns. A folder that
    // cannot be opened gives the same empty set as an empty one.
    std::set<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, ".."))
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Runs in another working directory for the life of the object.
class WorkingDirectory {
public:
    // The working directory belongs to the whole process, so relative names resolve differently
    // everywhere until the object is destroyed. Keep its scope as narrow as the calls that need
    // it.
    explicit WorkingDirectory(const std::string &folder)
    {
        char here[4096];
        if (getcwd(here, sizeof here))
            previous_ = here;
        // EXPECT and not ASSERT: the fatal form returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
    }
    ~WorkingDirectory()
    {
        // If getcwd failed, previous_ is empty and no return is tried. Otherwise a failed return
        // is reported here, because the tests that follow would run in the wrong folder.
        if (!previous_.empty() && chdir(previous_.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << previous_;
    }

private:
    std::string previous_;
};

// A key folder with the master key and the member key "membre" of 2013, a
// work folder for the message files, and the engine's clock on
// 5 March 2013 at 09:07:04.
class Variants : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests that rewrite the key files use these same specifications and go on using the
        // two paths kept here, so the names, year and patterns must stay in step with those later
        // writes.
        masterPath = keys.write(KeySpec::Named("Master", 2013, PatternKey(20000, 1)));
        userPath = keys.write(KeySpec::Named("membre", 2013, PatternKey(30000, 2)));
    }

    std::string file(const std::string &name) const { return work.file(name); }
    // Returns the full path, so a test can create the source and name it in one expression. It is
    // const because it changes the disk and no member.
    std::string source(const std::string &name, const std::string &bytes) const
    {
        WriteFileBytes(file(name), bytes);
        return file(name);
    }
    // Reads the header from disk at each call, so it shows the count as the last encryption left
    // it.
    int messages(const std::string &keyPath) const { return ReadKeyHeader(keyPath).nummessage; }

    // Built before SetUp runs and, being declared first, destroyed after the two folders. Its year
    // is the 113 that the expected comment lines carry.
    ScopedEngineClock clock{2013, 3, 5, 9, 7, 4};
    KeyFolder keys;
    TempDir work;
    std::string masterPath, userPath;
};

}  // namespace

TEST_F(Variants, EncryptedFileHoldsTheEnvelopeAndDecryptsBack)
{
    // The three address arguments are joined by commas into one list. The "To" argument already
    // holds a comma, so the block does not show where "To" ends and "cc" begins.
    const std::string dest = "#DESTBEGIN#dest1,dest2,cc1,bcc1#DESTEND#";
    // Three views of one message. Encrypting turns LF into CR, and decrypting turns every CR into
    // LF, so "a\r\nb" becomes "a\r\rb" and returns as "a\n\nb". The curly quotation mark \x92
    // becomes a plain apostrophe and stays one, so the round trip is not exact. Decrypting cuts at
    // the first destination marker, which is why a text that contains one comes back as "avant".
    struct Case {
        const char *name;
        std::string text;    // the source file
        std::string inside;  // the text part of the plain message (filtered)
        std::string back;    // the decrypted file
    } cases[] = {
        {"lines with LF", "Bonjour\nLigne 2\n", "Bonjour\rLigne 2\r", "Bonjour\nLigne 2\n"},
        {"empty file", "", "", ""},
        {"accent and quotation mark",
         "caf\xe9 l\x92"
         "ami",
         "caf\x8e l'ami", "caf\xe9 l'ami"},
        {"zero bytes are kept", std::string("a\0b\0", 4), std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
        {"CR LF comes back as two LF", "a\r\nb", "a\r\rb", "a\n\nb"},
        {"destination marker in the text", "avant#DESTBEGIN#apres", "avant#DESTBEGIN#apres", "avant"},
    };
    // The key files are not rewritten between the cases, so this number is both the expected count
    // in each header and the MID in the comment lines.
    int sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = source("lettre", c.text), target = file("lettre.qor"), plain = file("lettre.out");
        // The eighth argument, "pas utilisé", must leave no trace: the plain message expected
        // below is the filtered text and the destination block, with nothing after them.
        ASSERT_EQ(crypter4(src.c_str(), target.c_str(), "membre", keys.path().c_str(), "dest1,dest2", "cc1", "bcc1",
                           "pas utilisé", 0),
                  0);
        ++sent;
        EXPECT_EQ(messages(masterPath), sent);
        EXPECT_EQ(messages(userPath), sent);

        // The envelope without its closing NUL: the comment lines, an empty
        // line, the armour.
        const std::string envelope = ReadFileBytes(target);
        const std::string masterLine = "$QUORVANE initial, clef v1 Master.113 MID " + std::to_string(sent) + "\n";
        const std::string userLine = "$QUORVANE initial, clef v1 membre.113 MID " + std::to_string(sent) + "\n";
        // 13 is the length of the empty line and the opening armour line together: 1 for the first
        // LF, 11 for the marker and 1 for its LF.
        EXPECT_EQ(envelope.substr(0, masterLine.size() + userLine.size() + 13),
                  masterLine + userLine + "\n#BINASCII1#\n");
        // Stops a short envelope before the subtraction below, which would wrap round in an
        // unsigned type and make substr throw. 15 is the length of the closing armour line with
        // its LF.
        ASSERT_GE(envelope.size(), 15u);
        EXPECT_EQ(envelope.substr(envelope.size() - 15), "#ENDBINASCII1#\n");

        // Inside: the filtered text, then the destination block, no identifier.
        Inside in = Unwrap(envelope, keys.path());
        ASSERT_EQ(in.status, 0);
        EXPECT_EQ(in.plain, c.inside + dest);

        // Decrypting must leave the message counts alone: the next case expects exactly one more
        // than this one, although the envelope has been opened several times in between.
        ASSERT_EQ(decrypter3(target.c_str(), plain.c_str(), keys.path().c_str(), 0), 0);
        EXPECT_EQ(ReadFileBytes(plain), c.back);

        // The same envelope in memory gives the parameter part.
        char *body = nullptr, *param = nullptr;
        ASSERT_EQ(decrypterMem3(envelope.c_str(), &body, keys.path().c_str(), &param), 0);
        // The parameter part starts at the first marker, wherever it comes from. For the text
        // "avant#DESTBEGIN#apres" it is therefore "#DESTBEGIN#apres" followed by the real
        // destination block.
        const std::string whole = c.text + dest;
        EXPECT_EQ(std::string(param), whole.substr(whole.find("#DESTBEGIN#")));
        // Both results belong to the caller and are released separately.
        QorvDisposePtr(body);
        QorvDisposePtr(param);
    }
}

TEST_F(Variants, DestinationBlockAndReplyToAreWrittenUnfiltered)
{
    // The file members filter the text before the destination block is
    // appended; the memory members filter the whole plain message.
    const std::string src = source("lettre", "\xe9t\xe9\n"), target = file("lettre.qor");
    // The accented address is split into two literals because a hex escape takes every hex digit
    // that follows: in one piece, "\xe9" would swallow the "dec" of "decin".
    ASSERT_EQ(crypterPriv3(src.c_str(), target.c_str(), "membre", keys.path().c_str(), "dupr\xe9", "", "",
                           "m\xe9"
                           "decin@exemple.fr",
                           0),
              0);
    // This local hides the fixture's file() for the rest of the test, so any path must be built
    // before this line.
    Inside file = Unwrap(ReadFileBytes(target), keys.path());
    ASSERT_EQ(file.status, 0);
    // The text has its \xe9 turned into \x8e, while the address and the reply-to keep \xe9. The
    // empty cc and bcc still leave their two commas.
    EXPECT_EQ(file.plain, "\x8et\x8e\r#DESTBEGIN#dupr\xe9,,#DESTEND##REPLYTOBEGIN#m\xe9"
                          "decin@exemple.fr#REPLYTOEND#");

    char *envelope = nullptr;
    // The same arguments through the memory member. Here \xe9 becomes \x8e in all three places, so
    // a reader of the two kinds of envelope sees different bytes for the same address.
    ASSERT_EQ(crypterMemPriv3("\xe9t\xe9\n", &envelope, "membre", keys.path().c_str(), "dupr\xe9", "", "",
                              "m\xe9"
                              "decin@exemple.fr"),
              0);
    Inside memory = Unwrap(envelope, keys.path());
    QorvDisposePtr(envelope);
    ASSERT_EQ(memory.status, 0);
    EXPECT_EQ(memory.plain, "\x8et\x8e\r#DESTBEGIN#dupr\x8e,,#DESTEND##REPLYTOBEGIN#m\x8e"
                            "decin@exemple.fr#REPLYTOEND#");
}

TEST_F(Variants, DefaultTargetNames)
{
    // crypter and decrypter look the keys up in "Clefs" of the working directory.
    const std::string text = "Premi\xe8re ligne\r\nseconde\n";
    const std::string back = "Premi\xe8re ligne\n\nseconde\n";
    {
        // This block ends before the table below, so the forms tested there must find the keys
        // through their folder argument and not through the working directory.
        WorkingDirectory here(keys.path());
        const std::string p = source("P", text);
        ASSERT_EQ(crypter(p.c_str(), "membre", "dest", "", ""), 0);
        ASSERT_TRUE(FileExists(p + ".qor"));
        ASSERT_EQ(decrypter((p + ".qor").c_str()), 0);
        // The default name is the encrypted file's whole name with ".txt" added: "P.qor" gives
        // "P.qor.txt", and the source "P" is not overwritten.
        EXPECT_EQ(ReadFileBytes(p + ".qor.txt"), back);
        EXPECT_EQ(ReadFileBytes(p), text);  // the source stays
    }

    // The lambdas bring members with different parameter lists to one shape: a source path in, a
    // status out. They capture the fixture by reference, so they must not outlive the test.
    struct Case {
        const char *name;
        std::function<int(const std::string &)> encrypt;
        std::string encrypted;  // suffix of the encrypted file
        std::function<int(const std::string &)> decrypt;
    } cases[] = {
        {"crypter2 and decrypter2",
         [&](const std::string &s) { return crypter2(s.c_str(), "membre", keys.path().c_str(), "d", "", "", 0); },
         ".qor", [&](const std::string &s) { return decrypter2(s.c_str(), keys.path().c_str(), 0); }},
        {"crypter3 and decrypter3 with an empty target",
         [&](const std::string &s) {
             return crypter3(s.c_str(), (s + ".chiffre").c_str(), "membre", keys.path().c_str(), "d", "", "", 0);
         },
         ".chiffre", [&](const std::string &s) { return decrypter3(s.c_str(), "", keys.path().c_str(), 0); }},
        {"crypterPriv3 and decrypterPriv3 with an empty target",
         [&](const std::string &s) {
             return crypterPriv3(s.c_str(), (s + ".x").c_str(), "membre", keys.path().c_str(), "d", "", "", "r@x", 0);
         },
         ".x",
         [&](const std::string &s) {
             char replyTo[250];
             int status = decrypterPriv3(s.c_str(), "", keys.path().c_str(), replyTo, 0);
             // A non-fatal check, because ASSERT cannot be used in a lambda that returns a value.
             // The status is handed on to the loop, which checks it.
             EXPECT_STREQ(replyTo, "r@x");
             return status;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // substr(1) drops the dot, giving "message-qor", "message-chiffre" and "message-x". The
        // separate names keep one case's output from satisfying another's checks.
        const std::string p = source(std::string("message-") + c.encrypted.substr(1), text);
        ASSERT_EQ(c.encrypt(p), 0);
        ASSERT_TRUE(FileExists(p + c.encrypted));
        ASSERT_EQ(c.decrypt(p + c.encrypted), 0);
        EXPECT_EQ(ReadFileBytes(p + c.encrypted + ".txt"), back);
    }
}

TEST_F(Variants, FailuresLeaveTheTargetAsItWas)
{
    const std::string text = "Le message\n";
    // A sound envelope of the keys, for the decrypting cases.
    const std::string good = source("bon", text);
    // Made once, before the loop. It advances both key files to 1, which does no harm because the
    // loop rewrites them before it counts.
    ASSERT_EQ(crypter4(good.c_str(), file("bon.qor").c_str(), "membre", keys.path().c_str(), "d", "", "", "", 0), 0);
    const std::string envelope = ReadFileBytes(file("bon.qor"));
    std::string badChecksum = envelope;
    // 12 is the length of the opening armour line with its LF, and 20 more lands inside the data,
    // away from the markers and the comment lines.
    const size_t data = badChecksum.find("#BINASCII1#\n") + 12 + 20;  // a data symbol of the armour
    // Whatever the symbol was, this changes it, and the length stays the same. The envelope keeps
    // its form, so the failure is -3 and not the -4 of a text that is no envelope.
    badChecksum[data] = badChecksum[data] == '0' ? '1' : '0';

    // Holds no "membre" key. That layer is put on last and comes off first, so decrypting with
    // this folder stops at its first layer.
    KeyFolder onlyMaster;
    onlyMaster.write(KeySpec::Named("Master", 2013, PatternKey(20000, 1)));

    struct Case {
        const char *name;
        std::function<void()> prepare;
        std::function<int(const std::string &target)> run;
        int status;
        // The advances show how far a run got. With the user key missing, the master layer has
        // been made and its count is 1. With the master key missing, the user key stays at 0. An
        // unreadable source or a reply-to that is too long stops the run before either key file
        // changes.
        int masterAdvance, userAdvance;  // messages added to each key file
    } cases[] = {
        {"missing user key", [&] { std::remove(userPath.c_str()); },
         [&](const std::string &t) {
             return crypter3(good.c_str(), t.c_str(), "membre", keys.path().c_str(), "d", "", "", 0);
         },
         -43, 1, 0},
        {"missing master key", [&] { std::remove(masterPath.c_str()); },
         [&](const std::string &t) {
             return crypter4(good.c_str(), t.c_str(), "membre", keys.path().c_str(), "d", "", "", "", 0);
         },
         -43, 0, 0},
        {"missing source", [] {},
         [&](const std::string &t) {
             return crypter4(file("absent").c_str(), t.c_str(), "membre", keys.path().c_str(), "d", "", "", "", 0);
         },
         -1, 0, 0},
        {"source is a folder", [&] { mkdir(file("dossier").c_str(), 0700); },
         [&](const std::string &t) {
             return crypter4(file("dossier").c_str(), t.c_str(), "membre", keys.path().c_str(), "d", "", "", "", 0);
         },
         -1, 0, 0},
        {"reply-to address of 250 bytes", [] {},
         [&](const std::string &t) {
             return crypterPriv3(good.c_str(), t.c_str(), "membre", keys.path().c_str(), "d", "", "",
                                 std::string(250, 'r').c_str(), 0);
         },
         -1, 0, 0},
        {"not an envelope", [&] { WriteFileBytes(file("faux.qor"), "pas une enveloppe\n"); },
         [&](const std::string &t) { return decrypter3(file("faux.qor").c_str(), t.c_str(), keys.path().c_str(), 0); },
         -4, 0, 0},
        {"armour checksum differs", [&] { WriteFileBytes(file("abime.qor"), badChecksum); },
         [&](const std::string &t) { return decrypter3(file("abime.qor").c_str(), t.c_str(), keys.path().c_str(), 0); },
         -3, 0, 0},
        {"sender key not in the key folder", [] {},
         [&](const std::string &t) {
             return decrypter3(file("bon.qor").c_str(), t.c_str(), onlyMaster.path().c_str(), 0);
         },
         -5, 0, 0},
        {"missing encrypted file", [] {},
         [&](const std::string &t) { return decrypterPriv3(file("absent.qor").c_str(), t.c_str(), "", nullptr, 0); },
         -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh key files for each case.
        keys.write(KeySpec::Named("Master", 2013, PatternKey(20000, 1)));
        // An earlier case may have deleted or advanced a key file, and the expected advances count
        // from zero.
        keys.write(KeySpec::Named("membre", 2013, PatternKey(30000, 2)));
        const std::string target = file("cible");
        WriteFileBytes(target, kOld);
        // Must come before the listing: some cases create a file or folder in the work folder
        // here, and it would otherwise look like something left behind by the run.
        c.prepare();
        const std::set<std::string> before = Listing(work.path());
        EXPECT_EQ(c.run(target), c.status);
        EXPECT_EQ(ReadFileBytes(target), kOld);
        EXPECT_EQ(Listing(work.path()), before);  // no file left behind
        // A case that removed a key file leaves no header to read, so its expected advance goes
        // unchecked.
        if (FileExists(masterPath)) {
            EXPECT_EQ(messages(masterPath), c.masterAdvance);
        }
        if (FileExists(userPath)) {
            EXPECT_EQ(messages(userPath), c.userAdvance);
        }
    }

    // A target in a folder that does not exist: nothing is created, but the
    // key files have advanced (each layer advances its key at once).
    keys.write(KeySpec::Named("Master", 2013, PatternKey(20000, 1)));
    keys.write(KeySpec::Named("membre", 2013, PatternKey(30000, 2)));
    // Unlike a missing source, this failure comes after both layers are made, so the message
    // number is used up although no file results.
    EXPECT_EQ(crypter4(good.c_str(), file("absent/cible").c_str(), "membre", keys.path().c_str(), "d", "", "", "", 0),
              -1);
    EXPECT_FALSE(FileExists(file("absent")));
    EXPECT_EQ(messages(masterPath), 1);
    EXPECT_EQ(messages(userPath), 1);
}

TEST_F(Variants, ReadOnlySourceAndReadOnlyTarget)
{
    // As another user than root, so that the file modes apply.
    for (const std::string &folder : {work.path(), keys.path(), keys.clefs()})
        chmod(folder.c_str(), 0777);
    // Encrypting writes the new message count into the key files, so the other user needs write
    // access to them as well as to the folders.
    chmod(masterPath.c_str(), 0666);
    chmod(userPath.c_str(), 0666);
    const std::string text = "Lecture seule\n";
    const std::string src = source("lecture", text), target = file("lecture.qor"), plain = file("lecture.txt"),
                      locked = file("verrou.txt");
    chmod(src.c_str(), 0444);
    WriteFileBytes(locked, kOld);
    chmod(locked.c_str(), 0444);
    const std::string folder = keys.path();
    // The steps report through the return value, one bit for each: 1 for encrypting, 2 for
    // decrypting, 4 for the locked target. A result of 6 would mean that encrypting worked,
    // decrypting failed and the locked target was not refused with -1.
    int result = RunUnprivileged([&] {
        int encrypt = crypter4(src.c_str(), target.c_str(), "membre", folder.c_str(), "d", "", "", "", 0);
        chmod(target.c_str(), 0444);  // the encrypted file read only, too
        int decrypt = decrypter3(target.c_str(), plain.c_str(), folder.c_str(), 0);
        // The work folder is open to everyone, so nothing there prevents replacing the file. The
        // refusal has to come from the mode of the target itself.
        int refused = decrypter3(target.c_str(), locked.c_str(), folder.c_str(), 0);
        return (encrypt == 0 ? 0 : 1) | (decrypt == 0 ? 0 : 2) | (refused == -1 ? 0 : 4);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFileBytes(src), text);
    EXPECT_EQ(ReadFileBytes(plain), text);
    EXPECT_EQ(ReadFileBytes(locked), kOld);
}

TEST_F(Variants, TargetReplacedKeepsItsModeAndALinkIsNotFollowed)
{
    const std::string src = source("lettre", "texte\n"), target = file("cible"), elsewhere = file("ailleurs");
    WriteFileBytes(target, kOld);
    // A mode that a new file would not get under the usual umask, so that finding it again shows
    // it was carried over.
    chmod(target.c_str(), 0640);
    ASSERT_EQ(crypter4(src.c_str(), target.c_str(), "membre", keys.path().c_str(), "d", "", "", "", 0), 0);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Shows that the file really was replaced, since an untouched target would also have kept its
    // mode.
    EXPECT_EQ(ReadFileBytes(target).substr(0, kMasterLine.size()), kMasterLine);

    // A symbolic link at the target is replaced by the file; what it
    // pointed to is left alone.
    WriteFileBytes(elsewhere, kOld);
    const std::string link = file("lien");
    ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
    ASSERT_EQ(decrypter3(target.c_str(), link.c_str(), keys.path().c_str(), 0), 0);
    EXPECT_EQ(ReadFileBytes(elsewhere), kOld);
    // lstat looks at the link itself. stat would follow it and report the regular file behind it,
    // even if the link were still there.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFileBytes(link), "texte\n");
}

TEST_F(Variants, ReplyToAddressesComeBack)
{
    // The limit follows from the reader's buffer: 249 bytes and the closing NUL fill 250 exactly,
    // so 250 bytes is the first length refused.
    struct Case {
        const char *name;
        std::string address;
        int status;
    } cases[] = {
        {"empty", "", 0},
        {"usual address", "medecin@exemple.fr", 0},
        {"229 bytes", std::string(229, 'a'), 0},
        {"232 bytes", std::string(232, 'b'), 0},
        {"249 bytes", std::string(249, 'c'), 0},
        {"250 bytes: refused", std::string(250, 'd'), -1},
        {"1000 bytes: refused", std::string(1000, 'e'), -1},
    };
    int sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reading side's buffer is exactly 250 bytes, on the heap.
        std::vector<char> replyTo(250, 'x');
        // Ends the string inside the buffer even if the call writes nothing, so the comparison
        // below cannot read past the end.
        replyTo[249] = 0;

        const std::string src = source("lettre", "Texte\n"), target = file("lettre.qor");
        // The previous case left a file of this name, which would make the check that a refused
        // message creates no target fail.
        std::remove(target.c_str());
        EXPECT_EQ(
            crypterPriv3(src.c_str(), target.c_str(), "membre", keys.path().c_str(), "d", "", "", c.address.c_str(), 0),
            c.status);
        // A value that is neither null nor a usable address. Finding null after a refusal then
        // proves that the call set it. It is never read through.
        char *envelope = reinterpret_cast<char *>(1);
        EXPECT_EQ(crypterMemPriv3("Texte\n", &envelope, "membre", keys.path().c_str(), "d", "", "", c.address.c_str()),
                  c.status);
        if (c.status != 0) {
            EXPECT_FALSE(FileExists(target));
            EXPECT_EQ(envelope, nullptr);
            // Five cases have been accepted before the first refusal, so both counts must still
            // stand at 10 here.
            EXPECT_EQ(messages(masterPath), sent);  // no key file touched
            EXPECT_EQ(messages(userPath), sent);
            continue;
        }
        // The file form and the memory form each make one message, and each message advances both
        // key files by one.
        sent += 2;
        // An empty address adds nothing: the same plain message as crypter4's.
        const std::string pair = c.address.empty() ? "" : "#REPLYTOBEGIN#" + c.address + "#REPLYTOEND#";
        EXPECT_EQ(Unwrap(ReadFileBytes(target), keys.path()).plain, "Texte\r#DESTBEGIN#d,,#DESTEND#" + pair);
        ASSERT_EQ(decrypterPriv3(target.c_str(), file("lettre.txt").c_str(), keys.path().c_str(), replyTo.data(), 0),
                  0);
        EXPECT_EQ(std::string(replyTo.data()), c.address);
        EXPECT_EQ(ReadFileBytes(file("lettre.txt")), "Texte\n");

        // Wipes the address the file form returned, so that the memory form has to write it again.
        // The last byte keeps its NUL.
        std::fill(replyTo.begin(), replyTo.end() - 1, 'x');
        char *body = nullptr;
        ASSERT_EQ(decrypterMemPriv3(envelope, &body, keys.path().c_str(), replyTo.data()), 0);
        EXPECT_EQ(std::string(replyTo.data()), c.address);
        EXPECT_STREQ(body, "Texte\n");
        QorvDisposePtr(body);
        QorvDisposePtr(envelope);
    }

    // Messages made without a reply-to address give "", and a failure empties the buffer.
    char replyTo[250];
    // Old text in the buffer, so that an empty string afterwards can only come from the call.
    std::strcpy(replyTo, "ancienne");
    char *envelope = nullptr, *body = nullptr;
    // Room for an identifier of 40 characters and its closing NUL.
    char id[41];
    ASSERT_EQ(crypterMem4("Texte", &envelope, "membre", keys.path().c_str(), "d", "", "", "", id), 0);
    ASSERT_EQ(decrypterMemPriv3(envelope, &body, keys.path().c_str(), replyTo), 0);
    EXPECT_STREQ(replyTo, "");
    QorvDisposePtr(body);
    QorvDisposePtr(envelope);

    const std::string src = source("simple", "Texte\n");
    ASSERT_EQ(crypter4(src.c_str(), file("simple.qor").c_str(), "membre", keys.path().c_str(), "d", "", "", "", 0), 0);
    std::strcpy(replyTo, "ancienne");
    // The empty target selects the default name, so the text goes to "simple.qor.txt".
    ASSERT_EQ(decrypterPriv3(file("simple.qor").c_str(), "", keys.path().c_str(), replyTo, 0), 0);
    EXPECT_STREQ(replyTo, "");

    std::strcpy(replyTo, "ancienne");
    // The buffer is emptied even when there is no file to read, so a caller who ignores the status
    // does not see the address of an earlier message.
    EXPECT_EQ(decrypterPriv3(file("absent.qor").c_str(), "", keys.path().c_str(), replyTo, 0), -1);
    EXPECT_STREQ(replyTo, "");
    std::strcpy(replyTo, "ancienne");
    EXPECT_EQ(decrypterMemPriv3("pas une enveloppe", &body, keys.path().c_str(), replyTo), -4);
    EXPECT_STREQ(replyTo, "");
    EXPECT_EQ(body, nullptr);
}

TEST_F(Variants, ShorterMemoryForms)
{
    const std::string message = "Bonjour\n";
    // The shorter forms differ in what they leave out, and the expected plain message shows it.
    // The parameter text "#P#" follows the destination block directly, with no separator.
    struct Case {
        const char *name;
        std::function<int(char **)> encrypt;
        std::string inside;
    } cases[] = {
        {"crypterMem3 keeps the parameter text, no identifier",
         [&](char **r) { return crypterMem3(message.c_str(), r, "membre", keys.path().c_str(), "a", "b", "c", "#P#"); },
         "Bonjour\r#DESTBEGIN#a,b,c#DESTEND##P#"},
        {"crypterMem2",
         [&](char **r) { return crypterMem2(message.c_str(), r, "membre", keys.path().c_str(), "a", "b", "c"); },
         "Bonjour\r#DESTBEGIN#a,b,c#DESTEND#"},
        {"crypterMem in the working directory",
         [&](char **r) {
             // Lives until the lambda returns, so the call runs in the key folder and the loop
             // goes on in the previous one.
             WorkingDirectory here(keys.path());
             return crypterMem(message.c_str(), r, "membre", "a", "", "");
         },
         "Bonjour\r#DESTBEGIN#a,,#DESTEND#"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char *envelope = nullptr;
        ASSERT_EQ(c.encrypt(&envelope), 0);
        Inside in = Unwrap(envelope, keys.path());
        EXPECT_EQ(in.status, 0);
        EXPECT_EQ(in.plain, c.inside);

        char *body = nullptr;
        // Returns the text alone: the destination block and, in the first case, "#P#" are cut off
        // and not handed out.
        ASSERT_EQ(decrypterMem2(envelope, &body, keys.path().c_str()), 0);
        EXPECT_EQ(std::string(body), message);
        QorvDisposePtr(body);
        {
            WorkingDirectory here(keys.path());
            body = nullptr;
            ASSERT_EQ(decrypterMem(envelope, &body), 0);
            EXPECT_EQ(std::string(body), message);
            QorvDisposePtr(body);
        }
        QorvDisposePtr(envelope);
    }

    // Not null at the start, so the null found after the failure must have been stored by the
    // call.
    char *envelope = reinterpret_cast<char *>(1);
    // Comes after the loop because every case there needs the master key.
    std::remove(masterPath.c_str());
    EXPECT_EQ(crypterMem2(message.c_str(), &envelope, "membre", keys.path().c_str(), "a", "", ""), -43);
    EXPECT_EQ(envelope, nullptr);
    char *body = reinterpret_cast<char *>(1);
    EXPECT_EQ(decrypterMem2("rien", &body, keys.path().c_str()), -4);
    EXPECT_EQ(body, nullptr);
}

TEST_F(Variants, VerboseTexts)
{
    const std::string text = "Bonjour\n";
    const std::string src = source("lettre", text), target = file("lettre.qor"), plain = file("lettre.txt");
    const std::string dest = "#DESTBEGIN#d1,c1,b1#DESTEND#";
    // 8 bytes of text and 28 of destination block make 36. The filter swaps bytes one for one, so
    // it does not change the length. Each layer adds 224, giving 260 after the master key and 484
    // after the user key.
    const size_t plainLength = text.size() + dest.size();

    // Zero is silent. The negative value shows that the texts depend on the value being non-zero,
    // not on its being positive.
    for (long verbose : {0L, 1L, -3L}) {
        SCOPED_TRACE(verbose);
        // Without fresh key files the second pass would print MID 2, and the constants with MID 1
        // would no longer match.
        keys.write(KeySpec::Named("Master", 2013, PatternKey(20000, 1)));
        keys.write(KeySpec::Named("membre", 2013, PatternKey(30000, 2)));
        // Encrypting and decrypting are captured separately, so a line printed by the wrong one is
        // noticed.
        testing::internal::CaptureStdout();
        ASSERT_EQ(crypter4(src.c_str(), target.c_str(), "membre", keys.path().c_str(), "d1", "c1", "b1", "", verbose),
                  0);
        const std::string encrypting = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        ASSERT_EQ(decrypter3(target.c_str(), plain.c_str(), keys.path().c_str(), verbose), 0);
        const std::string decrypting = testing::internal::GetCapturedStdout();
        if (verbose == 0) {
            EXPECT_EQ(encrypting, "");
            EXPECT_EQ(decrypting, "");
            continue;
        }
        const std::string envelope = ReadFileBytes(target);
        // The lines follow the order of work: source, master layer, user layer, target. Each key
        // comment already ends in LF and another is printed after it, which gives an empty line.
        // The uneven spacing before the colons is part of the expected text.
        EXPECT_EQ(encrypting, "Quorvane Shell - version 1.01 - BRONIX\n"
                              "Source filename: " +
                                  src +
                                  "\n"
                                  "Username       : membre\n"
                                  "keyFolderPath       : " +
                                  keys.path() +
                                  "\n"
                                  "fieldto       : d1\n"
                                  "fieldcc       : c1\n"
                                  "fieldbcc       : b1\n"
                                  "Len EOL=1\n"
                                  "Year-1900: 113\n"
                                  "Source Length: " +
                                  std::to_string(text.size()) +
                                  "\n"
                                  "Master Key: " +
                                  masterPath +
                                  "\n"
                                  "Crypt datalen2: " +
                                  std::to_string(plainLength + 224) +
                                  "\n"
                                  "GetKeyComment: " +
                                  kMasterLine +
                                  "\n"
                                  "User Key: " +
                                  userPath +
                                  "\n"
                                  "Crypt datalen: " +
                                  std::to_string(plainLength + 448) +
                                  "\n"
                                  "GetKeyComment: " +
                                  kUserLine +
                                  "\n"
                                  "End of encoding process\n"
                                  "Target File: " +
                                  target +
                                  "\n"
                                  "Target File Length: " +
                                  std::to_string(envelope.size()) + "\n");
        // The layers come off in reverse, so the lengths fall from 260 to 36. The final length is
        // that of the whole plain message, destination block included.
        EXPECT_EQ(decrypting, "QUORVANE DECRYPTAGE - v1.01 - BRONIX\n"
                              "Source Length: " +
                                  std::to_string(envelope.size()) +
                                  "\n"
                                  "UnCrypt datalen2: " +
                                  std::to_string(plainLength + 224) +
                                  "\n"
                                  "UnCrypt datalen: " +
                                  std::to_string(plainLength) +
                                  "\n"
                                  "Target File: " +
                                  plain +
                                  "\n"
                                  "Target File Length: " +
                                  std::to_string(plainLength) + "\n");
    }

    // Failures print the lines of the steps that ran and a length of 0.
    std::remove(userPath.c_str());
    testing::internal::CaptureStdout();
    // The master key already stands at 1 from the last pass, hence MID 2 in the expected text. The
    // block "#DESTBEGIN#d1,,#DESTEND#" has 24 bytes, so the first layer gives 8 + 24 + 224 = 256.
    // The user key's path is printed before the key is found missing, and its length and comment
    // lines do not appear.
    EXPECT_EQ(crypter3(src.c_str(), target.c_str(), "membre", keys.path().c_str(), "d1", "", "", 1), -43);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Quorvane Shell - version 1.01 - BRONIX\n"
              "Source filename: " +
                  src +
                  "\n"
                  "Username       : membre\n"
                  "keyFolderPath       : " +
                  keys.path() +
                  "\n"
                  "fieldto       : d1\n"
                  "fieldcc       : \n"
                  "fieldbcc       : \n"
                  "Len EOL=1\n"
                  "Year-1900: 113\n"
                  "Source Length: " +
                  std::to_string(text.size()) +
                  "\n"
                  "Master Key: " +
                  masterPath +
                  "\n"
                  "Crypt datalen2: " +
                  std::to_string(text.size() + 24 + 224) +
                  "\n"
                  "GetKeyComment: $QUORVANE initial, clef v1 Master.113 MID 2\n\n"
                  "User Key: " +
                  userPath +
                  "\n"
                  "End of encoding process\n"
                  "Target File: " +
                  target +
                  "\n"
                  "Target File Length: 0\n");

    testing::internal::CaptureStdout();
    // The default target name is worked out and printed even though the source cannot be read. The
    // source length line is absent.
    EXPECT_EQ(decrypter3(file("absent").c_str(), "", keys.path().c_str(), 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QUORVANE DECRYPTAGE - v1.01 - BRONIX\n"
                                                      "Target File: " +
                                                          file("absent") +
                                                          ".txt\n"
                                                          "Target File Length: 0\n");
}

TEST(Acknowledgement, RecordOfTheIdentifier)
{
    // This test does not use the fixture, so it sets its own clock. The local time in the record
    // comes from it.
    ScopedEngineClock clock(2013, 3, 5, 9, 7, 4);
    const std::string id = "0123456789ABCDEF0123456789ABCDEF01234567";
    // A missing identifier and an empty one are treated alike: the record is an empty string, not
    // tags with nothing between them.
    struct Case {
        const char *name;
        const char *identifier;
        std::string record;
    } cases[] = {
        {"identifier", id.c_str(),
         "<ACKSUIVI><ID>" + id + "</ID><LOCALTIME>2013-03-05 09:07:04</LOCALTIME></ACKSUIVI>"},
        {"short identifier", "X", "<ACKSUIVI><ID>X</ID><LOCALTIME>2013-03-05 09:07:04</LOCALTIME></ACKSUIVI>"},
        {"empty identifier", "", ""},
        {"no identifier", nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The smallest buffer the record needs, on the heap.
        std::vector<char> result((c.identifier ? std::strlen(c.identifier) : 0) + 73, 'x');
        // The fixed parts of the record take 72 bytes, 19 of them the date and time, and the NUL
        // makes 73. With 40 characters of identifier the buffer is 113 bytes. It is filled with
        // 'x' and has no NUL, so the empty record must be written too. The first argument does not
        // appear in any record.
        GenererAccuse("pas utilisé", c.identifier, result.data());
        EXPECT_EQ(std::string(result.data()), c.record);
    }
    GenererAccuse(nullptr, id.c_str(), nullptr);  // nothing happens

    char path[16] = "inchangé";
    // This and the next function both return 0, so the buffers tell them apart: this one leaves
    // the caller's text alone.
    EXPECT_EQ(QORCheminParDefaut(path), 0);
    EXPECT_STREQ(path, "inchangé");
    char name[16] = "ancien";
    EXPECT_EQ(QORClefParDefaut("/un/dossier/", name), 0);
    // Here the old name must be gone, so a caller cannot keep a default key name in the same
    // buffer across the call.
    EXPECT_STREQ(name, "");
}
