// Small helpers shared by the engine's C entry points.
#pragma once

#include <string>

namespace quorvane {

// A C text argument as a string; a null pointer gives "".
std::string Str(const char *text);

// Diagnostics of the verbose entry points, on standard output (flushed at
// once, so that they interleave with the caller's own output).
void Print(bool verbose, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace quorvane
