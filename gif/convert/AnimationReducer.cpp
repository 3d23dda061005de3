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
// The skip mask: drawn, left to the frame before, or left unless the palette shows it better.
constexpr uint8_t kDrawn = 0, kSkipped = 1, kRedrawCandidate = 2;

int Distance(const uint8_t* bgr, const TRgb& color) {
    const int db = bgr[kBlue] - color.blue, dg = bgr[kGreen] - color.green, dr = bgr[kRed] - color.red;
    return db * db + dg * dg + dr * dr;
}

bool Within(const uint8_t* a, const uint8_t* b, int tolerance) {
    return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
           std::abs(a[2] - b[2]) <= tolerance;
}
}  // namespace

TAnimationReducer::TAnimationReducer(int32_t width, int32_t height, int32_t quality, int32_t colors,
                                     bool clearEachFrame)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      quality_(std::clamp(quality, kMinReductionQuality, kMaxReductionQuality)),
      colors_(std::clamp(colors, kMinReductionColors, kMaxReductionColors)),
      clearEachFrame_(clearEachFrame),
      shown_(static_cast<size_t>(width_) * height_ * kBgrBytes, 0),
      previous_(static_cast<size_t>(width_) * height_ * kBgrBytes, 0),
      skip_(static_cast<size_t>(width_) * height_, 0),
      rowStill_(static_cast<size_t>(height_), 0) {}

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

TReducedFrame TAnimationReducer::Reduce(const uint8_t* bgr, size_t stride, const uint8_t* transparent) {
    const size_t width = static_cast<size_t>(width_);
    const int tolerance = QualityUnchangedTolerance(quality_);
    const bool keepShown = !first_ && !clearEachFrame_;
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
        if (keepShown && std::memcmp(in, shown, width * kBgrBytes) == 0 &&
            std::memcmp(in, before, width * kBgrBytes) == 0) {
            std::memset(skip, kSkipped, width);
            rowStill_[static_cast<size_t>(y)] = 1;
            continue;
        }
        rowStill_[static_cast<size_t>(y)] = 0;
        for (int32_t x = 0; x < width_; ++x) {
            const bool none = clear != nullptr && clear[x] != 0;
            // Kept: what shows is close to the pixel, and the pixel itself
            // hardly moved since the frame before (noise and motion are drawn
            // anew, so that what is kept never drifts from a moving picture).
            const uint8_t* pixel = in + x * kBgrBytes;
            const bool same = keepShown && Within(pixel, shown + x * kBgrBytes, tolerance) &&
                              Within(pixel, before + x * kBgrBytes, tolerance * kStillShare / kStillParts);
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
            skip[x] = candidate ? kRedrawCandidate : none || same ? kSkipped : kDrawn;
            if (skip[x] == 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    for (int32_t y = 0; y < height_; ++y) {
        if (rowStill_[static_cast<size_t>(y)] != 0) continue;  // the same bytes already
        std::memcpy(previous_.data() + static_cast<size_t>(y) * width * kBgrBytes, bgr + static_cast<size_t>(y) * stride,
                    width * kBgrBytes);
    }
    // The first frame is the whole picture, whatever it leaves transparent.
    if (first_) {
        left = top = 0;
        right = width_ - 1;
        bottom = height_ - 1;
    }
    first_ = false;
    TReducedFrame frame;
    if (right < 0) {
        // Nothing to draw: one transparent pixel (candidates stay as they show).
        frame.width = frame.height = 1;
        frame.palette = {TRgb{}};
        frame.indexes = {0};
        frame.transparentIndex = 0;
        frame.unchanged = keepShown;
        if (clearEachFrame_) std::fill(shown_.begin(), shown_.end(), 0);
        return frame;
    }
    frame.left = left;
    frame.top = top;
    frame.width = right - left + 1;
    frame.height = bottom - top + 1;
    const auto boxWidth = static_cast<size_t>(frame.width);
    auto rowOf = [&](int32_t y) { return bgr + static_cast<size_t>(y) * stride + static_cast<size_t>(left) * kBgrBytes; };
    auto skipOf = [&](int32_t y) { return skip_.data() + static_cast<size_t>(y) * width + static_cast<size_t>(left); };

    bool anySkipped = false;
    for (int32_t y = top; y <= bottom && !anySkipped; ++y) {
        const uint8_t* skip = skipOf(y);
        anySkipped = std::any_of(skip, skip + boxWidth, [](uint8_t v) { return v != kDrawn; });
    }
    const int32_t room = anySkipped ? colors_ - 1 : colors_;

    TExactColors exact(room);
    for (int32_t y = top; y <= bottom && !exact.Overflowed(); ++y) exact.AddRow(rowOf(y), frame.width, skipOf(y));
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
        const TNearestColor nearest(drawn);
        TQualityMapper mapper(nearest, frame.width, quality_);
        for (int32_t y = top; y <= bottom; ++y)
            mapper.MapRow(rowOf(y), skipOf(y), skipIndex,
                          frame.indexes.data() + static_cast<size_t>(y - top) * boxWidth);
    }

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
