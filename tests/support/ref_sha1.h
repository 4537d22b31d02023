// A plain SHA-1 written from FIPS 180-4, kept apart from the engine so that
// tests check the engine's digests against an independent computation.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace testsupport {

std::array<unsigned char, 20> ReferenceSha1(std::string_view data);
// The digest as 40 upper-case hexadecimal digits.
std::string ReferenceSha1Hex(std::string_view data);

}  // namespace testsupport
