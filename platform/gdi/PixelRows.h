// Inside the software GDI: pixel values a row at a time, and their
// conversion between bitmaps of different layouts. Blits and the DIB transfer
// calls work through these; Bitmap::Value and SetValue, one pixel at a time,
// remain the reference they are checked against. Not part of the public
// interface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/gdi/GdiObjects.h"

namespace korvane::win {

namespace gdi {

// While set, blits and DIB transfers take the per-pixel reference paths
// (Bitmap::Value, SetValue, ColorOf and ValueOf for every pixel), so that
// tests can compare the row paths with them. Read and set under GdiLock().
void SetReferencePixelPaths(bool reference);
bool ReferencePixelPaths();

// The values of count pixels of row y (top first), from column x on.
void ReadValues(const Bitmap& bitmap, int y, int x, int count, DWORD* values);
// The values of the pixels of row y at the given columns.
void GatherValues(const Bitmap& bitmap, int y, const int* columns, int count, DWORD* values);
// Stores count values into row y from column x on, each cut to the depth.
void WriteValues(Bitmap& bitmap, int y, int x, int count, const DWORD* values);

// Pixels of an 8-bit row through a table into a 32-bit row: for k < count,
// pixel k of to becomes table[from[k]] within valueMask, keeping its own
// bits outside it, as a SRCCOPY blit sets them.
void LookUpBytes32(const BYTE* from, const DWORD* table, DWORD valueMask, int count, BYTE* to);

// The results of a function of pixel values of at most 8 bits, each worked
// out the first time a value comes up: an indexed or monochrome source has
// at most 256 values, and a row of them needs only the few it uses.
class ValueMemo {
public:
    static constexpr int kMaxBits = 8;

    template <class Compute>
    void Apply(DWORD* values, int count, Compute&& compute) {
        for (int k = 0; k < count; ++k) values[k] = Result(values[k], compute);
    }

    // The results of all values below 2^bits, for blits that meet more
    // pixels than there are values.
    template <class Compute>
    const DWORD* Table(int bits, Compute&& compute) {
        for (DWORD value = 0; value < (DWORD{1} << bits); ++value) Result(value, compute);
        return results_.data();
    }

private:
    static constexpr size_t kSize = size_t{1} << kMaxBits;
    static constexpr size_t kWordBits = 64;

    template <class Compute>
    DWORD Result(DWORD value, Compute& compute) {
        uint64_t& word = known_[value / kWordBits];
        const uint64_t bit = uint64_t{1} << (value % kWordBits);
        if ((word & bit) == 0) {
            results_[value] = compute(value);
            word |= bit;
        }
        return results_[value];
    }

    // Only the results of known values are read, so the table starts
    // unfilled: a blit of a few pixels clears the bits, not the table.
    std::array<DWORD, kSize> results_;
    std::array<uint64_t, kSize / kWordBits> known_{};
};

// Turns pixel values of one bitmap into those of another that show their
// colour best: to.ValueOf(from.ColorOf(value)) for every value, worked out
// once per value for indexed and monochrome sources, through per-channel
// tables between direct-colour layouts, and cached per value for an indexed
// target, whose nearest-colour search is slow.
class ColorConversion {
public:
    // Both bitmaps must outlive the conversion.
    ColorConversion(const Bitmap& from, const Bitmap& to);
    void Convert(DWORD* values, int count);
    // For a source of at most 8 bits: the converted value of every source
    // value, indexed by it; null for other sources.
    const DWORD* Table();

private:
    enum class Mode { kMemo, kChannels, kCached, kEach };
    static constexpr int kChannelCount = 3;

    DWORD Each(DWORD value) const { return to_.ValueOf(from_.ColorOf(value)); }

    const Bitmap& from_;  // not owned
    const Bitmap& to_;    // not owned
    Mode mode_ = Mode::kEach;
    ValueMemo memo_;
    // kChannels: per source channel, the target bits of each channel value,
    // made when values first convert (a conversion that is never used costs
    // nothing). Only the entries up to a channel's largest value are filled.
    static constexpr DWORD kChannelValues = DWORD{1} << ValueMemo::kMaxBits;
    struct ChannelTable {
        DWORD mask = 0;
        int shift = 0;
        std::array<DWORD, kChannelValues> bits;
    };
    using ChannelTables = std::array<ChannelTable, kChannelCount>;
    const ChannelTables& Channels();
    std::unique_ptr<ChannelTables> channels_;
    std::unordered_map<DWORD, DWORD> cache_;
};

}  // namespace gdi

}  // namespace korvane::win
