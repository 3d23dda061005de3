// Lossy LZW as a rewrite of the pixels: the string table a decoder builds is
// followed pixel by pixel, and where the table has no string one pixel longer
// that matches exactly, a string whose last pixel is a colour close enough is
// taken and the pixel given that colour.
#include "gif/convert/LossyCoding.h"

#include <array>
#include <vector>

#include "gif/convert/ParallelWork.h"
#include "gif/image/GIFImage.h"
#include "gif/model/GIFColorMap.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFSubImage.h"

namespace {

constexpr int32_t kTableSize = 4096;
// The next free code at which the encoder starts its table again.
constexpr int32_t kRestartCode = 4095;
constexpr int16_t kNone = -1;
constexpr int32_t kMinCodeSizeFloor = 2;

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
    explicit TLossyTable(int32_t firstFree) : firstFree_(firstFree) { Restart(); }

    void Restart() {
        firstChild_.fill(kNone);
        next_ = firstFree_;
    }
    int16_t FirstChild(int32_t code) const { return firstChild_[static_cast<size_t>(code)]; }
    int16_t NextSibling(int32_t code) const { return nextSibling_[static_cast<size_t>(code)]; }
    uint8_t Value(int32_t code) const { return value_[static_cast<size_t>(code)]; }
    // The string prefix + value gets the next code, or the table starts again.
    void Add(int32_t prefix, uint8_t value) {
        if (next_ >= kRestartCode) {
            Restart();
            return;
        }
        const auto code = static_cast<size_t>(next_++);
        value_[code] = value;
        firstChild_[code] = kNone;
        nextSibling_[code] = firstChild_[static_cast<size_t>(prefix)];
        firstChild_[static_cast<size_t>(prefix)] = static_cast<int16_t>(code);
    }

private:
    int32_t firstFree_;
    int32_t next_ = 0;
    std::array<int16_t, kTableSize> firstChild_{};
    std::array<int16_t, kTableSize> nextSibling_{};
    std::array<uint8_t, kTableSize> value_{};
};

struct TFrameColors {
    std::array<int32_t, kMaxColors> red{};
    std::array<int32_t, kMaxColors> green{};
    std::array<int32_t, kMaxColors> blue{};
    std::array<bool, kMaxColors> named{};  // the index has a colour and is not transparent
};

void RewriteFrame(TGIFSubImage& frame, const TFrameColors& colors, int32_t limit2, int32_t bits) {
    const int32_t width = frame.FrameWidth();
    const int32_t minCodeSize = std::max(kMinCodeSizeFloor, bits);
    TLossyTable table((1 << minCodeSize) + 2);
    uint8_t* pixels = frame.IndexData();
    int32_t prefix = -1;
    for (const int32_t y : CodingRows(frame.FrameHeight(), frame.IsInterlaced())) {
        uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t p = row[x];
            if (prefix < 0) {
                prefix = p;
                continue;
            }
            int32_t best = kNone;
            int32_t bestDistance = limit2 + 1;
            for (int32_t c = table.FirstChild(prefix); c != kNone; c = table.NextSibling(c)) {
                const uint8_t v = table.Value(c);
                if (v == p) {
                    best = c;
                    break;
                }
                if (!colors.named[p] || !colors.named[v]) continue;
                const int32_t dr = colors.red[p] - colors.red[v];
                const int32_t dg = colors.green[p] - colors.green[v];
                const int32_t db = colors.blue[p] - colors.blue[v];
                const int32_t d = dr * dr + dg * dg + db * db;
                if (d < bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
            if (best != kNone) {
                row[x] = table.Value(best);
                prefix = best;
                continue;
            }
            table.Add(prefix, p);
            prefix = p;
        }
    }
}

}  // namespace

void ApplyLossyCoding(TGIFImage& image, int32_t distance) {
    if (distance <= 0) return;
    const int32_t limit2 = distance * distance;
    const int32_t widest = image.MaxBitsPerPixel();
    std::vector<TGIFSubImage*> frames;
    int64_t totalPixels = 0;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty() || frame->IndexData() == nullptr) continue;
        frames.push_back(frame);
        totalPixels += frame->IndexDataSize();
    }
    // What each frame needs, read before the work is spread.
    std::vector<TFrameColors> colors(frames.size());
    std::vector<int32_t> bits(frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
        TGIFSubImage& frame = *frames[k];
        const TGIFColorMap* map = frame.EffectiveColorMap();
        TFrameColors& c = colors[k];
        for (int32_t v = 0; v < map->ColorCount(); ++v) {
            c.red[static_cast<size_t>(v)] = map->Entries()[v].Red;
            c.green[static_cast<size_t>(v)] = map->Entries()[v].Green;
            c.blue[static_cast<size_t>(v)] = map->Entries()[v].Blue;
            c.named[static_cast<size_t>(v)] = true;
        }
        if (frame.IsTransparent() && frame.ControlExtension() != nullptr)
            c.named[frame.ControlExtension()->GetTransparentIndex()] = false;
        const int32_t transparent =
            frame.IsTransparent() && frame.ControlExtension() != nullptr ? frame.ControlExtension()->GetTransparentIndex() : -1;
        try {
            bits[k] = TGIFSubImage::CodingFor(frame.IndexData(), static_cast<size_t>(frame.IndexDataSize()),
                                              frame.LocalColorMap()->ColorCount(), widest, transparent)
                          .bitsPerPixel;
        } catch (const GIFException&) {
            bits[k] = -1;  // cannot be written as it is: left alone, saving says why
        }
    }
    ForEachInParallel(static_cast<int32_t>(frames.size()),
                      WorkersFor(static_cast<int32_t>(frames.size()), totalPixels), [&](int32_t k) {
                          if (bits[static_cast<size_t>(k)] < 0) return;
                          RewriteFrame(*frames[static_cast<size_t>(k)], colors[static_cast<size_t>(k)], limit2,
                                       bits[static_cast<size_t>(k)]);
                      });
    // The frames' bitmaps and masks are released on this thread.
    for (TGIFSubImage* frame : frames) {
        frame->ReleaseFrameBitmap();
        frame->ReleaseFrameMask();
    }
}
