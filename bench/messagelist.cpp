// A message list reply of 10,000 and of 100,000 messages read and shown in
// the real main window (offscreen platform): the reply handler empties the
// list, reads every block and adds the rows, then the window repaints.
// Prints both times and their ratio (linear growth gives about 10). It needs
// nothing from the environment and leaves nothing in the temporary folder.
#include "program/ProgramTestSupport.h"

#include "mailbox/Window1.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <rbframework/plugin_host.h>
#include <QTableView>

#include <cstdio>
#include <map>
#include "rbf_testing.h"

namespace {

QByteArray listReply(int n)
{
    QByteArray reply = "<LISTE>\n<sid>bench</sid>\n<NB>" + QByteArray::number(n) + "</NB>\n";
    reply.reserve(reply.size() + qsizetype(n) * 140);
    for (int i = 1; i <= n; ++i) {
        reply += "<ME><ID>" + QByteArray::number(i) + "</ID><VU>" + (i % 3 ? "1" : "0") +
                 "</VU><TS>19/12/2026 09:" + QByteArray::number(i % 60) + "</TS><EM>confrere" +
                 QByteArray::number(i % 97) + "@medecin.quorvane.test</EM><SB>R\xE9sultats d'analyses n\xB0" +
                 QByteArray::number(i) + "</SB><qtepj>" + QByteArray::number(i % 4) + "</qtepj></ME>\n";
    }
    reply += "</LISTE>";
    return reply;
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
    const QByteArray reply = listReply(n);
    for (auto _ : state) {
        w->TCPSocket1_PageReceived(QString(), 200, rbf::HTTPHeaders(), reply);
        rbf::testing::WidgetOf(w->ListBox1())->repaint();
        QCoreApplication::processEvents();
    }
    if (w->ListBox1()->ListCount() != n)
        state.SkipWithError("the list does not show every message");
    state.counters["rows"] = w->ListBox1()->ListCount();
}
BENCHMARK(BM_MessageListReply)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // The plugin comes from the build's application folder beside this one.
    if (qEnvironmentVariableIsEmpty("SENTORIVE_BIN_DIR"))
        qputenv("SENTORIVE_BIN_DIR", QByteArray::fromStdString(rbf::PluginHost::programFolder() + "/../Sentorive/bin"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double small = reporter.time("BM_MessageListReply/10000"),
                 large = reporter.time("BM_MessageListReply/100000");
    if (small > 0 && large > 0)
        std::printf(
            "10,000 messages: %.1f ms (goal 70); 100,000 messages: %.1f ms (goal 700); ratio %.2f (linear: 10)\n",
            small, large, large / small);
    delete s_program;
    benchmark::Shutdown();
    return 0;
}
