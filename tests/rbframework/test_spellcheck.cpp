// Spell checking of a text area with the real Hunspell and the installed
// French dictionary, on the offscreen platform: which words are underlined,
// the word being typed, the contextual menu's corrections and "Ignorer",
// quoted text, the text left exactly as set, only the shown lines judged,
// and an area without a dictionary.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include "rbf_testing.h"
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include "rbframework/controls.h"
#include "rbframework/ui.h"
#include "rbframework/window.h"
#include "support/event_loop.h"
#include "support/qt_app.h"
#include "support/qt_temp_dir.h"

namespace {

// The size leaves a margin of 10 around the 620 by 340 area that the tests place at (10, 10).
class Sample : public rbf::Window {
protected:
    void Layout() override { SetSize(640, 360); }
};

// Gives the Qt widget behind the area, so that tests can send it real events and read its
// document.
QPlainTextEdit *editOf(rbf::TextArea *area)
{
    return rbf::testing::WidgetOf(area);
}

// Lets the checker judge what the last change showed.
void settle()
{
    // Several turns, so that work queued during one turn can run in a later one.
    for (int i = 0; i < 3; ++i)
        testsupport::spin(1);
}

// The words drawn with the spell-check underline, in text order.
QStringList underlined(rbf::TextArea *area)
{
    // Judging happens in the event loop after a change, so reading the underlines at once could
    // show the state before it.
    settle();
    QStringList words;
    const QTextDocument *doc = editOf(area)->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (!b.layout())
            continue;
        // The underlines are read from each block's layout, where they are additional formats for
        // drawing and no part of the document's text or undo history.
        QList<QTextLayout::FormatRange> ranges = b.layout()->formats();
        // The ranges are sorted so that the words come out in text order, whatever order they were
        // added in.
        std::sort(ranges.begin(), ranges.end(), [](const auto &x, const auto &y) { return x.start < y.start; });
        for (const QTextLayout::FormatRange &r : ranges)
            if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                words.append(b.text().mid(r.start, r.length));
    }
    return words;
}

// Sends one key press per character, carrying the character as its text and no key code. The
// editor inserts it at the insertion point, which after SetText is the start of the text.
void type(rbf::TextArea *area, const QString &keys)
{
    for (QChar c : keys) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(editOf(area), &press);
    }
}

// For keys that act by their code and carry no text, such as Backspace and Return.
void key(rbf::TextArea *area, int code)
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(editOf(area), &press);
}

void moveTo(rbf::TextArea *area, int position)
{
    QTextCursor c = editOf(area)->textCursor();
    c.setPosition(position);
    // textCursor() returns a copy, so the moved cursor has to be set back on the editor.
    editOf(area)->setTextCursor(c);
}

// A right click in the middle of the first occurrence of `word`.
void rightClick(rbf::TextArea *area, const QString &word)
{
    QPlainTextEdit *edit = editOf(area);
    QTextCursor c(edit->document());
    // The index in the area's text serves as a document position, which holds as long as no
    // two-character line break comes before the word. The word must be present. In "Le medecin" it
    // starts at 3 and half its length is 3, so the click falls at position 6.
    c.setPosition(int(area->Text().indexOf(word)) + int(word.size()) / 2);
    const QPoint at = edit->cursorRect(c).center();
    // cursorRect uses viewport coordinates, so the event goes to the viewport and the global point
    // is mapped from there.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->viewport()->mapToGlobal(at));
    QApplication::sendEvent(edit->viewport(), &event);
}

// Each test starts with one open window whose area has its dictionary loaded. Further windows go
// into `windows`, which TearDown closes.
class SpellCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::ensureApp(); }
    void SetUp() override
    {
        // The folder is a static setting shared by all areas. It is reset before the window opens
        // and again in TearDown, so that a folder chosen by one test does not reach the next.
        rbf::TextArea::SetSpellDictionaryFolderForTesting(QString());
        area = open();
    }
    void TearDown() override
    {
        for (rbf::Window *x : windows)
            x->Close();
        testsupport::spin(1);
        rbf::TextArea::SetSpellDictionaryFolderForTesting(QString());
    }
    rbf::TextArea *open()
    {
        rbf::Window *x = rbf::New<Sample>();
        auto *a = new rbf::TextArea(x, QStringLiteral("Corps"));
        a->SetBounds(10, 10, 620, 340);
        a->SetSpellChecking(true);
        x->Show();
        // Listed before the wait, so that TearDown closes the window even if the dictionary never
        // loads. The check below is an EXPECT because an ASSERT cannot be used in a function that
        // returns a value.
        windows.append(x);
        // The dictionary loads in the background.
        EXPECT_TRUE(testsupport::waitFor([a] { return a->SpellChecking(); }));
        return a;
    }

    QList<rbf::Window *> windows;
    rbf::TextArea *area = nullptr;
};

TEST_F(SpellCheckTest, WhichWordsAreUnderlined)
{
    ASSERT_TRUE(area->SpellChecking());
    // Besides plain words, the rows cover words with digits, capitals, single letters, mail and
    // web addresses, both kinds of apostrophe, and hyphens.
    struct Case {
        const char *word;
        bool underlined;
    } cases[] = {
        {"médecin", false},
        {"Médecin", false},
        {"medecin", true},
        {"bonjourr", true},
        {"ordonnnance", true},
        {"HbA1c", false},
        {"IRM", false},
        {"ECG", false},
        {"2e", false},
        {"z", false},
        {"dupont@medecin.quorvane.test", false},
        {"<dupont@medecin.quorvane.test>,", false},
        {"https://medecin.quorvane.test/aide", false},
        {"www.quorvane.test", false},
        {"l'échographie", false},
        {"l’échographie", false},
        {"aujourd'hui", false},
        {"peut-être", false},
        {"c'est-à-dire", false},
        {"l'echographie", true},
    };
    for (const Case &c : cases) {
        const QString word = QString::fromUtf8(c.word);
        // The words around the tested one are correct, so an underline can only come from it.
        area->SetText(QStringLiteral("Voici ") + word + QStringLiteral(" pour vous."));
        const QStringList got = underlined(area);
        EXPECT_EQ(got.isEmpty(), !c.underlined) << c.word << " underlined: " << got.join('|').toStdString();
        if (c.underlined) {
            // The underline must span the whole word, with the article in "l'echographie"
            // included.
            EXPECT_EQ(got, QStringList{word}) << c.word;
        }
    }
    // Punctuation around a word is not part of it.
    area->SetText(QStringLiteral("(medecin), «bonjourr» ; fin."));
    EXPECT_EQ(underlined(area), (QStringList{"medecin", "bonjourr"}));
}

TEST_F(SpellCheckTest, AWordIsJudgedOnceFinishedAndTheUnderlineGoesWhenCorrected)
{
    type(area, QStringLiteral("Le medecin"));
    EXPECT_EQ(underlined(area), QStringList()) << "the word at the insertion point is still being typed";
    type(area, QStringLiteral(" "));
    EXPECT_EQ(underlined(area), QStringList{"medecin"});

    // Leaving a word without finishing it judges it too.
    type(area, QStringLiteral("bonjourr"));
    EXPECT_EQ(underlined(area), QStringList{"medecin"});
    // Nothing is typed here; moving the insertion point away is enough to have "bonjourr" judged.
    moveTo(area, 0);
    EXPECT_EQ(underlined(area), (QStringList{"medecin", "bonjourr"}));

    // Corrected inside the word: "medecin" becomes "médecin".
    moveTo(area, 5);
    key(area, Qt::Key_Backspace);
    type(area, QStringLiteral("é"));
    EXPECT_EQ(area->Text(), QStringLiteral("Le médecin bonjourr"));
    EXPECT_EQ(underlined(area), QStringList{"bonjourr"});
}

TEST_F(SpellCheckTest, ASuggestionReplacesTheWordInOneUndoStep)
{
    area->SetText(QStringLiteral("Le medecin viendra.\nBien à vous."));
    ASSERT_EQ(underlined(area), QStringList{"medecin"});
    // While the script exists it receives the menu's items and answers with the index of the one
    // to choose, so no real menu has to be clicked.
    rbf::UITestScript script;
    QStringList items;
    script.OnRequest = [&items](const rbf::UIRequest &request) {
        items = request.items;
        rbf::UIAnswer answer;
        // indexOf gives -1 when the correction is not offered, and the text check further down
        // then fails.
        answer.index = int(request.items.indexOf(QStringLiteral("médecin")));
        return answer;
    };
    rightClick(area, QStringLiteral("medecin"));
    ASSERT_FALSE(items.isEmpty());
    // Up to five corrections, then "Ignorer", then the area's own items.
    const qsizetype ignore = items.indexOf(QStringLiteral("Ignorer"));
    ASSERT_GE(ignore, 1);
    EXPECT_LE(ignore, 5);
    EXPECT_TRUE(items.mid(0, ignore).contains(QStringLiteral("médecin"))) << items.join('|').toStdString();
    EXPECT_EQ(items.value(ignore + 1), QStringLiteral("-"));
    // The separator is at ignore + 1, so this asks for at least two items after it.
    EXPECT_GT(items.size(), ignore + 3) << "the standard items follow";

    EXPECT_EQ(area->Text(), QStringLiteral("Le médecin viendra.\nBien à vous."));
    EXPECT_EQ(underlined(area), QStringList());
    // A single undo must bring the old word back. If removing and inserting were separate steps,
    // it would leave the sentence without the word.
    editOf(area)->undo();
    EXPECT_EQ(area->Text(), QStringLiteral("Le medecin viendra.\nBien à vous."));
    EXPECT_EQ(underlined(area), QStringList{"medecin"});
}

TEST_F(SpellCheckTest, TheMenuKeyOffersTheCorrectionsOfTheWordAtTheInsertionPoint)
{
    area->SetText(QStringLiteral("Bonjourr à tous."));
    ASSERT_EQ(underlined(area), QStringList{"Bonjourr"});
    // Puts the insertion point inside "Bonjourr", since the menu key has no clicked word to go by.
    moveTo(area, 3);
    rbf::UITestScript script;
    script.OnRequest = [](const rbf::UIRequest &request) {
        rbf::UIAnswer answer;
        answer.index = int(request.items.indexOf(QStringLiteral("Bonjour")));
        return answer;
    };
    QPlainTextEdit *edit = editOf(area);
    const QPoint at = edit->cursorRect().center();
    // A keyboard request goes to the editor itself and not to its viewport, unlike the right click
    // above.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, edit->mapToGlobal(at));
    QApplication::sendEvent(edit, &event);
    // Exactly one menu must have been asked for.
    ASSERT_EQ(script.RequestsOf(rbf::UIRequest::Kind::ContextualMenu).size(), 1);
    EXPECT_EQ(area->Text(), QStringLiteral("Bonjour à tous."));
}

TEST_F(SpellCheckTest, RightClickOnACorrectWordShowsTheAreaMenuAlone)
{
    area->SetText(QStringLiteral("Le médecin viendra."));
    // The script has no answer to give; it is here to show that this menu makes no request to it.
    rbf::UITestScript script;
    QStringList shown;
    rightClick(area, QStringLiteral("médecin"));
    // The area's own menu opens without waiting.
    testsupport::waitFor(
        [&shown] {
            // Runs again until a popup is open, then copies the item texts and closes the menu so
            // that it does not stay open for later tests.
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            for (QAction *a : menu->actions())
                shown.append(a->text());
            menu->close();
            return true;
        },
        2000);
    EXPECT_TRUE(script.Requests().isEmpty());
    // Without this check, a menu that never opened would pass the one below.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.contains(QStringLiteral("Ignorer")));
}

TEST_F(SpellCheckTest, IgnorerLastsWhileTheWindowIsOpen)
{
    area->SetText(QStringLiteral("Dupontel et dupontel, puis medecin."));
    ASSERT_EQ(underlined(area), (QStringList{"Dupontel", "dupontel", "medecin"}));
    rbf::UITestScript script;
    script.OnRequest = [](const rbf::UIRequest &request) {
        rbf::UIAnswer answer;
        answer.index = int(request.items.indexOf(QStringLiteral("Ignorer")));
        return answer;
    };
    // The search for the word is case-sensitive, so the click lands on the second one. Ignoring it
    // must clear "Dupontel" with its capital too.
    rightClick(area, QStringLiteral("dupontel"));
    EXPECT_EQ(underlined(area), QStringList{"medecin"});
    EXPECT_EQ(area->Text(), QStringLiteral("Dupontel et dupontel, puis medecin."));
    // A fresh occurrence, finished by the space, must stay plain as well.
    type(area, QStringLiteral("dupontel "));
    EXPECT_EQ(underlined(area), QStringList{"medecin"});

    // Another window knows nothing of it.
    rbf::TextArea *other = open();
    other->SetText(QStringLiteral("dupontel"));
    EXPECT_EQ(underlined(other), QStringList{"dupontel"});
}

TEST_F(SpellCheckTest, QuotedTextIsNotChecked)
{
    // The quote holds five words that would be underlined, as the end of this test shows, so an
    // empty result can only come from the quote being skipped.
    const QString quoted = QStringLiteral("-----Reponse au message de : dupontel du 12/03/2013-----\r\n"
                                          "Le medecin a vu l'echographie.\r\nbonjourr\r\n");
    area->SetText(quoted);
    // Must follow SetText, because setting a text drops the quote. Offset 0 makes the whole text a
    // quote.
    area->SetSpellCheckQuotedFrom(0);
    EXPECT_EQ(underlined(area), QStringList());

    // What the member types in front of it is checked; the quote stays as it was.
    type(area, QStringLiteral("Merci medecin"));
    // The new line goes in front of offset 0, so the start of the quote has to move along with it.
    key(area, Qt::Key_Return);
    EXPECT_EQ(underlined(area), QStringList{"medecin"});
    // Once the text has been edited, its line breaks read back as "\n" although it was set with
    // "\r\n".
    EXPECT_TRUE(area->Text().endsWith(QStringLiteral("l'echographie.\nbonjourr\n")));

    // A new text has no quote.
    area->SetText(quoted);
    EXPECT_EQ(underlined(area), (QStringList{"Reponse", "dupontel", "medecin", "l'echographie", "bonjourr"}));
}

TEST_F(SpellCheckTest, TheCheckerLeavesTheTextAsSet)
{
    // Mixes three kinds of line break, a tab and trailing spaces, so that a text rebuilt from the
    // document would differ from the one set.
    const QString text = QStringLiteral("Ligne medecin\r\nautre bonjourr\rtroisième\n\tfin  ");
    int changes = 0;
    area->TextChange = [&changes] { ++changes; };
    area->SetText(text);
    // Drops whatever SetText itself reported; from here on, only the checker could raise the
    // count.
    changes = 0;
    ASSERT_EQ(underlined(area), (QStringList{"medecin", "bonjourr"}));
    // Scrolling and then switching the checker off and on make it work again on an unchanged text.
    editOf(area)->verticalScrollBar()->setValue(1);
    settle();
    area->SetSpellChecking(false);
    EXPECT_EQ(underlined(area), QStringList());
    area->SetSpellChecking(true);
    EXPECT_EQ(underlined(area), (QStringList{"medecin", "bonjourr"}));
    EXPECT_EQ(area->Text(), text);
    EXPECT_EQ(changes, 0);
    // An underline must not become an undo step, or the user's first undo would seem to do
    // nothing.
    EXPECT_FALSE(editOf(area)->document()->isUndoAvailable());
}

TEST_F(SpellCheckTest, OnlyTheShownLinesAreJudged)
{
    QString text;
    // Each line has exactly one wrong word, so the number of underlines is the number of lines
    // judged.
    for (int i = 0; i < 4000; ++i)
        text += QStringLiteral("ligne %1 avec un medecin\n").arg(i);
    area->SetText(text);
    const QStringList first = underlined(area);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), 100);
    // The text ends with a line break, so the last block is empty and the one before it holds the
    // last words.
    const QTextBlock last = editOf(area)->document()->lastBlock().previous();
    ASSERT_TRUE(last.text().endsWith(QStringLiteral("medecin")));
    auto underlinedIn = [](const QTextBlock &b) {
        for (const QTextLayout::FormatRange &r : b.layout()->formats())
            if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                return true;
        return false;
    };
    EXPECT_FALSE(underlinedIn(last));
    QScrollBar *bar = editOf(area)->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The lines that scrolling brings into view are judged in the event loop, so they need a turn
    // before the check.
    settle();
    EXPECT_TRUE(underlinedIn(last));
}

TEST_F(SpellCheckTest, AnAreaOpenedWhileTheDictionaryLoadsUnderlinesOnceItIsLoaded)
{
    rbf::TextArea::SetSpellDictionaryFolderForTesting(QString());  // loads again
    // Built by hand because open() waits for the dictionary, and here the text has to be set and
    // typed before it is there.
    rbf::Window *x = rbf::New<Sample>();
    windows.append(x);
    auto *a = new rbf::TextArea(x, QStringLiteral("Corps"));
    a->SetBounds(10, 10, 620, 340);
    a->SetSpellChecking(true);
    x->Show();
    a->SetText(QStringLiteral("Le medecin viendra."));
    type(a, QStringLiteral("Bonjourr "));
    ASSERT_TRUE(testsupport::waitFor([a] { return a->SpellChecking(); }));
    // Both the text that was set and the word typed in front of it must be judged once loading
    // ends, without a further change.
    EXPECT_EQ(underlined(a), (QStringList{"Bonjourr", "medecin"}));
    EXPECT_EQ(a->Text(), QStringLiteral("Bonjourr Le medecin viendra."));
}

TEST_F(SpellCheckTest, TheShortDictionaryNameIsFound)
{
    testsupport::QtTempDir dir;
    // The folder holds the dictionary under the short name alone, so finding it cannot depend on
    // the fr_FR name. The test needs the system's French Hunspell files at these paths.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/hunspell/fr.aff"), dir.path() + QStringLiteral("/fr.aff")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/hunspell/fr.dic"), dir.path() + QStringLiteral("/fr.dic")));
    // Set before open(), so that the new area loads from this folder.
    rbf::TextArea::SetSpellDictionaryFolderForTesting(dir.path());
    rbf::TextArea *other = open();
    ASSERT_TRUE(other->SpellChecking());
    other->SetText(QStringLiteral("Le medecin."));
    EXPECT_EQ(underlined(other), QStringList{"medecin"});
}

TEST_F(SpellCheckTest, WithoutADictionaryTheAreaIsPlainAndSaysWhyOnce)
{
    struct Case {
        const char *name;
        QByteArray files;  // the content of fr.aff and fr.dic; none: no files
        const char *why;
    } cases[] = {
        {"no dictionary", QByteArray(), "aucun dictionnaire français (fr_FR ou fr) dans "},
        {"unreadable dictionary", QByteArray("SET UTF-8\n"), "illisible"},
    };
    for (const Case &c : cases) {
        testsupport::QtTempDir folder;
        // A null array means that no files are written, which leaves the folder empty; otherwise
        // both files get the same content.
        if (!c.files.isNull()) {
            for (const char *name : {"/fr.aff", "/fr.dic"}) {
                QFile f(folder.path() + QLatin1String(name));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(c.files);
            }
        }
        rbf::TextArea::SetSpellDictionaryFolderForTesting(folder.path());
        QStringList reasons;
        // Two windows use the same folder, and the count after the loop expects one report for
        // both.
        for (int i = 0; i < 2; ++i) {
            rbf::Window *x = rbf::New<Sample>();
            windows.append(x);
            auto *a = new rbf::TextArea(x, QStringLiteral("Corps"));
            a->SetBounds(10, 10, 620, 340);
            // Set before checking is switched on, so that an early report is not missed.
            a->SpellCheckUnavailable = [&reasons](const QString &why) { reasons.append(why); };
            a->SetSpellChecking(true);
            x->Show();
            a->SetText(QStringLiteral("Le medecin bonjourr."));
            type(a, QStringLiteral(" medecin "));
            // In the second pass the reason is already there, so this returns at once.
            testsupport::waitFor([&reasons] { return !reasons.isEmpty(); }, 5000);
            EXPECT_FALSE(a->SpellChecking()) << c.name;
            EXPECT_EQ(underlined(a), QStringList()) << c.name;
            EXPECT_EQ(a->Text(), QStringLiteral(" medecin Le medecin bonjourr.")) << c.name;
        }
        // Gives a second report time to arrive before the count is checked.
        testsupport::spin(20);
        ASSERT_EQ(reasons.size(), 1) << c.name;
        EXPECT_TRUE(reasons.first().startsWith(QStringLiteral("Vérification orthographique indisponible : ")));
        EXPECT_TRUE(reasons.first().contains(QString::fromUtf8(c.why))) << reasons.first().toStdString();
        EXPECT_TRUE(reasons.first().contains(folder.path())) << reasons.first().toStdString();
        // Leaves the temporary folder before `folder` goes out of scope at the end of this pass.
        rbf::TextArea::SetSpellDictionaryFolderForTesting(QString());
    }
}

}  // namespace
