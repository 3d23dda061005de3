// The quality reduction: a palette fitted to the picture itself (a cut of the
// colour histogram where the squared error is largest, refined by k-means),
// an exact nearest-colour match, and an error diffusion whose strength follows
// the quality. Pictures of few enough colours keep them exactly. Beside the
// fixed palettes, the cube and the octree (ReductionMethod), which stay as
// they are; an image uses it when its ReductionQuality is not 0.
//
// Pixels come as rows of blue, green, red bytes (a 24-bit DIB's rows), with an
// optional skip mask of one byte a pixel (non-zero: the pixel takes the
// transparent index and neither counts towards the palette nor spreads error).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/vcl/Bitmap.h"

// Quality 1 .. 100; 0 on an image means the ReductionMethod table applies.
inline constexpr int32_t kMinReductionQuality = 1;
inline constexpr int32_t kMaxReductionQuality = 100;
inline constexpr int32_t kDefaultQuality = 90;
inline constexpr int32_t kMinReductionColors = 2;
inline constexpr int32_t kMaxReductionColors = 256;

// A colour of the reduction: red, green, blue.
struct TRgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const TRgb&) const = default;
};

// Colours counted into bins of 6 bits a channel, each bin keeping the sums of
// its exact colours, so that a palette colour is the mean of what it stands
// for. Counts are 64-bit: a histogram may span every frame of a long video.
class TColorHistogram {
public:
    TColorHistogram();
    void Clear();
    // One row of width pixels (blue, green, red); skip may be null.
    void AddRow(const uint8_t* bgr, int32_t width, const uint8_t* skip);
    void AddColor(uint8_t red, uint8_t green, uint8_t blue, uint64_t weight);
    bool Empty() const { return used_.empty(); }
    uint64_t Total() const { return total_; }

    struct TBin {
        double red, green, blue;  // the mean of the bin's colours
        double weight;            // its pixel count
    };
    // The bins holding any pixel, in no particular order.
    std::vector<TBin> Bins() const;

private:
    struct TCell {
        uint64_t count;
        uint64_t red, green, blue;
    };
    std::vector<TCell> cells_;
    std::vector<uint32_t> used_;  // cells with a count, for Clear and Bins
    uint64_t total_ = 0;
};

// The distinct colours of rows, up to a limit; past it Overflowed is set.
class TExactColors {
public:
    explicit TExactColors(int32_t limit);
    void AddRow(const uint8_t* bgr, int32_t width, const uint8_t* skip);
    bool Overflowed() const { return overflowed_; }
    const std::vector<TRgb>& Colors() const { return colors_; }
    // The index of a colour that was added; -1 for one that was not.
    int32_t IndexOf(const TRgb& color) const;

private:
    static constexpr size_t kSlots = 1024;
    int32_t Find(uint32_t key) const;
    int32_t limit_;
    bool overflowed_ = false;
    std::array<uint32_t, kSlots> keys_;
    std::array<int16_t, kSlots> indexes_{};
    std::vector<TRgb> colors_;
};

// At most colors colours that stand for the histogram with the least squared
// error the quality buys (more k-means rounds at higher quality). Fewer when
// the histogram holds fewer bins.
std::vector<TRgb> FitPalette(const TColorHistogram& histogram, int32_t colors, int32_t quality);

// The answers for colours asked lately (colour + 1 as the key, 0 free):
// neighbouring pixels ask for the same colours again and again.
class TRecentAnswers {
public:
    TRecentAnswers() : keys_(kSize, 0), answers_(kSize, 0) {}
    template <class Search>
    uint8_t Answer(int red, int green, int blue, const Search& search) {
        const uint32_t key =
            (static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue)) + 1;
        constexpr uint32_t kSpread = 2654435761u;
        constexpr int kShift = 18;  // 32 - log2(kSize)
        const size_t slot = (key * kSpread) >> kShift;
        if (keys_[slot] != key) {
            keys_[slot] = key;
            answers_[slot] = search(red, green, blue);
        }
        return answers_[slot];
    }

private:
    static constexpr size_t kSize = 16384;
    std::vector<uint32_t> keys_;
    std::vector<uint8_t> answers_;
};

// The palette entry nearest to a colour by squared distance in RGB: exact,
// through a grid of cells (16 x 16 x 16 by default; coarser grids cost less
// to make and more to search) each listing the entries that can be nearest to
// some colour of the cell, nearest to the cell first. A cell's list is made
// when a colour of it is first asked for: pictures use few.
// Not for use by several threads at once.
class TNearestColor {
public:
    static constexpr int kFineCellBits = 4;
    static constexpr int kCoarseCellBits = 3;
    explicit TNearestColor(const std::vector<TRgb>& palette, int cellBits = kFineCellBits);
    // Through a cache of recent answers.
    uint8_t Find(int red, int green, int blue) const;
    // Without the cache (for a caller with a cache of its own).
    uint8_t Search(int red, int green, int blue) const;
    const std::vector<TRgb>& Palette() const { return palette_; }

private:
    static constexpr uint32_t kNotMade = 0xFFFFFFFFu;
    // The coarsest grid whose cells' lists are kept for the finer ones.
    // (Cells of half the cube keep nearly every entry of a full palette.)
    static constexpr int kCoarsestListBits = 2;
    void MakeCell(int cell) const;
    // Palette entries with their channels apart.
    struct TEntries {
        std::vector<uint8_t> indexes;
        std::vector<int32_t> red, green, blue;
        void Append(uint8_t index, const TRgb& color);
    };
    // The entries [begin, begin + count) of from that can be nearest to a
    // colour of the cell of a grid of bits a channel, with their least
    // squared distance to it; sorted: nearest first (a coarser grid's lists
    // are only drawn from, in any order).
    void ListCandidates(int bits, int cell, const TEntries& from, size_t begin, size_t count, bool sorted,
                        std::vector<std::pair<int, uint8_t>>& candidates) const;
    std::vector<TRgb> palette_;
    int cellBits_;
    // Per cell: where its list starts in entries_ and how long it is.
    mutable std::vector<uint32_t> starts_;
    mutable std::vector<uint16_t> lengths_;
    mutable std::vector<uint8_t> entries_;
    // Each listed entry's least squared distance to its cell: once it passes
    // the best distance found, no later entry of the list can be nearer.
    mutable std::vector<int32_t> bounds_;
    // The lists of the coarser grids, from kCoarsestListBits bits a channel
    // up, drawn from the whole palette.
    TEntries whole_;
    struct TCoarseLists {
        std::vector<uint32_t> starts;
        std::vector<uint16_t> lengths;
        TEntries entries;
    };
    mutable std::vector<TCoarseLists> coarse_;
    mutable TRecentAnswers recent_;
};

// Maps rows onto a palette with error diffusion (Floyd-Steinberg weights,
// serpentine), scaled by a strength from the quality. Errors smaller than a
// threshold are not spread, so that flat areas map to one colour and stay the
// same from frame to frame instead of crawling.
class TQualityMapper {
public:
    TQualityMapper(const TNearestColor& nearest, int32_t width, int32_t quality);
    // Maps one row (rows must come top first); skipped pixels get skipIndex.
    void MapRow(const uint8_t* bgr, const uint8_t* skip, uint8_t skipIndex, uint8_t* indexes);

private:
    const TNearestColor& nearest_;  // not owned
    TRecentAnswers recent_;
    int32_t width_;
    int32_t strength_;   // of 256
    int32_t threshold_;  // errors up to this are dropped
    bool leftToRight_ = true;
    // Errors of this row and the next, with one pixel of room at each end,
    // three channels, in 1/16 units.
    std::vector<int32_t> current_;
    std::vector<int32_t> next_;
};

// Where MapRows finds a picture's rows and puts their indexes: one entry a
// row, top first.
struct TMappedRows {
    std::vector<const uint8_t*> bgr;
    std::vector<const uint8_t*> skip;  // empty: no pixel is skipped
    std::vector<uint8_t*> indexes;
};

// Maps every row as one TQualityMapper walking down the picture would, but in
// bands of kBandRows rows on several cores: each band first maps the
// kLeadInRows rows above it again (not written) to start with the error they
// carry into it, so that no seam shows. The indexes are the same whatever the
// number of cores.
inline constexpr int32_t kBandRows = 64;
inline constexpr int32_t kLeadInRows = 8;
void MapRows(const std::vector<TRgb>& palette, int32_t width, int32_t quality, const TMappedRows& rows,
             uint8_t skipIndex);

// The quality's dither strength (of 256) and error threshold; the
// per-channel tolerance under which an animation's pixel counts as unchanged.
int32_t QualityDitherStrength(int32_t quality);
int32_t QualityUnchangedTolerance(int32_t quality);

// From this quality up a picture gets all the colours it is given; below it
// the quality keeps trading picture for size: fewer colours (QualityColors),
// a wider unchanged tolerance and less diffusion at every step down.
inline constexpr int32_t kFullColorsQuality = 60;
// The colours a picture of the quality gets of the colors (2 .. 256) asked
// for: all of them from kFullColorsQuality up, half as many for every 12
// steps below it, at least 2. Both the exact colours a picture keeps and the
// fitted palette are held to it.
int32_t QualityColors(int32_t quality, int32_t colors);

// Reduces a picture with the quality reduction: the result is an 8-bit
// bitmap whose colour table is the palette (the picture's own colours, in
// order of appearance, when it has at most QualityColors(quality, colors) of
// them). The source is
// converted to 24 bits per pixel in place. An empty source raises
// "Invalid image dimensions" as ReduceBitmap does; quality and colors are
// clamped to their ranges. skip (may be null): one byte a pixel, rows top
// first; marked pixels take index 0 and count for nothing.
std::unique_ptr<TBitmap> ReduceBitmapQuality(TBitmap* source, int32_t quality, int32_t colors,
                                             const uint8_t* skip = nullptr);
