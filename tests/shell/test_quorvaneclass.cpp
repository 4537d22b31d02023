// The program's binding of the engine's plugin class: every method reached
// through its declaration text, with its arguments in the right places.
#include "shell/QuorvaneClass.h"

#include "support/plugin_loader.h"
#include "support/quorvane_methods.h"
#include "support/temp_dir.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The tests call the engine through the QuorvaneClass wrappers and check both the status and what
// lands in each output argument. The binding is static and shared by every instance, so it is made
// once for the suite, and short-lived objects can be used for single calls. Outputs often start
// with a stale value, to show that a call replaces it on success and empties it on failure.
// Messages and keys go through a temporary key folder whose path is passed with each call.
class QuorvaneClassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Another suite in the same process may have bound the plugin already; the check avoids
        // binding it twice.
        if (!QuorvaneClass::IsBound())
            QuorvaneClass::BindPlugin(QuorvanePluginPath());
    }
    static int year() { return QDate::currentDate().year(); }
};

// This is a plain TEST without the fixture, so it does not depend on the real plugin being loaded.
TEST(QuorvaneClassBinding, MissingLibraryIsAClearErrorAtStart)
{
    try {
        QuorvaneClass::BindPlugin("/nonexistent/folder/libquorvaneplugin.so");
        FAIL() << "no error";
    } catch (const rbf::PluginError &e) {
        // The message has to name the path, so that a wrong installation can be recognised from
        // the error alone.
        EXPECT_NE(std::string(e.what()).find("/nonexistent/folder/libquorvaneplugin.so"), std::string::npos);
    }
}

// EXPECT_STREQ compares the characters and not the pointers. The order counts too, since the same
// index is used in both arrays.
TEST(QuorvaneClassBinding, TheProgramsTextsAreTheLibrarysTexts)
{
    // The program's own copy of the thirteen texts against the reference copy.
    for (int i = 0; i < 13; ++i)
        EXPECT_STREQ(QuorvaneClass::kDeclarations[i], quorvane::kAllDeclarations[i]) << i;
}

TEST_F(QuorvaneClassTest, Sha1)
{
    QuorvaneClass engine;
    QByteArray digest = "old";
    engine.RBSha1("abc", digest);
    EXPECT_EQ(digest, QByteArray("A9993E364706816ABA3E25717850C26C9CD0D89D"));
    // The engine reads up to the first NUL byte.
    engine.RBSha1(QByteArray("abc\0def", 7), digest);
    // The length 7 is given explicitly because QByteArray would otherwise stop at the NUL itself.
    // The digest equals that of "abc", so "def" was not read.
    EXPECT_EQ(digest, QByteArray("A9993E364706816ABA3E25717850C26C9CD0D89D"));
}

TEST_F(QuorvaneClassTest, EncryptThenDecryptAMessage)
{
    KeyFolder folder;
    // The two keys have different patterns, so mixing them up would not go unnoticed in the round
    // trip.
    folder.write(KeySpec::Named("Master", year(), PatternKey(20000, 1)));
    folder.write(KeySpec::Named("cabinet", year(), PatternKey(20000, 2)));
    const QByteArray keyFolderPath = QByteArray::fromStdString(folder.path());
    // The byte E9 is an accented letter in ISO-8859-1 but not valid UTF-8 here, so the text
    // survives only if it is handled as bytes.
    const QByteArray text = "Bonjour,\nr\xe9sultats du bilan ci-joints.\n";

    QByteArray envelope, sentId;
    const int32_t sent = QuorvaneClass().RBCrypterMem4(text, envelope, "cabinet", keyFolderPath,
                                                       "dupont@medecin.quorvane.test", "", sentId);
    ASSERT_EQ(sent, 0);
    EXPECT_TRUE(envelope.contains("#BINASCII1#"));
    EXPECT_EQ(sentId.size(), 40);

    QByteArray plain, receivedId;
    const int32_t status = QuorvaneClass().RBDecrypterMem4(envelope, plain, keyFolderPath, receivedId);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(plain, text);
    // The receiver gets the identifier out of the envelope, and it must be the one the sender was
    // given.
    EXPECT_EQ(receivedId, sentId);
}

TEST_F(QuorvaneClassTest, FailuresGiveEmptyResults)
{
    KeyFolder folder;
    // Both outputs start filled, so a failing call that left them alone would be caught.
    QByteArray plain = "stale", id = "stale";
    EXPECT_EQ(QuorvaneClass().RBDecrypterMem4("pas une enveloppe", plain, QByteArray::fromStdString(folder.path()), id),
              -4);
    EXPECT_EQ(plain, QByteArray());
    EXPECT_EQ(id, QByteArray());

    QByteArray envelope = "stale";
    // The folder holds no key at all, so the recipient "cabinet" cannot be found.
    EXPECT_EQ(QuorvaneClass().RBCrypterMem4("x", envelope, "cabinet", QByteArray::fromStdString(folder.path()), "a@b",
                                            "", id),
              -43);
    EXPECT_EQ(envelope, QByteArray());
}

TEST_F(QuorvaneClassTest, IntegerAndStringResults)
{
    QuorvaneClass engine;
    int32_t check = 0;
    // Hexadecimal ff is 15 * 16 + 15 = 255.
    EXPECT_EQ(engine.decimalFromHexa("ff", check), QByteArray("255"));
    EXPECT_EQ(check, 36);

    QByteArray place;
    EXPECT_EQ(engine.RBCheminParDefaut(place), 0);
    EXPECT_EQ(place, QByteArray("/Applications/quorvane service/"));
    EXPECT_EQ(engine.RBCheminParDefaut(place, 3), -1);
    // The path from the successful call above must be gone after the failed one.
    EXPECT_EQ(place, QByteArray());

    KeyFolder folder;
    const KeySpec key = KeySpec::Named("membre", year(), PatternKey(64, 3));
    folder.write(key);
    QByteArray name;
    EXPECT_EQ(engine.RBClefParDefaut(QByteArray::fromStdString(folder.path()), name), 0);
    EXPECT_EQ(name, QByteArray("membre"));

    // The start value -1 differs from the 0 that a failed call has to write.
    int32_t stored = -1, computed = -1;
    EXPECT_EQ(engine.RBGetCRC32("absent", QByteArray::fromStdString(folder.path()), 0, stored, computed), -1);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(computed, 0);
    EXPECT_EQ(engine.RBGetCRC32("membre", QByteArray::fromStdString(folder.path()), 0, stored, computed), 0);
    // A CRC with its top bit set is negative as int32_t, so it is compared as an unsigned number.
    EXPECT_EQ(uint32_t(stored), ReferenceCrc32(key.key.data(), key.key.size()));
    EXPECT_EQ(stored, computed);
}

}  // namespace
