// The address book: importing a user export of 10,000 and of 100,000 users
// into an empty book through "Importer..." of the address book window (the
// progress window, one transaction, the book list filled once at the end),
// a live prefix search by name and by address in a book of 100,000 entries
// that matches a few of them, and that search's query alone.
//
// The program runs for real in a throw-away application folder (start step,
// member key, compose window); the open dialog is answered by the test
// script of the platform layer.
#include <benchmark/benchmark.h>

#include "program/ProgramTestSupport.h"

#include "composer/AddressBook.h"
#include "composer/WNouveauMessage.h"
#include "composer/wphonebook.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#include <map>
#include <memory>

namespace {

struct Program {
    Program()
    {
        shelltest::ensureApp();
        // The plugin beside the program of this build, unless told otherwise.
        if (qEnvironmentVariableIsEmpty("SENTORIVE_BIN_DIR"))
            qputenv("SENTORIVE_BIN_DIR",
                    QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../Sentorive/bin")));
        run = std::make_unique<programtest::ProgramRun>();
        run->writeKey(QStringLiteral("Master"));
        run->writeKey(QStringLiteral("banc"));
        run->writeFile(QStringLiteral("banc.mdp"), "motdepasse");
        started = run->start();
    }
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
    std::unique_ptr<programtest::ProgramRun> run;
    bool started = false;
    std::map<int, QString> exports;
    WNouveauMessage *compose = nullptr;
};

Program *gProgram = nullptr;

Program &program()
{
    if (!gProgram)
        gProgram = new Program;
    return *gProgram;
}

void BM_ImportUsers(benchmark::State &state)
{
    Program &p = program();
    if (!p.started) {
        state.SkipWithError("the program did not start");
        return;
    }
    const int count = int(state.range(0));
    const QString path = p.exportOf(count);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(p.bookPath());
        wphonebook *book = p.openBook();
        p.run->ui.QueuePath(path);
        state.ResumeTiming();
        book->PushButton2_Action();
        state.PauseTiming();
        if (book->ListBox1()->ListCount() != count)
            state.SkipWithError("the import did not store every user");
        p.closeBook(book);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ImportUsers)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The live search as the member types the last letter of "dupont4242"
// (11 matches) in the name field, or of "Dupont4242@" (1 match) in the
// address field. range(0): 0 name field, 1 address field; range(1): 0 the
// list showed the matches of the text without its last letter (111 for the
// name), 1 the list showed the whole book (the first keystroke after "X").
void BM_PrefixSearch(benchmark::State &state)
{
    Program &p = program();
    if (!p.started) {
        state.SkipWithError("the program did not start");
        return;
    }
    p.makeSearchBook();
    wphonebook *book = p.openBook();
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
    p.closeBook(book);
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

// The query alone, without the window's list (field 0: name, 1: address).
void BM_PrefixQuery(benchmark::State &state)
{
    Program &p = program();
    if (!p.started) {
        state.SkipWithError("the program did not start");
        return;
    }
    p.makeSearchBook();
    rbf::SQLiteDatabase db(p.bookPath());
    db.Connect();
    sentorive::PrepareBookTables(db);
    const sentorive::BookConditions conditions =
        state.range(0) == 0 ? sentorive::BookSearchConditions(QStringLiteral("dupont4242"), {})
                            : sentorive::BookSearchConditions({}, QStringLiteral("Dupont4242@"));
    for (auto _ : state) {
        const auto found = sentorive::ListBookEntries(db, conditions);
        if (!found || found->size() != (state.range(0) == 0 ? 11 : 1))
            state.SkipWithError("unexpected matches");
    }
}
BENCHMARK(BM_PrefixQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// Console output, plus the time of each import size for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred &&
                run.run_name.function_name == "BM_ImportUsers")
                ms[run.run_name.args] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ms;
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto small = reporter.ms.find("10000"), large = reporter.ms.find("100000");
    if (small != reporter.ms.end() && large != reporter.ms.end() && small->second > 0)
        std::printf("import of 10,000 users: %.0f ms (limit 2000); 100,000 users: %.0f ms; ratio %.2f (limit 12)\n",
                    small->second, large->second, large->second / small->second);
    benchmark::Shutdown();
    delete gProgram;  // ends the run and removes its folders
    return 0;
}
