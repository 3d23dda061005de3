// Frames made by program for the rendering and drawing tests: an image with a
// global table, frames placed on it with given indices and transparency, and
// readers of what the renderer made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ModelTestSupport.h"
#include "gif/render/FrameDrawing.h"

namespace frames {

// Global table of the test images: index 0 red, 1 green, 2 blue, 3 white,
// 4 a colour outside the cube (the dithered path must not take it as is).
inline const std::vector<TColor> kColors = {
    static_cast<TColor>(korvane::win::RGB(255, 0, 0)), static_cast<TColor>(korvane::win::RGB(0, 255, 0)),
    static_cast<TColor>(korvane::win::RGB(0, 0, 255)), static_cast<TColor>(korvane::win::RGB(255, 255, 255)),
    static_cast<TColor>(korvane::win::RGB(10, 20, 30))};
inline constexpr int kNoTransparency = -1;

// Appends a frame at (left, top) of width x height holding the indices (row
// by row), transparent for the index given.
inline TGIFSubImage* AddFrame(TGIFImage& image, uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                              const std::vector<uint8_t>& indices, int transparentIndex = kNoTransparency) {
    image.FrameList()->AppendItem(std::make_unique<TGIFSubImage>(&image));
    TGIFSubImage* frame = image.FrameAt(image.FrameCount() - 1);
    frame->PlaceFrame(left, top, width, height);
    EXPECT_EQ(indices.size(), static_cast<size_t>(width) * height);
    std::memcpy(frame->IndexData(), indices.data(), indices.size());
    if (transparentIndex != kNoTransparency) {
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
        control->SetTransparentIndex(static_cast<uint8_t>(transparentIndex));
        control->SetTransparentFlag(true);
        frame->Extensions()->AppendItem(std::move(control));
    }
    return frame;
}

// An image of the given screen with the test colours in its global table.
struct TestImage {
    Recorder rec;  // outlives the image
    TGIFImage image;
    explicit TestImage(uint16_t width = 0, uint16_t height = 0) {
        rec.Attach(image);
        for (TColor c : kColors) image.GlobalColorTable()->AppendColor(c);
        image.ImageHeader()->SetLogicalWidth(width);
        image.ImageHeader()->SetLogicalHeight(height);
    }
};

// The pixel values of an 8-bit bitmap, row by row.
inline std::vector<uint8_t> PixelValues(TBitmap* bitmap) {
    std::vector<uint8_t> values;
    for (int y = 0; y < bitmap->Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
        values.insert(values.end(), row, row + bitmap->Width());
    }
    return values;
}

// The mask as the bytes it was made from: rows padded to 16 bits, the
// leftmost pixel in the top bit, 1 where transparent.
inline std::vector<uint8_t> MaskBytes(korvane::win::HBITMAP mask) {
    korvane::win::BITMAP info;
    EXPECT_NE(korvane::win::GetObject(mask, sizeof(info), &info), 0);
    EXPECT_EQ(info.bmBitsPixel * info.bmPlanes, 1);
    const int rowBytes = (info.bmWidth + 15) / 16 * 2;
    std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes) * info.bmHeight, 0);
    korvane::win::HDC dc = korvane::win::CreateCompatibleDC(nullptr);
    korvane::win::HBITMAP previous = korvane::win::SelectObject(dc, mask);
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x)
            if (korvane::win::GetPixel(dc, x, y) == korvane::win::RGB(255, 255, 255))
                bytes[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    korvane::win::SelectObject(dc, previous);
    korvane::win::DeleteDC(dc);
    return bytes;
}

// A 24-bit destination filled with one colour.
inline std::unique_ptr<TBitmap> Destination(int width, int height, TColor fill) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    bitmap->Canvas()->Brush()->SetColor(fill);
    bitmap->Canvas()->FillRect(korvane::win::Rect(0, 0, width, height));
    return bitmap;
}

}  // namespace frames
