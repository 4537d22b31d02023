// The address book's database: one table `adresses` (email, nom) in an
// SQLite file. Addresses are stored with every "@" written "à"; names as
// given. Every value goes into a statement as a bound parameter; listings
// take structured conditions, never a clause.
#pragma once

#include <rbframework/database.h>

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sentorive {

// The table as every copy of the program creates it.
inline constexpr char kBookTableStatement[] = "create table adresses (email varchar,nom varchar)";

// The stored form of an address (every "@" as "à") and back.
QString BookStoredAddress(const QString &address);
QString BookShownAddress(const QString &stored);
QString BookShownAddress(QString &&stored);  // the same, in the text's own buffer

struct BookEntry {
    QString name;   // `nom`
    QString email;  // `email`, stored form
};

// What a listing keeps: entries whose name, with its blanks removed, and
// whose stored address begin with the prefix given (letter case ignored for
// every letter, "%" and "_" taken literally). No prefix: no condition.
struct BookConditions {
    std::optional<QString> namePrefix;
    std::optional<QString> addressPrefix;
};

// The conditions of the live search from the window's two fields: a
// non-empty field gives a prefix, cleaned as an address is ("mailto:", "<",
// ">" and blanks removed) and case-folded, one character to one, as the
// database folds the stored texts; the address prefix in stored form.
BookConditions BookSearchConditions(const QString &nameField, const QString &addressField);

// Creates the table when it is missing, and the index on `email` that the
// duplicate look-ups use (a plain index: any copy of the program reads the
// file as before), and gives the connection a page cache that holds a large
// book. False when the table is not there to use: it could not be created
// (a read-only, locked or damaged file) or the commit failed. The index only
// speeds the look-ups: a book that holds the table but cannot take the
// index (one made by another copy, now read-only) is still used.
bool PrepareBookTables(rbf::SQLiteDatabase &db);

// The entries that meet the conditions, in the database's order; none when
// the query failed.
std::optional<QList<BookEntry>> ListBookEntries(rbf::SQLiteDatabase &db, const BookConditions &conditions);
// The same rows handed one by one as they are read (name, stored address);
// false on any error, which may come after some rows were handed.
bool EachBookEntry(rbf::SQLiteDatabase &db, const BookConditions &conditions,
                   const std::function<void(QString &&name, QString &&email)> &each);
// The same rows as lists of the two texts (name, stored address), which
// `each` may take.
bool EachBookRow(rbf::SQLiteDatabase &db, const BookConditions &conditions,
                 const std::function<void(QStringList &row)> &each);

// Whether a row holds exactly this `email`; none when the query failed.
std::optional<bool> BookHoldsAddress(rbf::SQLiteDatabase &db, const QString &email);

bool InsertBookEntry(rbf::SQLiteDatabase &db, const QString &name, const QString &email);
// Deletes every row with this name and this stored address.
bool DeleteBookEntries(rbf::SQLiteDatabase &db, const QString &name, const QString &email);
// Deletes the rows of every one of these entries (name and stored address)
// in one transaction: true when all were deleted and committed; otherwise
// the transaction is rolled back and the book holds every row it held.
bool DeleteBookEntriesTogether(rbf::SQLiteDatabase &db, const QList<BookEntry> &entries);

// Stores an imported entry unless the book holds its stored address (the
// one look-up: the program stores no address with an "@", so the address as
// it stands is held only when it has none, and is then its stored form):
// true when a row was inserted, false when the address was held, none when
// a statement failed.
std::optional<bool> AddBookEntryIfNew(rbf::SQLiteDatabase &db, const QString &address, const QString &name);

// AddBookEntryIfNew for the many entries of an import: the look-up and the
// insert are prepared once, and the texts are UTF-8 bytes, bound as they
// stand. The adder must not outlive the database's Close.
class BookEntryAdder {
public:
    explicit BookEntryAdder(rbf::SQLiteDatabase &db);
    // False when the statements could not be prepared (the database's error).
    bool IsReady() const { return look_ && insert_; }
    // The address as the export gives it (its "@" written "à" here) and the
    // name to store: true when a row was inserted, false when the stored
    // address was held, none when a statement failed.
    std::optional<bool> AddIfNew(QByteArrayView address, QByteArrayView name);

private:
    std::unique_ptr<rbf::SQLiteStatement> look_, insert_;
    std::string stored_;  // the stored address, rebuilt in place for each entry
};

}  // namespace sentorive
