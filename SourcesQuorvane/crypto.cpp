#include "crypto.h"
#include "keynames.h"
#include "qorvstatus.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using quorvane::kQorOK;
using quorvane::kQorErrChecksum;
using quorvane::kQorErrDamaged;
using quorvane::kQorErrNoKeyFile;
using quorvane::kQorErrKeyVersion;
using quorvane::kQorErrKeyShort;
using quorvane::kQorErrMemory;
using quorvane::kQorErrKeyRange;
using quorvane::kQorErrKeySize;
using quorvane::kQorErrKeyYear;

namespace {

constexpr uint64_t kMaxBlock = UINT32_MAX;

#if defined(__x86_64__)
bool HasAvx2()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

constexpr char kDestBegin[] = "#DESTBEGIN#";
constexpr char kDestEnd[] = "#DESTEND#";

}  // namespace

// ===========================================================================
// TypFileRef: the base handle does nothing.

int32_t TypFileRef::InitCreate(TypUtils *utils)
{
    fUtils = utils;
    return 0;
}
int32_t TypFileRef::Kill()
{
    return 0;
}
int32_t TypFileRef::OpenDF(int32_t)
{
    return 0;
}
int32_t TypFileRef::GetLength(int64_t *length)
{
    if (length)
        *length = 0;
    return 0;
}
int32_t TypFileRef::SetFilePos(uint64_t)
{
    return 0;
}
int32_t TypFileRef::SetEOF(uint64_t)
{
    return 0;
}
int32_t TypFileRef::Read(void *, uint64_t)
{
    return 0;
}
int32_t TypFileRef::Write(const void *, uint64_t)
{
    return 0;
}
int32_t TypFileRef::CloseDF()
{
    return 0;
}
int32_t TypFileRef::Exists()
{
    return 0;
}
int32_t TypFileRef::Delete()
{
    return 0;
}
int32_t TypFileRef::IsOpend()
{
    return 0;
}
int32_t TypFileRef::LockExclusive()
{
    return 0;
}
int32_t TypFileRef::Sync()
{
    return 0;
}
int32_t TypFileRef::Flush()
{
    return 0;
}
TypFileRef::~TypFileRef() = default;

// ===========================================================================
// TypUtils: platform operations are empty in the base.

int32_t TypUtils::InitCreate(const char *)
{
    return 0;
}
char *TypUtils::MyNewPtr(uint32_t)
{
    return nullptr;
}
void TypUtils::MyDisposeptr(char **block, uint32_t)
{
    if (block)
        *block = nullptr;
}
void TypUtils::MyBlockMove(const void *, void *, uint64_t) {}
void TypUtils::MyNumToString(int32_t number, char *text)
{
    std::snprintf(text, 12, "%d", number);
}
TypFileRef *TypUtils::GetFileRefForKeyName(const char *)
{
    return nullptr;
}

uint64_t TypUtils::MyExtractFromPtr(const char *data, uint64_t dataLength, char *destination, uint64_t count,
                                    uint64_t *position)
{
    if (count > dataLength || *position > dataLength - count)
        return *position;
    if (destination)
        MyBlockMove(data + *position, destination, count);
    *position += count;
    return *position;
}

void TypUtils::MyAppendToPtr(const void *source, uint64_t count, char *buffer, uint64_t *position, int32_t mode)
{
    if (mode == 1)
        MyBlockMove(source, buffer + *position, count);
    *position += count;
}

TypFileRef *TypUtils::GetKeyFileRef(TypKeyHeader *header)
{
    if (!header || header->KeyVersion != 1)
        return nullptr;
    if (header->lenid > static_cast<int32_t>(kKeyIdSize))
        header->lenid = kKeyIdSize;
    if (header->lenid < 0)
        header->lenid = 0;
    if (header->lenname > kKeyNameReadLimit || header->lenname < 0)
        header->lenname = 0;

    // Readers take up to 63 bytes from Name on, running into the fields after it.
    const char *raw = reinterpret_cast<const char *>(header) + offsetof(TypKeyHeader, Name);
    std::string_view name(raw, static_cast<size_t>(header->lenname));
    // The name is received data: cut at its first NUL, keep the plain file name.
    name = name.substr(0, name.find('\0'));
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos)
        name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return nullptr;

    const std::string fileName = quorvane::KeyFileName(name, std::to_string(static_cast<int64_t>(header->Year) - 1900));
    return GetFileRefForKeyName(fileName.c_str());
}

void TypUtils::PushqorlongHexaAtAddress(uint32_t value, char **writePointer)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    char *p = *writePointer;
    for (int shift = 28; shift >= 0; shift -= 4)
        *p++ = kHex[(value >> shift) & 15];
    *writePointer = p;
}

uint32_t TypUtils::PopHexaFromAddress(const char **readPointer)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(*readPointer);
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t code = p[i];
        value = value * 16 + (code > 64 ? code - 55 : code - 48);
    }
    *readPointer += 8;
    return value;
}

int64_t TypUtils::FindSubString(const char *data, uint64_t length, const char *part)
{
    size_t partLength = std::strlen(part);
    if (partLength == 0)
        return 0;
    if (partLength > length)
        return -1;
    // The first byte is looked for with memchr, which runs at memory speed
    // over text that seldom holds it (the markers start with "#").
    const char *end = data + length - partLength + 1;
    for (const char *p = data; p < end;) {
        const void *first = std::memchr(p, part[0], static_cast<size_t>(end - p));
        if (!first)
            return -1;
        const char *at = static_cast<const char *>(first);
        if (std::memcmp(at + 1, part + 1, partLength - 1) == 0)
            return at - data;
        p = at + 1;
    }
    return -1;
}

int64_t TypUtils::FindSubStringFromEnd(const char *data, uint64_t length, const char *part)
{
    size_t partLength = std::strlen(part);
    if (partLength == 0)
        return static_cast<int64_t>(length);
    if (partLength > length)
        return -1;
    for (uint64_t i = length - partLength + 1; i-- > 0;) {
        if (data[i] == part[0] && std::memcmp(data + i, part, partLength) == 0)
            return static_cast<int64_t>(i);
    }
    return -1;
}

void TypUtils::swapqorlong(int32_t *value)
{
    if (ShouldSwapBytes())
        *value = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(*value)));
}

void TypUtils::swapUnsignedqorlong(uint32_t *value)
{
    if (ShouldSwapBytes())
        *value = __builtin_bswap32(*value);
}

void TypUtils::swapshort(int16_t *value)
{
    if (ShouldSwapBytes())
        *value = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(*value)));
}

// ---------------------------------------------------------------------------
// Charset filters between Windows-1252 and Mac OS Roman (Unicode mappings,
// Mac OS Roman with the euro sign at 0xDB).

namespace {

// Unicode of the bytes 0x80-0xFF; 0 where Windows-1252 leaves a byte unassigned.
constexpr std::array<uint16_t, 128> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

constexpr std::array<uint16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Bytes the filters leave as they are although the standard tables map them
// (peers convert the same way).
constexpr std::array<uint8_t, 11> kWindowsKept = {0x82, 0x84, 0x95, 0x98, 0xA0, 0xAA, 0xAF, 0xB4, 0xB7, 0xB8, 0xBA};
constexpr std::array<uint8_t, 11> kMacKept = {0xA5, 0xAB, 0xBB, 0xBC, 0xCA, 0xE1, 0xE2, 0xE3, 0xF7, 0xF8, 0xFC};

struct FilterTables {
    uint8_t toMac[256];
    uint8_t toWindows[256];
};

uint8_t FindHigh(const std::array<uint16_t, 128> &table, uint16_t unicode, uint8_t fallback)
{
    if (unicode == 0)
        return fallback;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == unicode)
            return static_cast<uint8_t>(0x80 + i);
    return fallback;
}

FilterTables BuildFilterTables()
{
    FilterTables t{};
    for (int b = 0; b < 256; ++b) {
        t.toMac[b] = static_cast<uint8_t>(b);
        t.toWindows[b] = static_cast<uint8_t>(b);
    }
    for (int b = 0x80; b < 0x100; ++b) {
        t.toMac[b] = FindHigh(kMacRomanHigh, kWindows1252High[b - 0x80], static_cast<uint8_t>(b));
        t.toWindows[b] = FindHigh(kWindows1252High, kMacRomanHigh[b - 0x80], static_cast<uint8_t>(b));
    }
    for (uint8_t b : kWindowsKept)
        t.toMac[b] = b;
    for (uint8_t b : kMacKept)
        t.toWindows[b] = b;
    t.toMac[0x91] = t.toMac[0x92] = 0x27;
    t.toWindows[0xD4] = t.toWindows[0xD5] = 0x27;
    t.toMac[0x0A] = 0x0D;
    t.toWindows[0x0D] = 0x0A;
    return t;
}

const FilterTables &Filters()
{
    static const FilterTables tables = BuildFilterTables();
    return tables;
}

}  // namespace

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The bytes of a word that a filter may change have their high bit set in
// the result: those at or above 0x80 and the line end byte it turns (a few
// plain bytes after that one may be marked too; they map to themselves).
inline uint64_t SpecialBytes(uint64_t word, uint8_t lineEnd)
{
    const uint64_t x = word ^ (kOnes * lineEnd);
    return (word | ((x - kOnes) & ~x)) & kHighBits;
}

// out[i] = map[in[i]] for i < length, by words: plain bytes are copied (or
// left in place) and only the marked ones looked up.
void MapBytesWords(const uint8_t *map, uint8_t lineEnd, const unsigned char *in, unsigned char *out, uint64_t length,
                   uint64_t i)
{
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        uint64_t special = SpecialBytes(word, lineEnd);
        if (in != out)
            std::memcpy(out + i, &word, 8);
        while (special) {
            const int k = __builtin_ctzll(special) / 8;
            out[i + k] = map[in[i + k]];
            special &= special - 1;
        }
    }
    for (; i < length; ++i)
        out[i] = map[in[i]];
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void MapBytesAvx2(const uint8_t *map, uint8_t lineEnd, const unsigned char *in,
                                                  unsigned char *out, uint64_t length)
{
    const __m256i end = _mm256_set1_epi8(static_cast<char>(lineEnd));
    uint64_t i = 0;
    for (; i + 32 <= length; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        uint32_t special = static_cast<uint32_t>(_mm256_movemask_epi8(v)) |
                           static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, end)));
        if (in != out)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
        while (special) {
            const int k = __builtin_ctz(special);
            out[i + k] = map[in[i + k]];
            special &= special - 1;
        }
    }
    MapBytesWords(map, lineEnd, in, out, length, i);
}
#endif

// out[i] = map[in[i]]; in and out may be the same buffer.
void MapBytes(const uint8_t *map, uint8_t lineEnd, const unsigned char *in, unsigned char *out, uint64_t length)
{
#if defined(__x86_64__)
    if (HasAvx2())
        return MapBytesAvx2(map, lineEnd, in, out, length);
#endif
    MapBytesWords(map, lineEnd, in, out, length, 0);
}

}  // namespace

int32_t TypUtils::FiltrerTexte(char *buffer, uint32_t length)
{
    unsigned char *p = reinterpret_cast<unsigned char *>(buffer);
    MapBytes(Filters().toMac, 0x0A, p, p, length);
    return 0;
}

void TypUtils::FiltrerTexteInto(const char *in, uint32_t length, char *out)
{
    MapBytes(Filters().toMac, 0x0A, reinterpret_cast<const unsigned char *>(in), reinterpret_cast<unsigned char *>(out),
             length);
}

void TypUtils::FiltrerTexteInverseInto(const char *in, uint32_t length, char *out)
{
    MapBytes(Filters().toWindows, 0x0D, reinterpret_cast<const unsigned char *>(in),
             reinterpret_cast<unsigned char *>(out), length);
}

int32_t TypUtils::FiltrerTexteInverse(char **buffer, uint32_t *length)
{
    char *out = MyNewPtrUnfilled(*length);
    if (!out)
        return kQorErrMemory;
    MapBytes(Filters().toWindows, 0x0D, reinterpret_cast<const unsigned char *>(*buffer),
             reinterpret_cast<unsigned char *>(out), *length);
    MyDisposeptr(buffer, *length);
    *buffer = out;
    return 0;
}

const char *TypUtils::GetEOLCar()
{
    fEOL[0] = '\n';
    fEOL[1] = 0;
    return fEOL;
}

int32_t TypUtils::ShouldSwapBytes()
{
    return std::endian::native == std::endian::little ? 1 : 0;
}

char *TypUtils::MyNewPtrRef(uint32_t size)
{
    return MyNewPtr(size);
}
char *TypUtils::RetrievePtr(char *block)
{
    return block;
}
void TypUtils::DeletePtrRef(char **block)
{
    MyDisposeptr(block, 0);
}
char *TypUtils::MyNewPtrUnfilled(uint32_t)
{
    return nullptr;
}
TypUtils::~TypUtils() = default;

int32_t TypUtils::Kill()
{
    return 0;
}

void TypUtils::GetKeyNameFromKeyHeader(const TypKeyHeader *header, char *out)
{
    out[0] = 0;
    if (header->KeyVersion != 1)
        return;
    int32_t n = std::clamp(header->lenname, 0, kKeyNameReadLimit);
    std::memcpy(out, reinterpret_cast<const char *>(header) + offsetof(TypKeyHeader, Name), n);
    out[n] = 0;
}

// ---------------------------------------------------------------------------
// Key header and CRC-32 (reflected, polynomial 0x04C11DB7).

uint32_t TypUtils::Reflect(uint32_t value, int32_t count)
{
    uint32_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (value & 1u)
            result |= 1u << (count - 1 - i);
        value >>= 1;
    }
    return result;
}

void TypUtils::Init_CRC32_Table()
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = Reflect(i, 8) << 24;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        fCRCTable[i] = Reflect(r, 32);
    }
}

uint32_t TypUtils::Get_CRC(const void *data, uint64_t length)
{
    if (fCRCTable[1] == 0)
        Init_CRC32_Table();
    const unsigned char *p = static_cast<const unsigned char *>(data);
    uint32_t c = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < length; ++i)
        c = (c >> 8) ^ fCRCTable[(c ^ p[i]) & 255];
    return ~c;
}

void TypUtils::ConvertHeaderForLocalOS(TypKeyHeader *header)
{
    swapqorlong(&header->KeyVersion);
    swapqorlong(&header->Year);
    swapqorlong(&header->lenid);
    swapqorlong(&header->lenname);
    swapqorlong(&header->lenkey);
    swapqorlong(&header->offset);
    swapqorlong(&header->nummessage);
    swapUnsignedqorlong(&header->crc);
}

namespace {

// Reads a whole key file that is already open into a new block.
int32_t ReadWholeKeyFile(TypUtils &utils, TypFileRef *file, char **block, uint64_t *length, int32_t lengthError,
                         int32_t shortError)
{
    quorvane::WholeFileRead how;
    how.minimum = kKeyHeaderSize;
    how.lengthError = lengthError;
    how.shortError = shortError;
    return quorvane::ReadWholeFile(utils, *file, how, block, length);
}

}  // namespace

int32_t TypUtils::VerifyCRC(TypFileRef *file, uint32_t *stored, uint32_t *computed)
{
    *stored = 0;
    *computed = 0;
    int32_t status = file->OpenDF(kOpenReadOnly);
    if (status != 0)
        return status;
    char *block = nullptr;
    uint64_t length = 0;
    status = ReadWholeKeyFile(*this, file, &block, &length, kQorErrMemory, kQorErrMemory);
    if (status == 0) {
        TypKeyHeader header;
        std::memcpy(&header, block, kKeyHeaderSize);
        ConvertHeaderForLocalOS(&header);
        if (header.Year < kFirstKeyYear) {
            status = kQorErrKeyYear;
        } else if (header.lenkey < 0 || length != kKeyHeaderSize + static_cast<uint64_t>(header.lenkey)) {
            status = kQorErrKeySize;
        } else {
            *stored = header.crc;
            Init_CRC32_Table();
            *computed = Get_CRC(block + kKeyHeaderSize, static_cast<uint64_t>(header.lenkey));
        }
    }
    MyDisposeptr(&block, 0);
    file->CloseDF();
    return status;
}

int32_t TypUtils::SetCRC(TypFileRef *file, uint32_t value)
{
    int32_t status = file->OpenDF(kOpenReadWrite);
    if (status != 0)
        return status;
    char *block = nullptr;
    uint64_t length = 0;
    status = ReadWholeKeyFile(*this, file, &block, &length, quorvane::kQorErrFailure, kQorErrKeyShort);
    if (status == 0) {
        TypKeyHeader header;
        std::memcpy(&header, block, kKeyHeaderSize);
        ConvertHeaderForLocalOS(&header);
        header.crc = value;
        ConvertHeaderForLocalOS(&header);
        status = file->SetFilePos(0);
        if (status == 0)
            status = file->Write(&header, kKeyHeaderSize);
        if (status == 0)
            status = file->Sync();
    }
    MyDisposeptr(&block, 0);
    // A header that may not have reached the file is a failure.
    if (file->CloseDF() != 0 && status == 0)
        status = quorvane::kQorErrFailure;
    return status;
}

// ---------------------------------------------------------------------------
// Plain message operations.

void TypUtils::GetParam(const char *data, uint32_t length, const char *name, char *value)
{
    value[0] = 0;
    std::string begin = std::string(name) + "BEGIN#";
    std::string end = std::string(name) + "END#";
    int64_t b = FindSubString(data, length, begin.c_str());
    int64_t e = FindSubString(data, length, end.c_str());
    if (b < 0 || e < 0)
        return;
    int64_t start = b + static_cast<int64_t>(begin.size());
    if (e < start || e - start > static_cast<int64_t>(kParamValueMax))
        return;
    std::memcpy(value, data + start, static_cast<size_t>(e - start));
    value[e - start] = 0;
}

int32_t TypUtils::ExistParam(const char *data, uint32_t length, const char *name)
{
    std::string begin = std::string(name) + "BEGIN#";
    std::string end = std::string(name) + "END#";
    return FindSubString(data, length, begin.c_str()) >= 0 && FindSubString(data, length, end.c_str()) >= 0 ? 1 : 0;
}

namespace {

int32_t CopyRange(TypUtils &utils, const char *data, uint64_t from, uint64_t to, char **result, uint32_t *resultLength)
{
    *result = nullptr;
    *resultLength = 0;
    uint64_t n = to - from;
    char *block = utils.MyNewPtrUnfilled(static_cast<uint32_t>(n));
    if (!block)
        return kQorErrMemory;
    utils.MyBlockMove(data + from, block, n);
    *result = block;
    *resultLength = static_cast<uint32_t>(n);
    return kQorOK;
}

}  // namespace

int32_t TypUtils::RemoveParamFromMessage(const char *data, uint32_t length, char **result, uint32_t *resultLength)
{
    int64_t at = FindSubString(data, length, kDestBegin);
    return CopyRange(*this, data, 0, at < 0 ? length : static_cast<uint64_t>(at), result, resultLength);
}

int32_t TypUtils::GetAllParamFromMessage(const char *data, uint32_t length, char **result, uint32_t *resultLength)
{
    int64_t at = FindSubString(data, length, kDestBegin);
    return CopyRange(*this, data, at < 0 ? length : static_cast<uint64_t>(at), length, result, resultLength);
}

namespace {

// Concatenates pieces into a new block; -7 when it would not fit 32 bits.
int32_t Concatenate(TypUtils &utils, std::initializer_list<std::string_view> pieces, char **result,
                    uint32_t *resultLength)
{
    *result = nullptr;
    *resultLength = 0;
    uint64_t total = 0;
    for (std::string_view piece : pieces)
        total += piece.size();
    if (total > kMaxBlock)
        return kQorErrMemory;
    char *block = utils.MyNewPtrUnfilled(static_cast<uint32_t>(total));
    if (!block)
        return kQorErrMemory;
    uint64_t position = 0;
    for (std::string_view piece : pieces)
        utils.MyAppendToPtr(piece.data(), piece.size(), block, &position, 1);
    *result = block;
    *resultLength = static_cast<uint32_t>(total);
    return kQorOK;
}

std::string_view Text(const char *text)
{
    return text ? std::string_view(text) : std::string_view();
}

}  // namespace

int32_t TypUtils::AddDestToMessage(const char *data, uint32_t length, char **result, uint32_t *resultLength,
                                   const char *to, const char *cc, const char *bcc)
{
    return Concatenate(*this,
                       {std::string_view(data, length), kDestBegin, Text(to), ",", Text(cc), ",", Text(bcc), kDestEnd},
                       result, resultLength);
}

int32_t TypUtils::AddParamToMessage(const char *data, uint32_t length, char **result, uint32_t *resultLength,
                                    const char *text)
{
    return Concatenate(*this, {std::string_view(data, length), Text(text)}, result, resultLength);
}

// ===========================================================================
// Key stream.

namespace {

// o[i] = a[i] ^ b[i], by machine words.
void XorRunWords(const unsigned char *a, const unsigned char *b, unsigned char *o, uint64_t n)
{
    uint64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t x[4], y[4];
        std::memcpy(x, a + i, 32);
        std::memcpy(y, b + i, 32);
        x[0] ^= y[0];
        x[1] ^= y[1];
        x[2] ^= y[2];
        x[3] ^= y[3];
        std::memcpy(o + i, x, 32);
    }
    for (; i < n; ++i)
        o[i] = a[i] ^ b[i];
}

#if defined(__x86_64__)
// Plain stores throughout: a result block of its own is fresh memory whose
// lines the system has just zeroed, so they are in the caches already, and
// stores around the caches measured slower here than stores into them.
__attribute__((target("avx2"))) void XorRunAvx2(const unsigned char *a, const unsigned char *b, unsigned char *o,
                                                uint64_t n)
{
    uint64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i + 32));
        __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i), _mm256_xor_si256(x0, y0));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i + 32), _mm256_xor_si256(x1, y1));
    }
    XorRunWords(a + i, b + i, o + i, n - i);
}

#endif

void XorRun(const unsigned char *a, const unsigned char *b, unsigned char *o, uint64_t n)
{
#if defined(__x86_64__)
    if (HasAvx2())
        return XorRunAvx2(a, b, o, n);
#endif
    XorRunWords(a, b, o, n);
}

// o[i] = a[i] ^ b[i] ^ c[i], by machine words.
void XorRun3Words(const unsigned char *a, const unsigned char *b, const unsigned char *c, unsigned char *o, uint64_t n)
{
    uint64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t x[4], y[4], z[4];
        std::memcpy(x, a + i, 32);
        std::memcpy(y, b + i, 32);
        std::memcpy(z, c + i, 32);
        for (int k = 0; k < 4; ++k)
            x[k] ^= y[k] ^ z[k];
        std::memcpy(o + i, x, 32);
    }
    for (; i < n; ++i)
        o[i] = a[i] ^ b[i] ^ c[i];
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void XorRun3Avx2(const unsigned char *a, const unsigned char *b, const unsigned char *c,
                                                 unsigned char *o, uint64_t n)
{
    uint64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i + 32));
        x0 = _mm256_xor_si256(x0, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i)));
        x1 = _mm256_xor_si256(x1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i + 32)));
        x0 = _mm256_xor_si256(x0, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + i)));
        x1 = _mm256_xor_si256(x1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + i + 32)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i), x0);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i + 32), x1);
    }
    XorRun3Words(a + i, b + i, c + i, o + i, n - i);
}
#endif

void XorRun3(const unsigned char *a, const unsigned char *b, const unsigned char *c, unsigned char *o, uint64_t n)
{
#if defined(__x86_64__)
    if (HasAvx2())
        return XorRun3Avx2(a, b, c, o, n);
#endif
    XorRun3Words(a, b, c, o, n);
}

}  // namespace

void QorXorKeyStream(const char *in, char *out, uint64_t count, const char *key, uint32_t keyLength, uint32_t start)
{
    const unsigned char *src = reinterpret_cast<const unsigned char *>(in);
    unsigned char *dst = reinterpret_cast<unsigned char *>(out);
    const unsigned char *k = reinterpret_cast<const unsigned char *>(key);
    uint64_t done = 0;
    uint32_t position = start;
    while (done < count) {
        uint64_t run = std::min<uint64_t>(keyLength - position, count - done);
        XorRun(src + done, k + position, dst + done, run);
        done += run;
        position = 0;
    }
}

void QorXorTwoKeyStreams(const char *in, char *out, uint64_t count, const TypKeyStreamView &a, uint64_t aFrom,
                         const TypKeyStreamView &b, uint64_t bFrom)
{
    if (count == 0)
        return;
    const unsigned char *src = reinterpret_cast<const unsigned char *>(in);
    unsigned char *dst = reinterpret_cast<unsigned char *>(out);
    const unsigned char *ka = reinterpret_cast<const unsigned char *>(a.key);
    const unsigned char *kb = reinterpret_cast<const unsigned char *>(b.key);
    uint32_t pa = static_cast<uint32_t>((a.start + aFrom) % a.keyLength);
    uint32_t pb = static_cast<uint32_t>((b.start + bFrom) % b.keyLength);
    uint64_t done = 0;
    while (done < count) {
        const uint64_t run = std::min<uint64_t>({count - done, a.keyLength - pa, b.keyLength - pb});
        XorRun3(src + done, ka + pa, kb + pb, dst + done, run);
        done += run;
        pa = pa + run == a.keyLength ? 0 : static_cast<uint32_t>(pa + run);
        pb = pb + run == b.keyLength ? 0 : static_cast<uint32_t>(pb + run);
    }
}

TypCrypto::KeyWalk::~KeyWalk()
{
    FinishSync();
    utils->MyDisposeptr(&key, keyLength);
}

int32_t TypCrypto::KeyWalk::FinishSync()
{
    if (syncer.joinable())
        syncer.join();
    return syncStatus;
}

int32_t TypCrypto::InitCreate(TypUtils *utils)
{
    fUtils = utils;
    return 0;
}

int32_t TypCrypto::Kill()
{
    return 0;
}

int32_t TypCrypto::DecrypterPJ(const char *, uint32_t, char **result, uint32_t *resultLength, char *text)
{
    std::strcpy(text, "BRONIX");
    char *block = fUtils->MyNewPtr(20);
    if (!block)
        return kQorErrMemory;
    std::memcpy(block, "BRONIX", 6);
    *result = block;
    *resultLength = 10;
    return 0;
}

// The key walk: reads the key header and the key bytes from the start
// offset on, wrapping at the end of the key. Encrypting, the file is opened
// for writing and locked from reading the offset to writing the advanced
// header, which is synced before success is returned: a header that did not
// advance would make the next message reuse key bytes.
int32_t TypCrypto::WalkKey(TypFileRef *keyFile, bool encrypting, int32_t startOffset, uint64_t count, KeyWalk &walk)
{
    int32_t status = keyFile->OpenDF(encrypting ? kOpenReadWrite : kOpenReadOnly);
    if (status != 0)
        return status;
    if (encrypting && (status = keyFile->LockExclusive()) != 0) {
        keyFile->CloseDF();
        return status;
    }
    status = keyFile->SetFilePos(0);
    if (status == 0)
        status = keyFile->Read(&walk.header, kKeyHeaderSize);
    if (status != 0) {
        keyFile->CloseDF();
        return status;
    }
    ConvertHeaderForLocalOS(&walk.header);
    walk.headerRead = true;

    const int32_t lenkey = walk.header.lenkey;
    const int32_t start = encrypting ? walk.header.offset : startOffset;
    if (lenkey <= 0 || static_cast<uint32_t>(start) > static_cast<uint32_t>(lenkey)) {
        keyFile->CloseDF();
        return kQorErrKeyRange;
    }
    const uint32_t keyLength = static_cast<uint32_t>(lenkey);
    const uint32_t first = static_cast<uint32_t>(start) == keyLength ? 0 : static_cast<uint32_t>(start);
    uint32_t finalPosition = static_cast<uint32_t>(start);

    // The key bytes are read into a block, never mapped: a mapped key file
    // that shrinks or cannot be read during the walk (a key stick pulled
    // out) would end the program instead of failing the call.
    if (count > 0) {
        // Only the key bytes the walk reaches are read: the whole key when the
        // data is at least as long, else the run from the start offset on.
        if (count >= keyLength) {
            walk.key = fUtils->MyNewPtrUnfilled(keyLength);
            walk.keyLength = keyLength;
            walk.keyStart = first;
            status = walk.key ? keyFile->SetFilePos(kKeyHeaderSize) : kQorErrMemory;
            if (status == 0)
                status = keyFile->Read(walk.key, keyLength);
        } else {
            walk.key = fUtils->MyNewPtrUnfilled(static_cast<uint32_t>(count));
            walk.keyLength = static_cast<uint32_t>(count);
            walk.keyStart = 0;
            uint64_t head = std::min<uint64_t>(keyLength - first, count);
            status = walk.key ? keyFile->SetFilePos(kKeyHeaderSize + static_cast<uint64_t>(first)) : kQorErrMemory;
            if (status == 0)
                status = keyFile->Read(walk.key, head);
            if (status == 0 && head < count) {
                status = keyFile->SetFilePos(kKeyHeaderSize);
                if (status == 0)
                    status = keyFile->Read(walk.key + head, count - head);
            }
        }
        finalPosition = static_cast<uint32_t>((first + count) % keyLength);
    }
    if (status != 0) {
        keyFile->CloseDF();
        return status;
    }

    if (!encrypting) {
        keyFile->CloseDF();
        return 0;
    }

    int64_t nextCount = static_cast<int64_t>(walk.header.nummessage) + 1;
    int32_t newCount = (nextCount > INT32_MAX || nextCount < 0) ? 0 : static_cast<int32_t>(nextCount);
    TypKeyHeader advanced = walk.header;
    advanced.offset = static_cast<int32_t>(finalPosition);
    advanced.nummessage = newCount;
    ConvertHeaderToStandard(&advanced);
    status = keyFile->SetFilePos(0);
    if (status == 0)
        status = keyFile->Write(&advanced, kKeyHeaderSize);
    walk.header.nummessage = newCount;
    auto syncAndClose = [keyFile](int32_t written) {
        int32_t result = written;
        if (result == 0)
            result = keyFile->Sync();
        if (keyFile->CloseDF() != 0 && result == 0)
            result = quorvane::kQorErrFailure;
        return result;
    };
    // The header is handed to the system at once, so that a handle opened
    // afterwards reads the advanced header; only the sync waits.
    if (status == 0 && walk.deferSync && (status = keyFile->Flush()) == 0) {
        if (walk.syncAtOnce) {
            walk.syncStatus = syncAndClose(0);
            return 0;
        }
        try {
            int32_t *result = &walk.syncStatus;
            walk.syncer = std::thread([result, syncAndClose] { *result = syncAndClose(0); });
            return 0;
        } catch (const std::system_error &) {
            // No thread to be had: synced here.
        }
    }
    return syncAndClose(status);
}

int32_t TypCrypto::GetLinearKey(char *buffer, uint32_t count, TypFileRef *keyFile, int32_t startOffset, long encrypting)
{
    KeyWalk walk(fUtils);
    int32_t status = WalkKey(keyFile, encrypting != 0, startOffset, count, walk);
    if (walk.headerRead) {
        TypKeyHeader header = walk.header;
        ConvertHeaderToStandard(&header);
        std::memcpy(buffer, &header, kKeyHeaderSize);
    }
    if (status == 0 && count > 0) {
        std::memset(buffer + kKeyHeaderSize, 0, count);
        QorXorKeyStream(buffer + kKeyHeaderSize, buffer + kKeyHeaderSize, count, walk.key, walk.keyLength,
                        walk.keyStart);
    }
    return status;
}

// One layer with the key file: on success the key header (big-endian) goes
// to out and the data XOR-ed with the key stream to out + 224 (data may be
// out + 224). On failure nothing is written; *headerRead tells whether the
// key header could be read into *header (host order).
int32_t TypCrypto::PutLayer(const char *data, uint32_t length, char *out, TypFileRef *keyFile, TypKeyHeader *header,
                            bool *headerRead)
{
    KeyWalk walk(fUtils);
    walk.deferSync = length >= kQorSyncBesideXor;
    int32_t status = WalkKey(keyFile, true, 0, length, walk);
    *header = walk.header;
    *headerRead = walk.headerRead;
    if (status != 0)
        return status;
    if (length > 0)
        QorXorKeyStream(data, out + kKeyHeaderSize, length, walk.key, walk.keyLength, walk.keyStart);
    // Success only once the advanced header is on the storage; a failed sync
    // takes the XOR back (it is its own inverse), so that in-place data is
    // left as it was.
    if ((status = walk.FinishSync()) != 0) {
        if (length > 0)
            QorXorKeyStream(out + kKeyHeaderSize, out + kKeyHeaderSize, length, walk.key, walk.keyLength,
                            walk.keyStart);
        return status;
    }
    TypKeyHeader standard = walk.header;
    ConvertHeaderToStandard(&standard);
    std::memcpy(out, &standard, kKeyHeaderSize);
    return kQorOK;
}

// One layer off, with the key file its header names: the data after the
// header XOR-ed with the key stream goes to the block `target` gives
// (length - 224 bytes; it may be layer + 224). *header: the layer's header
// in host order, as the key lookup left it, once it could be read.
int32_t TypCrypto::TakeLayerOff(const char *layer, uint32_t length, TypKeyHeader *header,
                                const std::function<char *()> &target)
{
    if (length < kKeyHeaderSize)
        return kQorErrDamaged;
    std::memcpy(header, layer, kKeyHeaderSize);
    ConvertHeaderForLocalOS(header);
    if (header->KeyVersion != 1)
        return kQorErrKeyVersion;
    TypFileRef *keyFile = fUtils->GetKeyFileRef(header);
    const uint32_t dataLength = length - kKeyHeaderSize;
    char *out = target();
    int32_t status;
    if (!out) {
        status = kQorErrMemory;
    } else if (!keyFile || keyFile->Exists() != 0) {
        status = kQorErrNoKeyFile;
    } else {
        KeyWalk walk(fUtils);
        status = WalkKey(keyFile, false, header->offset, dataLength, walk);
        if (status == 0 && dataLength > 0)
            QorXorKeyStream(layer + kKeyHeaderSize, out, dataLength, walk.key, walk.keyLength, walk.keyStart);
    }
    if (keyFile) {
        keyFile->Kill();
        delete keyFile;
    }
    return status;
}

int32_t TypCrypto::Crypt(const char *data, uint32_t length, char **result, uint32_t *resultLength, TypFileRef *keyFile)
{
    *result = nullptr;
    *resultLength = 0;
    uint64_t total = static_cast<uint64_t>(length) + kKeyHeaderSize;
    if (total > kMaxBlock)
        return kQorErrMemory;
    // Every byte is written below; a failed layer is filled with spaces instead.
    char *block = fUtils->MyNewPtrUnfilled(static_cast<uint32_t>(total));
    if (!block)
        return kQorErrMemory;
    *result = block;
    *resultLength = static_cast<uint32_t>(total);

    TypKeyHeader header;
    bool headerRead = false;
    int32_t status = PutLayer(data, length, block, keyFile, &header, &headerRead);
    if (status != 0) {
        std::memset(block, ' ', total);
        if (headerRead) {
            ConvertHeaderToStandard(&header);
            std::memcpy(block, &header, kKeyHeaderSize);
        }
    }
    return status;
}

int32_t TypCrypto::UnCrypt(char *layer, uint32_t length, char **result, uint32_t *resultLength)
{
    *result = nullptr;
    *resultLength = 0;
    const uint32_t dataLength = length >= kKeyHeaderSize ? length - kKeyHeaderSize : 0;
    char *block = nullptr;
    TypKeyHeader header;
    int32_t status = TakeLayerOff(layer, length, &header, [&] { return block = fUtils->MyNewPtrUnfilled(dataLength); });
    if (length < kKeyHeaderSize)
        return status;
    // The caller's layer is left with its header in host order.
    std::memcpy(layer, &header, kKeyHeaderSize);
    if (block) {
        if (status != 0 && dataLength > 0)
            std::memset(block, ' ', dataLength);
        *result = block;
        *resultLength = dataLength;
    }
    return status;
}

int32_t TypCrypto::GetKeyKeyHeader(TypKeyHeader *header, TypFileRef *keyFile)
{
    int32_t status = keyFile->OpenDF(kOpenReadOnly);
    if (status != 0)
        return status;
    status = keyFile->SetFilePos(0);
    if (status == 0)
        status = keyFile->Read(header, kKeyHeaderSize);
    if (status == 0)
        ConvertHeaderForLocalOS(header);
    keyFile->CloseDF();
    return status;
}

void TypCrypto::ConvertHeaderForLocalOS(TypKeyHeader *header)
{
    fUtils->ConvertHeaderForLocalOS(header);
}

void TypCrypto::ConvertHeaderToStandard(TypKeyHeader *header)
{
    fUtils->ConvertHeaderForLocalOS(header);
}

int32_t TypCrypto::GetKeyComment(char *line, TypFileRef *keyFile)
{
    const char *eol = fUtils->GetEOLCar();
    std::snprintf(line, kKeyCommentSize, "Erreur Clef%s", eol);
    TypKeyHeader header;
    int32_t status = GetKeyKeyHeader(&header, keyFile);
    if (status != 0)
        return status;
    KeyCommentOf(header, line);
    return 0;
}

void TypCrypto::KeyCommentOf(const TypKeyHeader &header, char *line)
{
    const char *eol = fUtils->GetEOLCar();
    std::snprintf(line, kKeyCommentSize, "Erreur Clef%s", eol);
    if (header.lenname <= 0)
        return;
    int32_t n = std::min<int32_t>(header.lenname, kKeyNameSize);
    char name[kKeyNameSize + 1];
    std::memcpy(name, header.Name, n);
    name[n] = 0;
    std::snprintf(line, kKeyCommentSize, "$QUORVANE initial, clef v%d %s.%lld MID %d%s", header.KeyVersion, name,
                  static_cast<long long>(header.Year) - 1900, header.nummessage, eol);
}

int32_t TypCrypto::GetCryptedFor(char *layer, uint32_t length, char *name)
{
    name[0] = 0;
    if (length < kKeyHeaderSize)
        return kQorErrDamaged;
    TypKeyHeader header;
    std::memcpy(&header, layer, kKeyHeaderSize);
    ConvertHeaderForLocalOS(&header);
    std::memcpy(layer, &header, kKeyHeaderSize);
    int32_t n = std::clamp<int32_t>(header.lenname, 0, kKeyNameSize);
    std::memcpy(name, header.Name, n);
    name[n] = 0;
    return 0;
}

TypCrypto::~TypCrypto() = default;

// ===========================================================================
// Text armour.

namespace {

constexpr char kArmourBegin[] = "#BINASCII1#";
constexpr char kArmourEnd[] = "#ENDBINASCII1#";
constexpr uint64_t kFirstLineSymbols = 60;
constexpr uint64_t kLineSymbols = 61;
constexpr char kArmourLineEnd = '\n';  // the engine's line end

struct SymbolTables {
    int8_t value[256];    // a symbol's value, -1 for any other byte
    uint16_t pair[4096];  // the two symbols of a 12-bit value, low 6 bits first
    // The three bytes (in memory order, then a zero) that symbol k of a
    // group adds: a group's bytes are the OR of its four entries.
    uint32_t group[4][256];
};

SymbolTables BuildSymbolTables()
{
    SymbolTables t{};
    std::memset(t.value, -1, sizeof t.value);
    for (int i = 0; i < 64; ++i)
        t.value[static_cast<unsigned char>(kSafe[i])] = static_cast<int8_t>(i);
    for (int v = 0; v < 4096; ++v) {
        unsigned char two[2] = {static_cast<unsigned char>(kSafe[v & 63]), static_cast<unsigned char>(kSafe[v >> 6])};
        std::memcpy(&t.pair[v], two, 2);
    }
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 64; ++i) {
            const uint32_t v = static_cast<uint32_t>(i) << (6 * k);  // bits of the 24-bit group value
            const unsigned char bytes[4] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                            static_cast<unsigned char>(v), 0};
            std::memcpy(&t.group[k][static_cast<unsigned char>(kSafe[i])], bytes, 4);
        }
    return t;
}

const SymbolTables &Symbols()
{
    static const SymbolTables tables = BuildSymbolTables();
    return tables;
}

#if defined(__x86_64__)
// The XOR of 32-byte blocks of the data, folded to 8 bytes; *done: the bytes taken.
__attribute__((target("avx2"))) uint64_t FoldBlocksAvx2(const char *data, uint64_t length, uint64_t *done)
{
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
    uint64_t i = 0;
    for (; i + 64 <= length; i += 64) {
        a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i)));
        b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i + 32)));
    }
    a = _mm256_xor_si256(a, b);
    const __m128i half = _mm_xor_si128(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    *done = i;
    return static_cast<uint64_t>(_mm_cvtsi128_si64(half)) ^ static_cast<uint64_t>(_mm_extract_epi64(half, 1));
}
#endif

// 0xFFFFFFFF XOR-ed with every byte of the data.
uint32_t ArmourChecksum(const char *data, uint64_t length)
{
    uint64_t folded = 0;
    uint64_t i = 0;
#if defined(__x86_64__)
    if (HasAvx2())
        folded = FoldBlocksAvx2(data, length, &i);
#endif
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        folded ^= word;
    }
    uint8_t byte = 0;
    for (int k = 0; k < 8; ++k)
        byte ^= static_cast<uint8_t>(folded >> (8 * k));
    for (; i < length; ++i)
        byte ^= static_cast<uint8_t>(data[i]);
    return 0xFFFFFFFFu ^ byte;
}

uint64_t SymbolCount(uint64_t length)
{
    return 16 + 4 * ((length + 2) / 3);
}

uint64_t LineEndCount(uint64_t symbols)
{
    return symbols <= kFirstLineSymbols ? 0 : (symbols - kFirstLineSymbols + kLineSymbols - 1) / kLineSymbols;
}

}  // namespace

#if defined(__x86_64__)
// Eight groups of three bytes to their 32 symbols at a time, with the line
// ends where the lines are full (room: symbols left on the current line).
// in holds 3 * groups + 4 readable bytes; o may be written 64 bytes past
// the symbols and line ends it gives. groups is a multiple of 8.
__attribute__((target("avx2"))) void EncodeGroupsAvx2(const unsigned char *in, uint64_t groups, char **out,
                                                      uint64_t *lineRoom)
{
    const __m256i spread = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1, 0, -1, 5, 4, 3,
                                            -1, 8, 7, 6, -1, 11, 10, 9, -1);
    alignas(32) char staged[64] = {};
    char *o = *out;
    uint64_t room = *lineRoom;
    for (uint64_t g = 0; g + 8 <= groups; g += 8, in += 24) {
        const __m256i raw = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 12)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(in)));
        const __m256i v = _mm256_shuffle_epi8(raw, spread);  // each 32-bit lane: the group's 24-bit value
        const __m256i fields =
            _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi32(0x3F)),
                                            _mm256_and_si256(_mm256_slli_epi32(v, 2), _mm256_set1_epi32(0x3F00))),
                            _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(v, 4), _mm256_set1_epi32(0x3F0000)),
                                            _mm256_and_si256(_mm256_slli_epi32(v, 6), _mm256_set1_epi32(0x3F000000))));
        // 0-9 digits, 10-35 upper case, 36-61 lower case, 62 "-", 63 "_".
        const __m256i offset = _mm256_add_epi8(
            _mm256_add_epi8(_mm256_set1_epi8(48),
                            _mm256_and_si256(_mm256_cmpgt_epi8(fields, _mm256_set1_epi8(9)), _mm256_set1_epi8(7))),
            _mm256_add_epi8(
                _mm256_and_si256(_mm256_cmpgt_epi8(fields, _mm256_set1_epi8(35)), _mm256_set1_epi8(6)),
                _mm256_or_si256(
                    _mm256_and_si256(_mm256_cmpeq_epi8(fields, _mm256_set1_epi8(62)), _mm256_set1_epi8(-78)),
                    _mm256_and_si256(_mm256_cmpeq_epi8(fields, _mm256_set1_epi8(63)), _mm256_set1_epi8(-29)))));
        const __m256i symbols = _mm256_add_epi8(fields, offset);
        if (room == 0) {
            *o++ = kArmourLineEnd;
            room = kLineSymbols;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), symbols);
        if (room >= 32) {
            o += 32;
            room -= 32;
            continue;
        }
        // The line fills up among these symbols: the rest goes after a line end.
        _mm256_store_si256(reinterpret_cast<__m256i *>(staged), symbols);
        o += room;
        *o++ = kArmourLineEnd;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(staged + room)));
        o += 32 - room;
        room = kLineSymbols - (32 - room);
    }
    *out = o;
    *lineRoom = room;
}
#endif

uint64_t QorArmourTextLength(uint64_t length)
{
    uint64_t symbols = SymbolCount(length);
    return 28 + symbols + LineEndCount(symbols);
}

namespace {

// Where symbol k of the armour (counted from the length field's first)
// goes: its offset from the first symbol's place, and the room left on
// its line before it is written (0: a line end comes first).
void SymbolPlace(uint64_t k, uint64_t *offset, uint64_t *room)
{
    if (k < kFirstLineSymbols) {
        *offset = k;
        *room = kFirstLineSymbols - k;
        return;
    }
    const uint64_t j = k - kFirstLineSymbols;
    const uint64_t lineEnds = (j + kLineSymbols - 1) / kLineSymbols;
    *offset = k + lineEnds;
    *room = lineEnds * kLineSymbols - j;
}

// The symbols of `groups` whole groups of three bytes at in, written at *o
// with their line ends (*room: symbols left on the current line); both
// advance. Nothing is written past the last symbol given.
void EncodeGroups(const unsigned char *in, uint64_t groups, char **out, uint64_t *lineRoom)
{
    const uint16_t *pair = Symbols().pair;
    char *o = *out;
    uint64_t room = *lineRoom;
    auto putEach = [&](const char *symbols, int count) {
        for (int i = 0; i < count; ++i) {
            if (room == 0) {
                *o++ = kArmourLineEnd;
                room = kLineSymbols;
            }
            *o++ = symbols[i];
            --room;
        }
    };
    uint64_t g = 0;
#if defined(__x86_64__)
    // Whole runs of eight groups, leaving at least eight to the loop below
    // (whose symbols overwrite what the wide stores wrote past their own).
    if (HasAvx2() && groups >= 16) {
        g = (groups - 8) / 8 * 8;
        EncodeGroupsAvx2(in, g, &o, &room);
        in += 3 * g;
    }
#endif
    while (g < groups) {
        if (room == 0) {
            *o++ = kArmourLineEnd;
            room = kLineSymbols;
        }
        // The groups that fit whole on this line, then one across the line end.
        uint64_t fit = std::min<uint64_t>(room / 4, groups - g);
        {
            // Kept in locals: stores through the output could otherwise be
            // taken to change the pointers themselves.
            const unsigned char *r = in;
            char *w = o;
            for (uint64_t j = 0; j < fit; ++j, r += 3, w += 4) {
                const uint32_t v = (uint32_t(r[0]) << 16) | (uint32_t(r[1]) << 8) | r[2];
                const uint32_t four = uint32_t(pair[v & 4095]) | (uint32_t(pair[v >> 12]) << 16);
                std::memcpy(w, &four, 4);
            }
            in = r;
            o = w;
        }
        g += fit;
        room -= 4 * fit;
        if (g < groups && room < 4) {
            const uint32_t v = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
            char four[4];
            std::memcpy(four, &pair[v & 4095], 2);
            std::memcpy(four + 2, &pair[v >> 12], 2);
            putEach(four, 4);
            in += 3;
            ++g;
        }
    }
    *out = o;
    *lineRoom = room;
}

// The XOR of the bytes, folded to one.
uint8_t FoldBytes(const char *data, uint64_t length)
{
    return static_cast<uint8_t>(~ArmourChecksum(data, length));
}

// Groups [from, to) coded run by run; bytes that must be made are made in
// a scratch block on the stack, cleared before it is left (its bytes may
// be plain ones).
uint8_t CodeGroups(const QorArmourBytes &bytes, uint64_t from, uint64_t to, char *out)
{
    constexpr uint64_t kRunGroups = kQorArmourRun / 3;
    alignas(64) char scratch[kRunGroups * 3];
    char *const first = out + sizeof kArmourBegin;
    uint8_t fold = 0;
    bool used = false;
    for (uint64_t g = from; g < to;) {
        const uint64_t n = std::min(kRunGroups, to - g);
        const char *run = bytes(3 * g, 3 * n, scratch);
        used = used || run == scratch;
        uint64_t offset = 0, room = 0;
        SymbolPlace(8 + 4 * g, &offset, &room);
        char *o = first + offset;
        // The wide coder reads at most the run's own bytes (it leaves the
        // last eight groups to the narrow one).
        EncodeGroups(reinterpret_cast<const unsigned char *>(run), n, &o, &room);
        fold ^= FoldBytes(run, 3 * n);
        g += n;
    }
    if (used)
        explicit_bzero(scratch, sizeof scratch);
    return fold;
}

}  // namespace

uint8_t QorArmourGroups(const QorArmourBytes &bytes, uint64_t fromGroup, uint64_t toGroup, bool twoThreads, char *out)
{
    if (twoThreads && toGroup > fromGroup + 2 * kQorArmourRun / 3) {
        const uint64_t middle = fromGroup + (toGroup - fromGroup) / 2;
        uint8_t secondFold = 0;
        try {
            std::thread second([&] { secondFold = CodeGroups(bytes, middle, toGroup, out); });
            const uint8_t firstFold = CodeGroups(bytes, fromGroup, middle, out);
            second.join();
            return static_cast<uint8_t>(firstFold ^ secondFold);
        } catch (const std::system_error &) {
            // No thread to be had: coded here.
        }
    }
    return CodeGroups(bytes, fromGroup, toGroup, out);
}

uint64_t QorArmourEnd(TypUtils &utils, const QorArmourBytes &bytes, uint32_t length, uint8_t fold, char *out)
{
    std::memcpy(out, kArmourBegin, sizeof kArmourBegin - 1);
    out[sizeof kArmourBegin - 1] = kArmourLineEnd;
    char *const first = out + sizeof kArmourBegin;
    // The length field: the first eight symbols, on the first line.
    char *w = first;
    utils.PushqorlongHexaAtAddress(length, &w);

    const uint16_t *pair = Symbols().pair;
    const uint64_t full = length / 3;
    uint64_t offset = 0, room = 0;
    SymbolPlace(8 + 4 * full, &offset, &room);
    char *o = first + offset;
    auto putEach = [&](const char *symbols, int count) {
        for (int i = 0; i < count; ++i) {
            if (room == 0) {
                *o++ = kArmourLineEnd;
                room = kLineSymbols;
            }
            *o++ = symbols[i];
            --room;
        }
    };
    if (uint32_t rest = length % 3) {
        char two[3] = {};
        const char *last = bytes(3 * full, rest, two);
        const unsigned char b0 = static_cast<unsigned char>(last[0]);
        const unsigned char b1 = rest == 2 ? static_cast<unsigned char>(last[1]) : 0;
        fold ^= static_cast<uint8_t>(b0 ^ b1);
        const uint32_t v = (uint32_t(b0) << 16) | (uint32_t(b1) << 8);
        char four[4];
        std::memcpy(four, &pair[v & 4095], 2);
        std::memcpy(four + 2, &pair[v >> 12], 2);
        putEach(four, 4);
        explicit_bzero(two, sizeof two);
    }
    char field[8];
    w = field;
    utils.PushqorlongHexaAtAddress(0xFFFFFFFFu ^ fold, &w);
    putEach(field, 8);

    *o++ = kArmourLineEnd;
    std::memcpy(o, kArmourEnd, sizeof kArmourEnd - 1);
    o += sizeof kArmourEnd - 1;
    *o++ = kArmourLineEnd;
    return static_cast<uint64_t>(o - out);
}

void QorWriteArmour(TypUtils &utils, const char *data, uint32_t length, char *out)
{
    const QorArmourBytes bytes = [data](uint64_t from, uint64_t, char *) { return data + from; };
    const uint8_t fold = QorArmourGroups(bytes, 0, length / 3, length >= kQorArmourTwoThreadsFrom, out);
    QorArmourEnd(utils, bytes, length, fold, out);
}

int32_t TypBinASCII::InitCreate(TypUtils *utils)
{
    fUtils = utils;
    return 0;
}

int32_t TypBinASCII::Kill()
{
    return 0;
}

TypBinASCII::~TypBinASCII() = default;

int32_t TypBinASCII::BinToASCII(const char *data, uint32_t length, char **text, uint32_t *textLength)
{
    *text = nullptr;
    *textLength = 0;
    const uint64_t total = QorArmourTextLength(length);
    if (total > kMaxBlock)
        return kQorErrMemory;
    char *out = fUtils->MyNewPtrUnfilled(static_cast<uint32_t>(total));
    if (!out)
        return kQorErrMemory;
    QorWriteArmour(*fUtils, data, length, out);
    *text = out;
    *textLength = static_cast<uint32_t>(total);
    return 0;
}

namespace {

constexpr uint64_t kArmourEndLength = sizeof kArmourEnd - 1;

// Whether an end marker starts at text + i.
inline bool EndMarkerAt(const unsigned char *text, uint64_t length, uint64_t i)
{
    return text[i] == '#' && length - i >= kArmourEndLength && std::memcmp(text + i, kArmourEnd, kArmourEndLength) == 0;
}

#if defined(__x86_64__)
// Bytes from lo to hi, all bits set in each.
__attribute__((target("avx2"))) inline __m256i InRange(__m256i v, char lo, char hi)
{
    const __m256i y = _mm256_xor_si256(_mm256_sub_epi8(v, _mm256_set1_epi8(lo)), _mm256_set1_epi8(char(0x80)));
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(hi - lo + 1 - 128)), y);
}

// The symbols among 32 bytes, one bit each.
__attribute__((target("avx2"))) inline uint32_t SymbolBits(__m256i v)
{
    const __m256i symbols = _mm256_or_si256(
        _mm256_or_si256(InRange(v, '0', '9'), InRange(v, 'A', 'Z')),
        _mm256_or_si256(InRange(v, 'a', 'z'), _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('-')),
                                                              _mm256_cmpeq_epi8(v, _mm256_set1_epi8('_')))));
    return static_cast<uint32_t>(_mm256_movemask_epi8(symbols));
}

// TakeSymbols' wide part: whole blocks of 32 bytes while they are followed
// by 32 more before `end` and their symbols fit in `want`.
__attribute__((target("avx2"))) uint64_t TakeSymbolsAvx2(const unsigned char *src, uint64_t end, uint64_t *at,
                                                         char *dst, uint64_t want)
{
    const int8_t *value = Symbols().value;
    uint64_t i = *at, n = 0;
    for (; i + 64 <= end && n + 32 <= want; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        const uint32_t other = ~SymbolBits(v);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + n), v);
        if (other == 0) {
            n += 32;
            continue;
        }
        // One line end among the 32 bytes: the bytes after it move up by one.
        if ((other & (other - 1)) == 0) {
            const int p = __builtin_ctz(other);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + n + p),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + p + 1)));
            n += 31;
            continue;
        }
        for (int k = 0; k < 32; ++k) {
            dst[n] = static_cast<char>(src[i + k]);
            n += value[src[i + k]] >= 0;
        }
    }
    *at = i;
    return n;
}
#endif

// Groups of four symbols (all of the alphabet) to their three bytes, eight
// groups at a time: s holds 4 * groups symbols and 32 more readable bytes
// after them, o room for 3 * groups + 8 bytes. Gives the groups decoded.
__attribute__((target("avx2"))) uint64_t DecodeGroupsAvx2(const unsigned char *s, uint64_t groups, unsigned char *o)
{
    const __m256i pairUp = _mm256_set1_epi32(0x40014001);  // v0 + 64 v1, v2 + 64 v2
    const __m256i joinUp = _mm256_set1_epi32(0x10000001);  // p0 + 4096 p1
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                           9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    uint64_t g = 0;
    for (; g + 8 <= groups; g += 8, s += 32, o += 24) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
        const __m256i offset = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(InRange(c, '0', '9'), _mm256_set1_epi8(-48)),
                            _mm256_and_si256(InRange(c, 'A', 'Z'), _mm256_set1_epi8(-55))),
            _mm256_or_si256(
                _mm256_and_si256(InRange(c, 'a', 'z'), _mm256_set1_epi8(-61)),
                _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('-')), _mm256_set1_epi8(17)),
                                _mm256_and_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('_')), _mm256_set1_epi8(-32)))));
        const __m256i values = _mm256_add_epi8(c, offset);
        const __m256i groupValues = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pairUp), joinUp);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groupValues, order), pack);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), bytes);
    }
    return g;
}

}  // namespace

namespace {

// A place in the text passed by the count of its symbols: the first
// place from `wanted` on where a count stood, and the symbols before it.
struct SymbolMark {
    uint64_t wanted = UINT64_MAX;
    bool found = false;
    uint64_t at = 0, count = 0;
};

#if defined(__x86_64__)
// The alphabet's symbols of text[i, length) before the first end marker:
// their count, and the marker's position (-1 when there is none); *mark
// is set when the count passes its place.
__attribute__((target("avx2"))) int64_t CountSymbolsAvx2(const unsigned char *src, uint64_t length, uint64_t i,
                                                         uint64_t *count, SymbolMark *mark)
{
    const int8_t *value = Symbols().value;
    uint64_t n = 0;
    for (; i + 32 <= length; i += 32) {
        if (i >= mark->wanted && !mark->found) {
            mark->found = true;
            mark->at = i;
            mark->count = n;
        }
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        const uint32_t symbols = SymbolBits(v);
        uint32_t hashes = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('#'))));
        for (; hashes != 0; hashes &= hashes - 1) {
            const int p = __builtin_ctz(hashes);
            if (EndMarkerAt(src, length, i + p)) {
                *count = n + static_cast<uint64_t>(__builtin_popcount(symbols & ((1u << p) - 1)));
                return static_cast<int64_t>(i + p);
            }
        }
        n += static_cast<uint64_t>(__builtin_popcount(symbols));
    }
    for (; i < length; ++i) {
        if (src[i] == '#' && EndMarkerAt(src, length, i)) {
            *count = n;
            return static_cast<int64_t>(i);
        }
        n += value[src[i]] >= 0;
    }
    *count = n;
    return -1;
}
#endif

int64_t CountSymbols(const unsigned char *src, uint64_t length, uint64_t i, uint64_t *count, SymbolMark *mark)
{
#if defined(__x86_64__)
    if (HasAvx2())
        return CountSymbolsAvx2(src, length, i, count, mark);
#endif
    const int8_t *value = Symbols().value;
    uint64_t n = 0;
    for (; i < length; ++i) {
        if (i >= mark->wanted && !mark->found) {
            mark->found = true;
            mark->at = i;
            mark->count = n;
        }
        if (src[i] == '#' && EndMarkerAt(src, length, i)) {
            *count = n;
            return static_cast<int64_t>(i);
        }
        n += value[src[i]] >= 0;
    }
    *count = n;
    return -1;
}

// Up to `want` symbols of text[*i, end) (a span without an end marker)
// into dst, which holds want + 32 bytes; *i advances past the bytes taken.
// Gives the symbols collected.
uint64_t TakeSymbols(const unsigned char *src, uint64_t end, uint64_t *i, char *dst, uint64_t want)
{
    const int8_t *value = Symbols().value;
    uint64_t at = *i, n = 0;
#if defined(__x86_64__)
    if (HasAvx2())
        n = TakeSymbolsAvx2(src, end, &at, dst, want);
#endif
    for (; at < end && n < want; ++at) {
        dst[n] = static_cast<char>(src[at]);
        n += value[src[at]] >= 0;
    }
    *i = at;
    return n;
}

// Decodes the groups whose symbols start at text position i (the first
// symbol of a group, in a span [i, end) without an end marker) into the
// data bytes [from, to): the first headBytes of the data go to head, the
// others to block. Run by run through two blocks on the stack, cleared
// before they are left (the bytes may be plain ones). Gives the XOR of the
// bytes.
uint8_t DecodeGroups(const unsigned char *src, uint64_t end, uint64_t i, uint64_t from, uint64_t to, char *head,
                     uint64_t headBytes, char *block)
{
    const auto &group = Symbols().group;
    constexpr uint64_t kRunGroups = kQorArmourRun / 3;
    alignas(64) char symbols[4 * kRunGroups + 64];
    alignas(64) char bytes[3 * kRunGroups + 64];
    uint8_t fold = 0;
    uint64_t carried = 0;  // symbols of an unfinished group, kept at the front
    for (uint64_t done = from; done < to;) {
        const uint64_t wantGroups = std::min<uint64_t>(kRunGroups, (to - done + 2) / 3);
        carried += TakeSymbols(src, end, &i, symbols + carried, 4 * wantGroups - carried);
        const uint64_t runGroups = carried / 4;
        if (runGroups == 0)
            break;  // cannot happen: the groups are counted among the symbols
        const unsigned char *s = reinterpret_cast<const unsigned char *>(symbols);
        unsigned char *o = reinterpret_cast<unsigned char *>(bytes);
        uint64_t g = 0;
#if defined(__x86_64__)
        if (HasAvx2())
            g = DecodeGroupsAvx2(s, runGroups / 8 * 8, o);
#endif
        for (; g < runGroups; ++g) {
            const uint32_t v =
                group[0][s[4 * g]] | group[1][s[4 * g + 1]] | group[2][s[4 * g + 2]] | group[3][s[4 * g + 3]];
            std::memcpy(o + 3 * g, &v, 3);
        }
        const uint64_t made = std::min<uint64_t>(3 * runGroups, to - done);
        fold ^= FoldBytes(bytes, made);
        // Into the head first, then into the block.
        uint64_t k = 0;
        if (done < headBytes) {
            k = std::min<uint64_t>(made, headBytes - done);
            std::memcpy(head + done, bytes, k);
        }
        // A run that ends inside the head gives nothing to the block (and
        // the block's place for it would lie before the block).
        if (made > k)
            std::memcpy(block + (done + k - headBytes), bytes + k, made - k);
        done += made;
        carried -= 4 * runGroups;
        std::memmove(symbols, symbols + 4 * runGroups, carried);
    }
    explicit_bzero(bytes, sizeof bytes);
    explicit_bzero(symbols, sizeof symbols);
    return fold;
}

}  // namespace

namespace quorvane {

int32_t ReadArmour(TypUtils &utils, const char *text, uint32_t textLength, char *head, uint32_t headLength, char **rest,
                   uint32_t *dataLength)
{
    *rest = nullptr;
    *dataLength = 0;
    const int64_t begin = utils.FindSubString(text, textLength, kArmourBegin);
    if (begin < 0)
        return kQorErrDamaged;
    const uint64_t from = static_cast<uint64_t>(begin) + sizeof kArmourBegin - 1;
    const unsigned char *src = reinterpret_cast<const unsigned char *>(text);

    // The first end marker decides. One that starts before the symbols (at,
    // over or just after the begin marker) leaves fewer than the 16 symbols
    // of the two fields; a later one is found by the count of the symbols,
    // which stops there.
    const uint64_t around = std::min<uint64_t>(textLength, from + kArmourEndLength - 1);
    if (utils.FindSubString(text, around, kArmourEnd) >= 0)
        return kQorErrDamaged;
    if (textLength - from + 64 > kMaxBlock)
        return kQorErrMemory;
    uint64_t count = 0;
    SymbolMark mark;
    if (textLength >= kQorArmourTwoThreadsFrom)
        mark.wanted = from + (textLength - from) / 2;
    const int64_t endAt = CountSymbols(src, textLength, from, &count, &mark);
    if (endAt < 0 || count < 16)
        return kQorErrDamaged;
    const uint64_t end = static_cast<uint64_t>(endAt);

    // The length field (the first eight symbols) and the checksum field
    // (the last eight).
    char field[8 + 32];
    uint64_t i = from;
    TakeSymbols(src, end, &i, field, 8);
    const char *p = field;
    const uint32_t n = utils.PopHexaFromAddress(&p);
    if (n > count - 16)
        return kQorErrDamaged;
    char stored[8];
    for (uint64_t j = end, k = 8; k > 0;)
        if (Symbols().value[src[--j]] >= 0)
            stored[--k] = static_cast<char>(src[j]);
    p = stored;
    const uint32_t storedChecksum = utils.PopHexaFromAddress(&p);

    const uint32_t headBytes = std::min(n, headLength);
    char *block = utils.MyNewPtrUnfilled(n - headBytes + 1);
    if (!block)
        return kQorErrMemory;

    // The groups between the fields; bytes the groups do not give are
    // spaces. Long data is decoded by two threads, the second from the
    // first whole group after the place the count marked.
    const uint64_t groups = (count - 16) / 4;
    const uint64_t given = std::min<uint64_t>(n, 3 * groups);
    uint8_t fold = 0;
    uint64_t half = given;
    std::thread second;
    uint8_t secondFold = 0;
    if (mark.found && mark.count > 8) {
        const uint64_t group = (mark.count - 8 + 3) / 4;
        uint64_t at = mark.at;
        char skipped[4 + 32];
        TakeSymbols(src, end, &at, skipped, 4 * group - (mark.count - 8));
        if (3 * group < given) {
            try {
                second = std::thread([&, at, group] {
                    secondFold = DecodeGroups(src, end, at, 3 * group, given, head, headBytes, block);
                });
                half = 3 * group;
            } catch (const std::system_error &) {
                // No thread to be had: decoded here.
            }
        }
    }
    fold = DecodeGroups(src, end, i, 0, half, head, headBytes, block);
    if (second.joinable()) {
        second.join();
        fold ^= secondFold;
    }
    for (uint64_t k = given; k < n; ++k) {
        if (k < headBytes)
            head[k] = ' ';
        else
            block[k - headBytes] = ' ';
    }
    if ((n - given) % 2 == 1)
        fold ^= ' ';
    *rest = block;
    *dataLength = n;
    return (0xFFFFFFFFu ^ fold) == storedChecksum ? kQorOK : kQorErrChecksum;
}

}  // namespace quorvane

int32_t TypBinASCII::ASCIIToBin(const char *text, uint32_t textLength, char **data, uint32_t *dataLength)
{
    return quorvane::ReadArmour(*fUtils, text, textLength, nullptr, 0, data, dataLength);
}

namespace quorvane {

int32_t ReadWholeFile(TypUtils &utils, TypFileRef &file, const WholeFileRead &how, char **block, uint64_t *length)
{
    *block = nullptr;
    *length = 0;
    int64_t size = 0;
    const bool measuredOk = file.GetLength(&size) == 0;
    if (how.measured)
        how.measured(measuredOk ? kQorOK : how.lengthError, measuredOk ? size : 0);
    if (!measuredOk)
        return how.lengthError;
    if (size < 0)
        return how.tooLongError;
    const uint64_t bytes = static_cast<uint64_t>(size);
    if (bytes < how.minimum)
        return how.shortError;
    const uint64_t room = static_cast<uint64_t>(how.before) + how.after;
    if (bytes > how.maximum || bytes + room > how.maximum || bytes + room > UINT32_MAX)
        return how.tooLongError;
    if (file.SetFilePos(0) != 0)
        return how.readError;
    char *data = utils.MyNewPtrUnfilled(static_cast<uint32_t>(bytes + room));
    if (!data)
        return kQorErrMemory;
    if (file.Read(data + how.before, bytes) != 0) {
        utils.MyDisposeptr(&data, 0);
        return how.readError;
    }
    *block = data;
    *length = bytes;
    return kQorOK;
}

}  // namespace quorvane
