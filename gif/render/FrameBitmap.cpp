// Rendering of a frame: its colour indices become an 8-bit bitmap whose colour
// table is the frame palette, copied as they are or dithered into the
// 216-colour cube, and its transparent pixels become a monochrome mask.
//
// Mask layout (the bits handed to CreateBitmap, 1 plane, 1 bit per pixel):
//   rows top row first, each ((width + 15) div 16) x 2 bytes (padded to 16 bits);
//   the most significant bit of a byte is the leftmost pixel;
//   a set bit is a transparent pixel, a clear bit an opaque one.
#include "gif/render/FrameBitmap.h"

#include <cstring>
#include <new>
#include <vector>

#include "gif/image/FrameCacheGuard.h"
#include "gif/image/GIFImageFeatures.h"
#include "gif/image/GIFImage.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFSubImage.h"
#include "gif/render/DIBAccess.h"
#include "gif/render/DIBWriter.h"
#include "gif/render/FloydSteinbergDitherer.h"
#include "gif/render/NetscapeColorLookup.h"

using namespace korvane::win;

namespace {
constexpr const char* kRenderingMessage = "Rendering...";
constexpr uint8_t kPercentDone = 100;
constexpr int32_t kPercentScale = 100;
// Progress is reported every this many rows.
constexpr int32_t kProgressRowInterval = 32;
constexpr int kBitsPerByte = 8;
constexpr uint8_t kLeftmostBit = 0x80;
constexpr const char* kMaskName = "Transparency mask of a frame";

uint8_t MaskBit(int32_t column) { return static_cast<uint8_t>(kLeftmostBit >> (column % kBitsPerByte)); }

// The mask being built: zeroed rows of MaskRowBytes, and whether any bit was set.
class TMaskBuffer {
public:
    TMaskBuffer(int32_t width, int32_t height) : rowBytes_(MaskRowBytes(width)) {
        try {
            bits_.assign(static_cast<size_t>(rowBytes_) * static_cast<size_t>(height), 0);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory(FrameBitmapFailure(kMaskName, width, height, SOutOfMemory));
        }
    }
    void SetTransparent(int32_t row, int32_t column) {
        bits_[static_cast<size_t>(row) * rowBytes_ + static_cast<size_t>(column / kBitsPerByte)] |= MaskBit(column);
        anySet_ = true;
    }
    // Sets the bits of a whole row: those of the pixels that hold index.
    void SetRow(int32_t row, const uint8_t* pixels, int32_t width, uint8_t index) {
        uint8_t* out = bits_.data() + static_cast<size_t>(row) * rowBytes_;
        uint8_t any = 0;
        int32_t x = 0;
        for (; x + kBitsPerByte <= width; x += kBitsPerByte) {
            uint8_t byte = 0;
            for (int bit = 0; bit < kBitsPerByte; ++bit)
                byte = static_cast<uint8_t>(byte | ((pixels[x + bit] == index ? kLeftmostBit : 0) >> bit));
            out[x / kBitsPerByte] = byte;
            any |= byte;
        }
        for (; x < width; ++x)
            if (pixels[x] == index) {
                out[x / kBitsPerByte] |= MaskBit(x);
                any = 1;
            }
        anySet_ = anySet_ || any != 0;
    }
    bool AnySet() const { return anySet_; }
    const uint8_t* Bits() const { return bits_.data(); }

private:
    int32_t rowBytes_;
    std::vector<uint8_t> bits_;
    bool anySet_ = false;
};

// What both builders share: the new bitmap, its writer and the mask.
class TFrameRendering {
public:
    explicit TFrameRendering(TGIFSubImage* frame)
        : frame_(frame), width_(frame->FrameWidth()), height_(frame->FrameHeight()),
          bitmap_(std::make_unique<TBitmap>()) {
        // A large frame starts as a 1-bit bitmap, so that no device bitmap of
        // the full size is made before the writer hands over the pixels.
        if (StartsMonochrome(frame->FrameWidth(), frame->FrameHeight())) bitmap_->SetPixelFormat(pf1bit);
        writer_ = std::make_unique<TDIBWriter>(bitmap_.get(), pf8bit, width_, height_, frame->GetFramePalette());
        maskMode_ = frame->MaskPending() && frame->IsTransparent();
        frame->SetMaskPending(false);
        if (maskMode_) {
            const TGIFGraphicControlExtension* control = frame->ControlExtension();
            transparentIndex_ = control != nullptr ? control->GetTransparentIndex() : 0;
            mask_ = std::make_unique<TMaskBuffer>(width_, height_);
        }
    }

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool MaskMode() const { return maskMode_; }
    uint8_t TransparentIndex() const { return transparentIndex_; }
    TMaskBuffer& Mask() { return *mask_; }
    const uint8_t* SourceRow(int32_t row) const {
        return frame_->IndexData() + static_cast<size_t>(row) * static_cast<size_t>(width_);
    }

    // Reports progress on rows 0, 32, 64, ... and answers the row to fill.
    uint8_t* BeginRow(int32_t row) {
        if (row % kProgressRowInterval == 0 && frame_->OwnerImage() != nullptr)
            frame_->OwnerImage()->Progress(frame_, psRunning,
                                           static_cast<uint8_t>(MulDiv(row, kPercentScale, height_)), false,
                                           Rect(0, 0, 0, 0), kRenderingMessage);
        return static_cast<uint8_t*>(writer_->RowAddress(row));
    }

    // Makes the mask (when a bit was set) and loads the pixels into the bitmap.
    std::unique_ptr<TBitmap> Finish() {
        if (maskMode_ && mask_->AnySet())
            frame_->SetFrameMask(
                CheckFrameBitmap(CreateBitmap(width_, height_, 1, 1, mask_->Bits()), kMaskName, width_, height_));
        mask_.reset();
        writer_->Release();
        writer_.reset();
        return std::move(bitmap_);
    }

private:
    TGIFSubImage* frame_;  // not owned
    int32_t width_;
    int32_t height_;
    // Declared before the writer, which loads into it, so it outlives the writer.
    std::unique_ptr<TBitmap> bitmap_;
    std::unique_ptr<TDIBWriter> writer_;
    bool maskMode_ = false;
    uint8_t transparentIndex_ = 0;
    std::unique_ptr<TMaskBuffer> mask_;
};

// The colour of an index; indices beyond the map's colours (kept as read) are black.
TGIFColorMap::TGIFColor ColorOf(const TGIFColorMap* map, uint8_t index) {
    if (map == nullptr || index >= map->ColorCount()) return TGIFColorMap::TGIFColor{0, 0, 0};
    return map->Entries()[index];
}
}  // namespace

bool StartsMonochrome(uint16_t width, uint16_t height) {
    return static_cast<uint32_t>(width) * static_cast<uint32_t>(height) > kMonochromeStartPixels;
}

int32_t MaskRowBytes(int32_t width) {
    constexpr int32_t kMaskRowAlignBits = 16;
    constexpr int32_t kBytesPerAlignUnit = 2;
    return (width + kMaskRowAlignBits - 1) / kMaskRowAlignBits * kBytesPerAlignUnit;
}

TBitmap* TGIFSubImage::GetFrameBitmap() {
    const TFrameCacheGuard guard(this);
    if (frameBitmap_ || IsEmpty()) return frameBitmap_.get();
    TGIFImage* image = OwnerImage();
    auto report = [&](TProgressStage stage, uint8_t percent, bool redraw) {
        if (image != nullptr) image->Progress(this, stage, percent, redraw, Rect(0, 0, 0, 0), kRenderingMessage);
    };
    auto finish = [&](uint8_t percent) {
        const bool paletteModified = image != nullptr && image->PaletteModified();
        report(psEnding, percent, paletteModified);
        if (paletteModified) image->Changed(this);
    };
    report(psStarting, 0, false);
    try {
        try {
            const bool dither = image != nullptr && image->ShouldDither();
            frameBitmap_ = dither ? BuildDitheredBitmap() : BuildPlainBitmap();
        } catch (...) {
            finish(0);
            throw;
        }
        finish(kPercentDone);
    } catch (const EAbort&) {
        // Aborted rendering leaves the frame without a bitmap: nothing to draw.
        frameBitmap_.reset();
        return nullptr;
    }
    return frameBitmap_.get();
}

void TGIFSubImage::ResetBitmap() {
    ReleaseFrameBitmap();
    frameBitmap_ = std::make_unique<TBitmap>();
}

std::unique_ptr<TBitmap> TGIFSubImage::BuildPlainBitmap() {
    TFrameRendering rendering(this);
    const int32_t width = rendering.Width();
    for (int32_t row = 0; row < rendering.Height(); ++row) {
        uint8_t* target = rendering.BeginRow(row);
        const uint8_t* source = rendering.SourceRow(row);
        std::memcpy(target, source, static_cast<size_t>(width));
        if (rendering.MaskMode()) rendering.Mask().SetRow(row, source, width, rendering.TransparentIndex());
    }
    return rendering.Finish();
}

// Rows are dithered in serpentine order. Transparent pixels get no colour and
// pass no error on; they keep a fill index, the cube colour nearest to the
// transparent colour, so that the hidden pixels look like that colour wherever
// the frame is drawn without its mask.
std::unique_ptr<TBitmap> TGIFSubImage::BuildDitheredBitmap() {
    TFrameRendering rendering(this);
    const int32_t width = rendering.Width();
    TNetscapeColorLookup lookup(GetFramePalette());
    TFloydSteinbergDitherer ditherer(width, &lookup);
    const TGIFColorMap* map = EffectiveColorMap();
    uint8_t fillIndex = 0;
    if (rendering.MaskMode()) {
        const TGIFColorMap::TGIFColor transparent = ColorOf(map, rendering.TransparentIndex());
        BYTE red = 0, green = 0, blue = 0;
        fillIndex = lookup.MatchColor(transparent.Red, transparent.Green, transparent.Blue, red, green, blue);
    }
    for (int32_t row = 0; row < rendering.Height(); ++row) {
        uint8_t* target = rendering.BeginRow(row);
        const uint8_t* source = rendering.SourceRow(row);
        if (rendering.MaskMode()) std::memset(target, fillIndex, static_cast<size_t>(width));
        while (ditherer.Column() >= 0 && ditherer.Column() < width) {
            const int32_t x = ditherer.Column();
            const uint8_t index = source[x];
            if (rendering.MaskMode() && index == rendering.TransparentIndex()) {
                rendering.Mask().SetTransparent(row, x);
                ditherer.StepColumn();
                continue;
            }
            const TGIFColorMap::TGIFColor color = ColorOf(map, index);
            BYTE red = 0, green = 0, blue = 0;
            target[x] = ditherer.DitherPixel(color.Red, color.Green, color.Blue, red, green, blue);
        }
        ditherer.NextRow();
    }
    return rendering.Finish();
}

HPALETTE TGIFSubImage::GetFramePalette() {
    const TFrameCacheGuard guard(this);
    if (frameBitmap_ && frameBitmap_->GetPalette() != nullptr) return frameBitmap_->GetPalette();
    if (framePalette_ != nullptr) return framePalette_;
    TGIFImage* image = OwnerImage();
    if (image != nullptr && image->ShouldDither()) {
        SetFramePalette(CheckGdiHandle(CreateNetscapePalette()));
        return framePalette_;
    }
    if (localColorMap_->ColorCount() > 0) {
        SetFramePalette(CheckGdiHandle(localColorMap_->MakePalette()));
        return framePalette_;
    }
    return image != nullptr ? image->GetPalette() : nullptr;
}

bool TGIFSubImage::HasFrameMask() {
    const TFrameCacheGuard guard(this);
    if (maskPending_ && isTransparent_) {
        ReleaseFrameBitmap();
        GetFrameBitmap();
    }
    return frameMask_ != nullptr;
}

void TGIFSubImage::AssignTo(TPersistent* dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        Linked(GIFImageFeatures().copyFrameToBitmap, "Copying a GIF frame into a bitmap")(*this, *bitmap);
        return;
    }
    TGIFItem::AssignTo(dest);
}

// AssignTo a TBitmap (installed through GIFImageFeatures.h).
void TGIFSubImage::CopyToBitmap(TBitmap& bitmap) {
    const TFrameCacheGuard guard(this);
    bitmap.Assign(GetFrameBitmap());
}
