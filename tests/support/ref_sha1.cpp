/*
 * Computes SHA-1 over a padded copy of the whole input, 64 bytes at a time, carrying five 32-bit
 * words from block to block. The hexadecimal form is built from the same binary digest.
 */
#include "support/ref_sha1.h"

#include <cstdint>
#include <vector>

namespace testsupport {

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value; the calls here
// use 1, 5 and 30.
uint32_t Rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

}  // namespace

std::array<unsigned char, 20> ReferenceSha1(std::string_view data)
{
    // Padding (5.1.1): a 1 bit, zeros up to 56 mod 64 bytes, the bit length.
    std::vector<unsigned char> m(data.begin(), data.end());
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    m.push_back(0x80);
    // Leaves room for the 8 length bytes: 3 input bytes become 4 with the marker, then 56, then
    // 64. An input of 56 bytes no longer fits and grows to 128.
    while (m.size() % 64 != 56)
        m.push_back(0);
    // The length goes in with its highest byte first, like the words read below.
    for (int i = 7; i >= 0; --i)
        m.push_back(static_cast<unsigned char>(bits >> (8 * i)));

    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t)
            w[t] = (uint32_t(m[block + 4 * t]) << 24) | (uint32_t(m[block + 4 * t + 1]) << 16) |
                   (uint32_t(m[block + 4 * t + 2]) << 8) | uint32_t(m[block + 4 * t + 3]);
        for (int t = 16; t < 80; ++t)
            w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) ^ (~b & d);
                k = 0x5A827999u;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (t < 60) {
                f = (b & c) ^ (b & d) ^ (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            // Unsigned addition wraps modulo 2^32, which the algorithm relies on.
            uint32_t temp = Rotl(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = Rotl(b, 30);
            b = a;
            a = temp;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<unsigned char, 20> digest{};
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = static_cast<unsigned char>(h[i] >> (24 - 8 * k));
    return digest;
}

std::string ReferenceSha1Hex(std::string_view data)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : ReferenceSha1(data)) {
        // The high half comes first: 0xA9 gives "A9".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace testsupport
