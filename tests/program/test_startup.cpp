// Start-up of the program in a throw-away application folder: the real start
// step, the real plugin, the key folder beside the program, the credential
// store of the test session, and the log lines and state it leaves.
#include "program/ProgramTestSupport.h"

#include "shell/QuorvaneClass.h"
#include "shell/WAbout.h"
#include "shell/WindowLog.h"
#include "mailbox/Window1.h"

#include <rbframework/credentials.h>

#include <QRegularExpression>

#include <gtest/gtest.h>
#include "rbf_testing.h"

using programtest::ProgramRun;

namespace {

const char kNoKey[] =
    "Aucune clef de cryptage n'a été trouvée ! Sentorive ne peut fonctionner en l'absence de clefs Quorvane valides";

// The log's lines, oldest first, without their date and time.
QStringList logMessages()
{
    WindowLog *log = theApp().fwindowlog.get();
    if (!log)
        return {};
    QStringList lines = log->logtext()->Text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList messages;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        messages << it->section(QLatin1Char('\t'), 2);
    return messages;
}

void expectEmptyKeyState()
{
    const App &app = theApp();
    EXPECT_EQ(app.fkey, QString());
    EXPECT_EQ(app.fpassword, QString());
    EXPECT_FALSE(app.fiswritable);
    EXPECT_EQ(app.fkeyfolderpath, QString());
    EXPECT_FALSE(app.fquorvanefolder.has_value());
    EXPECT_EQ(app.fwebmailurl, QString());
    EXPECT_EQ(app.fkeysignature, QString());
    EXPECT_EQ(app.fpasswordsignature, QString());
    EXPECT_FALSE(app.fwabout);
}

TEST(Startup, NoKeyFolder)
{
    ProgramRun run;
    ASSERT_TRUE(run.start());
    EXPECT_EQ(logMessages(), QStringList{QStringLiteral("Initialisation Sentorive")});
    EXPECT_EQ(run.ui.Messages(), QStringList{QString::fromUtf8(kNoKey)});
    expectEmptyKeyState();
    // The hidden log window exists and the main window opened after the message.
    ASSERT_TRUE(theApp().fwindowlog);
    EXPECT_FALSE(rbf::testing::WidgetOf(theApp().fwindowlog)->isVisible());
    ASSERT_NE(Window1::Instance(), nullptr);
    EXPECT_EQ(Window1::Instance()->Title(), QStringLiteral("Sentorive -  "));
    EXPECT_EQ(theApp().ShortVersion(), QStringLiteral("1.0"));
}

TEST(Startup, OnlyTheMasterKey)
{
    ProgramRun run;
    run.writeKey(QStringLiteral("Master"));
    run.writeKey(QStringLiteral("equipe"), shelltest::currentYear() - 1);
    ASSERT_TRUE(run.start());
    EXPECT_EQ(logMessages(),
              (QStringList{QStringLiteral("Initialisation Sentorive"), QStringLiteral("Dossier Clef : ") + run.clefs(),
                           QStringLiteral("Clef : ''"), QStringLiteral("Clef lecture seule")}));
    EXPECT_EQ(run.ui.Messages(), QStringList{QString::fromUtf8(kNoKey)});
    expectEmptyKeyState();
}

TEST(Startup, MemberKeyWithPasswordFile)
{
    ProgramRun run;
    run.writeKey(QStringLiteral("Master"));
    const QString member = shelltest::uniqueName(QStringLiteral("cabinet"));
    run.writeKey(member);
    run.writeFile(member + QStringLiteral(".mdp"), "motdepasse\n");
    ASSERT_TRUE(run.start());

    const App &app = theApp();
    EXPECT_TRUE(run.ui.Messages().isEmpty());
    EXPECT_EQ(app.fkey, member);
    EXPECT_EQ(app.fpassword, QStringLiteral("motdepasse\n"));  // whole content, line end included
    EXPECT_TRUE(app.fiswritable);
    ASSERT_TRUE(app.fquorvanefolder.has_value());
    EXPECT_EQ(app.fquorvanefolder->NativePath(), run.bin());
    EXPECT_EQ(app.fkeyfolderpath, run.bin() + QLatin1Char('/'));
    EXPECT_EQ(app.fwebmailurl, QString());
    EXPECT_EQ(
        logMessages(),
        (QStringList{QStringLiteral("Initialisation Sentorive"), QStringLiteral("Dossier Clef : ") + run.clefs(),
                     QStringLiteral("Clef : '") + member + QLatin1Char('\''), QStringLiteral("Clef lecture/ecriture"),
                     QStringLiteral("Chemin Clefs : ") + run.bin() + QLatin1Char('/')}));
    EXPECT_EQ(Window1::Instance()->Title(), QStringLiteral("Sentorive -  ") + member);
    // No signature key in the folder: the composer offers no signing.
    EXPECT_EQ(app.fkeysignature, QString());
    EXPECT_EQ(app.fpasswordsignature, QString());
}

TEST(Startup, ReadOnlyKey)
{
    ProgramRun run;
    run.writeKey(QStringLiteral("Master"));
    run.writeKey(QStringLiteral("lecteur"), shelltest::currentYear(), /*readOnly*/ true);
    ASSERT_TRUE(run.start());
    EXPECT_EQ(theApp().fkey, QStringLiteral("lecteur"));
    EXPECT_FALSE(theApp().fiswritable);
    EXPECT_EQ(theApp().fpassword, QString());
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Clef lecture seule")));
}

TEST(Startup, RememberedPasswordComesBeforeThePasswordFile)
{
    SHELLTEST_NEED_KEYRING();
    ProgramRun run;
    const QString member = shelltest::uniqueName(QStringLiteral("memo"));
    run.writeKey(member);
    run.writeFile(member + QStringLiteral(".mdp"), "from the file");
    ASSERT_TRUE(rbf::CredentialStore::Store(member + QStringLiteral(".mdp"), QStringLiteral("remembered")));
    ASSERT_TRUE(run.start());
    EXPECT_EQ(theApp().fpassword, QStringLiteral("remembered"));
}

TEST(Startup, SignatureKeyAndItsPassword)
{
    ProgramRun run;
    const QString member = shelltest::uniqueName(QStringLiteral("signe"));
    run.writeKey(member);
    const QString suffix = QLatin1Char('.') + shelltest::yearSuffix() + QStringLiteral(".key");
    run.writeFile(member + QStringLiteral(".bb") + suffix, "not a signature key name");
    run.writeFile(member + QStringLiteral(".c") + suffix, "-----BEGIN RSA PRIVATE KEY-----\n");
    run.writeFile(member + QStringLiteral(".mdp2"), "phrase");
    ASSERT_TRUE(run.start());
    EXPECT_EQ(theApp().fkeysignature, member + QStringLiteral(".c"));
    EXPECT_EQ(theApp().fpasswordsignature, QStringLiteral("phrase"));
}

TEST(Startup, KeyFolderPathWithBlanks)
{
    ProgramRun::Options options;
    options.binName = QStringLiteral("Cle USB/Medecin");
    ProgramRun run(options);
    run.writeKey(QStringLiteral("cabinet"));
    ASSERT_TRUE(run.start());
    EXPECT_EQ(theApp().fkeyfolderpath, run.root() + QStringLiteral("/Cle USB/Medecin/"));
    EXPECT_TRUE(
        logMessages().contains(QStringLiteral("Chemin Clefs : ") + run.root() + QStringLiteral("/Cle USB/Medecin/")));
}

TEST(Startup, TheKeyFolderPathReachesTheEngine)
{
    // The path the open step makes is the one the engine finds the keys with.
    ProgramRun run;
    run.writeKey(QStringLiteral("Master"));
    run.writeKey(QStringLiteral("cabinet"));
    ASSERT_TRUE(run.start());
    const QByteArray path = QFile::encodeName(theApp().fkeyfolderpath);
    QByteArray envelope, id, plain, id2;
    ASSERT_EQ(QuorvaneClass().RBCrypterMem4("essai", envelope, theApp().fkey.toLatin1(), path, "a@b", "", id), 0);
    ASSERT_EQ(QuorvaneClass().RBDecrypterMem4(envelope, plain, path, id2), 0);
    EXPECT_EQ(plain, QByteArray("essai"));
}

TEST(Startup, MissingPluginStopsTheStartWithAClearMessage)
{
    ProgramRun::Options options;
    options.plugin = false;
    ProgramRun run(options);
    run.writeKey(QStringLiteral("cabinet"));
    EXPECT_FALSE(run.start());
    ASSERT_EQ(run.ui.Messages().size(), 1);
    EXPECT_TRUE(run.ui.Messages().first().contains(QStringLiteral("quorvaneplugin")));
    EXPECT_TRUE(run.ui.Messages().first().contains(run.bin()));
    EXPECT_TRUE(rbf::Application::QuitRequested());
    EXPECT_EQ(rbf::Application::ExitCode(), 1);
    EXPECT_EQ(rbf::Application::Instance(), nullptr);
}

}  // namespace
