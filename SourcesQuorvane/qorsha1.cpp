/*
 * Computes one SHA-1 digest over a list of byte ranges, as if they were joined, by one of two
 * routes. Sha1 picks the route: InstructionsSha1 when the processor check passes and the library
 * was not asked for, else LibrarySha1 through mbedtls. The instruction route cuts the input into
 * 64-byte blocks, carries leftovers from part to part in a small buffer, and hands whole blocks to
 * BlocksOnInstructions, which runs twenty Groups of four rounds on each. The processor check must
 * come first, since running these instructions on a processor without them faults. On other
 * architectures just the library route is compiled.
 */
#include "qorsha1.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include <mbedtls/sha1.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QORV_SHA1_X86 1
#endif

namespace quorvane {

namespace {

bool LibrarySha1(std::initializer_list<std::string_view> parts, unsigned char digest[kSha1Size])
{
    mbedtls_sha1_context sha;
    mbedtls_sha1_init(&sha);
    int rc = mbedtls_sha1_starts_ret(&sha);
    // The first nonzero rc sticks: later updates and the finish are skipped, but the context is
    // still freed below.
    for (std::string_view part : parts)
        if (rc == 0)
            rc = mbedtls_sha1_update_ret(&sha, reinterpret_cast<const unsigned char *>(part.data()), part.size());
    if (rc == 0)
        rc = mbedtls_sha1_finish_ret(&sha, digest);
    mbedtls_sha1_free(&sha);
    return rc == 0;
}

#ifdef QORV_SHA1_X86

// Four rounds of the 80, group G of 20, on the SHA instructions. The
// message words of four groups are kept in m[0..3] and scheduled as the
// groups go; e[0] and e[1] carry E alternately.
template <int G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void Group(__m128i &abcd, __m128i (&e)[2], __m128i (&m)[4],
                                                                       const uint8_t *block)
{
    // cur is the message register this group consumes; a and b swap roles with the parity of G, so
    // the E saved by one group is the one the next group reads.
    constexpr int cur = G % 4, a = G % 2, b = 1 - a;
    if constexpr (G < 4) {
        // The mask reverses all 16 bytes, which turns the big-endian words into native ones and
        // puts the first word in the top lane, where the SHA instructions expect it.
        const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
        m[cur] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * G)), swap);
    }
    // In the first group E is still the plain state word; later it must be derived from an earlier
    // A by a rotation, which sha1nexte does.
    if constexpr (G == 0)
        e[a] = _mm_add_epi32(e[a], m[cur]);
    else
        e[a] = _mm_sha1nexte_epu32(e[a], m[cur]);
    e[b] = abcd;
    // Words for a later group are built in three steps: msg1 three groups ahead, xor two ahead,
    // msg2 one ahead. Group 4's words, in m[0], get msg1 in group 1, the xor in group 2 and msg2
    // here in group 3. The bounds stop at the words of group 19, the last.
    if constexpr (G >= 3 && G <= 18)
        m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], m[cur]);
    // G / 5 selects the round function and constant, 0 to 3, which change every 20 rounds, that is
    // every five groups.
    abcd = _mm_sha1rnds4_epu32(abcd, e[a], G / 5);
    if constexpr (G >= 1 && G <= 16)
        m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], m[cur]);
    if constexpr (G >= 2 && G <= 17)
        m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], m[cur]);
}

template <int... G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void
Groups(__m128i &abcd, __m128i (&e)[2], __m128i (&m)[4], const uint8_t *block, std::integer_sequence<int, G...>)
{
    (Group<G>(abcd, e, m, block), ...);
}

__attribute__((target("sha,sse4.1"))) void BlocksOnInstructions(uint32_t state[5], const uint8_t *data, size_t blocks)
{
    // 0x1B reverses the four words so that A sits in the top lane; the same shuffle undoes it
    // before the state is stored.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdSaved = abcd, eSaved = e0;
        __m128i e[2] = {e0, _mm_setzero_si128()};
        __m128i m[4];
        Groups(abcd, e, m, data, std::make_integer_sequence<int, 20>{});
        // Group 19 left the E for the next step in e[0]; sha1nexte rotates it and adds the saved E
        // in one go.
        e0 = _mm_sha1nexte_epu32(e[0], eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

bool InstructionsSha1(std::initializer_list<std::string_view> parts, unsigned char digest[kSha1Size])
{
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    uint8_t pending[128];
    size_t held = 0;
    uint64_t total = 0;
    for (std::string_view part : parts) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(part.data());
        size_t n = part.size();
        if (n == 0)
            continue;  // an empty part may have no address at all
        total += n;
        if (held > 0) {
            // Tops up a block begun by earlier parts. With 60 bytes held and a part of 10, it
            // takes 4, runs the block, and leaves 6 for the code below.
            const size_t take = std::min(n, 64 - held);
            std::memcpy(pending + held, p, take);
            held += take;
            p += take;
            n -= take;
            if (held < 64)
                continue;
            BlocksOnInstructions(state, pending, 1);
            held = 0;
        }
        BlocksOnInstructions(state, p, n / 64);
        p += n / 64 * 64;
        n %= 64;
        std::memcpy(pending, p, n);
        held = n;
    }
    // A 1 bit, zeros up to 56 bytes of the last block, the length in bits.
    pending[held++] = 0x80;
    // held is 1 to 64 here, counting the 0x80 byte. 55 leftover bytes give 56 and fit one block
    // with the 8-byte length; 56 give 57 and need a second block.
    const size_t padded = held <= 56 ? 64 : 128;
    std::memset(pending + held, 0, padded - held);
    const uint64_t bits = total * 8;
    for (int i = 0; i < 8; ++i)
        pending[padded - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    BlocksOnInstructions(state, pending, padded / 64);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = static_cast<unsigned char>(state[i] >> (24 - 8 * k));
    return true;
}

bool DetectInstructions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // SSSE3 is needed for the byte shuffle and SSE4.1 for the lane extract, so the SHA bit alone
    // would not be enough.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_SSE4_1) || !(ecx & bit_SSSE3))
        return false;
    // Leaf 7 holds the SHA bit and may be read only if the processor reports that it reaches that
    // leaf.
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & bit_SHA) != 0;
}

#endif  // QORV_SHA1_X86

}  // namespace

bool Sha1InstructionsAvailable()
{
#ifdef QORV_SHA1_X86
    // Detection runs once, on the first call; initialisation of a local static is thread-safe.
    static const bool available = DetectInstructions();
    return available;
#else
    return false;
#endif
}

bool Sha1(std::initializer_list<std::string_view> parts, unsigned char digest[kSha1Size], Sha1Engine engine)
{
    const bool instructions = Sha1InstructionsAvailable();
    // An explicit request for the instructions does not fall back to the library: it fails and
    // leaves digest untouched.
    if (engine == Sha1Engine::Instructions && !instructions)
        return false;
#ifdef QORV_SHA1_X86
    if (engine != Sha1Engine::Library && instructions)
        return InstructionsSha1(parts, digest);
#endif
    return LibrarySha1(parts, digest);
}

}  // namespace quorvane
