// The address book: importing a user export of 10,000 and of 100,000 users
// into an empty book through "Importer..." of the address book window (the
// progress window, one transaction, the book list filled once at the end),
// a live prefix search by name and by address in a book of 100,000 entries
// that matches a few of them, and that search's query alone.
//
// The import and the query are each set against bare SQLite in the same run,
// interleaved run by run: the same rows inserted in one transaction with a
// look-up before each insert (statements prepared once), and the same query
// stepped through. The ratios printed at the end are of the medians.
//
// The program runs for real in a throw-away application folder (start step,
// member key, compose window); the open dialog is answered by the test
// script of the platform layer.
#include <benchmark/benchmark.h>

#include "program_fixture.h"

#include "composer/AddressBook.h"
#include "composer/WNouveauMessage.h"
#include "composer/wphonebook.h"

#include "support/medians.h"

#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>

#include <map>
#include <string>
#include <vector>

namespace {

struct Program : benchsupport::ProgramStart {
    QString bookPath() const { return run->bin() + QStringLiteral("/AnnuaireA2.rdb"); }

    // An export of `count` users named "Dupont<n>" in "Lyon", one address each.
    QString exportOf(int count)
    {
        auto &path = exports[count];
        if (path.isEmpty()) {
            path = QString::fromStdString(dir.file("export" + std::to_string(count) + ".xml"));
            QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<utilisateurs>\n";
            for (int i = 0; i < count; ++i)
                text += "<utilisateur><nom>Dupont" + QByteArray::number(i) + "</nom><ville>Lyon</ville><email>dupont" +
                        QByteArray::number(i) + "@medecin.quorvane.test</email></utilisateur>\n";
            text += "</utilisateurs>\n";
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(text);
        }
        return path;
    }

    // A book of 100,000 entries "Dupont<n>, Lyon", "dupont<n>@medecin.quorvane.test".
    void makeSearchBook()
    {
        QFile::remove(bookPath());
        rbf::SQLiteDatabase db(bookPath());
        db.CreateDatabaseFile();
        sentorive::PrepareBookTables(db);
        db.Execute(QStringLiteral("begin"));
        for (int i = 0; i < 100000; ++i)
            sentorive::InsertBookEntry(
                db, QStringLiteral("Dupont%1, Lyon").arg(i),
                sentorive::BookStoredAddress(QStringLiteral("dupont%1@medecin.quorvane.test").arg(i)));
        db.Commit();
    }

    wphonebook *openBook()
    {
        compose = dynamic_cast<WNouveauMessage *>(theApp().NouveauMessage());
        auto *book = rbf::New<wphonebook>();
        compose->fphonebook = book;
        book->initcreate(compose);
        return book;
    }
    void closeBook(wphonebook *book)
    {
        book->Close();
        compose->Close();
        shelltest::spin(5);
    }

    testsupport::TempDir dir;
    std::map<int, QString> exports;
    WNouveauMessage *compose = nullptr;
};

// Times of the interleaved runs, by benchmark and size, in milliseconds.
struct Timings {
    std::vector<double> product, bare;
};
std::map<std::string, Timings> gTimings;

// The rows of the export of `count` users as the import stores them.
std::vector<std::pair<std::string, std::string>> bareRows(int count)
{
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        rows.emplace_back("Dupont" + std::to_string(i) + ", Lyon",
                          "dupont" + std::to_string(i) + "\xc3\xa0medecin.quorvane.test");
    return rows;
}

// A bare SQLite connection on a book made as the program makes it (table,
// index, page cache); none on a failure.
sqlite3 *bareBook(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "create table if not exists adresses (email varchar,nom varchar);"
                     "create index if not exists adresses_email on adresses (email);"
                     "pragma cache_size = -32768;",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// The same rows inserted in one transaction, a look-up before each insert;
// false on any failure.
bool bareImport(sqlite3 *db, const std::vector<std::pair<std::string, std::string>> &rows)
{
    sqlite3_stmt *look = nullptr, *insert = nullptr;
    bool ok =
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "select 1 from adresses where email = ? limit 1", -1, &look, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "insert into adresses (nom, email) values (?, ?)", -1, &insert, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        const auto &[name, email] = rows[i];
        sqlite3_bind_text(look, 1, email.data(), int(email.size()), SQLITE_STATIC);
        const int found = sqlite3_step(look);
        sqlite3_reset(look);
        if (found == SQLITE_ROW)
            continue;
        ok = found == SQLITE_DONE;
        sqlite3_bind_text(insert, 1, name.data(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, email.data(), int(email.size()), SQLITE_STATIC);
        ok = ok && sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(look);
    sqlite3_finalize(insert);
    return ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Every row of a book file as its bytes and types, in storage order.
std::string bookDump(const QString &path)
{
    sqlite3 *db = nullptr;
    std::string dump;
    sqlite3_stmt *rows = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "select typeof(nom), cast(nom as blob), typeof(email), cast(email as blob) "
                           "from adresses order by rowid",
                           -1, &rows, nullptr) == SQLITE_OK) {
        while (sqlite3_step(rows) == SQLITE_ROW)
            for (int c = 0; c < 4; ++c) {
                dump.append(static_cast<const char *>(sqlite3_column_blob(rows, c)),
                            size_t(sqlite3_column_bytes(rows, c)));
                dump += '\0';
            }
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return dump;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Each iteration: the bare SQLite import, then the program's import of the
// same users, each into an empty book; the iteration's time is the
// program's. The rows that both stored must be the same bytes.
void BM_ImportUsers(benchmark::State &state)
{
    Program *p = benchsupport::StartedProgram<Program>(state);
    if (!p)
        return;
    const int count = int(state.range(0));
    const QString path = p->exportOf(count);
    const QString barePath = QString::fromStdString(p->dir.file("bare.rdb"));
    const auto rows = bareRows(count);
    Timings &timings = gTimings["import/" + std::to_string(count)];
    for (auto _ : state) {
        QFile::remove(barePath);
        sqlite3 *bare = bareBook(barePath);
        QElapsedTimer timer;
        timer.start();
        const bool bareOk = bare && bareImport(bare, rows);
        const double bareMs = msSince(timer);
        sqlite3_close(bare);

        QFile::remove(p->bookPath());
        wphonebook *book = p->openBook();
        p->run->ui.QueuePath(path);
        // The compose and address book windows are drawn before the import
        // starts, as the member sees them before pressing "Importer...": the
        // import's first pass through the events draws only its own window.
        shelltest::spin(5);
        timer.restart();
        book->PushButton2_Action();
        const double productMs = msSince(timer);
        state.SetIterationTime(productMs / 1e3);
        const bool stored = book->ListBox1()->ListCount() == count;
        p->closeBook(book);
        if (!bareOk || !stored) {
            state.SkipWithError("an import did not store every user");
            break;
        }
        timings.bare.push_back(bareMs);
        timings.product.push_back(productMs);
    }
    if (bookDump(barePath) != bookDump(p->bookPath()))
        state.SkipWithError("the program stored other bytes than bare SQLite");
    QFile::remove(barePath);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ImportUsers)->Arg(10000)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

// The live search as the member types the last letter of "dupont4242"
// (11 matches) in the name field, or of "Dupont4242@" (1 match) in the
// address field. range(0): 0 name field, 1 address field; range(1): 0 the
// list showed the matches of the text without its last letter (111 for the
// name), 1 the list showed the whole book (the first keystroke after "X").
void BM_PrefixSearch(benchmark::State &state)
{
    Program *p = benchsupport::StartedProgram<Program>(state);
    if (!p)
        return;
    p->makeSearchBook();
    wphonebook *book = p->openBook();
    const bool name = state.range(0) == 0;
    rbf::TextField *field = name ? book->EditFieldNom() : book->EditFieldEmail();
    const QString typed = name ? QStringLiteral("dupont4242") : QStringLiteral("Dupont4242@");
    const QString before = state.range(1) == 0 ? typed.chopped(1) : QString();
    for (auto _ : state) {
        state.PauseTiming();
        field->SetText(before);
        state.ResumeTiming();
        field->SetText(typed);  // the query, and the book list filled again
        state.PauseTiming();
        if (book->ListBox1()->ListCount() != (name ? 11 : 1))
            state.SkipWithError("unexpected matches");
        state.ResumeTiming();
    }
    p->closeBook(book);
}
BENCHMARK(BM_PrefixSearch)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

namespace {

// The query alone, without the window's list (field 0: name, 1: address),
// interleaved with bare SQLite stepping through the same query with its own
// LIKE (the pattern is ASCII, so both find the same rows).
void BM_PrefixQuery(benchmark::State &state)
{
    Program *p = benchsupport::StartedProgram<Program>(state);
    if (!p)
        return;
    p->makeSearchBook();
    rbf::SQLiteDatabase db(p->bookPath());
    db.Connect();
    sentorive::PrepareBookTables(db);
    const bool name = state.range(0) == 0;
    const sentorive::BookConditions conditions =
        name ? sentorive::BookSearchConditions(QStringLiteral("dupont4242"), {})
             : sentorive::BookSearchConditions({}, QStringLiteral("Dupont4242@"));
    const int expected = name ? 11 : 1;
    sqlite3 *bare = bareBook(p->bookPath());
    sqlite3_stmt *query = nullptr;
    const std::string pattern = name ? "dupont4242%" : "dupont4242\xc3\xa0%";
    if (!bare || sqlite3_prepare_v2(bare,
                                    name ? "select * from adresses where nom like ? escape '\\'"
                                         : "select * from adresses where email like ? escape '\\'",
                                    -1, &query, nullptr) != SQLITE_OK) {
        state.SkipWithError("bare SQLite did not open the book");
        sqlite3_close(bare);
        return;
    }
    Timings &timings = gTimings[std::string("query/") + (name ? "name" : "address")];
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        sqlite3_bind_text(query, 1, pattern.data(), int(pattern.size()), SQLITE_STATIC);
        int bareFound = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(query, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(query, 1));
            ++bareFound;
        }
        sqlite3_reset(query);
        const double bareMs = msSince(timer);
        timer.restart();
        const auto found = sentorive::ListBookEntries(db, conditions);
        const double productMs = msSince(timer);
        state.SetIterationTime(productMs / 1e3);
        if (!found || found->size() != expected || bareFound != expected) {
            state.SkipWithError("unexpected matches");
            break;
        }
        timings.bare.push_back(bareMs);
        timings.product.push_back(productMs);
    }
    sqlite3_finalize(query);
    sqlite3_close(bare);
}
BENCHMARK(BM_PrefixQuery)->Arg(0)->Arg(1)->Iterations(15)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto &[name, t] : gTimings) {
        if (t.product.empty())
            continue;
        const double product = testsupport::Median(t.product), bare = testsupport::Median(t.bare);
        const bool import = name.rfind("import/", 0) == 0;
        std::printf("%s: program %.2f ms, bare SQLite %.2f ms (medians of %zu interleaved runs): ratio %.2f%s\n",
                    name.c_str(), product, bare, t.product.size(), bare > 0 ? product / bare : 0.0,
                    import ? " (goal 2)" : "");
    }
    benchmark::Shutdown();
    benchsupport::EndProgram<Program>();
    return 0;
}
