#include "UserExport.h"

#include "AddressBook.h"
#include "TagReader.h"

#include <algorithm>

namespace sentorive {

QString CleanExportText(const QString &text)
{
    auto quote = [](QChar c) { return c == QChar(0x2019) || c == u'\'' || c == u'"'; };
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
    QStringView block, value;
    ExportEntry found;
    while (entries.ExtractView(1, block, pos)) {
        ++number;
        const QString ville = first(town, block, value) ? CleanExportText(value.toString()) : QString();
        if (!first(name, block, value))
            continue;
        found.name = CleanExportText(value.toString()) + QStringLiteral(", ") + ville;
        found.number = number;
        if (!first(email, block, value))
            continue;
        found.address = value.toString();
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
