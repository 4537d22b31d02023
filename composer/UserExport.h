// The user address export of the network's directory: "utilisateur" tag
// blocks, each with "nom", "ville" and "email" blocks in any order, read
// with the program's tag reader (a text search: no DTD, no entities, no
// nesting). Entries are read one after the other from the start.
#pragma once

#include <rbframework/database.h>

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace sentorive {

// Exports larger than this are refused before they are read.
inline constexpr qint64 kMaxUserExportBytes = qint64(64) * 1024 * 1024;

struct ExportEntry {
    QString address;  // the "email" block as it stands
    QString name;     // the cleaned "nom", ", " and the cleaned "ville"
    int number = 0;   // the entry's place in the export, counting every entry from 1
};

// Every right single quotation mark, apostrophe and quotation mark as a blank.
QString CleanExportText(const QString &text);

// Calls `entry` for every entry that has a "nom" and an "email" block, in
// file order; returns the number of entries read (with or without them).
int ReadUserExport(const QString &text, const std::function<void(const ExportEntry &)> &entry);
// The same for an export as its bytes, taken as UTF-8 (as QString::fromUtf8
// takes them: a malformed sequence reads as a replacement character).
int ReadUserExportUtf8(QByteArrayView utf8, const std::function<void(const ExportEntry &)> &entry);

// Imports the export into the book, all or nothing, in one transaction of
// its own: every entry whose stored address the book does not hold is
// inserted (AddBookEntryIfNew), and `stored` is told of it. True once the
// whole export is committed; at the first statement that fails (a full
// disk, a locked or damaged book) the transaction is rolled back whole and
// nothing of the export is stored: false, with the database's error.
bool ImportUserExport(rbf::SQLiteDatabase &db, const QString &text,
                      const std::function<void(const ExportEntry &)> &stored);
// The same for an export as its bytes, taken as UTF-8 as above; `stored` is
// told the number of each entry stored. The rows are the same bytes as the
// text's import stores.
bool ImportUserExportUtf8(rbf::SQLiteDatabase &db, QByteArrayView utf8, const std::function<void(int number)> &stored);

}  // namespace sentorive
