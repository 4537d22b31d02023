// Small helpers shared by the engine's C entry points.
#pragma once

#include <string>

#include "crypto.h"

namespace quorvane {

// A C text argument as a string; a null pointer gives "".
std::string Str(const char *text);

// Diagnostics of the verbose entry points, on standard output (flushed at
// once, so that they interleave with the caller's own output).
void Print(bool verbose, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Frees engine blocks when a call ends, whatever its outcome.
class Blocks {
public:
    explicit Blocks(TypUtils &utils) : utils_(utils) {}
    ~Blocks()
    {
        for (char **block : owned_)
            utils_.MyDisposeptr(block, 0);
    }
    void own(char **block)
    {
        if (count_ < static_cast<int>(sizeof owned_ / sizeof owned_[0]))
            owned_[count_++] = block;
    }

private:
    TypUtils &utils_;
    char **owned_[16] = {};
    int count_ = 0;
};

}  // namespace quorvane
