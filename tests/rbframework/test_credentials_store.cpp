// CredentialStore against the real Secret Service of the private D-Bus
// session that the test script starts (gnome-keyring, unlocked).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <cstdlib>

#include "rbframework/credentials.h"

using rbf::CredentialStore;

namespace {

// The prefix of the entry names of the test that runs: its own for each test
// and each repetition, so that neither another test nor a run against the
// same keyring ever meets its entries.
QString &entryPrefix()
{
    static QString prefix;
    return prefix;
}

QString entryName(const QString &base)
{
    return entryPrefix() + base;
}

class Credentials : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const QString run = QString::number(QDateTime::currentMSecsSinceEpoch()) + "-" +
                                   QString::number(QCoreApplication::applicationPid());
        static int repetition = 0;
        entryPrefix() = "test-" + run + "-" +
                        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                        QString::number(++repetition) + "-";
        static const bool answers = [] {
            const QString probe = entryName("probe");
            return CredentialStore::Store(probe, "p") && CredentialStore::Read(probe) == QString("p");
        }();
        // The test command starts a secret service: one that does not answer
        // is a fault of the run, never a reason to pass quietly.
        if (!answers)
            GTEST_FAIL() << "no Secret Service answers in this D-Bus session (scripts/with-keyring.sh)";
    }
};

}  // namespace

TEST_F(Credentials, ValuesComeBackExactly)
{
    const QString cases[] = {
        "secret",
        "with blanks  inside ",
        QString::fromUtf8("mot de passé àçœ€"),
        "line end at the end\n",
        "\r\ncrlf\ttab",
        QString::fromUtf8("\u2603 \U0001F511"),
        QString(4096, 'k'),
        "quote\" and ' and \\",
    };
    int i = 0;
    for (const QString &value : cases) {
        const QString name = entryName("value" + QString::number(i++) + ".mdp");
        ASSERT_TRUE(CredentialStore::Store(name, value));
        const std::optional<QString> back = CredentialStore::Read(name);
        ASSERT_TRUE(back.has_value()) << name.toStdString();
        EXPECT_EQ(*back, value);
    }
}

TEST_F(Credentials, StoringAgainReplaces)
{
    const QString name = entryName("cabinet.mdp");
    ASSERT_TRUE(CredentialStore::Store(name, "first"));
    ASSERT_TRUE(CredentialStore::Store(name, "second"));
    EXPECT_EQ(CredentialStore::Read(name), QString("second"));
    ASSERT_TRUE(CredentialStore::Store(name, "first"));
    EXPECT_EQ(CredentialStore::Read(name), QString("first"));
}

// The empty text is a value, not "no entry": a failed signature password is
// remembered as empty.
TEST_F(Credentials, EmptyValueIsKeptApartFromNoEntry)
{
    const QString name = entryName("cabinet.mdp2");
    EXPECT_FALSE(CredentialStore::Read(name).has_value());
    ASSERT_TRUE(CredentialStore::Store(name, "sig"));
    ASSERT_TRUE(CredentialStore::Store(name, ""));
    const std::optional<QString> back = CredentialStore::Read(name);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->isEmpty());
}

// Entries are told apart by their whole name, letter case included.
TEST_F(Credentials, EntriesAreSeparateByName)
{
    const QString key = entryName("cabinet.mdp");
    const QString signature = entryName("cabinet.mdp2");
    const QString upper = entryName("Cabinet.mdp");
    ASSERT_TRUE(CredentialStore::Store(key, "key password"));
    ASSERT_TRUE(CredentialStore::Store(signature, "signature password"));
    EXPECT_FALSE(CredentialStore::Read(upper).has_value());
    ASSERT_TRUE(CredentialStore::Store(signature, ""));
    EXPECT_EQ(CredentialStore::Read(key), QString("key password"));
    EXPECT_FALSE(CredentialStore::Read(entryName("cabinet")).has_value());
    EXPECT_FALSE(CredentialStore::Read(entryName("cabinet.md")).has_value());
}

// Without any reachable Secret Service: a failed write and no entry, at once
// (run in a fresh process whose session bus does not exist).
TEST(CredentialsUnavailable, FailureReadsAsNoEntry)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sentorive-bus", 1);
            ::unsetenv("DISPLAY");
            const bool stored = CredentialStore::Store("nobody.mdp", "x");
            const bool found = CredentialStore::Read("nobody.mdp").has_value();
            std::exit(!stored && !found ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
