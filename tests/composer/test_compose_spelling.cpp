// Spelling in the compose window's body, in the real program run with the
// installed French dictionary: a reply's banner and quoted text are left
// unchecked while what the member types is checked, the message text is the
// same with the checker on and off, and without a dictionary the body is
// plain and the log says why once.
#include "ComposerTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include "rbf_testing.h"
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "support/event_loop.h"
#include "support/qt_temp_dir.h"

using composetest::ComposeRun;

namespace {

// Holds "medecin", which the tests expect to be underlined when the member types it. No underline
// after the prefill therefore means that the quote was skipped, not that it was spelled correctly.
const QString kReceived = QStringLiteral("Le medecin a vu l'echographie hier.\nbonjourr\nDr Dupontel\n");

// Returns the words marked as misspelled, in document order and with repeats. The marks are read
// from each block's layout formats, which are kept apart from the text itself.
QStringList underlined(rbf::TextArea *area)
{
    // Lets the event loop turn a few times first, so that checking work still waiting there can
    // run before the marks are read.
    for (int i = 0; i < 3; ++i)
        testsupport::spin(1);
    QStringList words;
    for (QTextBlock b = rbf::testing::WidgetOf(area)->document()->begin(); b.isValid(); b = b.next())
        for (const QTextLayout::FormatRange &r : b.layout()->formats())
            if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                words.append(b.text().mid(r.start, r.length));
    return words;
}

// Enters text as key presses, so it passes through the editor's own key handling at the caret
// instead of replacing the content. A line end is sent as Return with no text; other characters go
// as text with key code 0. sendEvent returns only after the key has been handled.
void type(rbf::TextArea *area, const QString &keys)
{
    for (QChar c : keys) {
        QKeyEvent press(QEvent::KeyPress, c == QLatin1Char('\n') ? Qt::Key_Return : 0, Qt::NoModifier,
                        c == QLatin1Char('\n') ? QString() : QString(c));
        QApplication::sendEvent(rbf::testing::WidgetOf(area), &press);
    }
}

// A reply to dupont, the member typing in front of the quoted text.
WNouveauMessage *typedReply(ComposeRun &r, bool spelling)
{
    WNouveauMessage *w = r.compose();
    if (!w)
        return nullptr;
    w->EditFieldCorps()->SetSpellChecking(spelling);
    // Only the run with the checker has to wait for it to come on. A timeout gives null, which the
    // caller's ASSERT_NE reports.
    if (spelling && !testsupport::waitFor([w] { return w->EditFieldCorps()->SpellChecking(); }))
        return nullptr;
    w->setmessage(QStringLiteral("12/03/2013 09:30"), QStringLiteral("dupont"), kReceived, QStringLiteral("Note"));
    // The caret is not moved first, so the result also depends on setmessage leaving it in front
    // of the quote. The curly apostrophe is there to show that the checker does not alter it.
    type(w->EditFieldCorps(), QStringLiteral("Merci, le medecin confirme l’IRM.\n\n"));
    return w;
}

TEST(ComposeSpelling, TheReplyQuoteIsLeftAloneAndTheMemberTextChecked)
{
    rbf::TextArea::SetSpellDictionaryFolderForTesting(QString());
    ComposeRun r;
    ASSERT_TRUE(r.start());
    WNouveauMessage *w = r.compose();
    ASSERT_NE(w, nullptr);
    // The dictionary loads in the background.
    ASSERT_TRUE(testsupport::waitFor([w] { return w->EditFieldCorps()->SpellChecking(); }));
    w->setmessage(QStringLiteral("12/03/2013 09:30"), QStringLiteral("dupont"), kReceived, QStringLiteral("Note"));
    // Checked before typing, so a mark found later can only come from the typed text. "medecin"
    // then stands in both quote and answer, but must be listed once.
    EXPECT_EQ(underlined(w->EditFieldCorps()), QStringList());
    type(w->EditFieldCorps(), QStringLiteral("Merci, le medecin confirme.\n"));
    EXPECT_EQ(underlined(w->EditFieldCorps()), QStringList{"medecin"});
    w->Close();
}

TEST(ComposeSpelling, TheMessageTextIsTheSameWithAndWithoutTheChecker)
{
    rbf::TextArea::SetSpellDictionaryFolderForTesting(QString());
    ComposeRun r;
    ASSERT_TRUE(r.start());
    // Both windows are open in the same run, which also shows that the checker is switched for
    // each text area separately.
    WNouveauMessage *on = typedReply(r, true);
    WNouveauMessage *off = typedReply(r, false);
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    // Without these three checks the comparison below could pass with the checker off in both
    // windows.
    ASSERT_TRUE(on->EditFieldCorps()->SpellChecking());
    ASSERT_FALSE(off->EditFieldCorps()->SpellChecking());
    ASSERT_EQ(underlined(on->EditFieldCorps()), QStringList{"medecin"});

    const QString text = on->messageText();
    EXPECT_EQ(text, off->messageText());
    EXPECT_EQ(on->EditFieldCorps()->Text(), off->EditFieldCorps()->Text());
    EXPECT_TRUE(on->EditFieldCorps()->Text().startsWith(QStringLiteral("Merci, le medecin confirme l’IRM.\n\n-----")));
    // The received text must come through whole, its misspelled words included.
    EXPECT_TRUE(text.contains(kReceived));
}

TEST(ComposeSpelling, WithoutADictionaryTheLogSaysWhyOnce)
{
    // A new, empty folder, so no dictionary can be found in it. The object has to live as long as
    // the test uses the path.
    testsupport::TempDir none;
    const QString folder = QString::fromStdString(none.path());
    rbf::TextArea::SetSpellDictionaryFolderForTesting(folder);
    ComposeRun r;
    ASSERT_TRUE(r.start());
    WNouveauMessage *first = r.compose();
    // A second window, to show that the log line is not repeated for each window opened.
    WNouveauMessage *second = r.compose();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    testsupport::spin(20);
    EXPECT_FALSE(first->EditFieldCorps()->SpellChecking());
    // The final blank ends the last word, so an empty result cannot come from a word still being
    // typed.
    type(second->EditFieldCorps(), QStringLiteral("Le medecin bonjourr "));
    EXPECT_EQ(underlined(second->EditFieldCorps()), QStringList());
    EXPECT_EQ(second->EditFieldCorps()->Text(), QStringLiteral("Le medecin bonjourr "));
    EXPECT_EQ(r.logText().count(QStringLiteral("Vérification orthographique indisponible")), 1)
        << qPrintable(r.logText());
    EXPECT_TRUE(r.logText().contains(folder));
    // The folder is a static setting that would outlast this test, so it is set back to what the
    // other tests use.
    rbf::TextArea::SetSpellDictionaryFolderForTesting(QString());
}

}  // namespace
