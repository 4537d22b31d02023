// Running other programs from tests and reading what they print.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct CommandResult {
    int status;          // exit status, -1 when the command did not run or did not exit
    std::string output;  // standard output, and standard error when asked for
};

// Runs a shell command and collects what it prints: standard output, and
// standard error with it unless `withErrors` is false (it then goes to the
// test's own standard error).
CommandResult Shell(const std::string &command, bool withErrors = true);

// The lines of a text, without their line ends; a last line end gives no
// empty line after it.
std::vector<std::string> Lines(const std::string &text);

}  // namespace testsupport
