#include "tools/gifkit/Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 8;

// Slicing-by-8 tables: table[k][b] is the CRC of byte b followed by k zero bytes.
using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = b;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[0][b] = c;
    }
    for (int k = 1; k < kSlices; ++k)
        for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr Tables kTables = MakeTables();
}  // namespace

namespace {

// Slicing-by-8 on the register value (already inverted).
uint32_t SliceBy8(const uint8_t* data, size_t size, uint32_t c) {
    while (size >= kSlices) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, data, 4);
        std::memcpy(&hi, data + 4, 4);
        lo ^= c;
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        data += kSlices;
        size -= kSlices;
    }
    while (size-- > 0) c = kTables[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)

// Folding with carry-less multiplication: four 128-bit lanes are multiplied
// forward by x^512 and x^576 modulo the polynomial and added to the next 64
// bytes, then folded into one lane, reduced to 64 and 32 bits and finished by
// a Barrett reduction. The constants are those powers of x modulo the
// polynomial, bit-reflected like the CRC itself.
constexpr size_t kFoldBlock = 64;
constexpr size_t kLane = 16;
constexpr uint64_t kFold4Low = 0x154442bd4;   // x^(4*128+32) mod P
constexpr uint64_t kFold4High = 0x1c6e41596;  // x^(4*128-32) mod P
constexpr uint64_t kFold1Low = 0x1751997d0;   // x^(128+32) mod P
constexpr uint64_t kFold1High = 0x0ccaa009e;  // x^(128-32) mod P
constexpr uint64_t kFold64 = 0x163cd6124;     // x^64 mod P
constexpr uint64_t kPolynomialP = 0x1db710641;
constexpr uint64_t kBarrettMu = 0x1f7011641;

// One lane multiplied forward by the pair of powers in k, plus the next lane.
__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldLane(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t Fold(const uint8_t* data, size_t size, uint32_t c) {
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i x1 = load(data);
    __m128i x2 = load(data + kLane);
    __m128i x3 = load(data + 2 * kLane);
    __m128i x4 = load(data + 3 * kLane);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(c)));
    data += kFoldBlock;
    size -= kFoldBlock;
    const __m128i fold4 = _mm_set_epi64x(static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
    while (size >= kFoldBlock) {
        x1 = FoldLane(x1, fold4, load(data));
        x2 = FoldLane(x2, fold4, load(data + kLane));
        x3 = FoldLane(x3, fold4, load(data + 2 * kLane));
        x4 = FoldLane(x4, fold4, load(data + 3 * kLane));
        data += kFoldBlock;
        size -= kFoldBlock;
    }
    const __m128i fold1 = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
    x1 = FoldLane(x1, fold1, x2);
    x1 = FoldLane(x1, fold1, x3);
    x1 = FoldLane(x1, fold1, x4);
    while (size >= kLane) {
        x1 = FoldLane(x1, fold1, load(data));
        data += kLane;
        size -= kLane;
    }
    // 128 bits to 64.
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i t = _mm_clmulepi64_si128(x1, fold1, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    // 64 bits to 32.
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_clmulepi64_si128(x1, _mm_set_epi64x(0, static_cast<long long>(kFold64)), 0x00);
    x1 = _mm_xor_si128(x1, t);
    // Barrett reduction to the 32-bit remainder.
    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrettMu), static_cast<long long>(kPolynomialP));
    t = _mm_and_si128(x1, mask32);
    t = _mm_clmulepi64_si128(t, barrett, 0x10);
    t = _mm_and_si128(t, mask32);
    t = _mm_clmulepi64_si128(t, barrett, 0x00);
    x1 = _mm_xor_si128(x1, t);
    const auto folded = static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
    return SliceBy8(data, size, folded);
}

bool HasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

#endif

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    const uint32_t c = ~crc;
#if defined(__x86_64__)
    if (size >= 2 * kFoldBlock && HasCarrylessMultiply()) return ~Fold(data, size, c);
#endif
    return ~SliceBy8(data, size, c);
}
