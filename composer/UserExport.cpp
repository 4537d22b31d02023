#include "UserExport.h"

#include "AddressBook.h"
#include "TagReader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sentorive {

namespace {

bool isQuote(QChar c)
{
    return c == QChar(0x2019) || c == u'\'' || c == u'"';
}

// CleanExportText on a text of the caller's own.
void cleanInPlace(QString &text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(), isQuote);
    if (first == text.cend())
        return;  // most names hold none: the text is not detached
    for (auto c = text.begin() + (first - text.cbegin()); c != text.end(); ++c)
        if (isQuote(*c))
            *c = u' ';
}

}  // namespace

QString CleanExportText(const QString &text)
{
    const auto quote = isQuote;
    const qsizetype first = std::find_if(text.cbegin(), text.cend(), quote) - text.cbegin();
    if (first == text.size())
        return text;  // most names hold none: no copy
    QString cleaned = text;
    for (auto c = cleaned.begin() + first; c != cleaned.end(); ++c)
        if (quote(*c))
            *c = u' ';
    return cleaned;
}

namespace {

// The walk of ReadUserExport over the decoded text, which stops when
// `entry` returns false. One
// tag reader per tag, kept for the whole export (the entries' reader walks
// the text in linear time; the others are set on each entry in turn).
int readEntries(const QString &text, const std::function<bool(const ExportEntry &)> &entry)
{
    TagBlockReader entries(text, QStringLiteral("utilisateur"));
    TagBlockReader town({}, QStringLiteral("ville"));
    TagBlockReader name({}, QStringLiteral("nom"));
    TagBlockReader email({}, QStringLiteral("email"));
    // The first block of the tag in the entry; false when there is none.
    auto first = [](TagBlockReader &reader, QStringView block, QStringView &value) {
        reader.SetData(block);
        int pos = 1;
        return reader.ExtractView(1, value, pos);
    };
    int number = 0, pos = 1;
    QStringView block, value, ville;
    // The entry's texts are rebuilt in place, in buffers that the entries
    // share: no allocation per entry once they are large enough.
    ExportEntry found;
    while (entries.ExtractView(1, block, pos)) {
        ++number;
        ville = first(town, block, value) ? value : QStringView();
        if (!first(name, block, value))
            continue;
        found.name.truncate(0);
        found.name.append(value).append(u", ").append(ville);
        cleanInPlace(found.name);
        found.number = number;
        if (!first(email, block, value))
            continue;
        found.address.truncate(0);
        found.address.append(value);
        if (!entry(found))
            break;
    }
    return number;
}

// ---- the export as UTF-8 bytes

// An entry as the import stores it: the name to store and the address as
// read, both UTF-8.
struct Utf8Entry {
    QByteArrayView name, address;
    int number = 0;
};
using Utf8Sink = std::function<bool(const Utf8Entry &)>;

// A small letter for an ASCII capital, any other byte as it is.
inline char foldedByte(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// Whether the ASCII mark (letter case folded) stands at `at`, whose byte is
// its first one, letter case ignored.
inline bool markAt(const char *data, qsizetype size, qsizetype at, QByteArrayView mark)
{
    if (at + mark.size() > size)
        return false;
    for (qsizetype k = 1; k < mark.size(); ++k)
        if (foldedByte(data[at + k]) != mark[k])
            return false;
    return true;
}

// The first place of an ASCII mark ("<" or "</" and a tag name, letter
// case folded) at or after a place of the bytes, with the last answer kept:
// a later question from a place between the last one and its answer has the
// same answer, so that stray marks cost one pass over the text.
class ByteMark {
public:
    explicit ByteMark(QByteArrayView folded) : mark_(folded) {}

    // The 0-based place, -1 when there is none.
    qsizetype find(QByteArrayView data, qsizetype from)
    {
        if (askedFrom_ >= 0 && from >= askedFrom_ && (foundAt_ < 0 || from <= foundAt_))
            return foundAt_;
        askedFrom_ = from;
        foundAt_ = search(data, from);
        return foundAt_;
    }

private:
    qsizetype search(QByteArrayView data, qsizetype from) const
    {
        const char *d = data.data();
        const qsizetype size = data.size();
        while (from < size) {
            const void *first = std::memchr(d + from, mark_[0], size_t(size - from));
            if (!first)
                return -1;
            const qsizetype at = static_cast<const char *>(first) - d;
            if (markAt(d, size, at, mark_))
                return at;
            from = at + 1;
        }
        return -1;
    }

    QByteArrayView mark_;
    qsizetype askedFrom_ = -1, foundAt_ = -1;
};

// One field tag of an entry, read as the tag reader reads the first block
// of its tag from the entry's start: the first opening mark, the first ">"
// after it and the first closing mark, all within the entry; found only
// when the three are there.
struct Field {
    Field(QByteArrayView openMark, QByteArrayView closeMark) : open(openMark), close(closeMark) {}
    QByteArrayView open, close;
    qsizetype openAt = -1, closeAt = -1;
    bool found = false;
    QByteArrayView value;
};

// The fields of the entries (town, name, address) by the letter after "<"
// or "</" that begins their tag name: "v", "n", "e".
enum { kTown, kName, kEmail, kFields };

inline int fieldOf(char c)
{
    return c == 'v' ? kTown : c == 'n' ? kName : c == 'e' ? kEmail : -1;
}

// From the ">" of an entry's opening mark on: the first closing mark of the
// entry's tag (its place, or -1 when there is none) and, in the one pass up
// to it, the fields' marks; then the fields' values within the entry.
qsizetype readEntryFields(QByteArrayView data, qsizetype valueAt, QByteArrayView close, Field *fields)
{
    const char *d = data.data();
    const qsizetype size = data.size();
    for (int f = 0; f < kFields; ++f)
        fields[f].openAt = fields[f].closeAt = -1;
    qsizetype m = -1;
    for (qsizetype from = valueAt; from < size;) {
        const void *less = std::memchr(d + from, '<', size_t(size - from));
        if (!less)
            break;
        const qsizetype at = static_cast<const char *>(less) - d;
        from = at + 1;
        const char next = at + 1 < size ? foldedByte(d[at + 1]) : 0;
        if (next == '/') {
            const char name = at + 2 < size ? foldedByte(d[at + 2]) : 0;
            if (name == close[2] && markAt(d, size, at, close)) {
                m = at;
                break;
            }
            const int f = fieldOf(name);
            if (f >= 0 && fields[f].closeAt < 0 && markAt(d, size, at, fields[f].close))
                fields[f].closeAt = at;
        } else if (const int f = fieldOf(next); f >= 0 && fields[f].openAt < 0 && markAt(d, size, at, fields[f].open)) {
            fields[f].openAt = at;
        }
    }
    for (int f = 0; f < kFields; ++f) {
        Field &field = fields[f];
        field.found = false;
        field.value = QByteArrayView();
        // Every mark read before the entry's closing mark ends before it (no
        // field mark holds a "<" after its first byte).
        if (m < 0 || field.openAt < 0 || field.closeAt < 0)
            continue;
        const void *gt = std::memchr(d + field.openAt + 1, '>', size_t(m - field.openAt - 1));
        if (!gt)
            continue;
        const qsizetype at = static_cast<const char *>(gt) - d + 1;
        field.found = true;
        if (field.closeAt > at)
            field.value = data.sliced(at, field.closeAt - at);
    }
    return m;
}

// Appends a name or a town cleaned: every right single quotation mark
// (three bytes), apostrophe and quotation mark as one blank.
void appendCleaned(std::string &out, QByteArrayView text)
{
    if (text.isEmpty())
        return;
    const char *d = text.data();
    const qsizetype size = text.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = d[i];
        qsizetype quote = 0;
        if (c == '\'' || c == '"')
            quote = 1;
        else if (c == '\xe2' && i + 2 < size && d[i + 1] == '\x80' && d[i + 2] == '\x99')
            quote = 3;
        if (!quote)
            continue;
        out.append(d + run, size_t(i - run)).push_back(' ');
        i += quote - 1;
        run = i + 1;
    }
    out.append(d + run, size_t(size - run));
}

// The walk of ReadUserExport straight over well-formed UTF-8 bytes: the
// marks are ASCII, and no character of the text but an ASCII one folds to an
// ASCII letter (see utf8Readable), so that they stand at the same places as
// in the decoded text, and every value, cut at ASCII marks, is the UTF-8 of
// the decoded value.
int readUtf8Entries(QByteArrayView data, const Utf8Sink &entry)
{
    const QByteArrayView tag("utilisateur"), close("</utilisateur");
    ByteMark open("<utilisateur"), end(">");
    Field fields[kFields] = {{"<ville", "</ville"}, {"<nom", "</nom"}, {"<email", "</email"}};
    const Field &town = fields[kTown], &name = fields[kName], &email = fields[kEmail];
    const char *d = data.data();
    std::string stored;  // the name to store, rebuilt in place
    int number = 0;
    // As the tag reader reads block after block with the position carried:
    // the opening mark from the position, the ">" after it, the closing mark
    // from the position; the next read from the closing mark and the tag's
    // length on.
    for (qsizetype from = 0;;) {
        const qsizetype h = open.find(data, from);
        const qsizetype l = h >= 0 ? end.find(data, h + 1) : -1;
        if (l < 0)
            break;
        // A closing mark that begins up to the ">" gives an empty entry (the
        // places looked at here lie before the next position: one pass).
        qsizetype m = -1;
        for (qsizetype at = from; at <= l; ++at) {
            const void *less = std::memchr(d + at, '<', size_t(l + 1 - at));
            if (!less)
                break;
            at = static_cast<const char *>(less) - d;
            if (markAt(d, data.size(), at, close)) {
                m = at;
                break;
            }
        }
        if (m >= 0) {
            for (Field &field : fields)
                field.found = false;
        } else {
            m = readEntryFields(data, l + 1, close, fields);
            if (m < 0)
                break;
        }
        ++number;
        from = m + tag.size();
        if (!name.found || !email.found)
            continue;
        stored.clear();
        appendCleaned(stored, name.value);
        stored.append(", ");
        appendCleaned(stored, town.value);
        if (!entry({QByteArrayView(stored.data(), qsizetype(stored.size())), email.value, number}))
            break;
    }
    return number;
}

// Whether the bytes hold the UTF-8 of the long s (C5 BF) or of the Kelvin
// sign (E2 84 AA): eight bytes at a time over ASCII text.
bool holdsAsciiFoldingLetters(QByteArrayView data)
{
    const auto *d = reinterpret_cast<const uchar *>(data.data());
    const qsizetype size = data.size();
    qsizetype i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            quint64 word;
            std::memcpy(&word, d + i, 8);
            if (!(word & 0x8080808080808080ULL)) {
                i += 8;
                continue;
            }
        }
        const uchar c = d[i];
        if ((c == 0xc5 && i + 1 < size && d[i + 1] == 0xbf) ||
            (c == 0xe2 && i + 2 < size && d[i + 1] == 0x84 && d[i + 2] == 0xaa))
            return true;
        ++i;
    }
    return false;
}

// Whether the bytes can be read as they stand: well-formed UTF-8 without
// the two characters beyond ASCII that fold to ASCII letters (the long s
// and the Kelvin sign, which the tag reader's letter case takes as "s" and
// "k").
bool utf8Readable(QByteArrayView data)
{
    return data.isValidUtf8() && !holdsAsciiFoldingLetters(data);
}

// The walk over any bytes: straight over them when they can be read so,
// else over the decoded text (each entry given back as UTF-8).
int walkUtf8(QByteArrayView data, const Utf8Sink &entry)
{
    if (utf8Readable(data))
        return readUtf8Entries(data, entry);
    QByteArray name, address;
    return readEntries(QString::fromUtf8(data), [&](const ExportEntry &found) {
        name = found.name.toUtf8();
        address = found.address.toUtf8();
        return entry({name, address, found.number});
    });
}

bool hasSurrogates(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
}

// The import of ImportUserExport, `stored` told of each entry stored.
bool importUtf8(rbf::SQLiteDatabase &db, QByteArrayView utf8, const std::function<void(const Utf8Entry &)> &stored)
{
    // Immediate: a book that another connection is writing fails here,
    // before anything is read.
    if (!db.Execute(QStringLiteral("begin immediate")))
        return false;
    bool failed = false;
    {
        BookEntryAdder adder(db);
        failed = !adder.IsReady();
        if (!failed) {
            walkUtf8(utf8, [&](const Utf8Entry &entry) {
                const std::optional<bool> added = adder.AddIfNew(entry.address, entry.name);
                if (!added) {
                    failed = true;
                    return false;
                }
                if (*added)
                    stored(entry);
                return true;
            });
        }
    }
    if (!failed && db.Commit())
        return true;
    db.Rollback();
    return false;
}

}  // namespace

int ReadUserExport(const QString &text, const std::function<void(const ExportEntry &)> &entry)
{
    // A text with characters beyond the basic plane (or halves of them) is
    // read as it stands: its UTF-8 would not give a lone half back.
    if (hasSurrogates(text)) {
        return readEntries(text, [&](const ExportEntry &found) {
            entry(found);
            return true;
        });
    }
    return ReadUserExportUtf8(text.toUtf8(), entry);
}

int ReadUserExportUtf8(QByteArrayView utf8, const std::function<void(const ExportEntry &)> &entry)
{
    ExportEntry found;
    return walkUtf8(utf8, [&](const Utf8Entry &e) {
        found.name = QString::fromUtf8(e.name);
        found.address = QString::fromUtf8(e.address);
        found.number = e.number;
        entry(found);
        return true;
    });
}

bool ImportUserExportUtf8(rbf::SQLiteDatabase &db, QByteArrayView utf8, const std::function<void(int number)> &stored)
{
    return importUtf8(db, utf8, [&stored](const Utf8Entry &entry) { stored(entry.number); });
}

bool ImportUserExport(rbf::SQLiteDatabase &db, const QString &text,
                      const std::function<void(const ExportEntry &)> &stored)
{
    // The rows are the UTF-8 of the text's values, which is the text's UTF-8
    // cut at its ASCII marks.
    ExportEntry found;
    return importUtf8(db, text.toUtf8(), [&](const Utf8Entry &e) {
        found.name = QString::fromUtf8(e.name);
        found.address = QString::fromUtf8(e.address);
        found.number = e.number;
        stored(found);
    });
}

}  // namespace sentorive
