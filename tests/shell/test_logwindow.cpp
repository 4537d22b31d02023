// The log window: lines newest first, the 8000 characters that stay behind
// the newest line, dropped lines while no log window exists, and the
// actions that show and close it.
#include "shell/ShellTestSupport.h"

#include "shell/WindowLog.h"

#include <rbframework/services.h>

#include <QPlainTextEdit>

#include <gtest/gtest.h>
#include "rbf_testing.h"

using shelltest::ShellRun;

namespace {

// A new ShellRun starts the program for each test, which then drives the global App through
// AppendLogFile and _FichierDetail_Action and reads the log field back. The log window exists as
// soon as the program has started, but hidden, so its text can be read and replaced without
// showing it. The start writes lines of its own, so a test that needs known contents empties the
// field first. The text() helper goes through fwindowlog and may be called only while a log window
// exists.
class LogWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(run.start()); }
    static QString text() { return theApp().fwindowlog->logtext()->Text(); }
    ShellRun run;
};

TEST_F(LogWindow, LineFormatAndOrder)
{
    // Fixed clock: the line starts with its short date and long time.
    const QDateTime when(QDate(2013, 3, 5), QTime(9, 7, 4));
    // With the clock frozen, all three lines carry the same stamp, and the expected text can be
    // rebuilt from the same instant afterwards.
    rbf::Date::SetTestClock([when] { return when; });
    theApp().fwindowlog->logtext()->SetText(QString());
    theApp().AppendLogFile(QStringLiteral("premier"));
    // An empty message still makes a line: the stamp, its closing tab and the line break.
    theApp().AppendLogFile(QString());
    // The second argument must leave no trace; the expected line ends right after "dernier".
    theApp().AppendLogFile(QStringLiteral("dernier"), QStringLiteral("not read"));
    // The clock is set through a static call, so it would carry over into later tests if it
    // stayed.
    rbf::Date::SetTestClock({});

    const rbf::Date d(when);
    const QString stamp = d.ShortDate() + QLatin1Char('\t') + d.LongTime() + QLatin1Char('\t');
    EXPECT_EQ(text(),
              stamp + QStringLiteral("dernier\n") + stamp + QStringLiteral("\n") + stamp + QStringLiteral("premier\n"));
}

TEST_F(LogWindow, StartLinesAreThereWhenFirstShown)
{
    WindowLog *log = theApp().fwindowlog.get();
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(rbf::testing::WidgetOf(log)->isVisible());
    EXPECT_TRUE(text().contains(QStringLiteral("Initialisation Sentorive")));
    theApp()._FichierDetail_Action();
    // Showing must reuse the window made at the start. A new one would come up without the start
    // lines checked below.
    EXPECT_EQ(theApp().fwindowlog.get(), log);
    EXPECT_TRUE(rbf::testing::WidgetOf(log)->isVisible());
    EXPECT_TRUE(text().contains(QStringLiteral("Initialisation Sentorive")));
}

TEST_F(LogWindow, EightThousandCharactersStayBehindTheNewestLine)
{
    rbf::TextArea *field = theApp().fwindowlog->logtext();
    field->SetText(QString());
    // Each message has at least 35 characters, so 400 of them far exceed the limit. The accented
    // letters take two bytes each in UTF-8, so a cut counted in bytes would fall at another place
    // than one counted in characters.
    for (int i = 0; i < 400; ++i)
        theApp().AppendLogFile(QStringLiteral("ligne numéro %1 ").arg(i) + QString(20, QChar(0xE9)));
    const QString before = text();
    // With 8000 characters or fewer nothing would be cut, and the last check would prove nothing.
    // The text is longer because the newest line comes on top of the 8000 kept.
    ASSERT_GT(before.size(), 8000);
    theApp().AppendLogFile(QStringLiteral("la plus récente"));
    const QString after = text();
    const qsizetype firstEnd = after.indexOf(QLatin1Char('\n'));
    EXPECT_TRUE(after.left(firstEnd).endsWith(QStringLiteral("\tla plus récente")));
    // Exactly the first 8000 characters (not bytes) of the earlier text follow.
    EXPECT_EQ(after.mid(firstEnd + 1), before.left(8000));
}

TEST_F(LogWindow, ANewestLineLongerThan8000StaysWhole)
{
    // The limit applies to the text behind a new line, not to the line itself. These 12000
    // characters stay whole while they are newest; the next append treats them as old text and
    // keeps only the first 8000 characters, stamp included.
    const QString huge(12000, QLatin1Char('x'));
    theApp().AppendLogFile(huge);
    const QString withHuge = text();
    EXPECT_TRUE(withHuge.left(withHuge.indexOf(QLatin1Char('\n'))).endsWith(huge));
    theApp().AppendLogFile(QStringLiteral("suivante"));
    const QString after = text();
    EXPECT_EQ(after.mid(after.indexOf(QLatin1Char('\n')) + 1), withHuge.left(8000));
}

TEST_F(LogWindow, TypedTextIsCarriedAlong)
{
    rbf::TextArea *field = theApp().fwindowlog->logtext();
    field->SetText(QString());
    // The text goes straight into the widget, past SetText, as typing would. AppendLogFile
    // therefore has to build on what the field shows now and not on a copy of what it last wrote.
    rbf::testing::WidgetOf(field)->insertPlainText(QStringLiteral("note du membre"));
    theApp().AppendLogFile(QStringLiteral("action"));
    EXPECT_TRUE(text().endsWith(QStringLiteral("\taction\nnote du membre")));
}

TEST_F(LogWindow, ClosedLogDropsLinesAndReopensEmpty)
{
    theApp()._FichierDetail_Action();
    WindowLog *first = theApp().fwindowlog.get();
    ASSERT_NE(first, nullptr);
    // "Fermer" with the log window in front.
    first->DoMenuItem(QStringLiteral("FichierFermer"));
    EXPECT_FALSE(theApp().fwindowlog);
    theApp().AppendLogFile(QStringLiteral("perdue"));  // dropped, nothing fails

    theApp()._FichierDetail_Action();
    WindowLog *second = theApp().fwindowlog.get();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(rbf::testing::WidgetOf(second)->isVisible());
    // The new window takes over neither the start lines nor those of the closed one.
    EXPECT_EQ(text(), QString());
    theApp().AppendLogFile(QStringLiteral("nouvelle"));
    EXPECT_TRUE(text().contains(QStringLiteral("\tnouvelle\n")));
    EXPECT_FALSE(text().contains(QStringLiteral("perdue")));
}

TEST_F(LogWindow, CloseBoxEmptiesTheProperty)
{
    theApp()._FichierDetail_Action();
    // This path does not pass through the "Fermer" item, yet it must clear fwindowlog just the
    // same.
    rbf::testing::WidgetOf(theApp().fwindowlog)->close();  // as the close box does
    EXPECT_FALSE(theApp().fwindowlog);
}

TEST_F(LogWindow, LayoutOfTheWindow)
{
    WindowLog *log = theApp().fwindowlog.get();
    EXPECT_EQ(log->Title(), QStringLiteral("Log"));
    EXPECT_EQ(log->Width(), 600);
    EXPECT_EQ(log->Height(), 252);
    EXPECT_EQ(log->FrameKind(), rbf::Frame::Document);
    rbf::TextArea *field = log->logtext();
    // The field ends at 11 + 577 = 588, which leaves 12 pixels to the right edge of the 600 wide
    // window.
    EXPECT_EQ(QRect(field->Left(), field->Top(), field->Width(), field->Height()), QRect(11, 16, 577, 207));
    EXPECT_EQ(field->Locks(), rbf::Control::LockNone);
    // The field stays editable, which is what lets a member type notes between the lines.
    EXPECT_FALSE(field->ReadOnly());
    ASSERT_NE(log->FichierFermer(), nullptr);
    EXPECT_EQ(log->FichierFermer()->Text(), QStringLiteral("Fermer"));
}

}  // namespace
