// A message list reply of 10,000 and of 100,000 messages read and shown in
// the real main window (offscreen platform): the reply handler empties the
// list, finds every block and keeps its place in the reply's bytes, and
// hands the rows to the list, each row's fields read from its block and its
// texts made when the list first reads it (the rows drawn), then the window
// repaints.
// Beside it, interleaved iteration by iteration in the same window, the bare
// list box fill of the same rows: the rows (their cells ready) added, the
// unread ones set bold, scrolled to the end and repainted, the least that
// showing them costs. Both start from an empty list. And, to show where the
// rest goes, untimed for the benchmark's own figure: the reading into places
// alone (the blocks found, as the handler reads, nothing shown), the reading
// of the reply into rows of texts (every row's strings made, as the tests
// and fuzz targets read it), and the rows' strings alone (made from the
// values with nothing searched, the floor of any reading that makes them
// all).
// Prints for each size the medians of the five, the ratio of the reply to
// the bare fill (goal: at most 2) and of the others to it, and the ratio
// of the two sizes (linear growth gives about 10). It needs nothing from
// the environment and leaves nothing in the temporary folder.
#include "program/ProgramTestSupport.h"

#include "mailbox/MailboxReplies.h"
#include "mailbox/Window1.h"
#include "ratio_reporter.h"
#include "support/medians.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <rbframework/plugin_host.h>
#include <rbframework/services.h>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>
#include "rbf_testing.h"

namespace {

// A row as the list shows it: its cells, and whether it is bold (unread).
struct ShownRow {
    QStringList cells;
    bool bold = false;
};

struct ListReply {
    QByteArray bytes;
    std::vector<ShownRow> rows;      // what the window must show for it
    std::vector<QByteArray> values;  // each row's values, one after the other
};

ListReply listReply(int n)
{
    ListReply r;
    r.bytes = "<LISTE>\n<sid>bench</sid>\n<NB>" + QByteArray::number(n) + "</NB>\n";
    r.bytes.reserve(r.bytes.size() + qsizetype(n) * 140);
    r.rows.reserve(size_t(n));
    r.values.reserve(size_t(n));
    for (int i = 1; i <= n; ++i) {
        const QByteArray id = QByteArray::number(i), vu = i % 3 ? "1" : "0",
                         ts = "19/12/2026 09:" + QByteArray::number(i % 60),
                         em = "confrere" + QByteArray::number(i % 97) + "@medecin.quorvane.test",
                         sb = "R\xE9sultats d'analyses n\xB0" + QByteArray::number(i), pj = QByteArray::number(i % 4);
        r.bytes += "<ME><ID>" + id + "</ID><VU>" + vu + "</VU><TS>" + ts + "</TS><EM>" + em + "</EM><SB>" + sb +
                   "</SB><qtepj>" + pj + "</qtepj></ME>\n";
        r.rows.push_back(
            {{vu == "1" ? QStringLiteral("Vu") : QString(), QString::fromLatin1(ts), QString::fromLatin1(em),
              QString::fromLatin1(pj), QString::fromLatin1(sb), QString::fromLatin1(id), QString()},
             vu == "0"});
        r.values.push_back(id + vu + ts + em + sb + pj);
    }
    r.bytes += "</LISTE>";
    return r;
}

// Whether the list shows exactly those rows.
bool shows(const rbf::Listbox *list, const std::vector<ShownRow> &rows)
{
    if (list->ListCount() != int(rows.size()))
        return false;
    for (int i = 0; i < int(rows.size()); ++i)
        for (int c = 0; c < 7; ++c)
            if (list->Cell(i, c) != rows[i].cells.value(c) || list->CellBold(i, c) != (rows[i].bold && c <= 4))
                return false;
    return true;
}

// The times of every iteration (and repetition) by size, in seconds.
struct Samples {
    std::vector<double> reply, bare, indexing, reading, strings;
};
std::map<int, Samples> s_samples;

double elapsed(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One program run for the whole bench: the real start step and main window.
struct Program {
    Program()
    {
        run.writeKey(QStringLiteral("cabinet"));
        run.writeFile(QStringLiteral("cabinet.mdp"), "bench");
        // Nothing listens there: the directory request fails at once.
        Window1::SetDirectoryUrlForTesting(QStringLiteral("http://127.0.0.1:1/quid.php"));
        if (run.start())
            window = Window1::Instance();
        shelltest::spin(100);
    }
    programtest::ProgramRun run;
    Window1 *window = nullptr;
};

Program *s_program = nullptr;

// One run for every size; main ends it, which removes its folder.
Program &program()
{
    if (!s_program)
        s_program = new Program;
    return *s_program;
}

void BM_MessageListReply(benchmark::State &state)
{
    Window1 *w = program().window;
    if (!w) {
        state.SkipWithError("the program did not start");
        return;
    }
    const int n = int(state.range(0));
    const ListReply reply = listReply(n);
    rbf::Listbox *list = w->ListBox1();
    Samples &samples = s_samples[n];
    bool same = true;
    for (auto _ : state) {
        // Each from an empty list, emptied untimed: the rows of the reply
        // are the list's own, so that emptying it would free them within
        // the other's time.
        state.PauseTiming();
        list->DeleteAllRows();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        for (const ShownRow &row : reply.rows) {
            list->AddRow(row.cells);
            if (row.bold)
                for (int c = 0; c <= 4; ++c)
                    list->SetCellBold(list->LastIndex(), c, true);
        }
        list->SetScrollPosition(list->ListCount());
        rbf::testing::WidgetOf(list)->repaint();
        QCoreApplication::processEvents();
        samples.bare.push_back(elapsed(t0));

        state.PauseTiming();
        list->DeleteAllRows();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        t0 = std::chrono::steady_clock::now();
        w->TCPSocket1_PageReceived(QString(), 200, rbf::HTTPHeaders(), reply.bytes);
        rbf::testing::WidgetOf(list)->repaint();
        QCoreApplication::processEvents();
        const double seconds = elapsed(t0);
        samples.reply.push_back(seconds);
        state.SetIterationTime(seconds);

        state.PauseTiming();
        same = same && shows(list, reply.rows);
        t0 = std::chrono::steady_clock::now();
        const int places = sentorive::MessageListIndex(reply.bytes).RowCount();
        samples.indexing.push_back(elapsed(t0));
        same = same && places == n;
        t0 = std::chrono::steady_clock::now();
        const qsizetype rows = sentorive::ReadMessageListReplyLatin1(reply.bytes).rows.size();
        samples.reading.push_back(elapsed(t0));
        same = same && rows == n;
        // The floor of any reading into rows: each row's values made one
        // text (one allocation, widened from ISO-8859-1) that its six texts
        // share, as the reader makes them, with nothing searched.
        t0 = std::chrono::steady_clock::now();
        {
            QList<sentorive::MessageListRow> made;
            made.reserve(n);
            for (const QByteArray &values : reply.values) {
                sentorive::MessageListRow &row = made.emplace_back();
                const QString text = QString::fromLatin1(values);
                row.id = row.vu = row.ts = row.em = row.sb = row.qtepj = text;
            }
            benchmark::DoNotOptimize(made.data());
        }
        samples.strings.push_back(elapsed(t0));
        state.ResumeTiming();
    }
    if (!same)
        state.SkipWithError("the list does not show the reply's rows");
    state.counters["rows"] = list->ListCount();
}
BENCHMARK(BM_MessageListReply)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // The plugin comes from the build's application folder beside this one.
    if (qEnvironmentVariableIsEmpty("SENTORIVE_BIN_DIR"))
        qputenv("SENTORIVE_BIN_DIR", QByteArray::fromStdString(rbf::PluginHost::programFolder() + "/../Sentorive/bin"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto &[n, samples] : s_samples) {
        const double reply = testsupport::Median(samples.reply), bare = testsupport::Median(samples.bare),
                     indexing = testsupport::Median(samples.indexing), reading = testsupport::Median(samples.reading),
                     strings = testsupport::Median(samples.strings);
        if (reply > 0 && bare > 0)
            std::printf("%d messages: reply %.1f ms, bare list box fill %.1f ms (medians of %zu), ratio %.2f (goal: at "
                        "most 2); the reading into places alone %.1f ms = %.2f x the bare fill; the reading into "
                        "texts alone %.1f ms = %.2f x the bare fill; the rows' strings alone %.1f ms = %.2f x the bare "
                        "fill\n",
                        n, reply * 1e3, bare * 1e3, samples.reply.size(), reply / bare, indexing * 1e3, indexing / bare,
                        reading * 1e3, reading / bare, strings * 1e3, strings / bare);
    }
    const double small = reporter.time("BM_MessageListReply/10000/manual_time"),
                 large = reporter.time("BM_MessageListReply/100000/manual_time");
    if (small > 0 && large > 0)
        std::printf("100,000 messages over 10,000: ratio %.2f (linear: 10)\n", large / small);
    delete s_program;
    benchmark::Shutdown();
    return 0;
}
