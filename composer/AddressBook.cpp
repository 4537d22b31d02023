/*
 * Keeps an address book in the SQLite table "adresses": it creates the table, searches it by
 * prefix, and adds or deletes entries. Addresses are stored with "à" in place of "@", so text from
 * outside is converted before a look-up, an insert or a search. A search turns the typed fields
 * into conditions, then into LIKE patterns bound to one select, whose rows reach the caller
 * through a callback. PrepareBookTables has to succeed before the other calls, which expect the
 * table. Single additions and the prepared adder share the same two SQL texts.
 */
#include "AddressBook.h"

#include "TextHelpers.h"

namespace sentorive {

namespace {

const QChar kStoredAt(0x00E0);  // "à"

// A LIKE pattern that matches the texts beginning with `prefix`: its "%",
// "_" and "\" are escaped with "\".
QString prefixPattern(const QString &prefix)
{
    // "a_b" becomes "a\_b%": the underscore then matches only itself, and the last "%" is the one
    // wildcard.
    QString pattern;
    pattern.reserve(prefix.size() + 1);
    for (const QChar c : prefix) {
        if (c == u'%' || c == u'_' || c == u'\\')
            pattern += u'\\';
        pattern += c;
    }
    pattern += u'%';
    return pattern;
}

}  // namespace

QString BookStoredAddress(const QString &address)
{
    QString stored = address;
    stored.replace(QLatin1Char('@'), kStoredAt);
    return stored;
}

QString BookShownAddress(const QString &stored)
{
    // The copy is a temporary, so this picks the rvalue overload; passing stored itself would call
    // this function again without end.
    return BookShownAddress(QString(stored));
}

QString BookShownAddress(QString &&stored)
{
    stored.replace(kStoredAt, QLatin1Char('@'));
    return std::move(stored);
}

// An empty field sets no condition. "Dupont4242@" in the address field gives the prefix
// "dupont4242à", in the form the column holds.
BookConditions BookSearchConditions(const QString &nameField, const QString &addressField)
{
    BookConditions conditions;
    if (!nameField.isEmpty())
        conditions.namePrefix = NettoyerEmailQuorvane(nameField).toCaseFolded();
    if (!addressField.isEmpty())
        conditions.addressPrefix = BookStoredAddress(NettoyerEmailQuorvane(addressField)).toCaseFolded();
    return conditions;
}

bool PrepareBookTables(rbf::SQLiteDatabase &db)
{
    QString create = QString::fromLatin1(kBookTableStatement);
    // sizeof counts the closing null, so the insertion point is 13, just after "create table ";
    // the statement must begin with exactly that text.
    create.insert(int(sizeof "create table ") - 1, QStringLiteral("if not exists "));
    if (!db.Execute(create))
        return false;
    db.Execute(QStringLiteral("create index if not exists adresses_email on adresses (email)"));
    if (!db.Commit())
        return false;
    // A page cache that holds a large book whole: every search reads all of it.
    db.Execute(QStringLiteral("pragma cache_size = -32768"));
    return true;
}

bool EachBookEntry(rbf::SQLiteDatabase &db, const BookConditions &conditions,
                   const std::function<void(QString &&name, QString &&email)> &each)
{
    // The indexes follow the column order of the select in EachBookRow: name first, then address.
    return EachBookRow(db, conditions, [&each](QStringList &row) { each(std::move(row[0]), std::move(row[1])); });
}

bool EachBookRow(rbf::SQLiteDatabase &db, const BookConditions &conditions,
                 const std::function<void(QStringList &row)> &each)
{
    QString sql = QStringLiteral("select nom, email from adresses");
    QVariantList params;
    QStringList where;
    if (conditions.namePrefix) {
        // The typed text lost its blanks: so do the stored names.
        where << QStringLiteral("replace(nom, ' ', '') like ? escape '\\'");
        params << prefixPattern(*conditions.namePrefix);
    }
    if (conditions.addressPrefix) {
        where << QStringLiteral("email like ? escape '\\'");
        params << prefixPattern(*conditions.addressPrefix);
    }
    // Conditions and parameters are appended in the same order, name before address, so each "?"
    // gets its own pattern. With no condition the whole book is read.
    if (!where.isEmpty())
        sql += QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
    return db.SelectEachText(sql, params, each);
}

// No match gives an empty list; a failed read gives nullopt, and the rows gathered so far are
// dropped.
std::optional<QList<BookEntry>> ListBookEntries(rbf::SQLiteDatabase &db, const BookConditions &conditions)
{
    QList<BookEntry> entries;
    if (!EachBookEntry(db, conditions, [&entries](QString &&name, QString &&email) {
            entries.append({std::move(name), std::move(email)});
        }))
        return std::nullopt;
    return entries;
}

namespace {

const QString kHoldsAddress = QStringLiteral("select 1 from adresses where email = ? limit 1");
const QString kInsertEntry = QStringLiteral("insert into adresses (nom, email) values (?, ?)");

}  // namespace

std::optional<bool> BookHoldsAddress(rbf::SQLiteDatabase &db, const QString &email)
{
    bool held = false;
    if (!db.SelectEach(kHoldsAddress, {email}, [&held](const QVariantList &) { held = true; }))
        return std::nullopt;
    return held;
}

bool InsertBookEntry(rbf::SQLiteDatabase &db, const QString &name, const QString &email)
{
    return db.Execute(kInsertEntry, {name, email});
}

// Takes the address in its stored form. Duplicate rows with the same name and address all go at
// once.
bool DeleteBookEntries(rbf::SQLiteDatabase &db, const QString &name, const QString &email)
{
    return db.Execute(QStringLiteral("delete from adresses where nom = ? and email = ?"), {name, email});
}

bool DeleteBookEntriesTogether(rbf::SQLiteDatabase &db, const QList<BookEntry> &entries)
{
    // Immediate: a book that another connection is writing fails here,
    // before anything is deleted.
    if (!db.Execute(QStringLiteral("begin immediate")))
        return false;
    for (const BookEntry &entry : entries) {
        if (!DeleteBookEntries(db, entry.name, entry.email)) {
            db.Rollback();
            return false;
        }
    }
    if (db.Commit())
        return true;
    // SQLite can leave the transaction open when a commit fails, for instance on a busy file; the
    // rollback closes it so that the connection can begin another.
    db.Rollback();
    return false;
}

// True means added, false means the address was already there and its entry keeps its name,
// nullopt means a statement failed.
std::optional<bool> AddBookEntryIfNew(rbf::SQLiteDatabase &db, const QString &address, const QString &name)
{
    const QString stored = BookStoredAddress(address);
    const std::optional<bool> held = BookHoldsAddress(db, stored);
    if (!held)
        return std::nullopt;
    if (*held)
        return false;
    if (!InsertBookEntry(db, name, stored))
        return std::nullopt;
    return true;
}

BookEntryAdder::BookEntryAdder(rbf::SQLiteDatabase &db) : look_(db.Prepare(kHoldsAddress))
{
    if (look_)
        insert_ = db.Prepare(kInsertEntry);
}

std::optional<bool> BookEntryAdder::AddIfNew(QByteArrayView address, QByteArrayView name)
{
    if (!IsReady())
        return std::nullopt;
    // The stored form: every "@" as "à" (U+00E0, two bytes in UTF-8).
    stored_.clear();
    const char *d = address.data();
    // run marks the first byte not yet copied. For "a@b", the "@" at 1 appends "a" and "à" and
    // moves run to 2; the tail then adds "b".
    qsizetype run = 0;
    for (qsizetype i = 0; i < address.size(); ++i) {
        if (d[i] == '@') {
            stored_.append(d + run, size_t(i - run)).append("\xc3\xa0");
            run = i + 1;
        }
    }
    if (run < address.size())
        stored_.append(d + run, size_t(address.size() - run));
    // A view on stored_, not a copy: the buffer must stay unchanged until the insert below has
    // run.
    const QByteArrayView stored(stored_.data(), qsizetype(stored_.size()));
    const std::optional<bool> held = look_->Run({stored});
    if (!held)
        return std::nullopt;
    if (*held)
        return false;
    if (!insert_->Run({name, stored}))
        return std::nullopt;
    return true;
}

}  // namespace sentorive
