// Helpers for the program-level tests: the shell's throw-away application
// folder, in which the program's whole start step runs (the shell, the main
// window, the composer's factory).
//
//   programtest::ProgramRun run;
//   run.writeKey("cabinet");
//   ASSERT_TRUE(run.start());                  // start step, App's and Window1's open steps
#pragma once

#include "shell/ShellTestSupport.h"

#include "program/Startup.h"

namespace programtest {

class ProgramRun : public shelltest::ShellRun {
public:
    using shelltest::ShellRun::ShellRun;

    // Runs the program's start step and the open steps; false when the start
    // step failed.
    bool start() { return startWith(sentorive::StartStep); }
};

}  // namespace programtest
