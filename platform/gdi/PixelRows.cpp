// Pixel values a row at a time: one loop per depth instead of a switch per
// pixel, in the bit and byte orders that Bitmap::Value and SetValue define.
#include "platform/gdi/PixelRows.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane::win {

namespace gdi {
namespace {
constexpr int kBitsPerByte = 8;
constexpr int kLowBitsMask = kBitsPerByte - 1;
constexpr BYTE kLeftmostBit = 0x80;
constexpr BYTE kLowNibble = 0x0F;
constexpr BYTE kHighNibble = 0xF0;
constexpr int kNibbleBits = 4;
constexpr DWORD kByteMask = 0xFF;

// Atomic so that the setting can be switched on one thread while another reads it.
std::atomic<bool> referencePaths{false};

// The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right by 7 - 2 =
// 5.
DWORD Bit(const BYTE* row, int x) { return (row[x >> 3] >> (kLowBitsMask - (x & kLowBitsMask))) & 1; }
// An even x is the high half of its byte, an odd x the low half: x = 5 reads the low nibble of
// byte 2.
DWORD Nibble(const BYTE* row, int x) { return (x & 1) ? row[x >> 1] & kLowNibble : row[x >> 1] >> kNibbleBits; }
DWORD Word(const BYTE* p) { return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << kBitsPerByte); }
// Reads exactly three bytes; a four-byte load would run past the last pixel of a row.
DWORD Triple(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << kBitsPerByte) |
           (static_cast<DWORD>(p[2]) << (2 * kBitsPerByte));
}
// Copied rather than read through a DWORD pointer, so p needs no particular alignment.
DWORD Quad(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Calls read(row, column) for the count columns that column(k) names.
template <class Column>
void ReadEach(const Bitmap& bitmap, int y, int count, Column column, DWORD* values) {
    // The columns are used as given, without a range check, so callers must clip them to the
    // bitmap first.
    const BYTE* row = bitmap.Row(y);
    switch (bitmap.bitsPerPixel) {
        case 1:
            for (int k = 0; k < count; ++k) values[k] = Bit(row, column(k));
            break;
        case 4:
            for (int k = 0; k < count; ++k) values[k] = Nibble(row, column(k));
            break;
        case 8:
            for (int k = 0; k < count; ++k) values[k] = row[column(k)];
            break;
        case 16:
            for (int k = 0; k < count; ++k) values[k] = Word(row + 2 * static_cast<size_t>(column(k)));
            break;
        case 24:
            for (int k = 0; k < count; ++k) values[k] = Triple(row + 3 * static_cast<size_t>(column(k)));
            break;
        default:
            for (int k = 0; k < count; ++k) values[k] = Quad(row + 4 * static_cast<size_t>(column(k)));
            break;
    }
}
}  // namespace

void SetReferencePixelPaths(bool reference) { referencePaths = reference; }
bool ReferencePixelPaths() { return referencePaths; }

void ReadValues(const Bitmap& bitmap, int y, int x, int count, DWORD* values) {
    // 32-bit pixels are already stored as the DWORDs wanted, so the run is copied whole, with the
    // same result as Quad pixel by pixel.
    if (bitmap.bitsPerPixel == 32) {
        std::memcpy(values, bitmap.Row(y) + 4 * static_cast<size_t>(x), 4 * static_cast<size_t>(count));
        return;
    }
    ReadEach(bitmap, y, count, [x](int k) { return x + k; }, values);
}

// Each column is looked up on its own, so the list may repeat, skip or reverse columns, as a
// stretched or mirrored drawing needs.
void GatherValues(const Bitmap& bitmap, int y, const int* columns, int count, DWORD* values) {
    ReadEach(bitmap, y, count, [columns](int k) { return columns[k]; }, values);
}

// Stores raw pixel values, not colours, and drops the bits above the bitmap's depth. The range x
// to x + count - 1 must lie within the row, as it is not checked here.
void WriteValues(Bitmap& bitmap, int y, int x, int count, const DWORD* values) {
    BYTE* row = bitmap.Row(y);
    switch (bitmap.bitsPerPixel) {
        case 1:
            for (int k = 0; k < count; ++k) {
                const int c = x + k;
                // For c = 10 this is 0x80 >> 2 = 0x20 in byte 1, the bit that Bit reads back.
                const BYTE bit = static_cast<BYTE>(kLeftmostBit >> (c & kLowBitsMask));
                BYTE& b = row[c >> 3];
                b = static_cast<BYTE>((values[k] & 1) ? b | bit : b & ~bit);
            }
            break;
        case 4:
            for (int k = 0; k < count; ++k) {
                const int c = x + k;
                BYTE& b = row[c >> 1];
                const BYTE v = static_cast<BYTE>(values[k] & kLowNibble);
                // Two pixels share the byte, so the neighbour's nibble is kept.
                b = (c & 1) ? static_cast<BYTE>((b & kHighNibble) | v)
                            : static_cast<BYTE>((b & kLowNibble) | (v << kNibbleBits));
            }
            break;
        case 8:
            for (int k = 0; k < count; ++k) row[x + k] = static_cast<BYTE>(values[k]);
            break;
        case 16:
            for (int k = 0; k < count; ++k) {
                BYTE* p = row + 2 * static_cast<size_t>(x + k);
                p[0] = static_cast<BYTE>(values[k] & kByteMask);
                p[1] = static_cast<BYTE>((values[k] >> kBitsPerByte) & kByteMask);
            }
            break;
        case 24:
            for (int k = 0; k < count; ++k) {
                BYTE* p = row + 3 * static_cast<size_t>(x + k);
                p[0] = static_cast<BYTE>(values[k] & kByteMask);
                p[1] = static_cast<BYTE>((values[k] >> kBitsPerByte) & kByteMask);
                p[2] = static_cast<BYTE>((values[k] >> (2 * kBitsPerByte)) & kByteMask);
            }
            break;
        default: std::memcpy(row + 4 * static_cast<size_t>(x), values, 4 * static_cast<size_t>(count)); break;
    }
}

#if defined(__SSE2__)
namespace {
// The table values of four indices packed into a word, the lowest byte's
// first, in one vector.
__m128i LookUpFour(const DWORD* table, uint32_t indices) {
    // Puts one table value in the lowest lane of a vector. For indices 0x04030201, at(0) to at(3)
    // fetch table[1], table[2], table[3] and table[4], and the unpacking below joins them in that
    // order.
    const auto at = [table, indices](int k) {
        return _mm_cvtsi32_si128(static_cast<int>(table[(indices >> (kBitsPerByte * k)) & kByteMask]));
    };
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(0), at(1)), _mm_unpacklo_epi32(at(2), at(3)));
}
}  // namespace
#endif

// Replaces only the bits in valueMask and keeps the destination's others: with mask 0x00FFFFFF, a
// table value of 0x00445566 over 0xAA112233 gives 0xAA445566. The table needs 256 entries, since a
// source byte can have any value.
void LookUpBytes32(const BYTE* from, const DWORD* table, DWORD valueMask, int count, BYTE* to) {
    const DWORD keep = ~valueMask;
    int k = 0;
#if defined(__SSE2__)
    // Eight indices read at once (x86 is little-endian: the first in the
    // lowest byte); their values are looked up one by one, but merged with
    // the destination pixels and stored four at a time.
    constexpr int kStep = 8;
    constexpr int kLanes = 4;
    const __m128i values = _mm_set1_epi32(static_cast<int>(valueMask));
    const __m128i kept = _mm_set1_epi32(static_cast<int>(keep));
    // Uses unaligned loads and stores, because a run may start at any pixel and not on a 16-byte
    // boundary.
    const auto merge = [values, kept](BYTE* at, __m128i looked) {
        auto* pixels = reinterpret_cast<__m128i*>(at);
        const __m128i old = _mm_loadu_si128(pixels);
        _mm_storeu_si128(pixels, _mm_or_si128(_mm_and_si128(looked, values), _mm_and_si128(old, kept)));
    };
    // Runs only while eight whole indices remain, so it never reads beyond from + count. With
    // count 19 it handles 0 to 15 and leaves 16 to 18 to the loop below.
    for (; k + kStep <= count; k += kStep) {
        uint64_t indices;
        std::memcpy(&indices, from + k, sizeof indices);
        BYTE* at = to + 4 * static_cast<size_t>(k);
        merge(at, LookUpFour(table, static_cast<uint32_t>(indices)));
        // The upper four indices belong to the pixels 16 bytes further on.
        merge(at + 4 * kLanes, LookUpFour(table, static_cast<uint32_t>(indices >> (kBitsPerByte * kLanes))));
    }
#endif
    // Finishes what the vector loop left, or does all the work without SSE2. The merge is the
    // same, so the result does not depend on the path.
    for (; k < count; ++k) {
        BYTE* at = to + 4 * static_cast<size_t>(k);
        const DWORD value = (table[from[k]] & valueMask) | (Quad(at) & keep);
        std::memcpy(at, &value, sizeof value);
    }
}

// Chooses the cheapest way to convert that still gives the result of Each for every pixel.
// Returning without setting mode_ leaves it at its initial value.
ColorConversion::ColorConversion(const Bitmap& from, const Bitmap& to) : from_(from), to_(to) {
    const auto direct = [](const Bitmap& b) { return !b.Indexed() && !b.Monochrome(); };
    // Shallow pixels have few distinct values, so results are remembered by value whatever the
    // target is.
    if (from.bitsPerPixel <= ValueMemo::kMaxBits) {
        mode_ = Mode::kMemo;
        return;
    }
    // A palette index cannot be put together from separately converted channels, so whole values
    // are cached instead.
    if (to.Indexed()) {
        mode_ = Mode::kCached;
        return;
    }
    // Indexed targets have returned already, so this stops monochrome ones, whose single bit
    // depends on all the channels together.
    if (!direct(to)) return;
    // Channels of at most 8 bits that do not share bits convert one by one:
    // ColorOf reads each channel from its own bits alone, and ValueOf packs
    // each colour channel apart from the others.
    DWORD seen = 0;
    for (const DWORD mask : from.masks) {
        if ((mask & seen) != 0) return;
        seen |= mask;
        // A channel's value indexes its table, so a wider channel rules this mode out. Mask 0xF800
        // shifts down to 31 and fits; 0x3FF00000 gives 1023 and does not. A zero mask must skip
        // the shift, as shifting a DWORD by 32 is undefined.
        if (mask != 0 && (mask >> std::countr_zero(mask)) >= kChannelValues) return;
    }
    mode_ = Mode::kChannels;
}

// Builds the tables on first use, so a conversion that never needs them does not pay for them.
const ColorConversion::ChannelTables& ColorConversion::Channels() {
    if (channels_) return *channels_;
    channels_ = std::make_unique<ChannelTables>();
    for (int k = 0; k < kChannelCount; ++k) {
        ChannelTable& table = (*channels_)[static_cast<size_t>(k)];
        table.mask = from_.masks[k];
        // A missing channel keeps its zero mask, which Convert tests in order to skip it.
        if (table.mask == 0) continue;
        table.shift = std::countr_zero(table.mask);
        const DWORD max = table.mask >> table.shift;
        // Each entry is the converted pixel with the other channels at zero, so the entries of one
        // pixel can later be joined with OR. For mask 0xF800 the inputs are 0 to 31, each shifted
        // left by 11.
        for (DWORD c = 0; c <= max; ++c) table.bits[c] = Each(c << table.shift);
    }
    return *channels_;
}

// Gives a table only in the memo mode; on null the caller has to use Convert.
const DWORD* ColorConversion::Table() {
    if (mode_ != Mode::kMemo) return nullptr;
    return memo_.Table(from_.bitsPerPixel, [this](DWORD value) { return Each(value); });
}

// Converts in place. The memo, the channel tables and the cache are filled as it goes, so one
// object must not be used by two threads at once.
void ColorConversion::Convert(DWORD* values, int count) {
    switch (mode_) {
        case Mode::kMemo: memo_.Apply(values, count, [this](DWORD value) { return Each(value); }); return;
        case Mode::kChannels: {
            const ChannelTables& channels = Channels();
            for (int k = 0; k < count; ++k) {
                const DWORD v = values[k];
                DWORD result = 0;
                // With masks 0xF800, 0x07E0 and 0x001F, the pixel 0xF81F joins entry 31 of the
                // first table, 0 of the second and 31 of the third.
                for (const ChannelTable& table : channels)
                    if (table.mask != 0) result |= table.bits[(v & table.mask) >> table.shift];
                values[k] = result;
            }
            return;
        }
        case Mode::kCached:
            for (int k = 0; k < count; ++k) {
                // The 0 is only a placeholder for a new key; Each runs once per distinct value,
                // and repeats take the stored result.
                auto [it, added] = cache_.try_emplace(values[k], 0);
                if (added) it->second = Each(values[k]);
                values[k] = it->second;
            }
            return;
        case Mode::kEach:
            for (int k = 0; k < count; ++k) values[k] = Each(values[k]);
            return;
    }
}

}  // namespace gdi

}  // namespace korvane::win
