#include "UserExport.h"

#include "AddressBook.h"
#include "TagReader.h"

#include <algorithm>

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

// The walk of ReadUserExport, which stops when `entry` returns false. One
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

}  // namespace

int ReadUserExport(const QString &text, const std::function<void(const ExportEntry &)> &entry)
{
    return readEntries(text, [&](const ExportEntry &found) {
        entry(found);
        return true;
    });
}

bool ImportUserExport(rbf::SQLiteDatabase &db, const QString &text,
                      const std::function<void(const ExportEntry &)> &stored)
{
    // Immediate: a book that another connection is writing fails here,
    // before anything is read.
    if (!db.Execute(QStringLiteral("begin immediate")))
        return false;
    bool failed = false;
    readEntries(text, [&](const ExportEntry &entry) {
        const std::optional<bool> added = AddBookEntryIfNew(db, entry.address, entry.name);
        if (!added) {
            failed = true;
            return false;
        }
        if (*added)
            stored(entry);
        return true;
    });
    if (!failed && db.Commit())
        return true;
    db.Rollback();
    return false;
}

}  // namespace sentorive
