#include "gif/convert/AnimationReducer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gif/model/GIFColorMap.h"
#include "gif/model/GIFExtensionList.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFLocalColorMap.h"
#include "gif/model/GIFSubImage.h"

namespace {
constexpr int kBgrBytes = 3;
constexpr int kBlue = 0, kGreen = 1, kRed = 2;
// A kept pixel may have moved this share of the tolerance since the frame before.
constexpr int kStillShare = 3, kStillParts = 4;
// Neighbours within this many levels make an area flat.
constexpr int kFlatContrast = 2;
// The skip mask: drawn, left to the frame before, left unless the palette
// shows it better, or shown by nothing of this frame (its own transparency).
constexpr uint8_t kDrawn = 0, kSkipped = 1, kRedrawCandidate = 2, kNothing = 3;
// A drift is steady when its step changed by at most this many levels since
// the frame before (a fade's steps round up and down by one).
constexpr int kSteadySlack = 1;
constexpr int kChannelMax = 255;

int Distance(const uint8_t* bgr, const TRgb& color) {
    const int db = bgr[kBlue] - color.blue, dg = bgr[kGreen] - color.green, dr = bgr[kRed] - color.red;
    return db * db + dg * dg + dr * dr;
}

bool Within(const uint8_t* a, const uint8_t* b, int tolerance) {
    return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
           std::abs(a[2] - b[2]) <= tolerance;
}

// Where a pixel that moved by a small step, the same as the frame before
// within the slack, is drawn: ahead along its step by up to the tolerance on
// every channel. False (and lead untouched) for a pixel that is not drifting
// so: still, jumping, or turning.
bool Lead(const uint8_t* pixel, const uint8_t* before, const uint8_t* older, int tolerance, int mostStep,
          uint8_t* lead) {
    int step[kBgrBytes];
    int most = 0;
    for (int c = 0; c < kBgrBytes; ++c) {
        step[c] = pixel[c] - before[c];
        if (std::abs(step[c] - (before[c] - older[c])) > kSteadySlack) return false;
        most = std::max(most, std::abs(step[c]));
    }
    if (most == 0 || most > mostStep) return false;
    const int steps = tolerance / most;
    if (steps == 0) return false;
    for (int c = 0; c < kBgrBytes; ++c)
        lead[c] = static_cast<uint8_t>(std::clamp(pixel[c] + step[c] * steps, 0, kChannelMax));
    return true;
}
}  // namespace

TAnimationReducer::TAnimationReducer(int32_t width, int32_t height, int32_t quality, int32_t colors,
                                     bool clearEachFrame)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      quality_(std::clamp(quality, kMinReductionQuality, kMaxReductionQuality)),
      colors_(QualityColors(quality_, colors)),
      clearEachFrame_(clearEachFrame),
      shown_(static_cast<size_t>(width_) * height_ * kBgrBytes, 0),
      previous_(static_cast<size_t>(width_) * height_ * kBgrBytes, 0),
      older_(static_cast<size_t>(width_) * height_ * kBgrBytes, 0),
      skip_(static_cast<size_t>(width_) * height_, 0) {}

void TAnimationReducer::ResolveCandidates(const TReducedFrame& frame, const uint8_t* bgr, size_t stride,
                                          const TExactColors* exact) {
    const size_t width = static_cast<size_t>(width_);
    std::unique_ptr<TNearestColor> nearest;
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* skip = skip_.data() + static_cast<size_t>(y) * width;
        const uint8_t* in = bgr + static_cast<size_t>(y) * stride;
        const uint8_t* shown = shown_.data() + static_cast<size_t>(y) * width * kBgrBytes;
        const bool rowInBox = y >= frame.top && y < frame.top + frame.height;
        for (int32_t x = 0; x < width_; ++x) {
            if (skip[x] != kRedrawCandidate) continue;
            // Outside the box of what is drawn anyway a candidate stays as it shows.
            if (!rowInBox || x < frame.left || x >= frame.left + frame.width) {
                skip[x] = kSkipped;
                continue;
            }
            const uint8_t* pixel = in + x * kBgrBytes;
            bool better;
            if (exact != nullptr) {
                better = exact->IndexOf(TRgb{pixel[kRed], pixel[kGreen], pixel[kBlue]}) >= 0;
            } else {
                if (!nearest) nearest = std::make_unique<TNearestColor>(frame.palette);
                const TRgb& offered = frame.palette[nearest->Find(pixel[kRed], pixel[kGreen], pixel[kBlue])];
                const TRgb now{shown[x * kBgrBytes + kRed], shown[x * kBgrBytes + kGreen], shown[x * kBgrBytes + kBlue]};
                better = Distance(pixel, offered) < Distance(pixel, now);
            }
            skip[x] = better ? kDrawn : kSkipped;
        }
    }
}

void TAnimationReducer::ContinueRuns(TReducedFrame& frame, const uint8_t* bgr, size_t stride, uint8_t skipIndex,
                                    int tolerance) {
    const size_t width = static_cast<size_t>(width_);
    const auto boxWidth = static_cast<size_t>(frame.width);
    for (int32_t y = frame.top; y < frame.top + frame.height; ++y) {
        const size_t first = static_cast<size_t>(y) * width + static_cast<size_t>(frame.left);
        uint8_t* skip = skip_.data() + first;
        const uint8_t* in = bgr + static_cast<size_t>(y) * stride + static_cast<size_t>(frame.left) * kBgrBytes;
        const uint8_t* shown = shown_.data() + first * kBgrBytes;
        uint8_t* out = frame.indexes.data() + static_cast<size_t>(y - frame.top) * boxWidth;
        for (size_t x = 1; x < boxWidth; ++x) {
            const uint8_t before = out[x - 1];
            if (out[x] == before || skip[x] == kNothing) continue;
            const uint8_t* now = shown + x * kBgrBytes;
            if (before == skipIndex) {
                // Drawn in the colour it shows already: it may as well be transparent.
                const TRgb& drawn = frame.palette[out[x]];
                if (skip[x] == kDrawn && drawn.red == now[kRed] && drawn.green == now[kGreen] &&
                    drawn.blue == now[kBlue]) {
                    out[x] = skipIndex;
                    skip[x] = kSkipped;
                }
            } else if (skip[x] == kSkipped) {
                // Kept, and the colour before shows it better, within the
                // tolerance on every channel. (Not where it shows it as well:
                // a run of one colour in place of a run of transparent pixels
                // only mixes the strings the coder has learnt.)
                const uint8_t* pixel = in + x * kBgrBytes;
                const TRgb& offered = frame.palette[before];
                const uint8_t offeredBgr[kBgrBytes] = {offered.blue, offered.green, offered.red};
                const TRgb shownColor{now[kRed], now[kGreen], now[kBlue]};
                if (Distance(pixel, offered) < Distance(pixel, shownColor) && Within(pixel, offeredBgr, tolerance)) {
                    out[x] = before;
                    skip[x] = kDrawn;
                }
            }
        }
    }
}

bool TAnimationReducer::LeadDrifts(const TReducedFrame& frame, const uint8_t* bgr, size_t stride) {
    const size_t rowBytes = static_cast<size_t>(width_) * kBgrBytes;
    const int tolerance = QualityUnchangedTolerance(quality_);
    const int stillStep = tolerance * kStillShare / kStillParts;
    if (leading_.empty()) leading_.resize(shown_.size());
    bool any = false;
    for (int32_t y = frame.top; y < frame.top + frame.height; ++y) {
        const size_t at = static_cast<size_t>(y) * rowBytes + static_cast<size_t>(frame.left) * kBgrBytes;
        const uint8_t* in = bgr + static_cast<size_t>(y) * stride + static_cast<size_t>(frame.left) * kBgrBytes;
        const uint8_t* skip = skip_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) + frame.left;
        uint8_t* lead = leading_.data() + at;
        std::memcpy(lead, in, static_cast<size_t>(frame.width) * kBgrBytes);
        for (int32_t x = 0; x < frame.width; ++x) {
            if (skip[x] != kDrawn) continue;
            const size_t pixel = static_cast<size_t>(x) * kBgrBytes;
            any = Lead(in + pixel, previous_.data() + at + pixel, older_.data() + at + pixel, tolerance, stillStep,
                       lead + pixel) ||
                  any;
        }
    }
    return any;
}

void TAnimationReducer::Remember(const uint8_t* bgr, size_t stride) {
    const size_t rowBytes = static_cast<size_t>(width_) * kBgrBytes;
    std::swap(older_, previous_);
    for (int32_t y = 0; y < height_; ++y)
        std::memcpy(previous_.data() + static_cast<size_t>(y) * rowBytes, bgr + static_cast<size_t>(y) * stride,
                    rowBytes);
}

TReducedFrame TAnimationReducer::Reduce(const uint8_t* bgr, size_t stride, const uint8_t* transparent) {
    const size_t width = static_cast<size_t>(width_);
    const size_t rowBytes = width * kBgrBytes;
    const int tolerance = QualityUnchangedTolerance(quality_);
    const int stillStep = tolerance * kStillShare / kStillParts;
    const bool first = framesSeen_ == 0;
    const bool keepShown = !first && !clearEachFrame_;
    // A drift is seen over the two frames before.
    const bool mayLead = keepShown && framesSeen_ >= 2 && tolerance > 0;
    // Which pixels this frame leaves to the one before (or shows nothing at),
    // and the box of those it draws.
    int32_t left = width_, right = -1, top = height_, bottom = -1;
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* in = bgr + static_cast<size_t>(y) * stride;
        const uint8_t* shown = shown_.data() + static_cast<size_t>(y) * width * kBgrBytes;
        uint8_t* skip = skip_.data() + static_cast<size_t>(y) * width;
        const uint8_t* clear = transparent != nullptr ? transparent + static_cast<size_t>(y) * width : nullptr;
        const uint8_t* before = previous_.data() + static_cast<size_t>(y) * width * kBgrBytes;
        // A row that shows already, unchanged since the frame before, is kept
        // whole (as each of its pixels would be): screen recordings are mostly such rows.
        if (keepShown && std::memcmp(in, shown, rowBytes) == 0 && std::memcmp(in, before, rowBytes) == 0) {
            std::memset(skip, kSkipped, width);
            continue;
        }
        for (int32_t x = 0; x < width_; ++x) {
            const bool none = clear != nullptr && clear[x] != 0;
            // Kept: what shows is close to the pixel, and the pixel itself
            // hardly moved since the frame before (noise and motion are drawn
            // anew, so that what is kept never drifts from a moving picture).
            const uint8_t* pixel = in + x * kBgrBytes;
            const bool same = keepShown && Within(pixel, shown + x * kBgrBytes, tolerance) &&
                              Within(pixel, before + x * kBgrBytes, stillStep);
            // In a flat area a still pixel that shows even one level off may
            // be drawn again (a kept error stands out there as a patch): if
            // the frame's palette shows it better, decided below.
            bool candidate = false;
            if (same && !none && !Within(pixel, shown + x * kBgrBytes, 0) &&
                Within(pixel, before + x * kBgrBytes, 0)) {
                const uint8_t* next = x + 1 < width_ ? pixel + kBgrBytes : pixel;
                const uint8_t* below = y + 1 < height_ ? pixel + stride : pixel;
                candidate = Within(pixel, next, kFlatContrast) && Within(pixel, below, kFlatContrast);
            }
            skip[x] = candidate ? kRedrawCandidate : none ? kNothing : same ? kSkipped : kDrawn;
            if (skip[x] == kDrawn) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // The first frame is the whole picture, whatever it leaves transparent.
    if (first) {
        left = top = 0;
        right = width_ - 1;
        bottom = height_ - 1;
    }
    ++framesSeen_;
    TReducedFrame frame;
    if (right < 0) {
        // Nothing to draw: one transparent pixel (candidates stay as they show).
        frame.width = frame.height = 1;
        frame.palette = {TRgb{}};
        frame.indexes = {0};
        frame.transparentIndex = 0;
        frame.unchanged = keepShown;
        if (clearEachFrame_) std::fill(shown_.begin(), shown_.end(), 0);
        Remember(bgr, stride);
        return frame;
    }
    frame.left = left;
    frame.top = top;
    frame.width = right - left + 1;
    frame.height = bottom - top + 1;
    const auto boxWidth = static_cast<size_t>(frame.width);
    auto skipOf = [&](int32_t y) { return skip_.data() + static_cast<size_t>(y) * width + static_cast<size_t>(left); };

    bool anySkipped = false;
    for (int32_t y = top; y <= bottom && !anySkipped; ++y) {
        const uint8_t* skip = skipOf(y);
        anySkipped = std::any_of(skip, skip + boxWidth, [](uint8_t v) { return v != kDrawn; });
    }
    const int32_t room = anySkipped ? colors_ - 1 : colors_;

    // The colours the pixels are drawn in: their own, or ahead of their drift
    // where the frame's colours, so led, still fit its table exactly.
    const uint8_t* colors = bgr;
    size_t colorStride = stride;
    auto rowOf = [&](int32_t y) {
        return colors + static_cast<size_t>(y) * colorStride + static_cast<size_t>(left) * kBgrBytes;
    };
    auto exactOf = [&] {
        TExactColors found(room);
        for (int32_t y = top; y <= bottom && !found.Overflowed(); ++y) found.AddRow(rowOf(y), frame.width, skipOf(y));
        return found;
    };
    TExactColors exact = exactOf();
    if (mayLead && !exact.Overflowed() && LeadDrifts(frame, bgr, stride)) {
        colors = leading_.data();
        colorStride = rowBytes;
        TExactColors led = exactOf();
        if (led.Overflowed()) {
            colors = bgr;
            colorStride = stride;
        } else {
            exact = led;
        }
    }
    Remember(bgr, stride);
    frame.indexes.resize(boxWidth * static_cast<size_t>(frame.height));
    if (!exact.Overflowed()) {
        frame.palette = exact.Colors();
    } else {
        histogram_.Clear();
        for (int32_t y = top; y <= bottom; ++y) histogram_.AddRow(rowOf(y), frame.width, skipOf(y));
        frame.palette = FitPalette(histogram_, room, quality_);
    }
    if (frame.palette.empty()) frame.palette.push_back(TRgb{});
    ResolveCandidates(frame, bgr, stride, exact.Overflowed() ? nullptr : &exact);
    // At most 255 drawn colours when any pixel is skipped, so this fits a byte then.
    const size_t drawnColors = frame.palette.size();
    const auto skipIndex = static_cast<uint8_t>(anySkipped ? drawnColors : 0);
    if (anySkipped) {
        frame.transparentIndex = skipIndex;
        frame.palette.push_back(TRgb{});
    }

    if (!exact.Overflowed()) {
        for (int32_t y = top; y <= bottom; ++y) {
            const uint8_t* in = rowOf(y);
            const uint8_t* skip = skipOf(y);
            uint8_t* out = frame.indexes.data() + static_cast<size_t>(y - top) * boxWidth;
            for (size_t x = 0; x < boxWidth; ++x, in += kBgrBytes)
                out[x] = skip[x] != 0 ? skipIndex
                                      : static_cast<uint8_t>(exact.IndexOf(TRgb{in[kRed], in[kGreen], in[kBlue]}));
        }
    } else {
        // The transparent entry is no candidate for drawn pixels.
        std::vector<TRgb> drawn(frame.palette.begin(), frame.palette.begin() + static_cast<ptrdiff_t>(drawnColors));
        TMappedRows rows;
        for (int32_t y = top; y <= bottom; ++y) {
            rows.bgr.push_back(rowOf(y));
            rows.skip.push_back(skipOf(y));
            rows.indexes.push_back(frame.indexes.data() + static_cast<size_t>(y - top) * boxWidth);
        }
        MapRows(drawn, frame.width, quality_, rows, skipIndex);
    }

    if (keepShown && anySkipped) ContinueRuns(frame, bgr, stride, skipIndex, tolerance);

    // What the screen shows now.
    if (clearEachFrame_) std::fill(shown_.begin(), shown_.end(), 0);
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* index = frame.indexes.data() + static_cast<size_t>(y - top) * boxWidth;
        const uint8_t* skip = skipOf(y);
        uint8_t* shown = shown_.data() + (static_cast<size_t>(y) * width + static_cast<size_t>(left)) * kBgrBytes;
        for (size_t x = 0; x < boxWidth; ++x, shown += kBgrBytes) {
            if (skip[x] != 0) continue;
            const TRgb& color = frame.palette[index[x]];
            shown[kRed] = color.red;
            shown[kGreen] = color.green;
            shown[kBlue] = color.blue;
        }
    }
    return frame;
}

std::unique_ptr<TGIFSubImage> MakeReducedFrame(TGIFImage* owner, const TReducedFrame& frame, uint16_t delay,
                                               FrameDisposal disposal) {
    auto result = std::make_unique<TGIFSubImage>(owner);
    result->PlaceFrame(static_cast<uint16_t>(frame.left), static_cast<uint16_t>(frame.top),
                       static_cast<uint16_t>(frame.width), static_cast<uint16_t>(frame.height));
    TGIFLocalColorMap* map = result->LocalColorMap();
    for (const TRgb& color : frame.palette) map->AppendColor(TGIFColorMap::TripleToColor(color.red, color.green, color.blue));
    result->AllocatePixels();
    std::memcpy(result->IndexData(), frame.indexes.data(),
                std::min(frame.indexes.size(), static_cast<size_t>(result->IndexDataSize())));
    auto control = std::make_unique<TGIFGraphicControlExtension>(result.get());
    TGIFGraphicControlExtension* raw = control.get();
    result->Extensions()->AppendItem(std::move(control));
    raw->SetDelayTime(delay);
    raw->SetDisposalMethod(disposal);
    if (frame.transparentIndex >= 0) {
        raw->SetTransparentFlag(true);
        raw->SetTransparentIndex(static_cast<uint8_t>(frame.transparentIndex));
    }
    return result;
}
