// Lossy LZW as a rewrite of the pixels. The string table a decoder builds is
// followed as the encoder will build it, and at the start of every string
// the longest string of the table is looked for whose pixels each show a
// colour close enough to what the frame showed there; the pixels are given
// the values of that string, so that the (exact) encoder codes them as one.
//
// What a pixel shows is judged on the screen, as our painter and a browser
// compose it: an opaque value shows its colour, the transparent value shows
// what the frames before left there. So a pixel may become transparent where
// the screen already shows nearly its colour, and a transparent one may take
// a colour close to the screen's. Every pixel is held to the distance from
// what the lossless frames show at that moment, never from what an earlier
// lossy frame left, so errors do not add up from frame to frame. Pixels whose
// colour our painter and a browser may show differently (over the page behind
// a browser's canvas, past the colour table, off the screen) keep their value.
#include "gif/convert/LossyCoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "gif/convert/FrameChoices.h"
#include "gif/image/GIFImage.h"
#include "gif/model/GIFColorMap.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFSubImage.h"
#include "gif/render/FrameTransparency.h"

namespace {

constexpr int32_t kTableSize = 4096;
// The next free code at which the encoder starts its table again, or keeps it.
constexpr int32_t kRestartCode = 4095;
constexpr int16_t kNone = -1;
constexpr int32_t kMinCodeSizeFloor = 2;
// Strings of the table tried at the start of each string: enough to find the
// longest in nearly every case, bounded so that a table of many near colours
// cannot make one step costly.
constexpr int32_t kSearchBudget = 384;
// The longest string the search follows.
constexpr int32_t kMaxDepth = 4096;
constexpr uint32_t kKeep = 0xFF000000u;  // a pixel that keeps its value
constexpr int32_t kRejected = -1;
// A frame keeps its lossy pixels only where they save at least this many
// bytes per unit of squared error they add: photo-like frames save about a
// hundredth of a byte per unit, frames of flat colours that save little
// would lose much of their fidelity for it.
constexpr double kBytesPerSquaredError = 1e-3;
// The weight of a pixel off its preferred value: more than the error of any string.
constexpr int64_t kOffPreferred = int64_t{1} << 40;

// Rows in the order the encoder visits them.
std::vector<int32_t> CodingRows(int32_t height, bool interlaced) {
    std::vector<int32_t> rows;
    rows.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int32_t y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    constexpr int32_t kFirst[] = {0, 4, 2, 1};
    constexpr int32_t kStep[] = {8, 8, 4, 2};
    for (int32_t pass = 0; pass < 4; ++pass)
        for (int32_t y = kFirst[pass]; y < height; y += kStep[pass]) rows.push_back(y);
    return rows;
}

class TLossyTable {
public:
    // keepsFull: the table stays as it is once full (the frame is coded so)
    // rather than starting again.
    TLossyTable(int32_t firstFree, bool keepsFull) : firstFree_(firstFree), keepsFull_(keepsFull) { Restart(); }

    void Restart() {
        firstChild_.fill(kNone);
        next_ = firstFree_;
    }
    int16_t FirstChild(int32_t code) const { return firstChild_[static_cast<size_t>(code)]; }
    int16_t NextSibling(int32_t code) const { return nextSibling_[static_cast<size_t>(code)]; }
    uint8_t Value(int32_t code) const { return value_[static_cast<size_t>(code)]; }
    // The string prefix + value gets the next code, or the full table starts
    // again (answers false then) or stays as it is.
    bool Add(int32_t prefix, uint8_t value) {
        if (next_ >= kRestartCode) {
            if (keepsFull_) return true;
            Restart();
            return false;
        }
        const auto code = static_cast<size_t>(next_++);
        value_[code] = value;
        firstChild_[code] = kNone;
        nextSibling_[code] = firstChild_[static_cast<size_t>(prefix)];
        firstChild_[static_cast<size_t>(prefix)] = static_cast<int16_t>(code);
        return true;
    }

private:
    int32_t firstFree_;
    bool keepsFull_;
    int32_t next_ = 0;
    std::array<int16_t, kTableSize> firstChild_{};
    std::array<int16_t, kTableSize> nextSibling_{};
    std::array<uint8_t, kTableSize> value_{};
};

int32_t SquaredDistance(uint32_t a, uint32_t b) {
    const int32_t dr = static_cast<int32_t>((a >> 16) & 0xFF) - static_cast<int32_t>((b >> 16) & 0xFF);
    const int32_t dg = static_cast<int32_t>((a >> 8) & 0xFF) - static_cast<int32_t>((b >> 8) & 0xFF);
    const int32_t db = static_cast<int32_t>(a & 0xFF) - static_cast<int32_t>(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

// One frame's pixels in coding order with what each must show.
struct TFramePixels {
    std::vector<uint8_t> value;   // the lossless value
    std::vector<uint32_t> shown;  // the colour it shows (0xRRGGBB), or kKeep
    std::vector<uint32_t> under;  // what the transparent value would show there, or kKeep
    std::vector<uint8_t*> at;     // where the pixel lies in IndexData
};

class TFrameRewriter {
public:
    TFrameRewriter(const TFramePixels& pixels, const TGIFColorMap& map, int32_t transparent, int32_t limit2,
                   int32_t minCodeSize, bool keepsFullTable)
        : pixels_(pixels),
          transparent_(transparent),
          limit2_(limit2),
          colorCount_(std::min(map.ColorCount(), kMaxColors)),
          table_((1 << minCodeSize) + 2, keepsFullTable) {
        for (int32_t v = 0; v < colorCount_; ++v) {
            const TGIFColorMap::TGIFColor& c = map.Entries()[v];
            colors_[static_cast<size_t>(v)] = uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | uint32_t{c.Blue};
        }
    }

    void Rewrite() {
        const auto count = static_cast<int32_t>(pixels_.value.size());
        int32_t previous = kNone;  // the code of the string written last
        for (int32_t pos = 0; pos < count;) {
            const int32_t root = ChooseRoot(previous, pos);
            // A table started again holds none of the strings found.
            if (previous != kNone && !table_.Add(previous, static_cast<uint8_t>(root))) searched_ = false;
            // The path of the longest string from root, then every step the
            // encoder would still take from its end.
            path_.clear();
            Search(root, pos, count);
            int32_t code = root;
            *pixels_.at[static_cast<size_t>(pos)] = static_cast<uint8_t>(root);
            int32_t next = pos + 1;
            for (const int32_t step : best_) {
                code = step;
                *pixels_.at[static_cast<size_t>(next++)] = table_.Value(step);
            }
            while (next < count) {
                const int32_t child = BestChild(code, next);
                if (child == kNone) break;
                code = child;
                *pixels_.at[static_cast<size_t>(next++)] = table_.Value(child);
            }
            previous = code;
            pos = next;
        }
    }

    // The summed squared distance of what values show from what must show.
    int64_t Error(const uint8_t* values) const {
        int64_t error = 0;
        for (size_t p = 0; p < pixels_.value.size(); ++p) {
            const uint32_t shown = pixels_.shown[p];
            if (shown == kKeep) continue;
            const int32_t v = values[p];
            if (v == transparent_) {
                if (pixels_.under[p] != kKeep) error += SquaredDistance(pixels_.under[p], shown);
            } else if (v < colorCount_) {
                error += SquaredDistance(colors_[static_cast<size_t>(v)], shown);
            }
        }
        return error;
    }

private:
    // The squared distance of what value shows at pos from what must show
    // there, or kRejected.
    int32_t Cost(int32_t value, int32_t pos) const {
        const auto p = static_cast<size_t>(pos);
        const uint32_t shown = pixels_.shown[p];
        if (shown == kKeep) return value == pixels_.value[p] ? 0 : kRejected;
        int32_t d = 0;
        if (value == transparent_) {
            const uint32_t under = pixels_.under[p];
            if (under == kKeep) return kRejected;
            d = SquaredDistance(under, shown);
        } else {
            if (value >= colorCount_) return kRejected;
            d = SquaredDistance(colors_[static_cast<size_t>(value)], shown);
        }
        return d <= limit2_ ? d : kRejected;
    }

    // Among strings of the same length the one that keeps more pixels at
    // their preferred value wins, then the one of less error: a pixel the
    // transparent value may take prefers it (runs of it code in few codes,
    // and the encoder's table fills with them), any other its lossless value.
    int64_t Weight(int32_t value, int32_t pos, int32_t cost) const {
        const auto p = static_cast<size_t>(pos);
        const bool preferred = value == (transparent_ >= 0 && Cost(transparent_, pos) != kRejected
                                             ? transparent_
                                             : int32_t{pixels_.value[p]});
        return (preferred ? 0 : kOffPreferred) + cost;
    }

    // The child of code closest at pos, or kNone.
    int32_t BestChild(int32_t code, int32_t pos) const {
        int32_t best = kNone;
        int32_t bestCost = limit2_ + 1;
        for (int32_t c = table_.FirstChild(code); c != kNone; c = table_.NextSibling(c)) {
            const int32_t cost = Cost(table_.Value(c), pos);
            if (cost != kRejected && cost < bestCost) {
                best = c;
                bestCost = cost;
                if (cost == 0) break;
            }
        }
        return best;
    }

    // The first value of the next string: the one whose strings reach
    // furthest. A value that would continue the string before is no start:
    // the encoder would take it into that string.
    int32_t ChooseRoot(int32_t previous, int32_t pos) {
        std::array<bool, kMaxColors> continues{};
        if (previous != kNone)
            for (int32_t c = table_.FirstChild(previous); c != kNone; c = table_.NextSibling(c))
                continues[table_.Value(c)] = true;
        const int32_t original = pixels_.value[static_cast<size_t>(pos)];
        candidates_.clear();
        for (int32_t v = 0; v < kMaxColors; ++v) {
            if (continues[static_cast<size_t>(v)]) continue;
            const int32_t cost = Cost(v, pos);
            if (cost != kRejected) candidates_.push_back({cost, v});
        }
        // The lossless value is always a start the encoder takes.
        if (candidates_.empty()) return original;
        std::sort(candidates_.begin(), candidates_.end());
        budget_ = kSearchBudget;
        bestLength_ = -1;
        const auto count = static_cast<int32_t>(pixels_.value.size());
        int32_t chosen = candidates_.front().second;
        std::vector<int32_t> chosenPath;
        for (const auto& [cost, v] : candidates_) {
            if (budget_ <= 0) break;
            const int32_t before = bestLength_;
            const int64_t beforeError = bestError_;
            path_.clear();
            Walk(v, pos + 1, count, Weight(v, pos, cost));
            if (bestLength_ > before || (bestLength_ == before && bestError_ < beforeError)) {
                chosen = v;
                chosenPath = best_;
            }
        }
        best_ = chosenPath;
        searched_ = true;
        return chosen;
    }

    // The longest string from code over pixels pos onwards, into best_.
    void Search(int32_t root, int32_t pos, int32_t count) {
        if (searched_) {
            searched_ = false;
            return;  // found while choosing the root
        }
        budget_ = kSearchBudget;
        bestLength_ = -1;
        path_.clear();
        Walk(root, pos + 1, count, 0);
    }

    void Walk(int32_t code, int32_t pos, int32_t count, int64_t error) {
        --budget_;
        const auto length = static_cast<int32_t>(path_.size());
        if (length > bestLength_ || (length == bestLength_ && error < bestError_)) {
            bestLength_ = length;
            bestError_ = error;
            best_ = path_;
        }
        if (pos >= count || length >= kMaxDepth) return;
        for (int32_t c = table_.FirstChild(code); c != kNone && budget_ > 0; c = table_.NextSibling(c)) {
            const int32_t cost = Cost(table_.Value(c), pos);
            if (cost == kRejected) continue;
            path_.push_back(c);
            Walk(c, pos + 1, count, error + Weight(table_.Value(c), pos, cost));
            path_.pop_back();
        }
    }

    const TFramePixels& pixels_;
    int32_t transparent_;
    int32_t limit2_;
    int32_t colorCount_;
    std::array<uint32_t, kMaxColors> colors_{};
    TLossyTable table_;
    std::vector<std::pair<int32_t, int32_t>> candidates_;
    std::vector<int32_t> path_;
    std::vector<int32_t> best_;
    int32_t bestLength_ = -1;
    int64_t bestError_ = 0;
    int32_t budget_ = 0;
    bool searched_ = false;
};

// What each pixel of frame shows before it is rewritten: its colour, or for a
// transparent pixel what the lossless frames before left on the screen;
// under: what the transparent value shows there after the lossy frames before.
TFramePixels PixelsOf(TGIFSubImage& frame, const TShownScreen& lossless, const TShownScreen& lossy) {
    TFramePixels pixels;
    const int32_t width = frame.FrameWidth();
    const int32_t height = frame.FrameHeight();
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    pixels.value.reserve(count);
    pixels.shown.reserve(count);
    pixels.under.reserve(count);
    pixels.at.reserve(count);
    const TGIFColorMap* map = frame.EffectiveColorMap();
    const int32_t colors = map != nullptr ? map->ColorCount() : 0;
    const int32_t transparent = frame.TransparentIndex();
    const int32_t left = frame.FrameLeft();
    const int32_t top = frame.FrameTop();
    uint8_t* data = frame.IndexData();
    for (const int32_t y : CodingRows(height, frame.IsInterlaced())) {
        uint8_t* row = data + static_cast<size_t>(y) * static_cast<size_t>(width);
        const int32_t sy = top + y;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = row[x];
            const int32_t sx = left + x;
            uint32_t shown = kKeep;
            uint32_t under = kKeep;
            if (sx < lossless.Width() && sy < lossless.Height()) {
                const uint32_t before = lossless.At(sx, sy);
                const uint32_t lossyBefore = lossy.At(sx, sy);
                if (v == transparent) {
                    shown = before;
                } else if (v < colors) {
                    const TGIFColorMap::TGIFColor& c = map->Entries()[v];
                    shown = uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | uint32_t{c.Blue};
                }
                // Where the screen holds no colour both show, the transparent
                // value is no choice (and a transparent pixel keeps it).
                if (before != TShownScreen::kNoShownColor && lossyBefore != TShownScreen::kNoShownColor)
                    under = lossyBefore;
                else if (v == transparent)
                    shown = kKeep;
                if (shown == TShownScreen::kNoShownColor) shown = kKeep;
            }
            pixels.value.push_back(v);
            pixels.shown.push_back(shown);
            pixels.under.push_back(under);
            pixels.at.push_back(row + x);
        }
    }
    return pixels;
}

}  // namespace

int32_t LossySquaredDistance(int32_t level) {
    if (level <= 0) return 0;
    const double scaled = kLossyDistanceScale * std::cbrt(static_cast<double>(std::min(level, kMaxLossyLevel)));
    return static_cast<int32_t>(std::lround(scaled * scaled));
}

void ApplyLossyCoding(TGIFImage& image, int32_t level) {
    if (level <= 0) return;
    const int32_t limit2 = LossySquaredDistance(level);
    TShownScreen lossless(image.GetWidth(), image.GetHeight());
    TShownScreen lossy(image.GetWidth(), image.GetHeight());
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage& frame = *image.FrameAt(i);
        if (frame.IsEmpty() || frame.IndexData() == nullptr || frame.EffectiveColorMap() == nullptr) {
            lossless.Show(frame);
            lossy.Show(frame);
            continue;
        }
        const TFramePixels pixels = PixelsOf(frame, lossless, lossy);
        const std::vector<uint8_t> losslessValues(frame.IndexData(), frame.IndexData() + frame.IndexDataSize());
        // The screen after the lossless frame, before its pixels change.
        lossless.Show(frame);
        // The code size the frame will be written in, which sets the codes
        // the encoder's table starts from.
        const int32_t bits = frame.PixelCoding().bitsPerPixel;
        TFrameRewriter rewriter(pixels, *frame.EffectiveColorMap(), frame.TransparentIndex(), limit2,
                                std::max(kMinCodeSizeFloor, bits), frame.KeepsFullTable());
        rewriter.Rewrite();
        // Longer strings now need not mean fewer bytes in the end (the table
        // fills with other strings): a frame that codes no smaller, or saves
        // too little for the error it adds, keeps its lossless pixels.
        const int32_t localColors = frame.LocalColorCount() > 0 ? 1 << frame.ColorBits() : 0;
        auto coded = [&](const uint8_t* values) {
            return CodedPixelBytes(values, frame.FrameWidth(), frame.FrameHeight(), frame.IsInterlaced(), localColors,
                                   image.MaxBitsPerPixel(), frame.TransparentIndex(), image.EncoderSetting,
                                   frame.KeepsFullTable());
        };
        const int64_t lossyBytes = coded(frame.IndexData());
        const int64_t losslessBytes = coded(losslessValues.data());
        // In coding order, as the error is summed.
        std::vector<uint8_t> rewritten(pixels.at.size());
        std::vector<uint8_t> kept(pixels.at.size());
        for (size_t p = 0; p < pixels.at.size(); ++p) {
            rewritten[p] = *pixels.at[p];
            kept[p] = pixels.value[p];
        }
        const double saved = static_cast<double>(losslessBytes - lossyBytes);
        const double added =
            static_cast<double>(rewritten.empty() ? 0 : rewriter.Error(rewritten.data()) - rewriter.Error(kept.data()));
        if (lossyBytes >= 0 && losslessBytes >= 0 && (saved <= 0 || saved < kBytesPerSquaredError * added))
            std::copy(losslessValues.begin(), losslessValues.end(), frame.IndexData());
        frame.ReleaseFrameBitmap();
        frame.ReleaseFrameMask();
        lossy.Show(frame);
    }
}
