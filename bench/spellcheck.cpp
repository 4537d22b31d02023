// Spell checking while typing in the compose window's body, on a reply that
// quotes a text of 1 MiB: opening the window (prefilled and drawn) and one
// keystroke typed in front of the quote (text changed and the body redrawn),
// each with the checker and with the body a plain text area, measured in
// pairs in the same run with the order alternating. Printed: the medians and
// their ratios (the checker's limits: 1.5 for the opening, 2 for a keystroke).
//
// The program runs for real in a throw-away application folder (start step,
// member key); the French dictionary is loaded before the measures, as the
// program loads it once, in the background, for all its compose windows.
#include <benchmark/benchmark.h>

#include "program_fixture.h"
#include "support/medians.h"

#include "composer/WNouveauMessage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include "rbf_testing.h"

#include <cstdio>
#include <vector>

namespace {

struct Program : benchsupport::ProgramStart {
    Program()
    {
        // A received text of 1 MiB: French prose with a few misspelled words.
        const QString line = QStringLiteral(
            "Le patient a été vu ce matin, l'échographie montre un foie normal ; medecin traitant prévenu.\n");
        quoted.reserve(1 << 20);
        while (quoted.size() + line.size() <= (1 << 20))
            quoted += line;
        // The shared dictionary, loaded once in the background.
        if (started) {
            WNouveauMessage *w = open(true);
            for (int i = 0; i < 1000 && !w->EditFieldCorps()->SpellChecking(); ++i)
                shelltest::spin(10);
            closeNow(w);
        }
    }

    WNouveauMessage *open(bool spelling)
    {
        auto *w = dynamic_cast<WNouveauMessage *>(theApp().NouveauMessage());
        if (!spelling)
            w->EditFieldCorps()->SetSpellChecking(false);
        w->setmessage(QStringLiteral("12/03/2013 09:30"), QStringLiteral("dupont"), quoted, QStringLiteral("Note"));
        settle(w);
        return w;
    }
    static void settle(WNouveauMessage *w)
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        w->EditFieldCorps()->Refresh();
    }
    static void closeNow(WNouveauMessage *w)
    {
        w->Close();
        shelltest::spin(5);
    }

    QString quoted;
};

std::vector<double> gOpenOn, gOpenOff, gKeyOn, gKeyOff;

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_OpenReplyOneMiB(benchmark::State &state)
{
    Program *p = benchsupport::StartedProgram<Program>(state);
    if (!p)
        return;
    bool onFirst = true;
    for (auto _ : state) {
        double on = 0, off = 0;
        for (bool spelling : {onFirst, !onFirst}) {
            QElapsedTimer clock;
            clock.start();
            WNouveauMessage *w = p->open(spelling);
            (spelling ? on : off) = msSince(clock);
            Program::closeNow(w);
        }
        onFirst = !onFirst;
        gOpenOn.push_back(on);
        gOpenOff.push_back(off);
        state.SetIterationTime(on / 1000);
    }
}

void press(WNouveauMessage *w, QChar c)
{
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(rbf::testing::WidgetOf(w->EditFieldCorps()), &key);
    Program::settle(w);
}

void BM_KeystrokeInReplyOneMiB(benchmark::State &state)
{
    Program *p = benchsupport::StartedProgram<Program>(state);
    if (!p)
        return;
    WNouveauMessage *on = p->open(true), *off = p->open(false);
    const QString typed = QStringLiteral("Merci, le medecin confirme l'IRM du patient bonjourr. ");
    qsizetype at = 0;
    bool onFirst = true;
    for (auto _ : state) {
        const QChar c = typed.at(at++ % typed.size());
        double timeOn = 0, timeOff = 0;
        for (bool spelling : {onFirst, !onFirst}) {
            QElapsedTimer clock;
            clock.start();
            press(spelling ? on : off, c);
            (spelling ? timeOn : timeOff) = msSince(clock);
        }
        onFirst = !onFirst;
        gKeyOn.push_back(timeOn);
        gKeyOff.push_back(timeOff);
        state.SetIterationTime(timeOn / 1000);
    }
    Program::closeNow(on);
    Program::closeNow(off);
}

BENCHMARK(BM_OpenReplyOneMiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_KeystrokeInReplyOneMiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(201);

void print(const char *what, const std::vector<double> &on, const std::vector<double> &off, double limit)
{
    if (on.empty() || off.empty())
        return;
    const double mOn = testsupport::Median(on), mOff = testsupport::Median(off);
    std::printf("%s: median %.3f ms with the checker, %.3f ms without (%zu pairs); ratio %.2f (limit %.1f)\n", what,
                mOn, mOff, on.size(), mOff > 0 ? mOn / mOff : 0.0, limit);
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    print("open a reply quoting 1 MiB", gOpenOn, gOpenOff, 1.5);
    print("keystroke in that reply", gKeyOn, gKeyOff, 2.0);
    benchmark::Shutdown();
    benchsupport::EndProgram<Program>();
    return 0;
}
