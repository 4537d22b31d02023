// SHA-1 of the engine (message identifiers and the plugin's digest method).
// It runs on the processor's SHA instructions where the processor has them,
// and on the cryptographic library's SHA-1 otherwise; both give the same
// digest.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace quorvane {

inline constexpr size_t kSha1Size = 20;

enum class Sha1Engine {
    Best,          // the instructions when the processor has them, else the library
    Instructions,  // the processor's SHA instructions (only when Sha1InstructionsAvailable)
    Library,       // the cryptographic library
};

// Whether the processor has the SHA instructions (and SSE4.1) this SHA-1 uses.
bool Sha1InstructionsAvailable();

// The digest of the concatenated parts into digest; false when it could not
// be computed (or the instructions were asked for and are missing).
bool Sha1(std::initializer_list<std::string_view> parts, unsigned char digest[kSha1Size],
          Sha1Engine engine = Sha1Engine::Best);

}  // namespace quorvane
