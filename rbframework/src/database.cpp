// SQLite database: see database.h.
#include "rbframework/database.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace rbf {

namespace {

// One element of a LIKE pattern.
struct PatternItem {
    enum Kind { Literal, AnyOne, AnyRun } kind;
    uint c;
};

QList<uint> folded(const unsigned char *utf8)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(utf8)).toCaseFolded().toUcs4();
}

// A LIKE pattern made ready for matching: its case-folded elements ("%" any
// run, "_" any one character, the escape character makes the next one
// literal). `never`: an escape character at the very end, which matches
// nothing, as in SQLite.
struct CompiledPattern {
    QList<PatternItem> items;
    bool never = false;
    bool hasEscape = false;
    QByteArray escapeText;  // the ESCAPE argument as given
    // Literals only, or literals then one "%": matched while the text is
    // decoded, stopping at the first character that differs.
    bool literalPrefix = false;
    bool endsWithRun = false;
};

CompiledPattern compilePattern(const QList<uint> &pattern, bool hasEscape, uint escape)
{
    CompiledPattern compiled;
    QList<PatternItem> &items = compiled.items;
    items.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const uint c = pattern[i];
        if (hasEscape && c == escape) {
            if (++i == pattern.size()) {
                compiled.never = true;
                return compiled;
            }
            items.append({PatternItem::Literal, pattern[i]});
        } else if (c == u'%') {
            if (items.isEmpty() || items.last().kind != PatternItem::AnyRun)
                items.append({PatternItem::AnyRun, 0});
        } else if (c == u'_') {
            items.append({PatternItem::AnyOne, 0});
        } else {
            items.append({PatternItem::Literal, c});
        }
    }
    qsizetype literals = 0;
    while (literals < items.size() && items[literals].kind == PatternItem::Literal)
        ++literals;
    compiled.endsWithRun = literals == items.size() - 1 && items.last().kind == PatternItem::AnyRun;
    compiled.literalPrefix = literals == items.size() || compiled.endsWithRun;
    return compiled;
}

// The next code point of well-formed UTF-8 text at `i` (moved past it),
// case-folded; 0 at the end of the text or at a NUL byte (where folded()
// ends it too); -1 when the text is not well-formed there.
long nextFolded(const unsigned char *utf8, int bytes, int &i)
{
    if (i >= bytes || utf8[i] == 0)
        return 0;
    const unsigned char b = utf8[i];
    if (b < 0x80) {
        ++i;
        return b >= 'A' && b <= 'Z' ? b + 32 : b;
    }
    int extra;
    uint cp, min;
    if ((b & 0xE0) == 0xC0) {
        extra = 1, cp = b & 0x1Fu, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2, cp = b & 0x0Fu, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3, cp = b & 0x07u, min = 0x10000;
    } else {
        return -1;
    }
    if (i + extra >= bytes)
        return -1;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char c = utf8[i + k];
        if ((c & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    i += extra + 1;
    return long(QChar::toCaseFolded(char32_t(cp)));
}

// The case-folded code points of well-formed UTF-8 text, without building a
// QString: the same as folded() (whose folding maps one code point to one),
// character by character. False for text that is not well-formed UTF-8,
// which folded() reads with its replacement rules.
bool foldUtf8(const unsigned char *utf8, int bytes, std::vector<uint> &out)
{
    out.clear();
    int i = 0;
    for (;;) {
        const long c = nextFolded(utf8, bytes, i);
        if (c <= 0)
            return c == 0;
        out.push_back(uint(c));
    }
}

// A literal-prefix pattern against UTF-8 text: 1 or 0, or -1 when the text
// is not well-formed UTF-8 before the answer is known.
int prefixMatch(const CompiledPattern &pattern, const unsigned char *utf8, int bytes)
{
    int i = 0;
    const qsizetype literals = pattern.items.size() - (pattern.endsWithRun ? 1 : 0);
    for (qsizetype p = 0; p < literals; ++p) {
        const long c = nextFolded(utf8, bytes, i);
        if (c < 0)
            return -1;
        if (c == 0 || uint(c) != pattern.items[p].c)
            return 0;
    }
    if (pattern.endsWithRun)
        return 1;
    const long rest = nextFolded(utf8, bytes, i);
    return rest < 0 ? -1 : rest == 0 ? 1 : 0;
}

// Matches case-folded text against a compiled pattern.
bool likeMatch(const CompiledPattern &pattern, const uint *text, qsizetype textSize)
{
    if (pattern.never)
        return false;
    const QList<PatternItem> &items = pattern.items;
    // Greedy match that falls back to the last "%": linear in practice.
    qsizetype t = 0, p = 0, runP = -1, runT = 0;
    while (t < textSize) {
        if (p < items.size() && items[p].kind == PatternItem::AnyRun) {
            runP = p++;
            runT = t;
        } else if (p < items.size() && (items[p].kind == PatternItem::AnyOne || items[p].c == text[t])) {
            ++p;
            ++t;
        } else if (runP >= 0) {
            p = runP + 1;
            t = ++runT;
        } else {
            return false;
        }
    }
    while (p < items.size() && items[p].kind == PatternItem::AnyRun)
        ++p;
    return p == items.size();
}

// like(pattern, text) and like(pattern, text, escape), which SQLite calls for
// "text LIKE pattern [ESCAPE escape]".
void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const unsigned char *pattern = sqlite3_value_text(argv[0]);
    const unsigned char *text = sqlite3_value_text(argv[1]);
    const unsigned char *e = argc == 3 ? sqlite3_value_text(argv[2]) : nullptr;
    if (argc == 3 && !e)
        return;  // NULL
    // The pattern (a bound parameter or a literal) is the same for every row
    // of a query: compiled once and kept with the statement.
    const auto *compiled = static_cast<const CompiledPattern *>(sqlite3_get_auxdata(ctx, 0));
    std::unique_ptr<CompiledPattern> fresh;
    if (!compiled || compiled->hasEscape != (e != nullptr) ||
        (e && compiled->escapeText != reinterpret_cast<const char *>(e))) {
        bool hasEscape = false;
        uint escape = 0;
        if (e) {
            const QList<uint> ec = QString::fromUtf8(reinterpret_cast<const char *>(e)).toCaseFolded().toUcs4();
            if (ec.size() != 1) {
                sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
                return;
            }
            hasEscape = true;
            escape = ec[0];
        }
        if (!pattern || !text)
            return;  // NULL
        fresh = std::make_unique<CompiledPattern>(compilePattern(folded(pattern), hasEscape, escape));
        fresh->hasEscape = hasEscape;
        if (e)
            fresh->escapeText = reinterpret_cast<const char *>(e);
        compiled = fresh.get();
    }
    if (!pattern || !text)
        return;  // NULL
    thread_local std::vector<uint> foldedText;
    bool match;
    const int quick =
        compiled->literalPrefix && !compiled->never ? prefixMatch(*compiled, text, sqlite3_value_bytes(argv[1])) : -1;
    if (quick >= 0) {
        match = quick == 1;
    } else if (foldUtf8(text, sqlite3_value_bytes(argv[1]), foldedText)) {
        match = likeMatch(*compiled, foldedText.data(), qsizetype(foldedText.size()));
    } else {
        const QList<uint> slow = folded(text);
        match = likeMatch(*compiled, slow.constData(), slow.size());
    }
    sqlite3_result_int(ctx, match ? 1 : 0);
    // Kept for the next rows; SQLite may drop it at once (a pattern that
    // changes from row to row), so it is not used after this.
    if (fresh)
        sqlite3_set_auxdata(ctx, 0, fresh.release(), [](void *p) { delete static_cast<CompiledPattern *>(p); });
}

QString lastError(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("database not open");
}

// Runs its function when the scope ends, whichever way it ends.
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    F f_;
};

// How many prepared statements a connection keeps: the import's and the
// search's few, with room to spare.
constexpr size_t kCachedStatements = 16;

// Only blanks and semicolons may follow the one statement of a text.
bool onlyBlanksAfter(const char *tail)
{
    for (const char *c = tail; c && *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r' && *c != ';')
            return false;
    return true;
}

// Binds one value; SQLite's result code. Texts and blobs are bound from
// `kept`, which holds their bytes until the statement's bindings are cleared.
int bindValue(sqlite3_stmt *stmt, int index, const QVariant &v, QByteArray &kept)
{
    if (v.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, v.toDouble());
    case QMetaType::QByteArray:
        kept = v.toByteArray();
        return sqlite3_bind_blob64(stmt, index, kept.constData(), sqlite3_uint64(kept.size()), SQLITE_STATIC);
    case QMetaType::QString:
        kept = static_cast<const QString *>(v.constData())->toUtf8();
        break;
    default:
        kept = v.toString().toUtf8();
        break;
    }
    return sqlite3_bind_text64(stmt, index, kept.constData(), sqlite3_uint64(kept.size()), SQLITE_STATIC, SQLITE_UTF8);
}

// The value of one column of the current row.
QVariant columnValue(sqlite3_stmt *stmt, int c)
{
    switch (sqlite3_column_type(stmt, c)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, c)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, c));
    case SQLITE_BLOB: {
        const void *data = sqlite3_column_blob(stmt, c);
        return QVariant(QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(stmt, c)));
    }
    case SQLITE_NULL:
        return QVariant();
    default: {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
        return QVariant(QString::fromUtf8(t, sqlite3_column_bytes(stmt, c)));
    }
    }
}

}  // namespace

QVariant Record::Field(const QString &name) const
{
    for (qsizetype i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0)
            return values_.value(i);
    return {};
}

SQLiteDatabase::~SQLiteDatabase()
{
    Close();
}

bool SQLiteDatabase::Connect()
{
    return open(false);
}

bool SQLiteDatabase::CreateDatabaseFile()
{
    return open(true);
}

bool SQLiteDatabase::open(bool create)
{
    Close();
    error_.clear();
    if (file_.isEmpty()) {
        error_ = QStringLiteral("no database file");
        return false;
    }
    if (!create && !QFileInfo(file_).isFile()) {
        error_ = QStringLiteral("the database file does not exist");
        return false;
    }
    const QByteArray path = QFile::encodeName(file_);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, flags, nullptr) != SQLITE_OK) {
        error_ = lastError(db);
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    const int textRep = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    if (sqlite3_create_function_v2(db, "like", 2, textRep, nullptr, likeFunction, nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        sqlite3_create_function_v2(db, "like", 3, textRep, nullptr, likeFunction, nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
        error_ = lastError(db);
        sqlite3_close_v2(db);
        return false;
    }
    db_ = db;
    // SQLite opens any file lazily: read its schema now, so that a file that is
    // not a database fails here and not at the first statement.
    if (!run(QStringLiteral("select count(*) from sqlite_master"), {}, nullptr)) {
        const QString why = error_;
        Close();
        error_ = why;
        return false;
    }
    return true;
}

bool SQLiteDatabase::Execute(const QString &sql, const QVariantList &params)
{
    return run(sql, params, nullptr);
}

std::optional<RecordSet> SQLiteDatabase::Select(const QString &sql, const QVariantList &params)
{
    RecordSet rows;
    if (!run(sql, params, &rows))
        return std::nullopt;
    return rows;
}

bool SQLiteDatabase::SelectEach(const QString &sql, const QVariantList &params, const RowSink &each)
{
    return run(sql, params, nullptr, &each);
}

bool SQLiteDatabase::SelectEachText(const QString &sql, const QVariantList &params, const TextRowSink &each)
{
    return run(sql, params, nullptr, nullptr, &each);
}

bool SQLiteDatabase::Commit()
{
    error_.clear();
    if (!db_) {
        error_ = lastError(nullptr);
        return false;
    }
    if (sqlite3_get_autocommit(db_)) {
        // Nothing is pending: every statement was stored already, unless
        // SQLite rolled back the transaction that the caller began.
        if (!std::exchange(transactionLost_, false))
            return true;
        error_ = QStringLiteral("the transaction was rolled back after a failed statement: nothing of it was stored");
        return false;
    }
    const bool committed = run(QStringLiteral("commit"), {}, nullptr);
    transactionLost_ = false;
    return committed;
}

void SQLiteDatabase::Rollback()
{
    transactionLost_ = false;
    if (db_ && !sqlite3_get_autocommit(db_)) {
        const QString why = error_;  // the failure that led here stays the one told
        run(QStringLiteral("rollback"), {}, nullptr);
        error_ = why;
    }
}

void SQLiteDatabase::Close()
{
    forgetStatements();
    for (SQLiteStatement *prepared : std::exchange(prepared_, {})) {
        sqlite3_finalize(prepared->stmt_);
        prepared->stmt_ = nullptr;
        prepared->db_ = nullptr;
    }
    transactionLost_ = false;
    if (db_) {
        sqlite3_close_v2(db_);  // an open transaction is rolled back
        db_ = nullptr;
    }
}

void SQLiteDatabase::forgetStatements()
{
    for (const auto &cached : cache_)
        sqlite3_finalize(cached.second);
    cache_.clear();
}

// A statement prepared now; none (with the error) when the text is not
// exactly one valid statement.
sqlite3_stmt *SQLiteDatabase::prepare(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK) {
        error_ = lastError(db_);
        return nullptr;
    }
    if (!stmt) {
        error_ = QStringLiteral("no statement");
        return nullptr;
    }
    // One statement per call: text after it would otherwise be silently dropped.
    if (!onlyBlanksAfter(tail)) {
        sqlite3_finalize(stmt);
        error_ = QStringLiteral("one statement at a time");
        return nullptr;
    }
    return stmt;
}

// The prepared statement of a text, from the cache or prepared now; none
// (with the error) when the text is not exactly one valid statement.
sqlite3_stmt *SQLiteDatabase::statement(const QString &sql)
{
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == sql) {
            std::rotate(cache_.begin(), it, it + 1);
            return cache_.front().second;
        }
    }
    sqlite3_stmt *stmt = prepare(sql);
    if (!stmt)
        return nullptr;
    if (cache_.size() == kCachedStatements) {
        sqlite3_finalize(cache_.back().second);
        cache_.pop_back();
    }
    cache_.insert(cache_.begin(), {sql, stmt});
    return stmt;
}

bool SQLiteDatabase::bind(sqlite3_stmt *stmt, const QVariantList &params, QByteArray *kept)
{
    if (sqlite3_bind_parameter_count(stmt) != params.size()) {
        error_ = QStringLiteral("the statement takes %1 parameters, %2 given")
                     .arg(sqlite3_bind_parameter_count(stmt))
                     .arg(params.size());
        return false;
    }
    for (int i = 0; i < int(params.size()); ++i) {
        if (bindValue(stmt, i + 1, params[i], kept[i]) != SQLITE_OK) {
            error_ = lastError(db_);
            return false;
        }
    }
    return true;
}

// Steps the statement to its end, keeping the rows when asked, or handing
// each to `each` (in one buffer of values, refilled row after row).
bool SQLiteDatabase::step(sqlite3_stmt *stmt, RecordSet *rows, const RowSink *each)
{
    const int columns = sqlite3_column_count(stmt);
    if (rows) {
        for (int c = 0; c < columns; ++c)
            rows->columns_.append(QString::fromUtf8(sqlite3_column_name(stmt, c)));
    }
    QVariantList values;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW) {
            error_ = lastError(db_);
            return false;
        }
        if (!rows && !each)
            continue;
        if (rows)
            values = QVariantList();  // a list of the row's own
        values.clear();
        values.reserve(columns);
        for (int c = 0; c < columns; ++c)
            values.append(columnValue(stmt, c));
        if (rows)
            rows->rows_.append(Record(rows->columns_, values));
        else
            (*each)(values);
    }
}

std::unique_ptr<SQLiteStatement> SQLiteDatabase::Prepare(const QString &sql)
{
    error_.clear();
    if (!db_) {
        error_ = lastError(nullptr);
        return nullptr;
    }
    sqlite3_stmt *stmt = prepare(sql);
    if (!stmt)
        return nullptr;
    std::unique_ptr<SQLiteStatement> prepared(new SQLiteStatement(this, stmt));
    prepared_.push_back(prepared.get());
    return prepared;
}

SQLiteStatement::~SQLiteStatement()
{
    if (!db_)
        return;
    sqlite3_finalize(stmt_);
    auto &prepared = db_->prepared_;
    prepared.erase(std::remove(prepared.begin(), prepared.end(), this), prepared.end());
}

std::optional<bool> SQLiteStatement::Run(std::initializer_list<QByteArrayView> texts)
{
    if (!db_)
        return std::nullopt;  // its database was closed since
    SQLiteDatabase &db = *db_;
    db.error_.clear();
    if (sqlite3_bind_parameter_count(stmt_) != int(texts.size())) {
        db.error_ = QStringLiteral("the statement takes %1 parameters, %2 given")
                        .arg(sqlite3_bind_parameter_count(stmt_))
                        .arg(texts.size());
        return std::nullopt;
    }
    const bool inTransaction = !sqlite3_get_autocommit(db.db_);
    int index = 0, rc = SQLITE_OK;
    for (const QByteArrayView text : texts) {
        // A null view is bound as an empty text, as a null QString is.
        rc = sqlite3_bind_text64(stmt_, ++index, text.data() ? text.data() : "", sqlite3_uint64(text.size()),
                                 SQLITE_STATIC, SQLITE_UTF8);
        if (rc != SQLITE_OK)
            break;
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt_);
    std::optional<bool> result;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        result = rc == SQLITE_ROW;
    else
        db.error_ = lastError(db.db_);
    // Ready for the next run, holding no lock. The bindings (into the
    // caller's bytes) stay, unread: SQLite reads them only when the
    // statement steps, and every run binds each parameter afresh first.
    sqlite3_reset(stmt_);
    if (!result && inTransaction && sqlite3_get_autocommit(db.db_))
        db.transactionLost_ = true;
    return result;
}

// Steps the statement to its end, handing each row's fields as texts.
bool SQLiteDatabase::stepTexts(sqlite3_stmt *stmt, const TextRowSink &each)
{
    const int columns = sqlite3_column_count(stmt);
    QStringList fields;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW) {
            error_ = lastError(db_);
            return false;
        }
        fields.clear();
        fields.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                fields.append(QString::fromUtf8(t, sqlite3_column_bytes(stmt, c)));
            } else {
                fields.append(columnValue(stmt, c).toString());
            }
        }
        each(fields);
    }
}

bool SQLiteDatabase::run(const QString &sql, const QVariantList &params, RecordSet *rows, const RowSink *each,
                         const TextRowSink *eachText)
{
    error_.clear();
    if (!db_) {
        error_ = lastError(nullptr);
        return false;
    }
    sqlite3_stmt *stmt = statement(sql);
    if (!stmt)
        return false;
    const bool inTransaction = !sqlite3_get_autocommit(db_);
    // The bytes of the bound texts and blobs: they outlive the bindings,
    // which the cleanup below clears.
    QVarLengthArray<QByteArray, 4> kept(params.size());
    bool ok = false;
    // Whichever way this ends, the statement is left ready for its next use
    // (holding no lock and no value), no half-read rows are handed back, and
    // a transaction that SQLite ended at a failure is remembered for Commit.
    const ScopeExit cleanup([&] {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (!ok && rows)
            *rows = RecordSet();
        if (!ok && inTransaction && sqlite3_get_autocommit(db_))
            transactionLost_ = true;
    });
    ok = bind(stmt, params, kept.data()) && (eachText ? stepTexts(stmt, *eachText) : step(stmt, rows, each));
    return ok;
}

}  // namespace rbf
