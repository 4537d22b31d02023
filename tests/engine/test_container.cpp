// The attachment container in memory: its serialised form byte for byte,
// the way back, what the reader accepts and refuses whole, the limits of
// the data model, and the two name helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cryptopj.h"
#include "cryptounix.h"
#include "test_container_bytes.h"

using namespace testsupport;

namespace {

// Gives the tests one empty container and the helper object it allocates with. utils is declared
// before pj, so it is destroyed after it and outlives the container that was given its address.
class Container : public ::testing::Test {
protected:
    void SetUp() override
    {
        utils.InitCreate(nullptr);
        pj.InitCreate(&utils);
    }

    // Copies the block that GetStruct allocates into a string and releases it through the same
    // utils object, so callers have nothing to free.
    std::string Serialised(TypPieceJointe &c)
    {
        char *buffer = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(c.GetStruct(&buffer, &length), 0);
        std::string bytes(buffer, length);
        utils.MyDisposeptr(&buffer, 0);
        return bytes;
    }

    // Adds an entry the way the packer does: a block of zeros with "????".
    int32_t Add(TypPieceJointe &c, const std::string &name, const std::string &data)
    {
        // The block is handed over to AddBlock and not released here, so it must come from the
        // allocator of the container's own utils object. Empty data goes the same way, with a size
        // of 0.
        char *copy = utils.MyNewPtrUnfilled(static_cast<uint32_t>(data.size()));
        std::memcpy(copy, data.data(), data.size());
        // The braces set all remaining fields to zero. Without that, stray bytes would end up in
        // the serialised form and the byte comparison would fail at random.
        TypInfo info{};
        info.fFileType = QorFourCharCode("????");
        info.fCreator = QorFourCharCode("????");
        info.fDataSize = static_cast<int32_t>(data.size());
        return c.AddBlock(&info, copy, static_cast<int32_t>(data.size()), name.c_str());
    }

    // Copies the data without releasing the pointer, which stays with the container. Null data
    // comes back as an empty string, so this helper does not tell the two apart.
    std::string Data(TypPieceJointe &c, int32_t index)
    {
        char *data = nullptr;
        int32_t length = -1;
        EXPECT_EQ(c.GetDataN(index, &data, &length), 0);
        return data ? std::string(data, static_cast<size_t>(length)) : std::string();
    }

    TypUtilsUnix utils;
    TypPieceJointe pj;
};

}  // namespace

TEST_F(Container, EmptyContainerAndSenderField)
{
    pj.SetExpediteur("abcde");
    const std::string bytes = Serialised(pj);
    // The fixed part is 8 bytes of magic, 4 of format, 64 of sender and three 4-byte integers, all
    // zero here: 8 + 4 + 64 + 12 = 88.
    ASSERT_EQ(bytes.size(), 88u);
    std::string expected = std::string("QORV-200") + BigEndian32(1) + "abcde" + std::string(59, '\0') + BigEndian32(0) +
                           BigEndian32(0) + BigEndian32(0);
    EXPECT_EQ(bytes, expected);

    // One byte more than the field, because a loaded sender may fill all 64 bytes and still needs
    // a closing zero.
    char sender[65];
    pj.GetExpediteur(sender);
    EXPECT_STREQ(sender, "abcde");
    // At most 63 bytes are kept, so the field always ends with a zero.
    pj.SetExpediteur(std::string(100, 's').c_str());
    pj.GetExpediteur(sender);
    EXPECT_EQ(std::string(sender), std::string(63, 's'));
    // The sender field starts at byte 12, behind the magic and the format number.
    EXPECT_EQ(Serialised(pj).substr(12, 64), std::string(63, 's') + '\0');
}

// Compares the container with bytes put together by RawContainer, independently of the class under
// test, then loads them into a second container and serialises that again.
TEST_F(Container, SerialisedByteForByteAndLoadedBack)
{
    // The byte values 0 to 255 repeat through the 3000 bytes, so code that treated the data as a
    // zero-terminated string would lose nearly all of it.
    std::string binary(3000, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i);
    pj.SetExpediteur("dupont");
    ASSERT_EQ(pj.SetDestinataire("membre,confrere"), 0);
    // The empty entry comes first, so that a wrong step over its zero-length data would shift the
    // entries behind it.
    ASSERT_EQ(Add(pj, "vide.txt", ""), 0);
    ASSERT_EQ(Add(pj, "image.bin", binary), 0);
    ASSERT_EQ(Add(pj, "note.txt", "Bonjour"), 0);

    // The sender is not set here, so the default of RawContainer has to agree with the "dupont"
    // given to pj above.
    RawContainer raw;
    raw.recipients = "membre,confrere";
    raw.entries = {{"vide.txt", ""}, {"image.bin", binary}, {"note.txt", "Bonjour"}};
    const std::string bytes = Serialised(pj);
    EXPECT_EQ(bytes, raw.bytes());
    // An entry takes 52 bytes of information plus its name and data, without terminators or
    // padding. Together with the fixed part and 15 bytes of recipients this makes 3291.
    EXPECT_EQ(bytes.size(), 88u + 15 + (52 + 8 + 0) + (52 + 9 + 3000) + (52 + 8 + 7));

    TypPieceJointe back;
    back.InitCreate(&utils);
    ASSERT_EQ(back.LoadStruct(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    ASSERT_EQ(back.GetNbFiles(), 3);
    char sender[65];
    back.GetExpediteur(sender);
    EXPECT_STREQ(sender, "dupont");
    EXPECT_STREQ(back.GetDestinataire(), "membre,confrere");
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"vide.txt", ""}, {"image.bin", binary}, {"note.txt", "Bonjour"}};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(back.GetNameN(i), entries[i].first.c_str());
        EXPECT_EQ(Data(back, i), entries[i].second);
        const TypInfo *info = back.GetInfoN(i);
        ASSERT_NE(info, nullptr);
        // The whole information block has to survive, including the fields that no check looks at
        // by name.
        EXPECT_EQ(std::memcmp(info, pj.GetInfoN(i), sizeof(TypInfo)), 0);
        EXPECT_EQ(info->fFileType, 0x3F3F3F3Fu);
        EXPECT_EQ(info->fCreator, 0x3F3F3F3Fu);
        EXPECT_EQ(info->fDataSize, static_cast<int32_t>(entries[i].second.size()));
    }
    // Loaded and serialised again: the same bytes.
    EXPECT_EQ(Serialised(back), bytes);

    // Valid indexes are 0 to 2. For 3 and -1 the call must fail without touching its outputs,
    // which the two preset values make visible.
    char *data = reinterpret_cast<char *>(1);
    int32_t length = 42;
    EXPECT_EQ(back.GetDataN(3, &data, &length), -1);
    EXPECT_EQ(back.GetDataN(-1, &data, &length), -1);
    EXPECT_EQ(data, reinterpret_cast<char *>(1));
    EXPECT_EQ(length, 42);
}

// The reader takes all of a container or nothing: one bad length or count leaves no entries at
// all, not even the sound ones before it.
TEST_F(Container, WhatTheReaderAcceptsAndRefusesWhole)
{
    const std::vector<RawEntry> two = {{"a.txt", "premier"}, {"b.txt", "second"}};
    // Builds the same two-entry container each time and applies one change to it, so that a case
    // differs from the sound bytes in that point alone.
    auto with = [&](auto change) {
        RawContainer c;
        c.recipients = "membre";
        c.entries = two;
        change(c);
        return c.bytes();
    };
    const std::string sound = with([](RawContainer &) {});
    // Status 0 does not mean that something was loaded: refused input also returns 0, with a count
    // of 0, so a caller has to look at GetNbFiles. Format 2 with entries returns -16 and still
    // keeps both. Some values sit right on a limit: data size 11 is one more than the 6 data bytes
    // and 4 final bytes left, and 9000 is a permitted recipients length, so it fails for lack of
    // bytes.
    struct Case {
        const char *what;
        std::string bytes;
        int32_t status;
        int32_t count;
    } cases[] = {
        {"sound", sound, 0, 2},
        {"64 bytes before the magic", with([](RawContainer &c) { c.before = std::string(64, 'x'); }), 0, 2},
        {"65 bytes before the magic", with([](RawContainer &c) { c.before = std::string(65, 'x'); }), 0, 0},
        {"72 bytes only", sound.substr(0, 72), 0, 0},
        {"no magic", "QORV-201" + sound.substr(8), 0, 0},
        {"format 2 with entries", with([](RawContainer &c) { c.format = 2; }), -16, 2},
        {"format 2 without entries", with([](RawContainer &c) {
             c.format = 2;
             c.entries.clear();
         }),
         0, 0},
        {"format 3", with([](RawContainer &c) { c.format = 3; }), 0, 2},
        {"no final zero", with([](RawContainer &c) { c.finalZero = false; }), 0, 2},
        {"recipients length 10000", with([](RawContainer &c) { c.recipients = std::string(10000, 'r'); }), 0, 0},
        {"recipients length 9999", with([](RawContainer &c) { c.recipients = std::string(9999, 'r'); }), 0, 2},
        {"negative recipients length", with([](RawContainer &c) { c.recipientsLength = -1; }), 0, 0},
        {"recipients past the end", with([](RawContainer &c) { c.recipientsLength = 9000; }), 0, 0},
        {"count 0", with([](RawContainer &c) { c.count = 0; }), 0, 0},
        {"negative count", with([](RawContainer &c) { c.count = -2; }), 0, 0},
        {"count larger than the entries", with([](RawContainer &c) { c.count = 3; }), 0, 0},
        {"count 1001", with([](RawContainer &c) { c.count = 1001; }), 0, 0},
        {"data size past the end", with([](RawContainer &c) { c.entries[1].dataSize = 11; }), 0, 0},
        {"lying data size", with([](RawContainer &c) { c.entries[0].dataSize = 1 << 30; }), 0, 0},
        {"negative data size", with([](RawContainer &c) { c.entries[0].dataSize = -1; }), 0, 0},
        {"name length past the end", with([](RawContainer &c) { c.entries[1].nameLength = 100000; }), 0, 0},
        {"negative name length", with([](RawContainer &c) { c.entries[0].nameLength = -5; }), 0, 0},
        {"cut inside the last entry", sound.substr(0, sound.size() - 7), 0, 0},
        {"cut inside an information block", sound.substr(0, 88 + 6 + 20), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TypPieceJointe loaded;
        loaded.InitCreate(&utils);
        EXPECT_EQ(loaded.LoadStruct(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.status);
        // This must be an ASSERT, because the loop below indexes the container and the two model
        // entries up to this count.
        ASSERT_EQ(loaded.GetNbFiles(), c.count);
        for (int32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(loaded.GetNameN(i), two[i].name);
            EXPECT_EQ(Data(loaded, i), two[i].data);
        }
    }

    // Names end at their first zero byte; the sender at its first zero or
    // after 64 bytes.
    RawContainer odd;
    odd.sender = std::string(64, 'S');
    // The length 7 is given explicitly, since the literal alone would end at its zero byte.
    // Everything behind that zero, path characters included, is gone from the loaded name.
    odd.entries = {{std::string("a\0/../x", 7), "z"}};
    const std::string bytes = odd.bytes();
    TypPieceJointe loaded;
    loaded.InitCreate(&utils);
    ASSERT_EQ(loaded.LoadStruct(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    EXPECT_STREQ(loaded.GetNameN(0), "a");
    char sender[65];
    loaded.GetExpediteur(sender);
    EXPECT_EQ(std::string(sender), std::string(64, 'S'));
}

// Checks the limits from the building side; the table above does it for the reader. Both use the
// same numbers, so a container that can be built to the limit can also be read back.
TEST_F(Container, LimitsOfTheDataModel)
{
    // 1000 entries fit; the 1001st is refused (and its data freed).
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Add(pj, "f" + std::to_string(i), std::to_string(i)), 0) << i;
    EXPECT_EQ(Add(pj, "one too many", "x"), -73);
    EXPECT_EQ(pj.GetNbFiles(), 1000);
    const std::string bytes = Serialised(pj);
    TypPieceJointe back;
    back.InitCreate(&utils);
    ASSERT_EQ(back.LoadStruct(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    ASSERT_EQ(back.GetNbFiles(), 1000);
    EXPECT_STREQ(back.GetNameN(999), "f999");
    EXPECT_EQ(Data(back, 999), "999");

    // Recipients: 9999 bytes at most.
    EXPECT_EQ(pj.SetDestinataire(std::string(9999, 'd').c_str()), 0);
    EXPECT_EQ(pj.SetDestinataire(std::string(10000, 'd').c_str()), -1);
    // The refused call has left the earlier 9999 bytes in place.
    EXPECT_EQ(std::string(pj.GetDestinataire()), std::string(9999, 'd'));

    // A container read in format 2 keeps no data for a new entry.
    RawContainer compressed;
    compressed.format = 2;
    compressed.entries = {{"a", "abc"}};
    const std::string c = compressed.bytes();
    TypPieceJointe two;
    two.InitCreate2(&utils, 2);
    EXPECT_EQ(two.GetFormat(), 1);  // the format argument is not used
    // Format 2 now comes from the loaded bytes, and the container stays in that state for the
    // entry added next.
    ASSERT_EQ(two.LoadStruct(c.data(), static_cast<uint32_t>(c.size())), -16);
    EXPECT_EQ(Add(two, "b", "def"), -16);
    // Unlike -73 for a full container, -16 does not mean that the entry was left out: it counts as
    // the second one, but without its data.
    EXPECT_EQ(two.GetNbFiles(), 2);
    EXPECT_EQ(Data(two, 1), "");
}

// The two helpers take their arguments in opposite order: the output buffer comes first for the
// file name and second for the extension. Both are plain character pointers in this test, so take
// care when adding calls.
TEST(AttachmentNames, PlainFileNameAndExtension)
{
    // The name starts after the last "/", unless that is the first or the last character; then the
    // path is returned whole. In "a/b/c" the last one is at position 3, which leaves "c".
    struct Case {
        const char *path, *name;
    } names[] = {
        {"/home/dr/compte-rendu.pdf", "compte-rendu.pdf"},
        {"a/b/c", "c"},
        {"fichier.txt", "fichier.txt"},  // no "/"
        {"/racine", "/racine"},          // a "/" in the first position does not count
        {"dossier/", "dossier/"},        // a final "/" keeps the whole path
        {"a//b", "b"},
        {"", ""},
    };
    for (const auto &c : names) {
        char out[64];
        QORGetFichierNameFromFullPath(out, c.path);
        EXPECT_STREQ(out, c.name) << c.path;
    }
    // The extension is what follows the last dot, without the dot itself. A dot in first position
    // does not start one, and a dot at the end gives an empty extension.
    struct Ext {
        const char *name, *extension;
    } extensions[] = {
        {"archive.tar.gz", "gz"}, {".profile", ""}, {"sans", ""}, {"a.", ""}, {"x.pdf", "pdf"}, {"", ""},
    };
    for (const auto &c : extensions) {
        char out[64];
        QORGetExtension(c.name, out);
        EXPECT_STREQ(out, c.extension) << c.name;
    }
}
