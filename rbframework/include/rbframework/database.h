// A small SQL database on one SQLite file.
//
// Every value goes into a statement as a bound parameter ("?" in the text,
// values in order); a statement text holds exactly one statement. Statements
// run in SQLite's autocommit mode, so each one is stored when it returns;
// Commit ends a transaction that a caller began with "BEGIN" and is harmless
// otherwise; Close rolls back such a transaction when it was not committed.
// When a failed statement made SQLite roll back the caller's transaction
// (a full disk, a damaged file), the next Commit fails: nothing that the
// transaction held was stored.
//
// Each connection keeps its most recent statements prepared, so a statement
// run again and again is prepared once and only bound anew. A loop over many
// rows (an import) can also hold its statements itself (Prepare) and bind
// its texts as UTF-8 bytes, without a conversion or a copy.
//
// LIKE ignores letter case for every letter, accented ones included ("é"
// matches "É"): both sides are compared after Unicode case folding. "%" and
// "_" keep their meaning, and LIKE ... ESCAPE works as usual.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace rbf {

// One row of a record set: its fields by column name.
class Record {
public:
    Record() = default;
    Record(QStringList names, QVariantList values) : names_(std::move(names)), values_(std::move(values)) {}
    // The value of the field of that name (letter case ignored); an invalid
    // QVariant when there is no such column or the value is NULL.
    QVariant Field(const QString &name) const;
    // The field as a text ("" when NULL or absent).
    QString Text(const QString &name) const { return Field(name).toString(); }
    QVariant Field(qsizetype column) const
    {
        return column >= 0 && column < values_.size() ? values_[column] : QVariant();
    }
    qsizetype FieldCount() const { return values_.size(); }
    const QStringList &Names() const { return names_; }

private:
    QStringList names_;
    QVariantList values_;
};

// The rows a select gave, in the order the database gave them.
class RecordSet {
public:
    qsizetype RecordCount() const { return rows_.size(); }
    bool IsEmpty() const { return rows_.isEmpty(); }
    const Record &at(qsizetype row) const { return rows_.at(row); }
    const QStringList &Columns() const { return columns_; }
    QList<Record>::const_iterator begin() const { return rows_.cbegin(); }
    QList<Record>::const_iterator end() const { return rows_.cend(); }

private:
    friend class SQLiteDatabase;
    QStringList columns_;
    QList<Record> rows_;
};

class SQLiteDatabase;

// One statement prepared by SQLiteDatabase::Prepare, run again and again.
// It belongs to its database: the database's Close (or its end) finalizes
// it, and every later Run fails.
class SQLiteStatement {
public:
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement &) = delete;
    SQLiteStatement &operator=(const SQLiteStatement &) = delete;

    // Runs the statement with these texts (UTF-8 bytes, read in place) for
    // its parameters, in order, until its first row or its end: true when it
    // gave a row, false when it ended without one; none on any error, told by
    // the database's ErrorMessage (and, as for any statement, a transaction
    // that SQLite rolled back makes the next Commit fail), or when the
    // database was closed since.
    std::optional<bool> Run(std::initializer_list<QByteArrayView> texts);

private:
    friend class SQLiteDatabase;
    SQLiteStatement(SQLiteDatabase *db, sqlite3_stmt *stmt) : db_(db), stmt_(stmt) {}
    SQLiteDatabase *db_;
    sqlite3_stmt *stmt_;
};

class SQLiteDatabase {
public:
    SQLiteDatabase() = default;
    explicit SQLiteDatabase(const QString &file) : file_(file) {}
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase &) = delete;
    SQLiteDatabase &operator=(const SQLiteDatabase &) = delete;

    void SetDatabaseFile(const QString &file) { file_ = file; }
    const QString &DatabaseFile() const { return file_; }

    // Opens the file when it exists and is a database; false otherwise (a
    // missing file is not created).
    bool Connect();
    // Creates the file and opens it; an existing database file is opened as
    // it is, and a file that is not a database is left untouched (false).
    bool CreateDatabaseFile();
    bool IsOpen() const { return db_ != nullptr; }

    // Runs one statement with its parameters; false on any error.
    bool Execute(const QString &sql, const QVariantList &params = {});
    // Runs one query; none on any error.
    std::optional<RecordSet> Select(const QString &sql, const QVariantList &params = {});
    // The fields of one row, in column order.
    using RowSink = std::function<void(const QVariantList &values)>;
    // Runs one query and hands each row to `each` as it is read, without a
    // record set (for large listings); false on any error, which may come
    // after some rows were handed.
    bool SelectEach(const QString &sql, const QVariantList &params, const RowSink &each);
    // The fields of one row as texts, in column order: each field's
    // QVariant::toString() (a NULL as a null QString), in a list of the
    // row's own, which `each` may take.
    using TextRowSink = std::function<void(QStringList &fields)>;
    // SelectEach with the rows as texts, without a QVariant for each field.
    bool SelectEachText(const QString &sql, const QVariantList &params, const TextRowSink &each);
    // Prepares one statement for many runs; none (with the error) when the
    // database is not open or the text is not exactly one valid statement.
    std::unique_ptr<SQLiteStatement> Prepare(const QString &sql);
    // Commits the transaction that the caller began; false when it could
    // not be committed or was already rolled back after a failed statement.
    bool Commit();
    // Rolls back the caller's transaction, if one is still open.
    void Rollback();
    void Close();

    // The last error's text, for messages ("" after a success).
    const QString &ErrorMessage() const { return error_; }

private:
    friend class SQLiteStatement;
    bool open(bool create);
    sqlite3_stmt *prepare(const QString &sql);
    bool run(const QString &sql, const QVariantList &params, RecordSet *rows, const RowSink *each = nullptr,
             const TextRowSink *eachText = nullptr);
    sqlite3_stmt *statement(const QString &sql);
    bool bind(sqlite3_stmt *stmt, const QVariantList &params, QByteArray *kept);
    bool step(sqlite3_stmt *stmt, RecordSet *rows, const RowSink *each);
    bool stepTexts(sqlite3_stmt *stmt, const TextRowSink &each);
    void forgetStatements();

    QString file_;
    sqlite3 *db_ = nullptr;
    QString error_;
    // Prepared statements by their text, the most recently used first.
    std::vector<std::pair<QString, sqlite3_stmt *>> cache_;
    bool transactionLost_ = false;             // SQLite rolled back the caller's transaction
    std::vector<SQLiteStatement *> prepared_;  // the statements of Prepare still alive
};

}  // namespace rbf
