// The program started for real, as the benchmarks of its windows measure it:
// a throw-away application folder with the Master key and the member key
// "banc" whose password is remembered, the plugin beside the program of this
// build unless SENTORIVE_BIN_DIR names another folder.
//
// A benchmark's fixture derives from ProgramStart; StartedProgram<P>() makes
// it at the first use, and EndProgram<P>() (in main, after the benchmarks)
// ends the run and removes its folders.
#pragma once

#include "program/ProgramTestSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace benchsupport {

struct ProgramStart {
    ProgramStart()
    {
        shelltest::ensureApp();
        if (qEnvironmentVariableIsEmpty("SENTORIVE_BIN_DIR"))
            qputenv("SENTORIVE_BIN_DIR",
                    QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../Sentorive/bin")));
        run = std::make_unique<programtest::ProgramRun>();
        run->writeKey(QStringLiteral("Master"));
        run->writeKey(QStringLiteral("banc"));
        run->writeFile(QStringLiteral("banc.mdp"), "motdepasse");
        started = run->start();
    }

    std::unique_ptr<programtest::ProgramRun> run;
    bool started = false;
};

template <class P>
P *&programInstance()
{
    static P *instance = nullptr;
    return instance;
}

// The fixture, made at the first call; null, with the benchmark marked as
// skipped, when the program did not start.
template <class P>
P *StartedProgram(benchmark::State &state)
{
    P *&instance = programInstance<P>();
    if (!instance)
        instance = new P;
    if (!instance->started) {
        state.SkipWithError("the program did not start");
        return nullptr;
    }
    return instance;
}

template <class P>
void EndProgram()
{
    delete programInstance<P>();
    programInstance<P>() = nullptr;
}

}  // namespace benchsupport
