// Codes of the cryptographic library that the signature module passes
// through unchanged, as the library defines them.
#pragma once

namespace testsupport {

inline constexpr int kPkPasswordMismatch = -0x3B80;  // wrong pass phrase of a private key
inline constexpr int kPkFileIoError = -0x3E00;       // key or certificate file not readable
inline constexpr int kBase64InvalidCharacter = -0x002C;

}  // namespace testsupport
