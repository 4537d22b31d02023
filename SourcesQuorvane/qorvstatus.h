// Status codes returned by the engine's entry points: 0 is success, every
// failure is negative. Peers and the program compare against these values,
// so they never change. Where one value has more than one meaning, each
// meaning has its own name.
#pragma once

#include <cstdint>

namespace quorvane {

inline constexpr int32_t kQorOK = 0;             // success
inline constexpr int32_t kQorErrFailure = -1;    // object not made/initialised, file access failed, bad index or number
inline constexpr int32_t kQorErrNoYearKey = -2;  // no member key file of the current year in the key folder
inline constexpr int32_t kQorErrNotOpen = -2;    // file handle not open
inline constexpr int32_t kQorErrChecksum = -3;   // text armour checksum differs
inline constexpr int32_t kQorErrNoOutput = -3;   // MIME splitter wrote no file
inline constexpr int32_t kQorErrDamaged = -4;    // text armour damaged or missing, or a layer shorter than its header
inline constexpr int32_t kQorErrNoKeyFile = -5;  // key file named by a received layer header not in the key folder
inline constexpr int32_t kQorErrKeyVersion = -6;        // layer header version is not 1
inline constexpr int32_t kQorErrKeyShort = -6;          // key file shorter than its header (checksum writing, key info)
inline constexpr int32_t kQorErrMemory = -7;            // no memory; key file length unknown or shorter than its header
inline constexpr int32_t kQorErrKeyRange = -8;          // key offset beyond the key length, or key length not positive
inline constexpr int32_t kQorErrCreate = -13;           // destination or extracted file cannot be created
inline constexpr int32_t kQorErrCompressed = -16;       // attachment container in the compressed format
inline constexpr int32_t kQorErrRead = -23;             // source file cannot be read whole
inline constexpr int32_t kQorErrWrite = -24;            // destination or extracted file cannot be written
inline constexpr int32_t kQorSigMissingArgument = -39;  // signature module: an argument is missing
inline constexpr int32_t kQorErrMissing = -43;          // key file or source file missing
inline constexpr int32_t kQorErrTooLong = -53;          // encrypted attachment file longer than 199999999 bytes
inline constexpr int32_t kQorErrNoEntries = -73;        // attachment container without entries
inline constexpr int32_t kQorErrInfoNoKey = -100;       // key info: the key file is missing
inline constexpr int32_t kQorSigNoKey = -123;           // signature module: no private key loaded
inline constexpr int32_t kQorSigNoMemory = -127;        // signature module: no memory
inline constexpr int32_t kQorSigNoKeyIdOrMode = -130;   // signature block: no key id or mode
inline constexpr int32_t kQorSigModeTooShort = -131;    // signature block: mode field too short
inline constexpr int32_t kQorSigBadMode = -132;         // signature block: unknown mode
inline constexpr int32_t kQorSigBadSignatureLength = -133;  // signature block: signature of the wrong length
inline constexpr int32_t kQorSigNoBlock = -404;             // signature block: none found
inline constexpr int32_t kQorSigPathTooLong = -200;         // signature key path would exceed 1000 bytes
inline constexpr int32_t kQorErrKeySize = -2000;            // key file size is not header + key length
inline constexpr int32_t kQorErrKeyYear = -2009;            // key file year before 2010
inline constexpr int32_t kQorErrKeyChecksum = -3000;        // checksum stored in a key file differs from its key bytes
// Other negative values: codes of the cryptographic library's key parsing
// and signing, passed through unchanged by the signature module.

}  // namespace quorvane
