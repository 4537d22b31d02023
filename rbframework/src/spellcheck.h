// Spell checking while typing, private to the layer: the French dictionary
// (shared by every text area of the program) and the checker of one text
// area, which underlines the misspelled words of what is shown and adds the
// suggestions and "Ignorer" to the area's contextual menu.
#pragma once

#include <QHash>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <functional>
#include <memory>

class Hunspell;

namespace rbf {

// The French dictionary, shared by every text area of the program: found
// at the first call, then loaded in the background, so that no window waits
// for it.
class SpellDictionary {
public:
    ~SpellDictionary();
    // The shared dictionary, or null when no French dictionary is found.
    // The first call that finds none sets `why` to the reason; the later
    // ones leave it alone, so that the reason is told once. When the load
    // itself fails, the reason goes to the first `tell` given.
    static std::shared_ptr<SpellDictionary> Shared(QString *why, const std::function<void(const QString &)> &tell);
    // The one folder searched in place of the system's; empty restores them.
    // Drops the dictionary loaded, so that the next Shared searches again
    // (and tells its reason again).
    static void SetFolderForTesting(const QString &folder);

    bool Ready() const { return hunspell_ != nullptr; }
    // Runs `then` once the dictionary is loaded (from the event loop, while
    // `context` lives); never when the load fails.
    void WhenReady(QObject *context, std::function<void()> then);
    // True when the word is in the dictionary, or cannot be put in its
    // character set (nothing is underlined that the dictionary cannot
    // judge). Only once Ready.
    bool Check(const QString &word);
    // At most `count` corrections of the word, best first. Only once Ready.
    QStringList Suggest(const QString &word, int count);

private:
    SpellDictionary() = default;
    static std::shared_ptr<SpellDictionary> find(QString *why);
    void loaded(std::unique_ptr<Hunspell> hunspell, QStringConverter::Encoding encoding, const QString &reason);
    bool encode(const QString &word, std::string &out);
    std::unique_ptr<Hunspell> hunspell_;
    QStringConverter::Encoding encoding_ = QStringConverter::Utf8;
    QHash<QString, bool> known_;  // answers already given, bounded
    QList<QPair<QPointer<QObject>, std::function<void()>>> waiting_;
    std::function<void(const QString &)> tell_;
};

// One word of a line: its place in the line and its text.
struct SpellWord {
    int start = 0;
    int length = 0;
    QString text;
};

// The words of a line of text that the checker judges: not the ones of one
// letter, those holding a digit, all-capital abbreviations, words past the
// dictionary's length, nor any part of an e-mail or web address. Elisions
// and hyphenated words stay whole ("l'échographie", "peut-être").
QList<SpellWord> CheckableWords(const QString &line);

// The checker of one text area. It judges a line only when the line is shown
// or edited, and a word only once it is finished (the word that ends at the
// insertion point waits until the member leaves it). Its underlines are
// formats of the lines' layouts, not of the text: they change neither the
// text, nor its undo steps, nor raise a change of it.
class SpellChecker : public QObject {
    Q_OBJECT
public:
    SpellChecker(QPlainTextEdit *edit, std::shared_ptr<SpellDictionary> dictionary, QObject *parent);
    ~SpellChecker() override;
    // The text from this position on is quoted text and is not checked; the
    // position moves with the edits made before it.
    void SetQuotedFrom(int position);
    // The area's whole text is about to be replaced: nothing is quoted any more.
    void TextReplaced();
    // The dictionary is loaded: the checker underlines.
    bool Ready() const { return dictionary_->Ready(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void changed(int from, int charsRemoved, int charsAdded);
    void judge(QTextBlock block, const QTextCursor &cursor);
    bool misspelled(const QString &word);
    void scheduleSweep();
    void sweep();
    bool contextMenu(const QTextCursor &at, const QPoint &globalPos);
    void replaceWord(QTextCursor word, const QString &was, const QString &with);
    void ignoreWord(const QString &word);

    QPointer<QPlainTextEdit> edit_;
    QPointer<QTextDocument> doc_;
    std::shared_ptr<SpellDictionary> dictionary_;
    QTextCursor quoteStart_;  // null: nothing quoted
    QSet<QString> ignored_;   // lower case
    int generation_ = 1;      // bumped when every line must be judged again
    int visibleFrom_ = 0, visibleTo_ = 0;
    int waitingBlock_ = -1, waitingEnd_ = -1;  // the word left unjudged at the insertion point
    QTimer sweepTimer_;
};

}  // namespace rbf
