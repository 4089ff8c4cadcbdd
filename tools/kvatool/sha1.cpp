// SHA-1 in two ways: portable C++, and the x86 SHA instructions
// (sha1rnds4, sha1nexte, sha1msg1, sha1msg2), chosen once at run time.
#include "kvatool/sha1.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KVA_SHA1_X86 1
#endif

namespace kva::kvatool {

namespace {

using State = std::uint32_t[5];
using Blocks = void (*)(State& h, const std::uint8_t* data, std::size_t blocks);

constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Five rounds with one round function, the five words turning one place a
// round: after five they stand where they began, so that no word is moved.
template <class F>
inline void five_rounds(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
                        F f, std::uint32_t k, const std::uint32_t* w) {
    e += rotl(a, 5) + f(b, c, d) + k + w[0], b = rotl(b, 30);
    d += rotl(e, 5) + f(a, b, c) + k + w[1], a = rotl(a, 30);
    c += rotl(d, 5) + f(e, a, b) + k + w[2], e = rotl(e, 30);
    b += rotl(c, 5) + f(d, e, a) + k + w[3], d = rotl(d, 30);
    a += rotl(b, 5) + f(c, d, e) + k + w[4], c = rotl(c, 30);
}

void portable_blocks(State& h, const std::uint8_t* m, std::size_t blocks) {
    constexpr auto choose = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); };
    constexpr auto parity = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; };
    constexpr auto majority = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        return (x & y) | (z & (x | y));
    };
    for (; blocks > 0; --blocks, m += 64) {
        std::uint32_t w[80];
        for (std::size_t i = 0; i < 16; ++i)
            w[i] = static_cast<std::uint32_t>(m[4 * i]) << 24 | static_cast<std::uint32_t>(m[4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(m[4 * i + 2]) << 8 | m[4 * i + 3];
        for (std::size_t i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        std::size_t t = 0;
        for (; t < 20; t += 5) five_rounds(a, b, c, d, e, choose, 0x5A827999, w + t);
        for (; t < 40; t += 5) five_rounds(a, b, c, d, e, parity, 0x6ED9EBA1, w + t);
        for (; t < 60; t += 5) five_rounds(a, b, c, d, e, majority, 0x8F1BBCDC, w + t);
        for (; t < 80; t += 5) five_rounds(a, b, c, d, e, parity, 0xCA62C1D6, w + t);
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
}

#ifdef KVA_SHA1_X86
// The same with the SHA instructions. Each instruction works on four
// rounds; the words A to D share one register (A in its top lane), E is
// the top lane of another. The message words come four to a register;
// each next four is made from the four fours before it.
__attribute__((target("sha,sse4.1"))) void cpu_blocks(State& h, const std::uint8_t* m, std::size_t blocks) {
    // The bytes of a register reversed: the words read big-endian, the
    // first in the top lane.
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, m += 64) {
        const __m128i abcd_before = abcd, e_before = e0;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i)
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16 * i)), reverse);
        // E plus the four words of the group, then four rounds.
        __m128i e_words = _mm_add_epi32(e0, msg[0]);
        __m128i abcd_last = abcd;
        for (int g = 0; g < 20; ++g) {
            if (g > 0) e_words = _mm_sha1nexte_epu32(abcd_last, msg[g % 4]);
            abcd_last = abcd;
            switch (g / 5) {
            case 0: abcd = _mm_sha1rnds4_epu32(abcd, e_words, 0); break;
            case 1: abcd = _mm_sha1rnds4_epu32(abcd, e_words, 1); break;
            case 2: abcd = _mm_sha1rnds4_epu32(abcd, e_words, 2); break;
            default: abcd = _mm_sha1rnds4_epu32(abcd, e_words, 3); break;
            }
            // The words of group g + 4 into the room of group g.
            if (g + 4 < 20) {
                __m128i& next = msg[g % 4];
                next = _mm_sha1msg1_epu32(next, msg[(g + 1) % 4]);
                next = _mm_xor_si128(next, msg[(g + 2) % 4]);
                next = _mm_sha1msg2_epu32(next, msg[(g + 3) % 4]);
            }
        }
        e0 = _mm_sha1nexte_epu32(abcd_last, e_before);
        abcd = _mm_add_epi32(abcd, abcd_before);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}
#endif

Sha1Digest digest(std::string_view text, Blocks blocks) {
    State h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t whole = text.size() / 64;
    blocks(h, bytes, whole);
    // The rest, a 1 bit, zeros and the length in bits: one block or two.
    std::uint8_t last[128] = {};
    const std::size_t rest = text.size() - whole * 64;
    if (rest > 0) std::memcpy(last, bytes + whole * 64, rest);
    last[rest] = 0x80;
    const std::size_t count = rest + 9 <= 64 ? 1 : 2;
    const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8;
    for (std::size_t i = 0; i < 8; ++i) last[count * 64 - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    blocks(h, last, count);
    Sha1Digest out{};
    for (std::size_t i = 0; i < 5; ++i) {
        out[4 * i] = static_cast<std::uint8_t>(h[i] >> 24);
        out[4 * i + 1] = static_cast<std::uint8_t>(h[i] >> 16);
        out[4 * i + 2] = static_cast<std::uint8_t>(h[i] >> 8);
        out[4 * i + 3] = static_cast<std::uint8_t>(h[i]);
    }
    return out;
}

}  // namespace

bool sha1_cpu_available() {
#ifdef KVA_SHA1_X86
    // What the CPU says of itself: SSE4.1 in leaf 1 (ECX bit 19), the SHA
    // instructions in leaf 7 (EBX bit 29). (Asked directly, as not every
    // compiler's __builtin_cpu_supports knows "sha".)
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & (1u << 19)) == 0) return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1u << 29)) != 0;
    }();
    return has;
#else
    return false;
#endif
}

Sha1Digest sha1_portable(std::string_view text) { return digest(text, portable_blocks); }

Sha1Digest sha1_with_cpu(std::string_view text) {
#ifdef KVA_SHA1_X86
    return digest(text, cpu_blocks);
#else
    return digest(text, portable_blocks);
#endif
}

Sha1Digest sha1(std::string_view text) {
    static const Blocks blocks =
#ifdef KVA_SHA1_X86
        sha1_cpu_available() ? cpu_blocks :
#endif
                             portable_blocks;
    return digest(text, blocks);
}

}  // namespace kva::kvatool
