// The user address export, read and imported into a real book file as the
// address book's import does: every entry yielded has a name and an address,
// every row stored comes from one of them, and nothing but the book is
// written.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <QSet>
#include <QString>

#include "AddressBook.h"
#include "TagReader.h"
#include "UserExport.h"
#include "fuzz/fuzz_support.h"
#include "support/temp_dir.h"

namespace fuzzentries {

// The export read again with the tag reader called block after block, as
// the import's description reads it; for short inputs only (that walk is
// quadratic on hostile text, the reader is not).
inline QStringList TagReaderWalk(const QString &text, int &count)
{
    QStringList found;
    int pos = 1;
    QString block, value, town, address;
    count = 0;
    while (sentorive::ExtractXMLBlock(text, QStringLiteral("utilisateur"), 1, block, pos)) {
        ++count;
        int p = 1;
        const bool hasTown = sentorive::ExtractXMLBlock(block, QStringLiteral("ville"), 1, town, p);
        p = 1;
        if (!sentorive::ExtractXMLBlock(block, QStringLiteral("nom"), 1, value, p))
            continue;
        p = 1;
        if (!sentorive::ExtractXMLBlock(block, QStringLiteral("email"), 1, address, p))
            continue;
        found << sentorive::CleanExportText(value) + QStringLiteral(", ") +
                     (hasTown ? sentorive::CleanExportText(town) : QString()) + QChar(0) + address + QChar(0) +
                     QString::number(count);
    }
    return found;
}

struct ExportBook {
    ExportBook() : path(QString::fromStdString(sandbox.out() + "AnnuaireA2.rdb")), db(path)
    {
        FUZZ_CHECK(db.CreateDatabaseFile());
        sentorive::PrepareBookTables(db);
        db.Execute(QStringLiteral("pragma journal_mode = memory"));
        db.Execute(QStringLiteral("pragma synchronous = off"));
    }
    fuzzsupport::Sandbox sandbox;
    QString path;
    rbf::SQLiteDatabase db;
};

inline int FuzzUserExport(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static ExportBook book;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    QStringList yielded;
    int lastNumber = 0;
    const int count = sentorive::ReadUserExport(text, [&](const sentorive::ExportEntry &e) {
        FUZZ_CHECK(e.number > lastNumber);
        lastNumber = e.number;
        FUZZ_CHECK(e.name.contains(QStringLiteral(", ")));
        FUZZ_CHECK(!e.name.contains(QLatin1Char('\'')) && !e.name.contains(QLatin1Char('"')) &&
                   !e.name.contains(QChar(0x2019)));
        FUZZ_CHECK(e.address.size() < text.size() && e.name.size() <= 2 * text.size() + 2);
        yielded << e.name + QChar(0) + e.address + QChar(0) + QString::number(e.number);
    });
    FUZZ_CHECK(count >= lastNumber && count <= text.size());
    if (size <= 4096) {
        int walkCount = 0;
        FUZZ_CHECK(TagReaderWalk(text, walkCount) == yielded);
        FUZZ_CHECK(walkCount == count);
    }

    if (yielded.isEmpty())
        return 0;  // nothing for the book

    // The import into the book, whose rows are then deleted.
    QSet<QString> stored;
    FUZZ_CHECK(sentorive::ImportUserExport(book.db, text, [&](const sentorive::ExportEntry &e) {
        stored.insert(sentorive::BookStoredAddress(e.address));
    }));
    const std::optional<QList<sentorive::BookEntry>> rows = sentorive::ListBookEntries(book.db, {});
    FUZZ_CHECK(rows.has_value() && rows->size() == stored.size());
    for (const sentorive::BookEntry &row : *rows)
        FUZZ_CHECK(stored.contains(row.email) && row.name.contains(QStringLiteral(", ")));
    FUZZ_CHECK(book.db.Execute(QStringLiteral("delete from adresses")));

    // Only the book itself stands in the sandbox.
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(book.sandbox.out(), ec))
        FUZZ_CHECK(entry.path().filename() == "AnnuaireA2.rdb");
    for (const fs::directory_entry &entry : fs::directory_iterator(book.sandbox.root(), ec))
        FUZZ_CHECK(entry.path().filename() == "out");
    FUZZ_CHECK(!ec);
    return 0;
}

}  // namespace fuzzentries
