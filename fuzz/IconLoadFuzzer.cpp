// libFuzzer target over the platform's own file readers: loads the input as
// an .ico file, as a .bmp file and as a stored metafile. What loads is drawn
// (every image of an icon) and written out again; what was written must load
// again and write the same bytes. Any exception other than the readers'
// refusal of bad data escapes and is reported as a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/Metafile.h"

namespace {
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

std::vector<uint8_t> Saved(TGraphic& graphic) {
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

void DrawOn(TBitmap& surface, TGraphic& graphic) {
    surface.Canvas()->StretchDraw(Rect(0, 0, kSurfaceExtent, kSurfaceExtent), &graphic);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBitmap surface;
    surface.SetPixelFormat(pf32bit);
    surface.SetSize(kSurfaceExtent, kSurfaceExtent);

    TIcon icon;
    if (Load(icon, data, size) && !icon.Empty()) {
        for (int32_t i = 0; i < icon.ImageCount(); ++i) {
            icon.SetCurrentImage(i);
            if (icon.Width() < 1 || icon.Height() < 1 || icon.BitCount() < 1) __builtin_trap();
            DrawOn(surface, icon);
        }
        RoundTrip(icon);
    }

    TBitmap bitmap;
    if (Load(bitmap, data, size) && !bitmap.Empty()) RoundTrip(bitmap);

    TMetafile metafile;
    if (Load(metafile, data, size)) {
        DrawOn(surface, metafile);
        RoundTrip(metafile);
    }
    return 0;
}
