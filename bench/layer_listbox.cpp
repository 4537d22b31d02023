// Filling a list box with message rows (7 columns, two hidden), in a shown
// window on the offscreen platform, then emptying it; and selecting one row
// in ten and removing the selected rows one by one, lowest first, as the
// deletion of the selected messages does. Each is measured at two sizes, ten
// times apart, and the ratio printed (linear growth gives about 10).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <map>
#include <string>

#include "rbframework/listbox.h"
#include "ratio_reporter.h"
#include "rbframework/window.h"

namespace {

QApplication &app()
{
    static int argc = 1;
    static char name[] = "bench_layer_listbox";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *instance = new QApplication(argc, argv);
    return *instance;
}

class ListWindow : public rbf::Window {
public:
    rbf::Listbox *list = nullptr;

protected:
    void Layout() override { SetSize(800, 677); }
    void CreateControls() override
    {
        list = new rbf::Listbox(this, "ListBox1");
        list->SetBounds(10, 82, 685, 120);
        list->SetColumnCount(7);
        list->SetColumnWidths("30,140,140,25,*,0,0");
        list->SetHeadings({"Vu", "Date", "De", "PJ", "Sujet", "ID", ""});
        list->SetSelectionType(rbf::Listbox::Selection::Multiple);
    }
};

void addRows(rbf::Listbox *list, int rows)
{
    for (int i = 0; i < rows; ++i) {
        list->AddRow({"", "2013-03-05 10:12:00", "confrere@medecin.quorvane.test", "1",
                      QStringLiteral("Compte rendu n° %1").arg(i), QString::number(i)});
        if (i % 3 == 0)
            for (int c = 0; c < 5; ++c)
                list->SetCellBold(i, c, true);
    }
}

void BM_AddRows(benchmark::State &state)
{
    app();
    auto *w = rbf::New<ListWindow>();
    w->Show();
    const int rows = int(state.range(0));
    for (auto _ : state) {
        addRows(w->list, rows);
        QCoreApplication::processEvents();  // let the view lay the rows out
        benchmark::DoNotOptimize(w->list->ListCount());
        state.PauseTiming();
        w->list->DeleteAllRows();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    w->Close();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_AddRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RemoveSelectedRows(benchmark::State &state)
{
    app();
    auto *w = rbf::New<ListWindow>();
    w->Show();
    const int rows = int(state.range(0));
    int changes = 0;
    w->list->Change = [&] { ++changes; };
    for (auto _ : state) {
        state.PauseTiming();
        w->list->DeleteAllRows();
        addRows(w->list, rows);
        for (int i = 0; i < rows; i += 10)
            w->list->SetSelected(i, true);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        // As the deletion does: the lowest selected row, removed, until none.
        for (int row = w->list->ListIndex(); row >= 0; row = w->list->ListIndex())
            w->list->RemoveRow(row);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * rows / 10);
    benchmark::DoNotOptimize(changes);
    w->Close();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_RemoveSelectedRows)->Arg(10000)->Unit(benchmark::kMillisecond);
// Selecting 10,000 rows one call at a time, before the timed part, takes the
// view long: a few runs of the larger list are enough.
BENCHMARK(BM_RemoveSelectedRows)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

void printRatio(const RatioReporter &r, const char *what, const std::string &small, const std::string &large,
                const char *goal)
{
    const double a = r.time(small), b = r.time(large);
    if (a > 0 && b > 0)
        std::printf("%s: %.1f ms and %.1f ms ten times larger, ratio %.2f (linear: 10)%s\n", what, a, b, b / a, goal);
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "Filling 10,000 rows", "BM_AddRows/10000", "BM_AddRows/100000", "");
    printRatio(reporter, "Removing 1,000 selected rows of 10,000", "BM_RemoveSelectedRows/10000",
               "BM_RemoveSelectedRows/100000/iterations:3", " (goal: 25 ms for 1,000 of 10,000)");
    benchmark::Shutdown();
    return 0;
}
