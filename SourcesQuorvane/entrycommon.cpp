/*
 * Turns null C strings into empty ones and prints optional diagnostics, flushing each so that
 * nothing waits in stdout's buffer.
 */
#include "entrycommon.h"

#include <cstdarg>
#include <cstdio>

namespace quorvane {

std::string Str(const char *text)
{
    return text ? std::string(text) : std::string();
}

void Print(bool verbose, const char *format, ...)
{
    if (!verbose)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace quorvane
