// The sender page from its arrival to the viewer's document: the page
// filter, then the text browser that the layer's HTML viewer draws with,
// given what the filter passes. Pages of 100,000 nested tags (nested
// "<div>", unclosed "<font>", unclosed "<ul><li><b>"), the longest page shown as
// HTML (flat paragraphs up to the size bound), and one above the bound.
// For comparison, the browser given nested "<div>" unfiltered at two
// depths (time linear in the depth would double from one to the other).
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_senderpage --benchmark_repetitions=5
#include "mailbox/SenderPage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextBrowser>

namespace {

QApplication &app()
{
    static int argc = 1;
    static char name[] = "bench_senderpage";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *a = new QApplication(argc, argv);
    return *a;
}

QString nested(int kind, int depth)
{
    switch (kind) {
    case 0:
        return QStringLiteral("<div>").repeated(depth) + QStringLiteral("Dr Dupont") +
               QStringLiteral("</div>").repeated(depth);
    case 1:
        return QStringLiteral("<font>a").repeated(depth);
    default:
        return QStringLiteral("<ul><li><b>a").repeated(depth);
    }
}

QString flatPage(qsizetype size)
{
    const QString unit = QStringLiteral("<p>Dr Dupont, <b>cardiologue</b>, 12 rue des Lilas, Lyon</p>\n");
    QString page;
    page.reserve(size);
    while (page.size() + unit.size() <= size)
        page += unit;
    return page;
}

void show(const QString &page)
{
    QTextBrowser browser;
    browser.resize(241, 280);
    browser.setHtml(sentorive::SenderPageForViewer(page));
    benchmark::DoNotOptimize(browser.document()->blockCount());
}

// 100,000 nested tags of the kind, filtered and shown.
void BM_NestedTagsShown(benchmark::State &state)
{
    app();
    const QString page = nested(int(state.range(0)), 100000);
    for (auto _ : state)
        show(page);
    state.SetLabel(state.range(0) == 0 ? "div" : state.range(0) == 1 ? "font" : "ul li b");
}

// The longest pages shown as HTML: flat paragraphs, and elements nested to
// the depth bound one after the other; then pages above the size bound.
void BM_PageAtTheSizeBound(benchmark::State &state)
{
    app();
    const qsizetype bound = sentorive::kMaxSenderPageChars;
    const int depth = sentorive::kMaxSenderPageDepth;
    QString page;
    switch (state.range(0)) {
    case 0:
        page = flatPage(bound);
        state.SetLabel("flat, at the bound");
        break;
    case 1: {
        const QString unit = QStringLiteral("<div>").repeated(depth) + QStringLiteral("</div>").repeated(depth);
        page = unit.repeated(int(bound / unit.size()));
        state.SetLabel("nested to the depth bound, at the size bound");
        break;
    }
    case 2:
        page = flatPage(bound) + QStringLiteral("<p>un de plus</p>");
        state.SetLabel("just above");
        break;
    default:
        page = flatPage(64 * 1024 * 1024);
        state.SetLabel("64 Mi characters");
        break;
    }
    for (auto _ : state)
        show(page);
}

// The browser alone given nested "<div>", unfiltered.
void BM_UnfilteredNestedDiv(benchmark::State &state)
{
    app();
    const QString page = nested(0, int(state.range(0)));
    for (auto _ : state) {
        QTextBrowser browser;
        browser.setHtml(page);
        benchmark::DoNotOptimize(browser.document()->blockCount());
    }
}

}  // namespace

BENCHMARK(BM_NestedTagsShown)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageAtTheSizeBound)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnfilteredNestedDiv)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
