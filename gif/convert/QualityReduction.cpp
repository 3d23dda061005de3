#include "gif/convert/QualityReduction.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>

#include "gif/convert/ParallelWork.h"
#include "gif/render/DIBAccess.h"
#include "gif/render/DIBReader.h"
#include "gif/model/GIFTypes.h"

using namespace korvane::win;

namespace {

constexpr int kBlue = 0, kGreen = 1, kRed = 2;
constexpr int kBgrBytes = 3;
constexpr int kChannels = 3;
constexpr int kChannelMax = 255;

// Histogram bins: 6 bits a channel.
constexpr int kBinBits = 6;
constexpr int kBinShift = 8 - kBinBits;
constexpr size_t kBinCount = size_t{1} << (3 * kBinBits);

size_t BinOf(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<size_t>(red >> kBinShift) << (2 * kBinBits) |
           static_cast<size_t>(green >> kBinShift) << kBinBits | static_cast<size_t>(blue >> kBinShift);
}

uint8_t ClampChannel(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, static_cast<long>(kChannelMax)));
}

// --- Palette fitting ---------------------------------------------------------

using TBin = TColorHistogram::TBin;

double Channel(const TBin& bin, int channel) {
    return channel == 0 ? bin.red : channel == 1 ? bin.green : bin.blue;
}

// Weighted sums of a set of bins: its squared error about its mean follows
// from them.
struct TMoments {
    double weight = 0;
    std::array<double, kChannels> sum{};
    std::array<double, kChannels> squares{};

    void Add(const TBin& bin) {
        weight += bin.weight;
        for (int c = 0; c < kChannels; ++c) {
            const double v = Channel(bin, c);
            sum[static_cast<size_t>(c)] += bin.weight * v;
            squares[static_cast<size_t>(c)] += bin.weight * v * v;
        }
    }
    double Spread(int channel) const {
        const auto c = static_cast<size_t>(channel);
        return weight > 0 ? squares[c] - sum[c] * sum[c] / weight : 0;
    }
    double Error() const { return Spread(0) + Spread(1) + Spread(2); }
    TMoments Plus(const TMoments& more) const {
        TMoments all;
        all.weight = weight + more.weight;
        for (size_t c = 0; c < kChannels; ++c) {
            all.sum[c] = sum[c] + more.sum[c];
            all.squares[c] = squares[c] + more.squares[c];
        }
        return all;
    }
    TMoments Minus(const TMoments& part) const {
        TMoments rest;
        rest.weight = weight - part.weight;
        for (size_t c = 0; c < kChannels; ++c) {
            rest.sum[c] = sum[c] - part.sum[c];
            rest.squares[c] = squares[c] - part.squares[c];
        }
        return rest;
    }
};

// A box of the cut: bins [begin, end) of the working list.
struct TBox {
    size_t begin;
    size_t end;
    TMoments moments;
};

TMoments MomentsOf(const std::vector<TBin>& bins, size_t begin, size_t end) {
    TMoments moments;
    for (size_t i = begin; i < end; ++i) moments.Add(bins[i]);
    return moments;
}

// Splits a box of at least two bins along its widest channel, at the place
// where the two halves' squared errors add up to the least.
std::pair<TBox, TBox> SplitBox(std::vector<TBin>& bins, const TBox& box) {
    int axis = 0;
    for (int c = 1; c < kChannels; ++c)
        if (box.moments.Spread(c) > box.moments.Spread(axis)) axis = c;
    // A bin's mean lies within its slot of the histogram on every channel, so
    // the cut is sought between the slots along the axis: one pass gathers
    // each slot's moments, one more parts the bins, where sorting them would
    // weigh each against its neighbours (a cut within a slot, between colours
    // less than a slot apart, gains next to nothing).
    constexpr int kSlots = 1 << kBinBits;
    auto slotOf = [axis](const TBin& bin) { return static_cast<int>(Channel(bin, axis)) >> kBinShift; };
    std::array<TMoments, kSlots> slots{};
    for (size_t i = box.begin; i < box.end; ++i) slots[static_cast<size_t>(slotOf(bins[i]))].Add(bins[i]);
    TMoments left;
    double best = std::numeric_limits<double>::max();
    int cutSlot = -1;
    TMoments bestLeft;
    for (int slot = 0; slot + 1 < kSlots; ++slot) {
        if (slots[static_cast<size_t>(slot)].weight <= 0) continue;
        left = left.Plus(slots[static_cast<size_t>(slot)]);
        if (left.weight >= box.moments.weight) break;  // nothing right of it
        const double error = left.Error() + box.moments.Minus(left).Error();
        if (error < best) {
            best = error;
            cutSlot = slot;
            bestLeft = left;
        }
    }
    if (cutSlot >= 0) {
        const auto middle = std::partition(bins.begin() + static_cast<ptrdiff_t>(box.begin),
                                           bins.begin() + static_cast<ptrdiff_t>(box.end),
                                           [&](const TBin& bin) { return slotOf(bin) <= cutSlot; });
        const auto cut = static_cast<size_t>(middle - bins.begin());
        return {TBox{box.begin, cut, bestLeft}, TBox{cut, box.end, box.moments.Minus(bestLeft)}};
    }
    // Every bin in one slot along the axis: cut between their means.
    std::sort(bins.begin() + static_cast<ptrdiff_t>(box.begin), bins.begin() + static_cast<ptrdiff_t>(box.end),
              [axis](const TBin& a, const TBin& b) { return Channel(a, axis) < Channel(b, axis); });
    left = TMoments{};
    size_t cut = box.begin + 1;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
        left.Add(bins[i]);
        const double error = left.Error() + box.moments.Minus(left).Error();
        if (error < best) {
            best = error;
            cut = i + 1;
            bestLeft = left;
        }
    }
    return {TBox{box.begin, cut, bestLeft}, TBox{cut, box.end, box.moments.Minus(bestLeft)}};
}

int KMeansRounds(int32_t quality) {
    constexpr int kHighQuality = 80, kMiddleQuality = 50, kLowQuality = 20;
    if (quality >= kHighQuality) return 3;
    if (quality >= kMiddleQuality) return 3;
    if (quality >= kLowQuality) return 1;
    return 0;
}

struct TCentroid {
    double red, green, blue;
};

TRgb Rounded(const TCentroid& c) { return TRgb{ClampChannel(c.red), ClampChannel(c.green), ClampChannel(c.blue)}; }

std::vector<TRgb> RoundedAll(const std::vector<TCentroid>& centroids) {
    std::vector<TRgb> palette;
    palette.reserve(centroids.size());
    for (const TCentroid& c : centroids) palette.push_back(Rounded(c));
    return palette;
}

// Moves every centroid to the weighted mean of the bins nearest to it.
void RefineByKMeans(const std::vector<TBin>& bins, std::vector<TCentroid>& centroids, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        const TNearestColor nearest(RoundedAll(centroids), TNearestColor::kCoarseCellBits);
        std::vector<TMoments> groups(centroids.size());
        for (const TBin& bin : bins)
            groups[nearest.Find(ClampChannel(bin.red), ClampChannel(bin.green), ClampChannel(bin.blue))].Add(bin);
        bool moved = false;
        for (size_t j = 0; j < centroids.size(); ++j) {
            const TMoments& g = groups[j];
            if (g.weight <= 0) continue;
            const TCentroid mean{g.sum[0] / g.weight, g.sum[1] / g.weight, g.sum[2] / g.weight};
            moved = moved || !(Rounded(mean) == Rounded(centroids[j]));
            centroids[j] = mean;
        }
        if (!moved) break;
    }
}

}  // namespace

// --- TColorHistogram -----------------------------------------------------------

TColorHistogram::TColorHistogram() : cells_(kBinCount, TCell{}) {}

void TColorHistogram::Clear() {
    for (uint32_t cell : used_) cells_[cell] = TCell{};
    used_.clear();
    total_ = 0;
}

void TColorHistogram::AddColor(uint8_t red, uint8_t green, uint8_t blue, uint64_t weight) {
    if (weight == 0) return;
    const size_t bin = BinOf(red, green, blue);
    TCell& cell = cells_[bin];
    if (cell.count == 0) used_.push_back(static_cast<uint32_t>(bin));
    cell.count += weight;
    cell.red += weight * red;
    cell.green += weight * green;
    cell.blue += weight * blue;
    total_ += weight;
}

void TColorHistogram::AddRow(const uint8_t* bgr, int32_t width, const uint8_t* skip) {
    for (int32_t x = 0; x < width; ++x, bgr += kBgrBytes)
        if (skip == nullptr || skip[x] == 0) AddColor(bgr[kRed], bgr[kGreen], bgr[kBlue], 1);
}

std::vector<TColorHistogram::TBin> TColorHistogram::Bins() const {
    std::vector<TBin> bins;
    bins.reserve(used_.size());
    for (uint32_t index : used_) {
        const TCell& cell = cells_[index];
        const auto count = static_cast<double>(cell.count);
        bins.push_back(TBin{static_cast<double>(cell.red) / count, static_cast<double>(cell.green) / count,
                            static_cast<double>(cell.blue) / count, count});
    }
    return bins;
}

// --- TExactColors ----------------------------------------------------------------

namespace {
constexpr uint32_t kNoKey = 0xFFFFFFFFu;  // no 24-bit colour
constexpr uint32_t kHashFactor = 2654435761u;
constexpr int kHashShift = 22;  // 32 - log2(slots)
uint32_t KeyOf(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue;
}
}  // namespace

TExactColors::TExactColors(int32_t limit) : limit_(std::clamp<int32_t>(limit, 0, kMaxReductionColors)) {
    keys_.fill(kNoKey);
}

int32_t TExactColors::Find(uint32_t key) const {
    size_t slot = (key * kHashFactor) >> kHashShift;
    while (keys_[slot] != kNoKey) {
        if (keys_[slot] == key) return static_cast<int32_t>(slot);
        slot = (slot + 1) % kSlots;
    }
    return -1 - static_cast<int32_t>(slot);
}

void TExactColors::AddRow(const uint8_t* bgr, int32_t width, const uint8_t* skip) {
    if (overflowed_) return;
    uint32_t last = kNoKey;
    for (int32_t x = 0; x < width; ++x, bgr += kBgrBytes) {
        if (skip != nullptr && skip[x] != 0) continue;
        const uint32_t key = KeyOf(bgr[kRed], bgr[kGreen], bgr[kBlue]);
        if (key == last) continue;
        last = key;
        const int32_t found = Find(key);
        if (found >= 0) continue;
        if (static_cast<int32_t>(colors_.size()) == limit_) {
            overflowed_ = true;
            return;
        }
        const auto slot = static_cast<size_t>(-1 - found);
        keys_[slot] = key;
        indexes_[slot] = static_cast<int16_t>(colors_.size());
        colors_.push_back(TRgb{bgr[kRed], bgr[kGreen], bgr[kBlue]});
    }
}

int32_t TExactColors::IndexOf(const TRgb& color) const {
    const int32_t found = Find(KeyOf(color.red, color.green, color.blue));
    return found >= 0 ? indexes_[static_cast<size_t>(found)] : -1;
}

// --- FitPalette --------------------------------------------------------------------

std::vector<TRgb> FitPalette(const TColorHistogram& histogram, int32_t colors, int32_t quality) {
    colors = std::clamp(colors, kMinReductionColors, kMaxReductionColors);
    std::vector<TBin> bins = histogram.Bins();
    if (bins.empty()) return {};
    std::vector<TBox> boxes{TBox{0, bins.size(), MomentsOf(bins, 0, bins.size())}};
    while (static_cast<int32_t>(boxes.size()) < colors) {
        // The box of the largest squared error that can still be cut.
        size_t worst = boxes.size();
        double worstError = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const double error = boxes[i].moments.Error();
            if (boxes[i].end - boxes[i].begin >= 2 && error > worstError) {
                worst = i;
                worstError = error;
            }
        }
        if (worst == boxes.size()) break;
        auto [left, right] = SplitBox(bins, boxes[worst]);
        boxes[worst] = left;
        boxes.push_back(right);
    }
    std::vector<TCentroid> centroids;
    centroids.reserve(boxes.size());
    for (const TBox& box : boxes) {
        const TMoments& m = box.moments;
        centroids.push_back(TCentroid{m.sum[0] / m.weight, m.sum[1] / m.weight, m.sum[2] / m.weight});
    }
    RefineByKMeans(bins, centroids, KMeansRounds(std::clamp(quality, kMinReductionQuality, kMaxReductionQuality)));
    std::vector<TRgb> palette = RoundedAll(centroids);
    // Two centroids may round to one colour: the table keeps it once.
    std::vector<TRgb> unique;
    for (const TRgb& color : palette)
        if (std::find(unique.begin(), unique.end(), color) == unique.end()) unique.push_back(color);
    return unique;
}

// --- TNearestColor -----------------------------------------------------------------

namespace {

}  // namespace

TNearestColor::TNearestColor(const std::vector<TRgb>& palette, int cellBits)
    : palette_(palette),
      cellBits_(std::clamp(cellBits, 1, kFineCellBits)),
      starts_(size_t{1} << (3 * cellBits_), kNotMade),
      lengths_(size_t{1} << (3 * cellBits_), 0) {
    for (size_t i = 0; i < palette_.size(); ++i) whole_.Append(static_cast<uint8_t>(i), palette_[i]);
    for (int bits = kCoarsestListBits; bits < cellBits_; ++bits) {
        TCoarseLists level;
        level.starts.assign(size_t{1} << (3 * bits), kNotMade);
        level.lengths.assign(size_t{1} << (3 * bits), 0);
        coarse_.push_back(std::move(level));
    }
}

void TNearestColor::TEntries::Append(uint8_t index, const TRgb& color) {
    indexes.push_back(index);
    red.push_back(color.red);
    green.push_back(color.green);
    blue.push_back(color.blue);
}

void TNearestColor::ListCandidates(int bits, int cell, const TEntries& from, size_t begin, size_t count, bool sorted,
                                   std::vector<std::pair<int, uint8_t>>& candidates) const {
    const int mask = (1 << bits) - 1;
    const int last = (256 >> bits) - 1;  // the cell's highest value less its lowest
    const int lowRed = (cell >> (2 * bits)) * (last + 1), lowGreen = ((cell >> bits) & mask) * (last + 1),
              lowBlue = (cell & mask) * (last + 1);
    const int32_t* red = from.red.data() + begin;
    const int32_t* green = from.green.data() + begin;
    const int32_t* blue = from.blue.data() + begin;
    // One pass: each entry's least and largest squared distance to the cell.
    // No colour of the cell is farther from its nearest entry than the least
    // of the largest (bound), so only entries whose least distance is within
    // it can be nearest to anything in the cell. (The channels lie apart so
    // that the pass runs on vectors.)
    auto near = [last](int value, int low) {
        const int d = std::max(0, std::max(low - value, value - (low + last)));
        return d * d;
    };
    auto far = [last](int value, int low) {
        const int f = std::max(value - low, low + last - value);
        return f * f;
    };
    std::array<int, kMaxReductionColors> nearest;
    int bound = std::numeric_limits<int>::max();
    for (size_t k = 0; k < count; ++k) {
        nearest[k] = near(red[k], lowRed) + near(green[k], lowGreen) + near(blue[k], lowBlue);
        bound = std::min(bound, far(red[k], lowRed) + far(green[k], lowGreen) + far(blue[k], lowBlue));
    }
    candidates.clear();
    for (size_t k = 0; k < count; ++k)
        if (nearest[k] <= bound) candidates.emplace_back(nearest[k], from.indexes[begin + k]);
    if (sorted) std::sort(candidates.begin(), candidates.end());
}

void TNearestColor::MakeCell(int cell) const {
    // The cell's list is drawn from the list of the cell around it in the
    // next coarser grid, and that from its own, down to the whole palette:
    // an entry that can be nearest to a colour of a cell can be nearest to
    // one of any cell around it, so nothing is lost, and a fine cell weighs a
    // few dozen entries instead of every one. An entry that the coarser list
    // lets through beyond the cell's own bound is farther from every colour
    // of the cell than its nearest entry, so it never answers nor ties.
    const TEntries* from = &whole_;
    size_t begin = 0;
    size_t count = palette_.size();
    std::vector<std::pair<int, uint8_t>> candidates;
    candidates.reserve(count);
    for (int bits = kCoarsestListBits; bits < cellBits_; ++bits) {
        TCoarseLists& level = coarse_[static_cast<size_t>(bits - kCoarsestListBits)];
        const int shift = cellBits_ - bits;
        const int fineMask = (1 << cellBits_) - 1;
        const int outer = ((cell >> (2 * cellBits_)) >> shift) << (2 * bits) |
                          (((cell >> cellBits_) & fineMask) >> shift) << bits | ((cell & fineMask) >> shift);
        if (level.starts[static_cast<size_t>(outer)] == kNotMade) {
            ListCandidates(bits, outer, *from, begin, count, false, candidates);
            level.starts[static_cast<size_t>(outer)] = static_cast<uint32_t>(level.entries.indexes.size());
            level.lengths[static_cast<size_t>(outer)] = static_cast<uint16_t>(candidates.size());
            for (const auto& candidate : candidates) level.entries.Append(candidate.second, palette_[candidate.second]);
        }
        from = &level.entries;
        begin = level.starts[static_cast<size_t>(outer)];
        count = level.lengths[static_cast<size_t>(outer)];
    }
    ListCandidates(cellBits_, cell, *from, begin, count, true, candidates);
    starts_[static_cast<size_t>(cell)] = static_cast<uint32_t>(entries_.size());
    lengths_[static_cast<size_t>(cell)] = static_cast<uint16_t>(candidates.size());
    for (const auto& candidate : candidates) {
        entries_.push_back(candidate.second);
        bounds_.push_back(candidate.first);
    }
}

uint8_t TNearestColor::Find(int red, int green, int blue) const {
    return recent_.Answer(red, green, blue, [this](int r, int g, int b) { return Search(r, g, b); });
}

uint8_t TNearestColor::Search(int red, int green, int blue) const {
    const int shift = 8 - cellBits_;
    const int cell = (red >> shift) << (2 * cellBits_) | (green >> shift) << cellBits_ | (blue >> shift);
    if (starts_[static_cast<size_t>(cell)] == kNotMade) MakeCell(cell);
    const uint32_t begin = starts_[static_cast<size_t>(cell)];
    const uint32_t end = begin + lengths_[static_cast<size_t>(cell)];
    uint8_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (uint32_t k = begin; k < end && bounds_[k] < bestDistance; ++k) {
        const TRgb& entry = palette_[entries_[k]];
        const int dr = red - entry.red, dg = green - entry.green, db = blue - entry.blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = entries_[k];
            if (distance == 0) break;
        }
    }
    return best;
}

// --- TQualityMapper ------------------------------------------------------------------

int32_t QualityDitherStrength(int32_t quality) {
    quality = std::clamp(quality, kMinReductionQuality, kMaxReductionQuality);
    // Half diffusion at 90: enough to break the bands of gradients, little
    // enough to keep noise out of flat areas (and out of the compressed size).
    constexpr int32_t kHalf = 128, kAtQuality = 90, kMost = 160;
    return std::min(kMost, quality * kHalf / kAtQuality);
}

int32_t QualityUnchangedTolerance(int32_t quality) {
    quality = std::clamp(quality, kMinReductionQuality, kMaxReductionQuality);
    // 8 levels a channel at 90, none at 100, 32 at 60; below 60 it goes on
    // rising, more slowly, to 64 at quality 1 (a kept pixel may then stand a
    // quarter of the range off, which only the lowest qualities accept).
    constexpr int32_t kLevelsPerTen = 8, kAtFull = 32, kAtLowest = 64;
    if (quality >= kFullColorsQuality) return (kMaxReductionQuality - quality) * kLevelsPerTen / 10;
    return kAtFull + (kFullColorsQuality - quality) * (kAtLowest - kAtFull) / (kFullColorsQuality - kMinReductionQuality);
}

int32_t QualityColors(int32_t quality, int32_t colors) {
    quality = std::clamp(quality, kMinReductionQuality, kMaxReductionQuality);
    colors = std::clamp(colors, kMinReductionColors, kMaxReductionColors);
    if (quality >= kFullColorsQuality) return colors;
    // Half the colours for every 12 steps below 60: 256 become 128 at 48, 32
    // at 24 and 8 at 1.
    constexpr double kStepsPerHalving = 12.0;
    const double share = std::exp2(-static_cast<double>(kFullColorsQuality - quality) / kStepsPerHalving);
    return std::max(kMinReductionColors, static_cast<int32_t>(std::lround(colors * share)));
}

namespace {
// Floyd-Steinberg: 7/16 ahead, 3/16 behind below, 5/16 below, 1/16 ahead below.
constexpr int kAhead = 7, kBehindBelow = 3, kBelow = 5, kAheadBelow = 1;
constexpr int kErrorScale = 16;  // errors are carried in 1/16 levels, truncated: a slight damping
constexpr int kFullStrength = 256;
// A pixel's carried error is held to this many channel levels, so that a run
// of far colours does not build up a streak.
constexpr int kMaxCarried = 48;
}  // namespace

TQualityMapper::TQualityMapper(const TNearestColor& nearest, int32_t width, int32_t quality)
    : nearest_(nearest),
      width_(width),
      strength_(QualityDitherStrength(quality)),
      threshold_(quality >= 90 ? 1 : 2),
      current_(static_cast<size_t>(width + 2) * kChannels, 0),
      next_(static_cast<size_t>(width + 2) * kChannels, 0) {}

void TQualityMapper::MapRow(const uint8_t* bgr, const uint8_t* skip, uint8_t skipIndex, uint8_t* indexes) {
    const int step = leftToRight_ ? 1 : -1;
    const int32_t start = leftToRight_ ? 0 : width_ - 1;
    const std::vector<TRgb>& palette = nearest_.Palette();
    std::fill(next_.begin(), next_.end(), 0);
    for (int32_t n = 0, x = start; n < width_; ++n, x += step) {
        if (skip != nullptr && skip[x] != 0) {
            indexes[x] = skipIndex;
            continue;
        }
        const uint8_t* pixel = bgr + static_cast<ptrdiff_t>(x) * kBgrBytes;
        int32_t* here = current_.data() + static_cast<size_t>(x + 1) * kChannels;
        int value[kChannels];
        const int source[kChannels] = {pixel[kRed], pixel[kGreen], pixel[kBlue]};
        for (int c = 0; c < kChannels; ++c) {
            const int carried = std::clamp(here[c] / kErrorScale, -kMaxCarried, kMaxCarried);
            value[c] = std::clamp(source[c] + carried, 0, kChannelMax);
        }
        const uint8_t index = recent_.Answer(value[0], value[1], value[2], [this](int r, int g, int b) {
            return nearest_.Search(r, g, b);
        });
        indexes[x] = index;
        if (strength_ == 0) continue;
        const TRgb& chosen = palette[index];
        const int shown[kChannels] = {chosen.red, chosen.green, chosen.blue};
        int32_t* ahead = here + step * kChannels;
        int32_t* below = next_.data() + static_cast<size_t>(x + 1) * kChannels;
        for (int c = 0; c < kChannels; ++c) {
            int error = value[c] - shown[c];
            if (std::abs(error) <= threshold_) continue;
            error = error * strength_ / kFullStrength;
            ahead[c] += error * kAhead;
            below[c - step * kChannels] += error * kBehindBelow;
            below[c] += error * kBelow;
            below[c + step * kChannels] += error * kAheadBelow;
        }
    }
    std::swap(current_, next_);
    leftToRight_ = !leftToRight_;
}

// --- MapRows -------------------------------------------------------------------------

void MapRows(const std::vector<TRgb>& palette, int32_t width, int32_t quality, const TMappedRows& rows,
             uint8_t skipIndex) {
    static_assert(kBandRows % 2 == 0 && kLeadInRows % 2 == 0 && kLeadInRows <= kBandRows,
                  "bands begin on rows walked left to right, as the picture's first row is");
    const auto height = static_cast<int32_t>(rows.bgr.size());
    if (height == 0 || width <= 0) return;
    const int32_t bands = (height + kBandRows - 1) / kBandRows;
    const int32_t workers = WorkersFor(bands, int64_t{width} * height * kBgrBytes);
    std::atomic<int32_t> next{0};
    // A nearest-colour grid for each worker, over every band it takes: its
    // cells are made as they are first asked for, which for a frame of an
    // animation is a fraction of them (making every cell beforehand for all
    // workers to share cost more than the few made twice).
    ForEachInParallel(workers, workers, [&](int32_t) {
        const TNearestColor nearest(palette);
        std::vector<uint8_t> discarded(static_cast<size_t>(width));
        for (int32_t band = next.fetch_add(1); band < bands; band = next.fetch_add(1)) {
            const int32_t begin = band * kBandRows;
            const int32_t end = std::min(height, begin + kBandRows);
            TQualityMapper mapper(nearest, width, quality);
            for (int32_t y = std::max(0, begin - kLeadInRows); y < end; ++y) {
                const auto row = static_cast<size_t>(y);
                mapper.MapRow(rows.bgr[row], rows.skip.empty() ? nullptr : rows.skip[row], skipIndex,
                              y < begin ? discarded.data() : rows.indexes[row]);
            }
        }
    });
}

// --- ReduceBitmapQuality -------------------------------------------------------------

namespace {
// An 8-bit DIB section of width x height whose colour table is exactly the
// palette (its size counted in biClrUsed), rows top first.
std::unique_ptr<TBitmap> MakeIndexedBitmap(int32_t width, int32_t height, const std::vector<TRgb>& palette) {
    std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + kMaxReductionColors * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = -height;
    info->bmiHeader.biPlanes = 1;
    constexpr WORD kIndexedBits = 8;
    info->bmiHeader.biBitCount = kIndexedBits;
    info->bmiHeader.biClrUsed = static_cast<DWORD>(palette.size());
    for (size_t i = 0; i < palette.size(); ++i)
        info->bmiColors[i] = RGBQUAD{palette[i].blue, palette[i].green, palette[i].red, 0};
    void* pixels = nullptr;
    HBITMAP handle = CheckGdiHandle(CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHandle(handle);
    return bitmap;
}
}  // namespace

std::unique_ptr<TBitmap> ReduceBitmapQuality(TBitmap* source, int32_t quality, int32_t colors, const uint8_t* skip) {
    quality = std::clamp(quality, kMinReductionQuality, kMaxReductionQuality);
    colors = QualityColors(quality, colors);
    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    if (width <= 0 || height <= 0) RaiseGIFError(dibmsg::InvalidDimensions);
    TDIBReader reader(source, pf24bit);
    auto row = [&](int32_t y) { return static_cast<const uint8_t*>(reader.RowAddress(y)); };
    auto skipOf = [&](int32_t y) {
        return skip != nullptr ? skip + static_cast<size_t>(y) * static_cast<size_t>(width) : nullptr;
    };

    TExactColors exact(colors);
    for (int32_t y = 0; y < height && !exact.Overflowed(); ++y) exact.AddRow(row(y), width, skipOf(y));
    std::vector<TRgb> palette;
    if (!exact.Overflowed()) {
        palette = exact.Colors();
    } else {
        TColorHistogram histogram;
        for (int32_t y = 0; y < height; ++y) histogram.AddRow(row(y), width, skipOf(y));
        palette = FitPalette(histogram, colors, quality);
    }
    if (palette.empty()) palette.push_back(TRgb{});  // every pixel skipped
    std::unique_ptr<TBitmap> result = MakeIndexedBitmap(width, height, palette);
    if (!exact.Overflowed()) {
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* in = row(y);
            auto* out = static_cast<uint8_t*>(result->ScanLine(y));
            const uint8_t* skipped = skipOf(y);
            for (int32_t x = 0; x < width; ++x, in += kBgrBytes)
                out[x] = skipped != nullptr && skipped[x] != 0
                             ? 0
                             : static_cast<uint8_t>(exact.IndexOf(TRgb{in[kRed], in[kGreen], in[kBlue]}));
        }
    } else {
        TMappedRows rows;
        for (int32_t y = 0; y < height; ++y) {
            rows.bgr.push_back(row(y));
            if (skip != nullptr) rows.skip.push_back(skipOf(y));
            rows.indexes.push_back(static_cast<uint8_t*>(result->ScanLine(y)));
        }
        MapRows(palette, width, quality, rows, 0);
    }
    return result;
}
