// One pass of an animation composed the plain way, over the whole logical
// screen for every frame, as a check on TGIFComposedFrames, which copies only
// what each frame changes. Each frame's own bitmap and mask give its pixels;
// the rest is the GIF format's rule: opaque pixels over what the frames
// before left, then the frame's disposal (2: its area back to the backdrop,
// 3: the screen as it was before the frame, 0, 1 and the undefined 4 to 7:
// kept). As the painter, it keeps every frame when no frame's first Graphic
// Control Extension asks for a restore (it then has no buffers to restore
// from), ends the pass at the first frame without pixels and draws a still
// image's one frame at once.
//
// Header-only and free of the test framework, so that the fuzz targets share
// it with the tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "gif/GIFImage.h"

namespace reference_composition_detail {

// The frame's colour at (x, y) of its own, or none where it is transparent.
class TFramePixels {
public:
    explicit TFramePixels(TGIFSubImage* frame) : frame_(frame) {
        bitmap_ = frame->GetFrameBitmap();
        if (frame->IsTransparent() && frame->HasFrameMask()) {
            maskDC_ = korvane::win::CreateCompatibleDC(nullptr);
            previous_ = korvane::win::SelectObject(maskDC_, frame->FrameMask());
        }
    }
    ~TFramePixels() {
        if (maskDC_ != nullptr) {
            korvane::win::SelectObject(maskDC_, previous_);
            korvane::win::DeleteDC(maskDC_);
        }
    }
    TFramePixels(const TFramePixels&) = delete;
    TFramePixels& operator=(const TFramePixels&) = delete;

    bool Valid() const { return bitmap_ != nullptr; }
    std::optional<korvane::win::COLORREF> At(int32_t x, int32_t y) const {
        // The mask is white where the frame is transparent.
        if (maskDC_ != nullptr && (korvane::win::GetPixel(maskDC_, x, y) & 0xFFFFFF) != 0) return std::nullopt;
        return ColorToRGB(bitmap_->Canvas()->Pixels(x, y));
    }

private:
    TGIFSubImage* frame_;  // not owned
    TBitmap* bitmap_ = nullptr;  // not owned: the frame's
    korvane::win::HDC maskDC_ = nullptr;
    korvane::win::HBITMAP previous_ = nullptr;
};

}  // namespace reference_composition_detail

// The screen (row by row, RGB values) after each frame of one pass, with
// transparency, on a backdrop of the composer's fill colour; none when a
// frame has no bitmap to read.
inline std::optional<std::vector<std::vector<korvane::win::COLORREF>>> ReferencePass(TGIFImage& image) {
    using reference_composition_detail::TFramePixels;
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    const korvane::win::COLORREF backdrop = ColorToRGB(TGIFFrameComposer::FillColorOf(&image));
    std::vector<korvane::win::COLORREF> screen(static_cast<size_t>(width) * static_cast<size_t>(height), backdrop);
    std::vector<std::vector<korvane::win::COLORREF>> shown;
    const bool still = image.FrameCount() == 1;
    // A still image is drawn at once whatever its screen; an animation on a
    // screen without extent shows no frame.
    if (width <= 0 || height <= 0 || image.FrameCount() == 0) {
        if (still) shown.push_back(screen);
        return shown;
    }
    const bool restores = TGIFFrameComposer::BufferBytes(&image, width, height, dfUseTransparency) > 0;
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (frame->IsEmpty() && !still) break;
        const std::vector<korvane::win::COLORREF> before = screen;
        const TFramePixels pixels(frame);
        if (!frame->IsEmpty()) {
            if (!pixels.Valid()) return std::nullopt;
            const int32_t right = std::min<int32_t>(frame->FrameLeft() + frame->FrameWidth(), width);
            const int32_t bottom = std::min<int32_t>(frame->FrameTop() + frame->FrameHeight(), height);
            for (int32_t y = frame->FrameTop(); y < bottom; ++y)
                for (int32_t x = frame->FrameLeft(); x < right; ++x)
                    if (const std::optional<korvane::win::COLORREF> c =
                            pixels.At(x - frame->FrameLeft(), y - frame->FrameTop()))
                        screen[static_cast<size_t>(y) * width + x] = *c;
        }
        shown.push_back(screen);
        if (still) break;
        const uint8_t disposal = restores ? frame->Disposal() : fdKeep;
        if (disposal == fdRestoreBackground) {
            for (int32_t y = frame->FrameTop(); y < std::min<int32_t>(frame->FrameTop() + frame->FrameHeight(), height);
                 ++y)
                for (int32_t x = frame->FrameLeft();
                     x < std::min<int32_t>(frame->FrameLeft() + frame->FrameWidth(), width); ++x)
                    screen[static_cast<size_t>(y) * width + x] = backdrop;
        } else if (disposal == fdRestorePrevious) {
            screen = before;
        }
    }
    return shown;
}

// A 24-bit screen's pixels as RGB values, row by row.
inline std::vector<korvane::win::COLORREF> ScreenPixels(TBitmap& screen) {
    std::vector<korvane::win::COLORREF> pixels;
    // A bitmap with a side of 0 has no pixels (and no rows to read).
    if (screen.GetWidth() <= 0 || screen.GetHeight() <= 0) return pixels;
    pixels.reserve(static_cast<size_t>(screen.GetWidth()) * static_cast<size_t>(screen.GetHeight()));
    for (int32_t y = 0; y < screen.GetHeight(); ++y) {
        const auto* row = static_cast<const uint8_t*>(screen.ScanLine(y));
        for (int32_t x = 0; x < screen.GetWidth(); ++x)
            pixels.push_back(korvane::win::RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
    }
    return pixels;
}
