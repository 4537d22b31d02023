// Key files for tests, written byte by byte in the network's format:
// a 224-byte big-endian header followed by the key bytes.
//
//   KeyFolder folder;                       // temporary folder with "Clefs/"
//   KeySpec master = KeySpec::Named("Master", 2013, PatternKey(4096, 1));
//   std::string path = folder.write(master);   // .../Clefs/Master.113
//   KeyHeaderFields h = ReadKeyHeader(path);   // h.offset, h.nummessage ...
//
// Every header field can be set to any value (also invalid ones); the
// defaults make a sound key file whose checksum matches its key bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct KeySpec {
    int32_t version = 1;
    int32_t year = 2013;
    std::string id = "TEST-KEY-ID";  // up to 32 bytes are stored
    std::optional<int32_t> lenid;    // default: id length (32 at most)
    std::string name = "membre";     // up to 40 bytes are stored in Name
    std::optional<int32_t> lenname;  // default: name length (40 at most)
    std::vector<uint8_t> key;        // the key bytes after the header
    std::optional<int32_t> lenkey;   // default: key.size()
    int32_t offset = 0;
    int32_t nummessage = 0;
    std::optional<uint32_t> crc;  // default: CRC-32 of the key bytes
    std::array<uint32_t, 30> reserved{};
    std::string trailing;              // extra bytes after the key bytes
    std::optional<size_t> truncateTo;  // cut the whole file to this size
    std::string fileName;              // default: name + "." + (year - 1900)

    static KeySpec Named(const std::string &name, int32_t year, std::vector<uint8_t> key);
    std::string FileName() const;
};

// The header fields of a key file or layer, in host order.
struct KeyHeaderFields {
    int32_t version = 0, year = 0, lenid = 0;
    std::string id;  // the 32 ID bytes
    int32_t lenname = 0;
    std::string name;  // the 40 Name bytes
    int32_t lenkey = 0, offset = 0, nummessage = 0;
    uint32_t crc = 0;
    std::array<uint32_t, 30> reserved{};
    std::string nameText() const;  // the first lenname bytes (40 at most)
};

// The bytes of a key file made from spec.
std::string KeyFileBytes(const KeySpec &spec);
// Writes the key file into `folder` (a path ending with "/" or not); returns its path.
std::string WriteKeyFile(const std::string &folder, const KeySpec &spec);

KeyHeaderFields ParseKeyHeader(const std::string &bytes);  // first 224 bytes
KeyHeaderFields ReadKeyHeader(const std::string &path);

// Big-endian 32-bit field access in a header held in a byte string.
int32_t GetHeaderInt(const std::string &bytes, size_t offset);
void SetHeaderInt(std::string &bytes, size_t offset, int32_t value);

// Field offsets in the header.
inline constexpr size_t kOffVersion = 0, kOffYear = 4, kOffLenid = 8, kOffId = 12, kOffLenname = 44, kOffName = 48,
                        kOffLenkey = 88, kOffOffset = 92, kOffNummessage = 96, kOffCrc = 100, kOffReserved = 104;

// Deterministic key bytes (different seeds give different keys).
std::vector<uint8_t> PatternKey(size_t size, uint32_t seed);
// Reference CRC-32 (bit by bit, independent of the engine's table).
uint32_t ReferenceCrc32(const void *data, size_t length);

}  // namespace testsupport
