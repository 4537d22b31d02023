// SHA-1 of the engine (message identifiers and the plugin's digest method).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace quorvane {

inline constexpr size_t kSha1Size = 20;

// The digest of the concatenated parts into digest; false when it could not
// be computed.
bool Sha1(std::initializer_list<std::string_view> parts, unsigned char digest[kSha1Size]);

}  // namespace quorvane
