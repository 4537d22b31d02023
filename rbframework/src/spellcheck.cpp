// Spell checking while typing with Hunspell and its French dictionary.
#include "spellcheck.h"

#include <hunspell.hxx>

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>

#include <string>
#include <utility>
#include <vector>

#include "layer_internal.h"
#include "rbframework/ui.h"

namespace rbf {

namespace {

// Words longer than this are beyond what the dictionary judges.
constexpr int kMaxWordLength = 100;
// Answers kept per dictionary before the memory starts again.
constexpr int kMaxKnownWords = 50000;

// The one search shared by the program. `tried` keeps a failed search from being repeated at every
// call; `told` is set by whichever of Shared and loaded deals with a failure first, so that the
// reason is not given twice. A dictionary whose load failed stays here without becoming Ready.
struct DictionaryState {
    QString testFolder;  // null: the system's folders
    bool tried = false;
    bool told = false;
    QString reason;
    std::shared_ptr<SpellDictionary> dictionary;
};

// Has no lock: the loading thread must not touch it, and hands its result to the application's
// thread instead.
DictionaryState &dictionaryState()
{
    static DictionaryState state;
    return state;
}

QStringList dictionaryFolders()
{
    const DictionaryState &s = dictionaryState();
    // The test folder replaces the system's folders altogether, so a test for a missing dictionary
    // does not depend on the machine.
    if (!s.testFolder.isEmpty())
        return {s.testFolder};
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell"),
            QStringLiteral("/usr/share/myspell/dicts")};
}

const QString kUnavailable = QStringLiteral("Vérification orthographique indisponible : ");

bool isWordChar(QChar c)
{
    // Marks count so that an "é" written as "e" plus a combining accent does not cut its word in
    // two.
    return c.isLetterOrNumber() || c.isMark();
}

// The characters that join two parts of one word: apostrophes and the hyphen.
bool isJoiner(QChar c)
{
    return c == QLatin1Char('\'') || c == QChar(0x2019) || c == QChar(0x02BC) || c == QLatin1Char('-');
}

// The signs may stand anywhere in the chunk, so an address in brackets or followed by a comma is
// left out whole.
bool isAddress(QStringView chunk)
{
    return chunk.contains(QLatin1Char('@')) || chunk.contains(QLatin1String("://")) ||
           chunk.contains(QLatin1String("www."), Qt::CaseInsensitive);
}

bool worthChecking(QStringView word)
{
    if (word.size() > kMaxWordLength)
        return false;
    // Letters are counted apart from the size because joiners and combining marks belong to the
    // word as well.
    int letters = 0;
    bool lower = false;
    for (QChar c : word) {
        // isNumber covers more than the ten digits: "m²" is left out just as "H1N1" is.
        if (c.isNumber())
            return false;
        if (c.isLetter()) {
            ++letters;
            lower = lower || c.isLower();
        }
    }
    // One letter, or an abbreviation in capitals ("IRM", "ECG").
    return letters > 1 && lower;
}

// The mark left on a line once judged; the line is up to date while this equals the checker's
// generation_. The text block owns it. The static casts to this type rely on nothing else storing
// user data in the same document.
class BlockData : public QTextBlockUserData {
public:
    int generation = 0;  // 0: not judged since it changed
};

// Turns an item's text into what the user reads: "&Copier\tCtrl+C" gives "Copier", and "&&" gives
// a single "&".
QString menuText(QString text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        text.truncate(tab);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- SpellDictionary

SpellDictionary::~SpellDictionary() = default;

std::shared_ptr<SpellDictionary> SpellDictionary::Shared(QString *why, const std::function<void(const QString &)> &tell)
{
    DictionaryState &s = dictionaryState();
    if (!s.tried) {
        // Set whatever the outcome, so the folders are searched once until SetFolderForTesting
        // clears it.
        s.tried = true;
        s.dictionary = find(&s.reason);
    }
    if (!s.dictionary && !s.told) {
        s.told = true;
        if (why)
            *why = s.reason;
    }
    // The first `tell` is kept. It is in place before a failure can be reported, since loaded is
    // queued to the event loop and not called from find.
    if (s.dictionary && !s.dictionary->tell_ && tell)
        s.dictionary->tell_ = tell;
    return s.dictionary;
}

void SpellDictionary::SetFolderForTesting(const QString &folder)
{
    DictionaryState &s = dictionaryState();
    s.testFolder = folder;
    s.tried = false;
    s.told = false;
    s.reason.clear();
    // Drops this reference alone: a checker that holds the old dictionary keeps it. If nobody
    // does, a load still running finds its weak pointer expired and its result is discarded.
    s.dictionary.reset();
}

// Finds the dictionary's files and starts loading them on a thread of their own.
std::shared_ptr<SpellDictionary> SpellDictionary::find(QString *why)
{
    const QStringList folders = dictionaryFolders();
    for (const QString &folder : folders) {
        // The folder comes before the name: "fr" in the first folder wins over "fr_FR" in the
        // second.
        for (const char *name : {"fr_FR", "fr"}) {
            const QString base = folder + QLatin1Char('/') + QLatin1String(name);
            const QString aff = base + QLatin1String(".aff"), dic = base + QLatin1String(".dic");
            // Hunspell needs both files, so a lone one is passed over and the search goes on.
            if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile())
                continue;
            // The constructor is private, which std::make_shared cannot reach.
            std::shared_ptr<SpellDictionary> d(new SpellDictionary);
            // A weak pointer, so that a load in progress does not keep alive a dictionary that
            // nobody uses any more.
            std::weak_ptr<SpellDictionary> weak = d;
            // The thread reads nothing shared: it may outlive the program's statics.
            QThread *thread = QThread::create([weak, aff, dic, unavailable = kUnavailable] {
                // Reading the files is the slow part, and the reason for the thread. The encoded
                // names are temporaries that live until the constructor returns.
                auto hunspell =
                    std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
                QStringConverter::Encoding encoding = QStringConverter::Utf8;
                QString reason;
                const QString named = QString::fromStdString(hunspell->get_dict_encoding());
                // Spellings of one name are brought together: "ISO8859-1" and "iso-8859-1" both
                // become "ISO88591", and "utf-8" becomes "UTF8".
                const QString plain = named.toUpper().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
                if (plain == QLatin1String("ISO88591") || plain == QLatin1String("LATIN1"))
                    encoding = QStringConverter::Latin1;
                else if (plain != QLatin1String("UTF8"))
                    reason = unavailable + QStringLiteral("codage « ") + named + QStringLiteral(" » du dictionnaire ") +
                             aff + QStringLiteral(" non pris en charge");
                // A dictionary that does not know the commonest word did not load.
                if (reason.isEmpty() && !hunspell->spell(std::string("bonjour")))
                    reason = unavailable + QStringLiteral("dictionnaire ") + dic + QStringLiteral(" illisible");
                // A null pointer is how loaded recognises a failure, so a Hunspell object with a
                // reason against it must not go through.
                if (!reason.isEmpty())
                    hunspell.reset();
                QCoreApplication *app = QCoreApplication::instance();
                if (!app)
                    return;
                // Released to a plain pointer because a lambda holding a unique_ptr could not be
                // copied. The queued call takes ownership back.
                Hunspell *raw = hunspell.release();
                QMetaObject::invokeMethod(
                    app,
                    [weak, raw, encoding, reason] {
                        // Owned before the dictionary is looked for, so that it is freed even when
                        // the dictionary is gone.
                        std::unique_ptr<Hunspell> owned(raw);
                        if (std::shared_ptr<SpellDictionary> d = weak.lock())
                            d->loaded(std::move(owned), encoding, reason);
                    },
                    Qt::QueuedConnection);
            });
            // The thread object has no parent and deletes itself once its work is over.
            QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            thread->start(QThread::LowPriority);
            // Returned before the load ends: until loaded has run, Ready is false and neither
            // Check nor Suggest may be called.
            return d;
        }
    }
    *why = kUnavailable + QStringLiteral("aucun dictionnaire français (fr_FR ou fr) dans ") +
           folders.join(QStringLiteral(", "));
    return nullptr;
}

void SpellDictionary::loaded(std::unique_ptr<Hunspell> hunspell, QStringConverter::Encoding encoding,
                             const QString &reason)
{
    if (!hunspell) {
        // The waiting functions will not be run, and what they captured is released.
        waiting_.clear();
        DictionaryState &s = dictionaryState();
        if (!s.told) {
            s.told = true;
            if (tell_)
                tell_(reason);
        }
        return;
    }
    // Set before the waiting functions run: they find Ready true and may call Check at once.
    hunspell_ = std::move(hunspell);
    encoding_ = encoding;
    // The list is taken out of the member first, so a function that comes back to this object does
    // not disturb the loop.
    const auto waiting = std::exchange(waiting_, {});
    // A context destroyed while the dictionary loaded reads as null, and its function, which may
    // capture it, is skipped.
    for (const auto &[context, then] : waiting)
        if (context)
            then();
}

void SpellDictionary::WhenReady(QObject *context, std::function<void()> then)
{
    // When already loaded, `then` runs inside this call, so whatever it uses must be set up
    // beforehand.
    if (Ready())
        then();
    else
        waiting_.append({QPointer<QObject>(context), std::move(then)});
}

bool SpellDictionary::encode(const QString &word, std::string &out)
{
    // A new encoder for each word, so that an error met in one word does not carry over to the
    // next.
    QStringEncoder encoder(encoding_);
    const QByteArray bytes = encoder.encode(word);
    // With a Latin 1 dictionary, "cœur" fails here, as "œ" is not in that set.
    if (encoder.hasError())
        return false;
    out.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

bool SpellDictionary::Check(const QString &word)
{
    // The key is the exact spelling, capitals included, since case can change the dictionary's
    // answer. Answers stay valid because hunspell_ does not change once loaded.
    const auto known = known_.constFind(word);
    if (known != known_.constEnd())
        return known.value();
    std::string bytes;
    // The order matters: `bytes` is filled by encode, and spell is not reached when that fails.
    // The word then counts as correct.
    const bool correct = !encode(word, bytes) || hunspell_->spell(bytes);
    // Emptied whole before the insertion, so the memory stays within its bound; the words still in
    // use are simply asked again.
    if (known_.size() >= kMaxKnownWords)
        known_.clear();
    known_.insert(word, correct);
    return correct;
}

QStringList SpellDictionary::Suggest(const QString &word, int count)
{
    std::string bytes;
    if (!encode(word, bytes))
        return {};
    QStringList out;
    for (const std::string &s : hunspell_->suggest(bytes)) {
        QStringDecoder decoder(encoding_);
        const QString suggestion = decoder.decode(QByteArrayView(s.data(), qsizetype(s.size())));
        // What cannot be decoded and what is already listed is skipped without using up a place.
        if (decoder.hasError() || suggestion.isEmpty() || out.contains(suggestion))
            continue;
        out.append(suggestion);
        if (out.size() >= count)
            break;
    }
    return out;
}

// ---------------------------------------------------------------- words

QList<SpellWord> CheckableWords(const QString &line)
{
    QList<SpellWord> words;
    const qsizetype n = line.size();
    qsizetype i = 0;
    // Each turn takes one chunk between spaces, so that an address is seen whole before
    // punctuation cuts it up.
    while (i < n) {
        while (i < n && line.at(i).isSpace())
            ++i;
        const qsizetype chunkStart = i;
        while (i < n && !line.at(i).isSpace())
            ++i;
        const qsizetype chunkEnd = i;
        // The chunk is empty when the line ends in spaces; i has then reached n and the loop ends.
        if (chunkStart == chunkEnd || isAddress(QStringView(line).mid(chunkStart, chunkEnd - chunkStart)))
            continue;
        qsizetype j = chunkStart;
        // Cuts the chunk into words with positions counted from the start of the line, as the
        // underlines need. "(l'échographie)," gives one word at 1 of length 13.
        while (j < chunkEnd) {
            while (j < chunkEnd && !isWordChar(line.at(j)))
                ++j;
            const qsizetype start = j;
            // A joiner is kept only between two word characters: "peut-être" stays whole, "dit-"
            // gives "dit", and a double hyphen separates.
            while (j < chunkEnd) {
                if (isWordChar(line.at(j)))
                    ++j;
                else if (j > start && isJoiner(line.at(j)) && j + 1 < chunkEnd && isWordChar(line.at(j + 1)))
                    ++j;
                else
                    break;
            }
            if (j > start && worthChecking(QStringView(line).mid(start, j - start)))
                words.append(SpellWord{int(start), int(j - start), line.mid(start, j - start)});
        }
    }
    return words;
}

// ---------------------------------------------------------------- SpellChecker

SpellChecker::SpellChecker(QPlainTextEdit *edit, std::shared_ptr<SpellDictionary> dictionary, QObject *parent)
    : QObject(parent), edit_(edit), doc_(edit->document()), dictionary_(std::move(dictionary))
{
    sweepTimer_.setSingleShot(true);
    // A zero delay runs the sweep from the event loop once the current event is handled; several
    // requests made meanwhile give one sweep.
    sweepTimer_.setInterval(0);
    connect(&sweepTimer_, &QTimer::timeout, this, &SpellChecker::sweep);
    connect(doc_, &QTextDocument::contentsChange, this, &SpellChecker::changed);
    connect(edit_, &QPlainTextEdit::cursorPositionChanged, this, &SpellChecker::scheduleSweep);
    connect(edit_->verticalScrollBar(), &QScrollBar::valueChanged, this, &SpellChecker::scheduleSweep);
    // Both widgets are watched because eventFilter takes mouse menu requests from the viewport and
    // keyboard ones from the edit.
    edit_->viewport()->installEventFilter(this);
    edit_->installEventFilter(this);
    // Runs at once if the dictionary is loaded, which is why the connections come first. Passing
    // this as context prevents a call after the checker is destroyed.
    dictionary_->WhenReady(this, [this] {
        ++generation_;
        scheduleSweep();
    });
    scheduleSweep();
}

SpellChecker::~SpellChecker()
{
    // The document can go before the checker; its layouts and marks went with it.
    if (!doc_)
        return;
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        if (b.layout() && !b.layout()->formats().isEmpty()) {
            b.layout()->clearFormats();
            doc_->markContentsDirty(b.position(), b.length());
        }
        // The marks live on with the document. A later checker starts again at generation 1 and
        // would take an old mark of 1 for a line already judged.
        if (auto *data = static_cast<BlockData *>(b.userData()))
            data->generation = 0;
    }
}

void SpellChecker::SetQuotedFrom(int position)
{
    if (!doc_ || !edit_)
        return;
    // A cursor rather than a number, because Qt moves it along with the edits made before it.
    quoteStart_ = QTextCursor(doc_);
    // characterCount includes the final paragraph separator, so the last valid position is one
    // less; an empty document has a count of 1 and allows 0.
    quoteStart_.setPosition(qBound(0, position, doc_->characterCount() - 1));
    ++generation_;
    // The lines shown are judged again at once, the others when shown.
    const QTextCursor cursor = edit_->textCursor();
    for (QTextBlock b = doc_->findBlock(visibleFrom_); b.isValid() && b.position() <= visibleTo_; b = b.next())
        judge(b, cursor);
    scheduleSweep();
}

void SpellChecker::TextReplaced()
{
    quoteStart_ = QTextCursor();
    // A line number kept from the old text would point to an unrelated line of the new one.
    waitingBlock_ = -1;
    ++generation_;
    scheduleSweep();
}

bool SpellChecker::misspelled(const QString &word)
{
    // Ignoring "Bonjour" also covers "bonjour" and "BONJOUR". The ignored words are looked up
    // first, which spares the dictionary.
    return !ignored_.contains(word.toLower()) && !dictionary_->Check(word);
}

// The lines that an edit touched.
void SpellChecker::changed(int from, int, int charsAdded)
{
    if (!doc_ || !edit_)
        return;
    const QTextCursor cursor = edit_->textCursor();
    // The end is included, so a deletion, with nothing added, still judges the line at `from`, and
    // a typed line break judges both halves.
    const int end = from + charsAdded;
    for (QTextBlock b = doc_->findBlock(from); b.isValid() && b.position() <= end; b = b.next())
        judge(b, cursor);
    scheduleSweep();
}

// Underlines the misspelled words of the line when it is shown or holds the
// insertion point; otherwise leaves it to be judged once shown.
void SpellChecker::judge(QTextBlock block, const QTextCursor &cursor)
{
    const int from = block.position();
    // A block's length counts its separator, which is not part of the text.
    const int length = block.length() - 1;
    const bool atCursor = cursor.blockNumber() == block.blockNumber();
    const bool shown = from + length >= visibleFrom_ && from <= visibleTo_;
    auto *data = static_cast<BlockData *>(block.userData());
    // Marking 0 makes a later sweep take the line up. A line without data needs nothing, as it
    // already counts as not judged.
    if ((!shown && !atCursor) || !dictionary_->Ready()) {
        if (data)
            data->generation = 0;
        return;
    }
    if (!data) {
        data = new BlockData;
        block.setUserData(data);
    }
    data->generation = generation_;
    // The line is judged afresh, so its waiting word is forgotten; the loop below notes it again
    // if it is still being typed.
    if (waitingBlock_ == block.blockNumber())
        waitingBlock_ = -1;

    int limit = length;
    // With the quote at 120, a line at 100 of length 50 is checked for 20 characters; one at 130
    // gives -10, bounded to 0, so it loses any underline.
    if (!quoteStart_.isNull())
        limit = qBound(0, quoteStart_.position() - from, limit);
    QList<QTextLayout::FormatRange> ranges;
    if (limit > 0) {
        QTextLayout::FormatRange range;
        range.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        range.format.setUnderlineColor(QColor(Qt::red));
        // -1 matches no word's end, so nothing waits when the insertion point is elsewhere or text
        // is selected.
        const int insertion = atCursor && !cursor.hasSelection() ? cursor.positionInBlock() : -1;
        const QString text = block.text();
        const QList<SpellWord> words = CheckableWords(limit < text.size() ? text.left(limit) : text);
        for (const SpellWord &w : words) {
            // Only a word that ends at the insertion point waits; with the point inside it, the
            // word is judged.
            if (w.start + w.length == insertion) {
                // Still being typed.
                waitingBlock_ = block.blockNumber();
                waitingEnd_ = insertion;
                continue;
            }
            if (misspelled(w.text)) {
                range.start = w.start;
                range.length = w.length;
                ranges.append(range);
            }
        }
    }
    QTextLayout *layout = block.layout();
    // Equal underlines need no redraw, which is the usual case while typing.
    if (!layout || layout->formats() == ranges)
        return;
    layout->setFormats(ranges);
    // Redraws the line; no change of the text is signalled.
    doc_->markContentsDirty(from, block.length());
}

void SpellChecker::scheduleSweep()
{
    // A pending timer is not restarted, so a steady run of events cannot keep pushing the sweep
    // back.
    if (!sweepTimer_.isActive())
        sweepTimer_.start();
}

// Judges the lines shown that are not judged yet, and the word left at the
// insertion point once the member has left it.
void SpellChecker::sweep()
{
    if (!doc_ || !edit_)
        return;
    const QWidget *viewport = edit_->viewport();
    visibleFrom_ = edit_->cursorForPosition(QPoint(0, 0)).block().position();
    // The position nearest the corner is returned, so a text shorter than the area gives its last
    // line.
    const QTextBlock last = edit_->cursorForPosition(QPoint(viewport->width(), viewport->height())).block();
    // This is where the next line starts. As the tests use <=, the line just below the area counts
    // as shown too.
    visibleTo_ = last.position() + last.length();
    const QTextCursor cursor = edit_->textCursor();
    for (QTextBlock b = doc_->findBlock(visibleFrom_); b.isValid() && b.position() <= visibleTo_; b = b.next()) {
        const auto *data = static_cast<const BlockData *>(b.userData());
        // Lines judged in this generation are skipped, so scrolling costs only the lines that
        // newly appear.
        if (!data || data->generation != generation_)
            judge(b, cursor);
    }
    // Comes after the loop, where judge may have set or cleared the waiting word.
    if (waitingBlock_ >= 0) {
        if (cursor.hasSelection() || cursor.blockNumber() != waitingBlock_ || cursor.positionInBlock() != waitingEnd_) {
            const QTextBlock b = doc_->findBlockByNumber(waitingBlock_);
            // Cleared before judge, which can set it again; clearing it afterwards would lose
            // that.
            waitingBlock_ = -1;
            if (b.isValid())
                judge(b, cursor);
        }
    }
}

bool SpellChecker::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
        // The event still goes on to the widget: the filter merely notes that other lines may be
        // shown.
        scheduleSweep();
        break;
    case QEvent::ContextMenu: {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const bool keyboard = menuEvent->reason() == QContextMenuEvent::Keyboard;
        if (keyboard && watched == edit_) {
            const QTextCursor at = edit_->textCursor();
            // cursorRect is in the viewport's coordinates, so the viewport must do the mapping;
            // the menu opens just under the insertion point.
            const QPoint global = edit_->viewport()->mapToGlobal(edit_->cursorRect(at).bottomLeft());
            if (contextMenu(at, global))
                return true;
        } else if (!keyboard && watched == edit_->viewport()) {
            // True consumes the event, otherwise the area's own menu would open after this one.
            if (contextMenu(edit_->cursorForPosition(menuEvent->pos()), menuEvent->globalPos()))
                return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// The contextual menu on an underlined word: its suggestions and "Ignorer"
// above the area's standard items. False when the click is on no underlined
// word (the area's own menu is shown then).
bool SpellChecker::contextMenu(const QTextCursor &at, const QPoint &globalPos)
{
    if (!dictionary_->Ready())
        return false;
    const QTextBlock block = at.block();
    if (!block.isValid() || !block.layout())
        return false;
    const int inBlock = at.positionInBlock();
    SpellWord word;
    bool found = false;
    // The underlines themselves tell which words are wrong, so the menu agrees with what is seen
    // and ignored words need no test.
    for (const QTextLayout::FormatRange &r : block.layout()->formats()) {
        // The end is included: an insertion point just after the last letter counts as on the
        // word.
        if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline && r.start <= inBlock &&
            inBlock <= r.start + r.length) {
            word = SpellWord{r.start, r.length, block.text().mid(r.start, r.length)};
            found = true;
            break;
        }
    }
    if (!found || word.text.isEmpty())
        return false;

    // This cursor follows edits made while the menu is open, and its copy tells replaceWord where
    // the word then is.
    QTextCursor selection(doc_);
    selection.setPosition(block.position() + word.start);
    selection.setPosition(block.position() + word.start + word.length, QTextCursor::KeepAnchor);
    // A read-only area offers no corrections.
    const QStringList suggestions = edit_->isReadOnly() ? QStringList() : dictionary_->Suggest(word.text, 5);

    // The caller owns the standard menu. The added actions are its children and are deleted with
    // it.
    std::unique_ptr<QMenu> menu(edit_->createStandardContextMenu());
    // Null if the standard menu is empty; insertAction then appends.
    QAction *before = menu->actions().value(0);
    for (const QString &s : suggestions) {
        // "&" is doubled so that it shows instead of marking a shortcut; the replacement itself
        // uses the plain `s`.
        auto *a = new QAction(QString(s).replace(QLatin1Char('&'), QLatin1String("&&")), menu.get());
        connect(a, &QAction::triggered, this, [this, selection, word, s] { replaceWord(selection, word.text, s); });
        menu->insertAction(before, a);
    }
    auto *ignore = new QAction(QStringLiteral("Ignorer"), menu.get());
    connect(ignore, &QAction::triggered, this, [this, word] { ignoreWord(word.text); });
    menu->insertAction(before, ignore);
    if (before)
        menu->insertSeparator(before);

    if (UI::HasTestHook()) {
        const QList<QAction *> actions = menu->actions();
        QStringList items;
        for (const QAction *a : actions)
            items.append(a->isSeparator() ? QStringLiteral("-") : menuText(a->text()));
        // The index counts separators, which are listed as "-", so it applies directly to
        // `actions`. A negative one chooses nothing.
        const int chosen = UI::PopupMenu(items);
        if (chosen >= 0 && chosen < actions.size() && !actions.at(chosen)->isSeparator() &&
            actions.at(chosen)->isEnabled())
            actions.at(chosen)->trigger();
    } else {
        ModalScope scope;
        // Blocks in an event loop of its own until the menu closes; the chosen action runs before
        // the menu is deleted.
        menu->exec(globalPos);
    }
    // True even when nothing was chosen, because the request has been answered.
    return true;
}

void SpellChecker::replaceWord(QTextCursor word, const QString &was, const QString &with)
{
    // The text under the menu may have changed meanwhile: replace only the word itself.
    if (word.selectedText() != was)
        return;
    // Removing the old word and inserting the new one form a single undo step. The edit reaches
    // changed, which judges the line again.
    word.beginEditBlock();
    word.insertText(with);
    word.endEditBlock();
}

void SpellChecker::ignoreWord(const QString &word)
{
    // Kept in this checker alone: the other text areas go on underlining the word, and it is
    // forgotten when the checker is destroyed.
    ignored_.insert(word.toLower());
    // Makes every mark out of date, so that the word loses its underline wherever it occurs, at
    // once in the lines shown and later in the others.
    ++generation_;
    scheduleSweep();
}

}  // namespace rbf
