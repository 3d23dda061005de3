// What the fuzz targets over the platform's own file readers (.ico, .bmp,
// stored metafiles) do with what loads: draw it, write it and require that
// what was written loads again and writes the same bytes, and import it into
// a GIF image, with a reduction method and dither kind taken from the input's
// first bytes, whose written GIF must load again with the same pixels. Any
// exception other than the readers' refusal of bad data escapes and is
// reported as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/Metafile.h"

namespace reader_fuzz {
// Drawings land on a small surface: the images are decoded and replayed
// whole, but the surface costs nothing.
constexpr int32_t kSurfaceExtent = 16;

template <class Graphic>
bool Load(Graphic& graphic, const uint8_t* data, size_t size) {
    TMemoryStream stream;
    if (size > 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
    stream.SetPosition(0);
    try {
        graphic.LoadFromStream(&stream);
    } catch (const EInvalidGraphic&) {
        return false;
    }
    return true;
}

inline std::vector<uint8_t> Saved(TGraphic& graphic) {
    TMemoryStream stream;
    graphic.SaveToStream(&stream);
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// Writes the graphic, loads what was written into a fresh one and requires
// the same bytes from that.
template <class Graphic>
void RoundTrip(Graphic& graphic) {
    const std::vector<uint8_t> first = Saved(graphic);
    Graphic again;
    if (!Load(again, first.data(), first.size())) __builtin_trap();
    if (Saved(again) != first) __builtin_trap();
}

// Pictures are imported only up to this many pixels, so that a few bytes of
// run-length data cannot make each run reduce a huge picture.
constexpr int64_t kMaxImportPixels = int64_t{1} << 18;

inline void Import(TGraphic& graphic, const uint8_t* data, size_t size) {
    if (int64_t{graphic.Width()} * graphic.Height() > kMaxImportPixels) return;
    TGIFImage image;
    image.ReductionSetting = static_cast<ReductionMethod>(size > 0 ? data[0] % (rdUsePalette + 1) : 0);
    image.DitherSetting = static_cast<DitherKind>(size > 1 ? data[1] % (kLastDitherKind + 1) : 0);
    image.ReductionBitCount = size > 2 ? data[2] % 9 : 8;
    try {
        image.AddFrame(&graphic);
    } catch (const GIFException&) {
        return;  // "Color table overflow" without reduction
    } catch (const EInvalidGraphicOperation&) {
        return;  // a reduction that gives no pixels: no rows to read
    }
    TMemoryStream stream;
    image.SaveToStream(&stream);
    stream.SetPosition(0);
    TGIFImage again;
    again.LoadFromStream(&stream);
    if (again.FrameCount() != image.FrameCount()) __builtin_trap();
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* a = image.FrameAt(i);
        TGIFSubImage* b = again.FrameAt(i);
        if (a->IndexDataSize() != b->IndexDataSize()) __builtin_trap();
        if (a->IndexDataSize() > 0 &&
            std::memcmp(a->IndexData(), b->IndexData(), static_cast<size_t>(a->IndexDataSize())) != 0)
            __builtin_trap();
    }
}

inline void DrawOn(TBitmap& surface, TGraphic& graphic) {
    surface.Canvas()->StretchDraw(korvane::win::Rect(0, 0, kSurfaceExtent, kSurfaceExtent), &graphic);
}

inline TBitmap& Surface() {
    static TBitmap* surface = [] {
        auto* made = new TBitmap;  // lives for the whole run
        made->SetPixelFormat(pf32bit);
        made->SetSize(kSurfaceExtent, kSurfaceExtent);
        return made;
    }();
    return *surface;
}

// An icon: every image it holds is made current (an image whose pixels cannot
// be decoded is refused and the one shown before stays) and drawn.
inline void CheckIcon(const uint8_t* data, size_t size) {
    TIcon icon;
    if (!Load(icon, data, size) || icon.Empty()) return;
    if (icon.ImageCount() > kMaxIconImages) __builtin_trap();
    for (int32_t i = 0; i < icon.ImageCount(); ++i) {
        const int32_t before = icon.CurrentImage();
        try {
            icon.SetCurrentImage(i);
        } catch (const EInvalidGraphic&) {
            if (icon.CurrentImage() != before) __builtin_trap();
            continue;
        }
        if (icon.Width() < 1 || icon.Height() < 1 || icon.BitCount() < 1) __builtin_trap();
        DrawOn(Surface(), icon);
    }
    RoundTrip(icon);
    Import(icon, data, size);
}

inline void CheckBitmap(const uint8_t* data, size_t size) {
    TBitmap bitmap;
    if (!Load(bitmap, data, size) || bitmap.Empty()) return;
    DrawOn(Surface(), bitmap);
    RoundTrip(bitmap);
    Import(bitmap, data, size);
}

inline void CheckMetafile(const uint8_t* data, size_t size) {
    TMetafile metafile;
    if (!Load(metafile, data, size)) return;
    DrawOn(Surface(), metafile);
    RoundTrip(metafile);
    if (!metafile.Empty()) Import(metafile, data, size);
}
}  // namespace reader_fuzz
