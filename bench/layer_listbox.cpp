// Filling a list box with message rows (7 columns, two hidden), in a shown
// window on the offscreen platform, then emptying it; and selecting every
// row and removing the selected rows one by one, lowest first, as the
// deletion of the selected messages does.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "rbframework/listbox.h"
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
BENCHMARK(BM_AddRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RemoveSelectedRows(benchmark::State &state)
{
    app();
    auto *w = rbf::New<ListWindow>();
    const int rows = int(state.range(0));
    int changes = 0;
    w->list->Change = [&] { ++changes; };
    for (auto _ : state) {
        state.PauseTiming();
        addRows(w->list, rows);
        for (int i = 0; i < rows; ++i)
            w->list->SetSelected(i, true);
        state.ResumeTiming();
        while (w->list->SelCount() > 0)
            w->list->RemoveRow(w->list->ListIndex());
    }
    state.SetItemsProcessed(state.iterations() * rows);
    benchmark::DoNotOptimize(changes);
    w->Close();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_RemoveSelectedRows)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
