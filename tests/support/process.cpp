/*
 * Runs a command through popen, drains its output to the end before pclose collects the exit
 * status, and cuts captured text into lines.
 */
#include "support/process.h"

#include <cstdio>

#include <sys/wait.h>

namespace testsupport {

CommandResult Shell(const std::string &command, bool withErrors)
{
    FILE *pipe = popen((withErrors ? command + " 2>&1" : command).c_str(), "r");
    if (!pipe)
        return {-1, "popen failed"};
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // A command killed by a signal has no exit code, so it gives -1, with the output read so far
    // kept.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace testsupport
