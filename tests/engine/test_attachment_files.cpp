// Encrypted attachment files through the plugin class loaded by the host:
// packing files for recipients and extracting them into a folder, the key
// headers' advance, source lists and names, received input that is refused
// or reduced to plain names inside the folder, links, sizes, the packer's
// own refusals, targets left as they were, read-only sources and the
// verbose lines of the entry points.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rbframework/plugin_host.h"
#include "support/keyfile_writer.h"
#include "support/plugin_loader.h"
#include "support/quorvane_methods.h"
#include "support/ref_sha1.h"
#include "support/temp_dir.h"
#include "test_container_bytes.h"

using namespace testsupport;
namespace q = testsupport::quorvane;
namespace fs = std::filesystem;

namespace {

using BinaryEncryptFn = int (*)(const char *, unsigned long, char **, unsigned long *, const char *, const char *,
                                long);
using BinaryDecryptFn = int (*)(char *, unsigned long, char **, unsigned long *, const char *, long);
using DisposeFn = void (*)(char *);
using PackFn = int (*)(const char *, const char *, const char *, const char *, const char *, long, long);
using UnpackFn = int (*)(const char *, const char *, const char *, long);

// The cast is unchecked, so Fn must match the exported function's real parameters. The expectation
// does not stop the caller; it puts the missing name in the test output before the pointer is
// used.
template <class Fn>
Fn Symbol(const char *name)
{
    void *symbol = QuorvanePlugin().symbol(name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Fn>(symbol);
}

// The plugin uses the key files of the host's current year.
int CurrentYear()
{
    std::time_t now = std::time(nullptr);
    // localtime_r fills a caller-owned struct, and tm_year counts from 1900, hence the addition.
    // The year follows the local time zone, not UTC.
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

using Files = std::map<std::string, std::string>;  // name -> bytes

Files Listing(const std::string &folder)
{
    Files files;
    // Only the top level is read, with no descent into subfolders. is_regular_file follows links,
    // so the separate is_symlink test is what keeps a link to a file from passing as that file;
    // links, folders and pipes all show up as "<other>".
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_regular_file() && !entry.is_symlink() ? ReadFileBytes(entry.path().string()) : "<other>";
    }
    return files;
}

// Large contents as their length and digest, so that a failure stays readable.
Files Summary(Files files)
{
    // The map is taken by value, so the caller's contents stay whole. Anything up to 64 bytes is
    // kept as it is; both sides of a comparison have to pass through here when one of them holds
    // large contents.
    for (auto &[name, bytes] : files)
        if (bytes.size() > 64)
            bytes = std::to_string(bytes.size()) + " bytes, SHA-1 " + ReferenceSha1Hex(bytes);
    return files;
}

// Bytes with every byte value, in an order that is not a plain count.
std::string EveryByte(size_t size)
{
    // 167 is odd, so i * 167 modulo 256 goes through all 256 values in each run of 256 bytes: 0,
    // 167, 78 and so on. The i >> 12 term shifts the pattern by one every 4096 bytes (index 4096
    // gives 1, not 0), so that a block written at the wrong place or twice is noticed.
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 167 + (i >> 12)) & 0xFF);
    return data;
}

// Runs fn in a child process stopped after `seconds`; its status (fn's
// value, negated back from the exit code) or -1000 when it did not end by
// itself.
int InChild(const std::function<int()> &fn, unsigned seconds = 30)
{
    // A separate process keeps resource limits, ignored signals and possible hangs away from the
    // test runner. Files on disk are shared, so the parent can inspect what the child did to them.
    pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        // An exit code holds 8 bits and cannot be negative: status -24 leaves as 24 and is negated
        // back to -24 by the parent. Values from 0 down to -255 survive the trip. _exit skips the
        // destructors and exit handlers, so the child does not clean up the parent's temporary
        // folders.
        _exit(-fn() & 0xFF);
    }
    int wstatus = 0;
    // A child killed by SIGALRM has not exited in the WIFEXITED sense and ends up as -1000, a
    // value no exit code can produce, since those map to 0 through -255.
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus))
        return -1000;
    return -WEXITSTATUS(wstatus);
}

class Attachments : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets fresh key files for the current year. The sender starts at offset 5000
        // with message number 41, so the header checks start from values other than zero and would
        // notice a counter that is reset instead of advanced.
        masterPath = keys.write(KeySpec::Named("Master", CurrentYear(), masterKey));
        KeySpec sender = KeySpec::Named("dupont", CurrentYear(), senderKey);
        sender.offset = 5000;
        sender.nummessage = 41;
        senderPath = keys.write(sender);
        fs::create_directory(src());
    }

    // The final slash is included so that tests can append a bare file name, also when they build
    // lists separated by bars.
    std::string src() const { return work.file("src") + "/"; }

    // Goes through the plugin class as the host does: bind the method by its "class.method" name,
    // make an object, and pass strings made in a scope that stays open during the call. The
    // defaults matter to the size sums below: "membre,confrere" adds 15 bytes to the container.
    int32_t Pack(const std::string &list, const std::string &dest, const std::string &user = "dupont",
                 const std::string &to = "membre,confrere", int32_t format = 1)
    {
        auto pack =
            QuorvanePlugin().bind<q::CrypterPieceJointe2Fn>(std::string(q::kClassName) + "." + q::kCrypterPieceJointe2);
        rbf::PluginObject object = QuorvanePlugin().pluginClass(q::kClassName).newObject();
        rbf::CallScope scope;
        return pack(object.get(), scope.string(list), scope.string(dest), scope.string(user), scope.string(keys.path()),
                    scope.string(to), format);
    }

    // Same route as Pack, for extraction. The callers give the folder with its final slash,
    // because the entry's name is appended to it directly, as the verbose output at the end of
    // these tests shows.
    int32_t Unpack(const std::string &source, const std::string &folder)
    {
        auto unpack = QuorvanePlugin().bind<q::DecrypterPieceJointe2Fn>(std::string(q::kClassName) + "." +
                                                                        q::kDecrypterPieceJointe2);
        rbf::PluginObject object = QuorvanePlugin().pluginClass(q::kClassName).newObject();
        rbf::CallScope scope;
        return unpack(object.get(), scope.string(source), scope.string(folder), scope.string(keys.path()));
    }

    // Any plain bytes under the two layers, as the sender's engine makes them.
    std::string Encrypted(const std::string &plain)
    {
        // This bypasses the packer, so a test can put malformed containers under valid layers and
        // reach the checks that come after decryption. The output buffer belongs to the plugin: it
        // is copied into a string, then handed back through the plugin's own dispose function.
        char *out = nullptr;
        unsigned long length = 0;
        EXPECT_EQ(Symbol<BinaryEncryptFn>("crypterbinaireMem2")(plain.data(), plain.size(), &out, &length, "dupont",
                                                                keys.path().c_str(), 0),
                  0);
        std::string bytes(out, length);
        Symbol<DisposeFn>("QorvDisposePtr")(out);
        return bytes;
    }

    // The argument is taken by value because the decrypting function wants a writable buffer; the
    // caller's bytes are not touched. A null result is read as an empty string instead of being
    // used to build one.
    std::string Plain(std::string encrypted)
    {
        char *out = nullptr;
        unsigned long length = 0;
        EXPECT_EQ(Symbol<BinaryDecryptFn>("decrypterbinaireMem2")(encrypted.data(), encrypted.size(), &out, &length,
                                                                  keys.path().c_str(), 0),
                  0);
        std::string bytes = out ? std::string(out, length) : std::string();
        Symbol<DisposeFn>("QorvDisposePtr")(out);
        return bytes;
    }

    // Both key files in full, headers included, so comparing two calls shows a change in the
    // offsets and message numbers as well as in the key bytes.
    std::string KeyFiles() const { return ReadFileBytes(masterPath) + ReadFileBytes(senderPath); }

    KeyFolder keys;
    TempDir work;
    // The two keys differ in length (1048613 and 700001 bytes) and neither is a multiple of the
    // 512 KiB piece, so a large container wraps each of them at a different place.
    std::vector<uint8_t> masterKey = PatternKey((1u << 20) + 37, 11), senderKey = PatternKey(700001, 12);
    std::string masterPath, senderPath;
};

}  // namespace

TEST_F(Attachments, TwoFilesForTwoRecipientsAndBack)
{
    // At 3145745 bytes this is longer than either key, so both wrap several times. The empty file
    // beside it covers an entry with a header and name but no data.
    const std::string big = EveryByte((3u << 20) + 17);
    WriteFileBytes(src() + "vide.txt", "");
    WriteFileBytes(src() + "tout.bin", big);
    const KeyHeaderFields m0 = ReadKeyHeader(masterPath), s0 = ReadKeyHeader(senderPath);

    const std::string qoz = work.file("pj.qoz");
    ASSERT_EQ(Pack(src() + "vide.txt|" + src() + "tout.bin", qoz), 0);

    // The file is the container under both layers, nothing more.
    RawContainer expected;
    expected.sender = "dupont";
    expected.recipients = "membre,confrere";
    expected.entries = {{"vide.txt", ""}, {"tout.bin", big}};
    const std::string container = expected.bytes();
    const std::string encrypted = ReadFileBytes(qoz);
    // Each of the two layers adds 224 bytes, which gives 448 in all.
    ASSERT_EQ(encrypted.size(), container.size() + 448);
    EXPECT_EQ(Plain(encrypted), container);

    // Master key advanced by the container, the sender's key by both.
    const KeyHeaderFields m1 = ReadKeyHeader(masterPath), s1 = ReadKeyHeader(senderPath);
    // The inner layer uses the master key and covers the container alone. The outer one uses the
    // sender's key and covers the container plus the inner 224 bytes. Here the container is
    // 3145968 bytes, so the sender's offset goes from 5000 to 3151192 modulo 700001, which is
    // 351188.
    EXPECT_EQ(m1.offset, static_cast<int32_t>((m0.offset + container.size()) % masterKey.size()));
    EXPECT_EQ(m1.nummessage, m0.nummessage + 1);
    EXPECT_EQ(s1.offset, static_cast<int32_t>((s0.offset + container.size() + 224) % senderKey.size()));
    EXPECT_EQ(s1.nummessage, s0.nummessage + 1);

    // Extracted into a new folder: the same names and bytes, keys untouched.
    const std::string keysBefore = KeyFiles();
    const std::string folder = work.file("recu");
    fs::create_directory(folder);
    ASSERT_EQ(Unpack(qoz, folder + "/"), 0);
    EXPECT_EQ(Listing(folder), (Files{{"vide.txt", ""}, {"tout.bin", big}}));
    EXPECT_EQ(KeyFiles(), keysBefore);
    EXPECT_TRUE(FileExists(qoz));  // the caller deletes it

    // Again into the same folder: existing files are replaced.
    WriteFileBytes(folder + "/vide.txt", "remplacé");
    // The older vide.txt has contents while the entry is empty, so this also shows that an entry
    // without data still replaces what was there.
    ASSERT_EQ(Unpack(qoz, folder + "/"), 0);
    EXPECT_EQ(Listing(folder), (Files{{"vide.txt", ""}, {"tout.bin", big}}));
}

// Files go through the layers a piece at a time: the bytes are the same
// whatever the sizes are next to the piece size (512 KiB), for one file or
// many, and whatever the keys' wraps inside a piece.
TEST_F(Attachments, ContainerBytesWhateverTheSizes)
{
    constexpr size_t kPiece = 512u << 10;
    // The fourth list is worked out from the layout: an 88-byte container header, 15 bytes of
    // recipients, a 52-byte entry header and the 2 bytes of the name "f0" take 157 bytes. With
    // 524131 bytes of data the container is exactly 524288. These sums must be redone if the
    // default recipients or the entry names change.
    const std::vector<std::vector<size_t>> lists = {
        {0},
        {1},
        {kPiece - 1, kPiece, kPiece + 1},
        {kPiece - 88 - 15 - 52 - 2},  // the container ends right at a piece's end
        {5000000},
        {3, kPiece * 2 + 7, 0, 100, 1300000, 1},
    };
    int n = 0;
    for (const auto &sizes : lists) {
        SCOPED_TRACE(testing::Message() << "list " << n);
        const std::string folder = work.file("in" + std::to_string(n)), out = work.file("out" + std::to_string(n));
        fs::create_directory(folder);
        fs::create_directory(out);
        RawContainer expected;
        expected.recipients = "membre,confrere";
        std::string list;
        Files files;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::string name = "f" + std::to_string(i);
            std::string bytes = EveryByte(sizes[i] + i);
            bytes.resize(sizes[i]);
            WriteFileBytes(folder + "/" + name, bytes);
            // The bar goes between paths only, since one at the end would count as part of the
            // last file's name.
            list += (i ? "|" : "") + folder + "/" + name;
            expected.entries.push_back({name, bytes});
            files[name] = bytes;
        }
        const std::string qoz = work.file("pj" + std::to_string(n++) + ".qoz");
        ASSERT_EQ(Pack(list, qoz), 0);
        const std::string encrypted = ReadFileBytes(qoz);
        ASSERT_EQ(encrypted.size(), expected.bytes().size() + 448);
        // Compared with EXPECT_TRUE so that a mismatch does not print megabytes of binary data;
        // the extracted files go through Summary for the same reason.
        EXPECT_TRUE(Plain(encrypted) == expected.bytes());
        ASSERT_EQ(Unpack(qoz, out + "/"), 0);
        EXPECT_EQ(Summary(Listing(out)), Summary(files));
    }
}

// The target is made before the keys advance: a target that cannot be made
// costs no key bytes. Once the keys have advanced, a packing cut short (a
// full disk, here a file size limit) leaves no partial file and the target
// as it was, and the key bytes stay used: they are never given out twice.
TEST_F(Attachments, KeyBytesAreSpentOnlyOnceTheTargetIsMade)
{
    WriteFileBytes(src() + "gros.bin", EveryByte(3u << 20));
    const std::string keysBefore = KeyFiles();
    // The folder "nulle" does not exist, so the target cannot be created and the call ends with
    // -13 before either key header changes.
    EXPECT_EQ(Pack(src() + "gros.bin", work.file("nulle/part.qoz")), -13);
    EXPECT_EQ(KeyFiles(), keysBefore);

    const std::string target = work.file("pj.qoz");
    WriteFileBytes(target, "ancien");
    const KeyHeaderFields m0 = ReadKeyHeader(masterPath), s0 = ReadKeyHeader(senderPath);
    // The limit is set in a child because it would otherwise stay on the test process. SIGXFSZ is
    // ignored because its default action kills the process; once ignored, a write past 1 MiB fails
    // with an error that the packer can handle and report.
    const int status = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1u << 20, 1u << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        return Pack(src() + "gros.bin", target);
    });
    EXPECT_EQ(status, -24);
    EXPECT_EQ(ReadFileBytes(target), "ancien");
    std::set<std::string> names;
    // The whole working folder is listed, not just the target, so that a temporary file left
    // beside it would be found too.
    for (const auto &entry : fs::directory_iterator(work.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"src", "pj.qoz"}));
    // The child advanced the key files on disk, so the parent sees the new headers. The outer
    // layer here covers 3146115 bytes, which is 346111 modulo 700001; a full advance therefore
    // cannot land on the old sender offset by chance.
    EXPECT_EQ(ReadKeyHeader(masterPath).nummessage, m0.nummessage + 1);
    EXPECT_EQ(ReadKeyHeader(senderPath).nummessage, s0.nummessage + 1);
    EXPECT_NE(ReadKeyHeader(senderPath).offset, s0.offset);
}

TEST_F(Attachments, SourceListsAndEntryNames)
{
    // Packing keeps all 250 bytes of the name, but extraction cuts it to 200, so the ".txt" ending
    // is gone from the file on disk.
    const std::string longName = std::string(246, 'n') + ".txt";  // 250 bytes
    WriteFileBytes(src() + "a.txt", "alpha");
    WriteFileBytes(src() + "b.txt", "beta");
    WriteFileBytes(src() + "c|", "gamma");
    WriteFileBytes(src() + longName, "long");
    fs::create_directory(src() + "sous");
    // Opening a pipe for reading with no writer would normally block, so this source has to be
    // refused as it stands, without waiting for data.
    ASSERT_EQ(mkfifo((src() + "tube").c_str(), 0600), 0);

    // entries is a vector because the container keeps the order of the list; extracted is a map
    // sorted by name because a folder has no order worth checking. The refused cases leave both
    // empty.
    struct Case {
        const char *what;
        std::string list;
        int32_t status;
        std::vector<RawEntry> entries;  // in the container, in order
        Files extracted;
    } cases[] = {
        {"one path", src() + "a.txt", 0, {{"a.txt", "alpha"}}, {{"a.txt", "alpha"}}},
        {"two paths in order",
         src() + "b.txt|" + src() + "a.txt",
         0,
         {{"b.txt", "beta"}, {"a.txt", "alpha"}},
         {{"a.txt", "alpha"}, {"b.txt", "beta"}}},
        {"a final bar is part of the last path",
         src() + "a.txt|" + src() + "c|",
         0,
         {{"a.txt", "alpha"}, {"c|", "gamma"}},
         {{"a.txt", "alpha"}, {"c|", "gamma"}}},
        {"a name of 250 bytes", src() + longName, 0, {{longName, "long"}}, {{longName.substr(0, 200), "long"}}},
        {"an empty list", "", 0, {}, {}},
        {"two bars in a row", src() + "a.txt||" + src() + "b.txt", -43, {}, {}},
        {"a final bar and no such file", src() + "b.txt|", -43, {}, {}},
        {"a missing file after a good one", src() + "a.txt|" + src() + "absent", -43, {}, {}},
        {"a folder", src() + "sous", -43, {}, {}},
        {"a pipe", src() + "tube", -43, {}, {}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string keysBefore = KeyFiles();
        const std::string qoz = work.file("pj" + std::to_string(++n) + ".qoz");
        ASSERT_EQ(Pack(c.list, qoz), c.status);
        // A refused list must leave no trace: no target file, even when an earlier path in the
        // list was good, and no key bytes used.
        if (c.status != 0) {
            EXPECT_FALSE(FileExists(qoz));
            EXPECT_EQ(KeyFiles(), keysBefore);
            continue;
        }
        RawContainer expected;
        expected.recipients = "membre,confrere";
        expected.entries = c.entries;
        EXPECT_EQ(Plain(ReadFileBytes(qoz)), expected.bytes());

        const std::string folder = work.file("out" + std::to_string(n));
        fs::create_directory(folder);
        // An empty list packs successfully into a container with no entries, yet the reader
        // answers -73 to such a container. The two sides differ here on purpose of the expected
        // values, so the zero from Pack does not promise a file that can be extracted.
        EXPECT_EQ(Unpack(qoz, folder + "/"), c.entries.empty() ? -73 : 0);
        EXPECT_EQ(Listing(folder), c.extracted);
    }
}

TEST_F(Attachments, ReceivedInputIsRefusedOrKeptInsideTheFolder)
{
    RawContainer base;
    base.recipients = "membre";
    base.entries = {{"a.txt", "premier"}, {"b.txt", "second"}};
    const std::string sound = Encrypted(base.bytes());
    // Changes a copy of the sound container before encryption. The layers around it are valid, so
    // the status comes from the container checks and not from a damaged layer.
    auto container = [&](auto change) {
        RawContainer c = base;
        change(c);
        return Encrypted(c.bytes());
    };
    // One entry with a chosen name. The name is cut at its first NUL byte and then reduced to what
    // follows its last slash: "a/../../b" gives "b", and "a\0/../x" gives "a", where the other
    // order would give "x". If the result is empty, "." or "..", the entry fails with -13.
    auto named = [&](const std::string &name) {
        return container([&](RawContainer &c) { c.entries = {{name, "contenu"}}; });
    };
    // Patches the outer layer's header in bytes that are already encrypted. That header is stored
    // in the clear, so its fields can be changed without a key.
    auto header = [&](size_t offset, int32_t value) {
        std::string b = sound;
        SetHeaderInt(b, offset, value);
        return b;
    };
    // Names a key that is not in the folder. The name and its length field have to change
    // together: "inconnu" has 7 bytes where "dupont" has 6.
    std::string otherKey = sound;
    std::memcpy(otherKey.data() + kOffName, "inconnu", 7);
    SetHeaderInt(otherKey, kOffLenname, 7);

    // The two truncated cases follow the 224-byte layer headers: 100 bytes end inside the first,
    // and 300 bytes end inside the second, which lies between 224 and 448. Both give -4, whichever
    // header is cut.
    struct Case {
        const char *what;
        std::string file;
        int32_t status;
        Files extracted;
    } cases[] = {
        {"sound", sound, 0, {{"a.txt", "premier"}, {"b.txt", "second"}}},
        {"truncated inside the inner header", sound.substr(0, 300), -4, {}},
        {"truncated inside the outer header", sound.substr(0, 100), -4, {}},
        {"empty file", "", -4, {}},
        {"wrong layer version", header(kOffVersion, 3), -6, {}},
        {"offset beyond the key", header(kOffOffset, static_cast<int32_t>(senderKey.size()) + 1), -8, {}},
        {"a key not in the folder", otherKey, -5, {}},
        {"not a container", Encrypted(std::string(500, 'b')), -73, {}},
        {"a container without files", container([](RawContainer &c) { c.entries.clear(); }), -73, {}},
        {"a lying entry length", container([](RawContainer &c) { c.entries[0].dataSize = 1 << 30; }), -73, {}},
        {"a lying name length", container([](RawContainer &c) { c.entries[1].nameLength = 999; }), -73, {}},
        {"more than 1000 entries", container([](RawContainer &c) { c.count = 1001; }), -73, {}},
        {"a compressed container", container([](RawContainer &c) { c.format = 2; }), -16, {}},
        {"magic after 64 other bytes",
         container([](RawContainer &c) { c.before = std::string(64, '-'); }),
         0,
         {{"a.txt", "premier"}, {"b.txt", "second"}}},
        {"magic after 65 other bytes", container([](RawContainer &c) { c.before = std::string(65, '-'); }), -73, {}},
        {"../x", named("../x"), 0, {{"x", "contenu"}}},
        {"/etc/x", named("/etc/x"), 0, {{"x", "contenu"}}},
        {"a/../../b", named("a/../../b"), 0, {{"b", "contenu"}}},
        {"a NUL byte", named(std::string("a\0/../x", 7)), 0, {{"a", "contenu"}}},
        {"..", named(".."), -13, {}},
        {".", named("."), -13, {}},
        {"an empty name", named(""), -13, {}},
        {"a name ending in /", named("dossier/"), -13, {}},
        {"a bad name after a good one",
         container([](RawContainer &c) {
             // Entries are extracted in order and a failure does not undo the earlier ones, so
             // premier.txt stays although the call returns -13.
             c.entries = {{"premier.txt", "1"}, {"../..", "2"}};
         }),
         -13,
         {{"premier.txt", "1"}}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case has its own root with out/ inside it. A name such as "../x" that escaped
        // would land in the root, where the count of two entries would catch it.
        const std::string root = work.file("case" + std::to_string(++n));
        fs::create_directories(root + "/out");
        const std::string qoz = root + "/pj.qoz";
        WriteFileBytes(qoz, c.file);
        const std::string keysBefore = KeyFiles();
        EXPECT_EQ(Unpack(qoz, root + "/out/"), c.status);
        EXPECT_EQ(Listing(root + "/out"), c.extracted);
        EXPECT_EQ(Listing(root).size(), 2u);  // out/ and pj.qoz: nothing beside them
        EXPECT_EQ(KeyFiles(), keysBefore);
    }
    EXPECT_FALSE(FileExists(work.file("x")));

    // Sources that are no encrypted file at all.
    fs::create_directory(work.file("dossier.qoz"));
    // A folder and a missing path both give -43, the same status the packer uses for a source it
    // cannot read.
    EXPECT_EQ(Unpack(work.file("dossier.qoz"), work.path() + "/"), -43);
    EXPECT_EQ(Unpack(work.file("absent.qoz"), work.path() + "/"), -43);
}

TEST_F(Attachments, SymbolicLinksAreNeverFollowed)
{
    TempDir outside;
    const std::string victim = outside.file("victime");
    WriteFileBytes(victim, "intact");
    const std::string folder = work.file("recu");
    fs::create_directory(folder);
    fs::create_symlink(victim, folder + "/x");
    // A dangling link needs its own case: an ordinary open that creates the file would follow it
    // and make "nouveau" outside the folder, although no existing file was there to protect.
    fs::create_symlink(outside.file("nouveau"), folder + "/y");  // a link to nothing yet

    for (const char *name : {"x", "y"}) {
        SCOPED_TRACE(name);
        RawContainer c;
        c.entries = {{name, "contenu reçu"}};
        WriteFileBytes(work.file("pj.qoz"), Encrypted(c.bytes()));
        // The entry is refused and the link itself stays in place, unlike the packer's target
        // further down, where a link is replaced.
        EXPECT_EQ(Unpack(work.file("pj.qoz"), folder + "/"), -13);
        EXPECT_TRUE(fs::is_symlink(folder + "/" + name));
    }
    EXPECT_EQ(ReadFileBytes(victim), "intact");
    EXPECT_FALSE(FileExists(outside.file("nouveau")));

    // A link at the packed target is replaced by the file, not followed.
    WriteFileBytes(src() + "a.txt", "alpha");
    fs::create_symlink(victim, work.file("lien.qoz"));
    ASSERT_EQ(Pack(src() + "a.txt", work.file("lien.qoz")), 0);
    EXPECT_FALSE(fs::is_symlink(work.file("lien.qoz")));
    EXPECT_EQ(ReadFileBytes(victim), "intact");
    fs::create_directory(work.file("ok"));
    EXPECT_EQ(Unpack(work.file("lien.qoz"), work.file("ok") + "/"), 0);
    EXPECT_EQ(Listing(work.file("ok")), (Files{{"a.txt", "alpha"}}));
}

// Each extracted file is written whole beside its name and only then put in
// place: a write cut short (here by a file size limit, as a full disk would)
// leaves nothing new under the name, and what stood there stays as it was.
TEST_F(Attachments, AFileThatCannotBeWrittenWholeLeavesNothingUnderItsName)
{
    // The 300000 bytes are over the 100000-byte limit set below, while the five bytes of petit.txt
    // fit. The container is encrypted here, before the limit applies, so that only the extraction
    // is cut short.
    const std::string big = EveryByte(300000);
    RawContainer c;
    c.entries = {{"petit.txt", "court"}, {"gros.bin", big}};
    WriteFileBytes(work.file("pj.qoz"), Encrypted(c.bytes()));
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an older file of that name" : "a new name");
        const std::string folder = work.file(existing ? "avec" : "sans");
        fs::create_directory(folder);
        if (existing)
            WriteFileBytes(folder + "/gros.bin", "ancien");
        // As in the packing test, the limit lives in a child and SIGXFSZ is ignored, so the
        // oversized write comes back as an error, here -24, instead of ending the process.
        const int status = InChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{100000, 100000};
            setrlimit(RLIMIT_FSIZE, &limit);
            return Unpack(work.file("pj.qoz"), folder + "/");
        });
        EXPECT_EQ(status, -24);
        // petit.txt comes first in the container and is complete before the failure, so it is
        // expected in both rounds.
        Files expected{{"petit.txt", "court"}};
        if (existing)
            expected["gros.bin"] = "ancien";
        EXPECT_EQ(Summary(Listing(folder)), expected);  // no cut-short file, no temporary file left
    }
}

// A pipe or a second name of a file elsewhere planted at an entry's name is
// replaced by the extracted file: nothing blocks, nothing is written through.
TEST_F(Attachments, APipeOrAHardLinkAtTheNameIsReplaced)
{
    const std::string big = EveryByte(200000);  // more than a pipe holds
    RawContainer c;
    c.entries = {{"tube.bin", big}, {"lien.txt", "nouveau"}};
    WriteFileBytes(work.file("pj.qoz"), Encrypted(c.bytes()));
    TempDir outside;
    const std::string victim = outside.file("victime");
    WriteFileBytes(victim, "intact");
    const std::string folder = work.file("recu");
    fs::create_directory(folder);
    ASSERT_EQ(mkfifo((folder + "/tube.bin").c_str(), 0600), 0);
    // A hard link shares its contents with the victim. Writing into the existing file would change
    // both names; putting a new file under the name leaves the victim alone.
    fs::create_hard_link(victim, folder + "/lien.txt");

    // Run in a child with a 20-second alarm because a write to a pipe without a reader would block
    // for good; a hang then becomes -1000 instead of stopping the whole run.
    EXPECT_EQ(InChild([&] { return Unpack(work.file("pj.qoz"), folder + "/"); }, 20), 0);
    EXPECT_EQ(Summary(Listing(folder)), Summary(Files{{"tube.bin", big}, {"lien.txt", "nouveau"}}));
    EXPECT_EQ(ReadFileBytes(victim), "intact");
}

// New files are readable by their owner only, from their first byte on; a
// file that is replaced keeps its permissions.
TEST_F(Attachments, ExtractedFilesAreTheOwnersOnly)
{
    RawContainer c;
    c.entries = {{"nouveau.txt", "1"}, {"ancien.txt", "2"}};
    WriteFileBytes(work.file("pj.qoz"), Encrypted(c.bytes()));
    const std::string folder = work.file("recu");
    fs::create_directory(folder);
    WriteFileBytes(folder + "/ancien.txt", "0");
    // 0640 differs from the 0600 given to new files, so the check below can tell permissions that
    // were carried over from those of a freshly created file.
    ASSERT_EQ(chmod((folder + "/ancien.txt").c_str(), 0640), 0);
    ASSERT_EQ(Unpack(work.file("pj.qoz"), folder + "/"), 0);
    struct stat st;
    ASSERT_EQ(stat((folder + "/nouveau.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folder + "/ancien.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFileBytes(folder + "/ancien.txt"), "2");
}

// An existing file that this process may not write into stays as it is,
// also for a process whose rights override the file's own bits (the tests
// run as root): its entry fails as a file that cannot be made, the entries
// before it are written, those after it are not.
TEST_F(Attachments, AReadOnlyFileAtTheNameIsLeftAsItIs)
{
    RawContainer c;
    c.entries = {{"avant.txt", "1"}, {"cible.txt", "nouveau"}, {"apres.txt", "3"}};
    WriteFileBytes(work.file("pj.qoz"), Encrypted(c.bytes()));
    struct Case {
        mode_t mode;
        bool replaced;
    };
    // The cases turn on whether the mode has a write bit, not on whom it belongs to: 0444, 0400
    // and 0000 have none and are refused, while 0460, with the group's write bit alone, is
    // replaced just as 0644 and 0200 are.
    for (const Case &k : {Case{0444, false}, Case{0400, false}, Case{0000, false}, Case{0644, true}, Case{0200, true},
                          Case{0460, true}}) {
        SCOPED_TRACE(k.mode);
        const std::string folder = work.file("recu" + std::to_string(k.mode));
        fs::create_directory(folder);
        WriteFileBytes(folder + "/cible.txt", "ancien");
        ASSERT_EQ(chmod((folder + "/cible.txt").c_str(), k.mode), 0);

        EXPECT_EQ(Unpack(work.file("pj.qoz"), folder + "/"), k.replaced ? 0 : -13);
        struct stat st;
        ASSERT_EQ(stat((folder + "/cible.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, k.mode);
        // Reading the folder back opens files of mode 0000 and 0200 too, which works only for a
        // process that may override those bits.
        EXPECT_EQ(Summary(Listing(folder)),
                  Summary(k.replaced ? Files{{"avant.txt", "1"}, {"cible.txt", "nouveau"}, {"apres.txt", "3"}}
                                     : Files{{"avant.txt", "1"}, {"cible.txt", "ancien"}}));
    }
}

TEST_F(Attachments, SizesAroundTheLimit)
{
    // Sparse files: the length is judged before anything is read.
    const std::string folder = work.file("recu");
    fs::create_directory(folder);
    struct Case {
        const char *what;
        // Wider than 32 bits, because 5000000000 would not fit; a length cut down to 32 bits would
        // look like 705032704.
        uintmax_t size;
        int32_t status;
    } cases[] = {
        {"one byte over the limit", 200000000, -53},
        {"far over the limit", 5000000000ull, -53},
        {"exactly the limit is attempted", 199999999, -6},  // zeros: key version 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string qoz = work.file("gros.qoz");
        WriteFileBytes(qoz, "");
        // Growing an empty file gives zeros without writing them. The -6 in the last case shows
        // that the length was accepted and the layer header was read and found to have the wrong
        // version.
        fs::resize_file(qoz, c.size);
        EXPECT_EQ(Unpack(qoz, folder + "/"), c.status);
        EXPECT_TRUE(Listing(folder).empty());
    }

    // The packer does not make a file the reader would refuse.
    const std::string keysBefore = KeyFiles();
    WriteFileBytes(src() + "gros.bin", "");
    // The overhead is 448 + 88 + 15 + 52 + 8 = 611 bytes, the 8 being the name "gros.bin".
    // Contents of 199999388 bytes would give exactly 199999999, the largest size accepted; the
    // added byte makes the result 200000000.
    fs::resize_file(src() + "gros.bin", 199999999 - 448 - 88 - 15 - 52 - 8 + 1);
    EXPECT_EQ(Pack(src() + "gros.bin", work.file("gros-pj.qoz")), -53);
    EXPECT_FALSE(FileExists(work.file("gros-pj.qoz")));
    EXPECT_EQ(KeyFiles(), keysBefore);
}

TEST_F(Attachments, ThePackerRefusesWhatTheReaderRefuses)
{
    WriteFileBytes(src() + "a.txt", "alpha");
    std::string list;
    for (int i = 0; i < 1001; ++i) {
        const std::string path = src() + "f" + std::to_string(i);
        WriteFileBytes(path, std::to_string(i));
        list += (i ? "|" : "") + path;
    }
    // Cutting at the last bar drops the final path together with its separator, leaving 1000
    // files. With the full list this tests both sides of the limit.
    const std::string thousand = list.substr(0, list.rfind('|'));

    struct Case {
        const char *what;
        std::string list, to;
        int32_t status;
        size_t extracted;
    } cases[] = {
        {"recipients of 10000 bytes", src() + "a.txt", std::string(10000, 'r'), -73, 0},
        {"recipients of 9999 bytes", src() + "a.txt", std::string(9999, 'r'), 0, 1},
        {"1001 files", list, "membre", -73, 0},
        {"1000 files", thousand, "membre", 0, 1000},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string keysBefore = KeyFiles();
        const std::string qoz = work.file("pj" + std::to_string(++n) + ".qoz");
        EXPECT_EQ(Pack(c.list, qoz, "dupont", c.to), c.status);
        // The refusal has to come before the keys advance, so a list or recipient text that is too
        // long costs no key bytes.
        if (c.status != 0) {
            EXPECT_FALSE(FileExists(qoz));
            EXPECT_EQ(KeyFiles(), keysBefore);
            continue;
        }
        const std::string folder = work.file("out" + std::to_string(n));
        fs::create_directory(folder);
        EXPECT_EQ(Unpack(qoz, folder + "/"), 0);
        EXPECT_EQ(Listing(folder).size(), c.extracted);
    }
}

TEST_F(Attachments, AFailedPackingLeavesTheTargetAsItWas)
{
    WriteFileBytes(src() + "a.txt", "alpha");
    const std::string target = work.file("pj.qoz");
    fs::create_directory(work.file("dossier"));
    struct Case {
        const char *what;
        // Runs just before the packing of its case. The master key removed by the last case is not
        // put back, so that case has to stay last: any case after it would fail for want of the
        // key.
        std::function<void()> prepare;
        std::string user, dest;
        std::string list;
        int32_t status;
    } cases[] = {
        {"a missing source", [] {}, "dupont", target, src() + "absent", -43},
        {"a missing sender key", [] {}, "inconnu", target, src() + "a.txt", -43},
        {"a folder at the target", [] {}, "dupont", work.file("dossier"), src() + "a.txt", -13},
        {"a target in a missing folder", [] {}, "dupont", work.file("nulle/part.qoz"), src() + "a.txt", -13},
        {"a missing master key", [&] { fs::remove(masterPath); }, "dupont", target, src() + "a.txt", -43},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew in each round, and checked even when the case packs to another path, so
        // that one round cannot hide damage done by another.
        WriteFileBytes(target, "ancien");
        c.prepare();
        EXPECT_EQ(Pack(c.list, c.dest, c.user), c.status);
        EXPECT_EQ(ReadFileBytes(target), "ancien");
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(work.path()))
            names.insert(entry.path().filename().string());
        // The exact set of names shows that no temporary file remains and that the missing folder
        // "nulle" was not created along the way.
        EXPECT_EQ(names, (std::set<std::string>{"src", "pj.qoz", "dossier"}));
    }
}

TEST_F(Attachments, ReadOnlySourcesWork)
{
    WriteFileBytes(src() + "a.txt", "lecture seule");
    // Packed with the test's own rights first, so the child has an encrypted file ready to
    // extract. Only afterwards are the permissions narrowed.
    ASSERT_EQ(Pack(src() + "a.txt", work.file("recu.qoz")), 0);
    fs::create_directory(work.file("recu"));
    for (const std::string &p : {src() + "a.txt", work.file("recu.qoz")})
        chmod(p.c_str(), 0444);
    for (const std::string &p : {masterPath, senderPath})
        chmod(p.c_str(), 0666);  // packing rewrites the key headers
    // The child creates files in these folders, which takes write permission on the folder itself,
    // whatever the bits of the files inside.
    for (const std::string &p : {work.path(), src(), work.file("recu"), keys.path(), keys.clefs()})
        chmod(p.c_str(), 0777);
    // File modes mean little to root, so the work is done without those rights. Each check has its
    // own bit in the result: 1 for packing, 2 for extraction, 4 for the contents. A result of 6
    // would mean that packing worked but the other two did not.
    int result = RunUnprivileged([&] {
        int packed = Pack(src() + "a.txt", work.file("nouveau.qoz"));
        int unpacked = Unpack(work.file("recu.qoz"), work.file("recu") + "/");
        bool same = false;
        // A file that cannot be read must show up as bit 4 in the result, so the exception is not
        // allowed to leave the function.
        try {
            same = ReadFileBytes(work.file("recu") + "/a.txt") == "lecture seule";
        } catch (const std::exception &) {
        }
        return (packed == 0 ? 0 : 1) | (unpacked == 0 ? 0 : 2) | (same ? 0 : 4);
    });
    EXPECT_EQ(result, 0);
}

TEST_F(Attachments, VerboseLinesOfTheEntryPoints)
{
    WriteFileBytes(src() + "a.txt", "alpha");
    const std::string qoz = work.file("pj.qoz"), folder = work.file("recu") + "/";
    fs::create_directory(folder);
    // Header 88, recipients "dest" 4, one entry of 52 plus 5 for the name "a.txt" and 5 for
    // "alpha", then 448 for the layers: 602 bytes. The expected output below repeats this number.
    const size_t length = 88 + 4 + (52 + 5 + 5) + 448;
    // The exported functions are called directly because they take the verbose argument, which the
    // class methods used by Pack and Unpack do not have.
    auto pack = Symbol<PackFn>("QORCrypterPieceJointe2");
    auto unpack = Symbol<UnpackFn>("QORDecrypterPJ");

    // Output belongs to the value 1 exactly: 2 is as silent as 0, so verbose is not a level that
    // grows. Packing is asked for format 2 here, and the result can still be extracted.
    for (long verbose : {0L, 2L}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(pack((src() + "a.txt").c_str(), qoz.c_str(), "dupont", keys.path().c_str(), "dest", 2, verbose), 0);
        EXPECT_EQ(unpack(qoz.c_str(), folder.c_str(), keys.path().c_str(), verbose), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << verbose;
    }

    testing::internal::CaptureStdout();
    EXPECT_EQ(pack((src() + "a.txt").c_str(), qoz.c_str(), "dupont", keys.path().c_str(), "dest", 1, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "userKey = dupont\nsource filename = " + src() + "a.txt\nlength = 5\nCryptage OK, fichier resultat : " +
                  qoz + ", length=" + std::to_string(length) + "\nSans Compression \n");
    // A second capture keeps the reader's lines apart from the packer's. The text is compared in
    // full, so line order, the trailing space after "Compression" and the final line breaks are
    // all part of what callers can rely on.
    testing::internal::CaptureStdout();
    EXPECT_EQ(unpack(qoz.c_str(), folder.c_str(), keys.path().c_str(), 1), 0);
    const std::string n = std::to_string(length);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "QORDecrypterPJ\nSource file : " + qoz + "\nSource file len : " + n + "\nLecture OK " + n +
                  "\nDecryptage OK\nLoadStruct OK\nnb file(s) ds .qoz : 1\nfilename[0] len: 5\nfilename[0] : "
                  "a.txt\nfilename[0] : " +
                  folder + "a.txt\nwrite ok\nQORExtractFiles OK\n");
}
