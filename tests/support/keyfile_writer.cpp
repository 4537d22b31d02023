/*
 * Turns a KeySpec into the bytes of a key file and reads such a header back into KeyHeaderFields.
 * Writing and parsing share the kOff offsets and the PutInt and GetInt pair, so both sides agree
 * on the layout. Parsing checks only the size, which lets tests inspect headers with inconsistent
 * fields.
 */
#include "support/keyfile_writer.h"

#include <algorithm>
#include <stdexcept>

#include "support/temp_dir.h"

namespace testsupport {

namespace {

// The highest byte goes first whatever the host's order: 2013 (0x7DD) is stored as 00 00 07 DD.
// The string must already reach offset + 4.
void PutInt(std::string &bytes, size_t offset, uint32_t value)
{
    bytes[offset] = static_cast<char>(value >> 24);
    bytes[offset + 1] = static_cast<char>(value >> 16);
    bytes[offset + 2] = static_cast<char>(value >> 8);
    bytes[offset + 3] = static_cast<char>(value);
}

uint32_t GetInt(const std::string &bytes, size_t offset)
{
    // Without the step through unsigned char, a byte such as 0xDD would sign-extend where char is
    // signed and set the upper bits of the result.
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

}  // namespace

KeySpec KeySpec::Named(const std::string &name, int32_t year, std::vector<uint8_t> key)
{
    KeySpec spec;
    spec.name = name;
    spec.year = year;
    spec.key = std::move(key);
    return spec;
}

std::string KeySpec::FileName() const
{
    if (!fileName.empty())
        return fileName;
    // Widened to 64 bits so that the subtraction cannot overflow for a year near the int32_t
    // minimum.
    return name + "." + std::to_string(static_cast<int64_t>(year) - 1900);
}

std::string KeyFileBytes(const KeySpec &spec)
{
    std::string bytes(224, '\0');
    PutInt(bytes, kOffVersion, spec.version);
    PutInt(bytes, kOffYear, spec.year);
    size_t idBytes = std::min<size_t>(spec.id.size(), 32);
    // The default is the count of bytes stored, so a 35-byte id gives 32; a value set in the spec
    // is written as it is, even when it contradicts the bytes.
    PutInt(bytes, kOffLenid, spec.lenid.value_or(static_cast<int32_t>(idBytes)));
    std::copy_n(spec.id.begin(), idBytes, bytes.begin() + kOffId);
    size_t nameBytes = std::min<size_t>(spec.name.size(), 40);
    PutInt(bytes, kOffLenname, spec.lenname.value_or(static_cast<int32_t>(nameBytes)));
    std::copy_n(spec.name.begin(), nameBytes, bytes.begin() + kOffName);
    PutInt(bytes, kOffLenkey, spec.lenkey.value_or(static_cast<int32_t>(spec.key.size())));
    PutInt(bytes, kOffOffset, spec.offset);
    PutInt(bytes, kOffNummessage, spec.nummessage);
    PutInt(bytes, kOffCrc, spec.crc.value_or(ReferenceCrc32(spec.key.data(), spec.key.size())));
    // Thirty words of 4 bytes from offset 104 end exactly at 224, where the key bytes begin.
    for (size_t i = 0; i < 30; ++i)
        PutInt(bytes, kOffReserved + 4 * i, spec.reserved[i]);
    bytes.append(spec.key.begin(), spec.key.end());
    bytes += spec.trailing;
    // The cut comes last, so it can reach into the header; the minimum keeps a larger limit from
    // padding the file with zeros.
    if (spec.truncateTo)
        bytes.resize(std::min(bytes.size(), *spec.truncateTo));
    return bytes;
}

std::string WriteKeyFile(const std::string &folder, const KeySpec &spec)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += spec.FileName();
    WriteFileBytes(path, KeyFileBytes(spec));
    return path;
}

KeyHeaderFields ParseKeyHeader(const std::string &bytes)
{
    if (bytes.size() < 224)
        throw std::runtime_error("key header shorter than 224 bytes");
    KeyHeaderFields h;
    h.version = static_cast<int32_t>(GetInt(bytes, kOffVersion));
    h.year = static_cast<int32_t>(GetInt(bytes, kOffYear));
    h.lenid = static_cast<int32_t>(GetInt(bytes, kOffLenid));
    h.id = bytes.substr(kOffId, 32);
    h.lenname = static_cast<int32_t>(GetInt(bytes, kOffLenname));
    h.name = bytes.substr(kOffName, 40);
    h.lenkey = static_cast<int32_t>(GetInt(bytes, kOffLenkey));
    h.offset = static_cast<int32_t>(GetInt(bytes, kOffOffset));
    h.nummessage = static_cast<int32_t>(GetInt(bytes, kOffNummessage));
    h.crc = GetInt(bytes, kOffCrc);
    for (size_t i = 0; i < 30; ++i)
        h.reserved[i] = GetInt(bytes, kOffReserved + 4 * i);
    return h;
}

KeyHeaderFields ReadKeyHeader(const std::string &path)
{
    return ParseKeyHeader(ReadFileBytes(path));
}

std::string KeyHeaderFields::nameText() const
{
    // A length field out of range is clamped: -5 gives an empty text and 99 gives all 40 bytes.
    return name.substr(0, static_cast<size_t>(std::clamp(lenname, 0, 40)));
}

int32_t GetHeaderInt(const std::string &bytes, size_t offset)
{
    return static_cast<int32_t>(GetInt(bytes, offset));
}

void SetHeaderInt(std::string &bytes, size_t offset, int32_t value)
{
    PutInt(bytes, offset, static_cast<uint32_t>(value));
}

std::vector<uint8_t> PatternKey(size_t size, uint32_t seed)
{
    std::vector<uint8_t> key(size);
    // The added constant gives seed 0 a nonzero start; the xorshift steps below would never leave
    // zero.
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (auto &b : key) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 11);
    }
    return key;
}

uint32_t ReferenceCrc32(const void *data, size_t length)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= p[i];
        // Bits are taken lowest first, which is why the polynomial is in its reflected form. Empty
        // input skips both loops and gives 0.
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

}  // namespace testsupport
