// Bitmaps: device-dependent bitmaps, DIB sections, their colour tables and
// the DIB transfer calls.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/PixelRows.h"

namespace korvane::win {

namespace gdi {
namespace {
constexpr int kBitsPerByte = 8;
constexpr int kDdbRowAlignBits = 16;
constexpr int kDibRowAlignBits = 32;
// Bitmaps take 1 .. 65535 pixels per side, as GIF screens and frames do,
// and no more pixel memory than a DIB header's image size can state.
constexpr int kMaxExtent = 0xFFFF;
constexpr size_t kMaxStorageBytes = std::numeric_limits<DWORD>::max();

constexpr DWORD kMask555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr DWORD kMask888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

// Rounds a row up to whole alignment units: 10 pixels of 1 bit take 2 bytes when aligned to 16
// bits and 4 bytes when aligned to 32.
size_t RowBytes(int width, int bitsPerPixel, int alignBits) {
    const size_t bits = static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel);
    return (bits + alignBits - 1) / alignBits * (alignBits / kBitsPerByte);
}

bool SupportedDepth(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// A channel of a packed pixel scaled to 0..255.
BYTE Channel(DWORD value, DWORD mask) {
    // An empty mask has no lowest bit to shift by, and its maximum of 0 would be a divisor below.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const DWORD max = mask >> shift;
    const DWORD c = (value & mask) >> shift;
    // Half the maximum is added so that the division rounds to nearest: 16 of 31 gives (4080 + 15)
    // / 31 = 132.
    return static_cast<BYTE>((c * 255 + max / 2) / max);
}

// The inverse of Channel, also rounding to nearest: 132 under a 5-bit mask gives (4092 + 127) /
// 255 = 16 again, moved up to the mask's position.
DWORD Pack(BYTE c, DWORD mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const DWORD max = mask >> shift;
    return ((static_cast<DWORD>(c) * max + 127) / 255) << shift;
}

}  // namespace

// Recursive, because a thread that holds the lock may come to it again: GetDIBits, for one, calls
// other platform functions while holding it.
std::recursive_mutex& GdiLock() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Returns the raw pixel, which is a table index or a packed colour; ColorOf gives it a meaning.
// Neither x nor y is checked here, so callers keep them within the bitmap.
DWORD Bitmap::Value(int x, int y) const {
    const BYTE* row = Row(y);
    switch (bitsPerPixel) {
        // The leftmost pixel is the highest bit of its byte: x = 3 reads bit 4 of byte 0.
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        // Even columns lie in the high half of a byte, odd ones in the low half: x = 5 reads the
        // low half of byte 2.
        case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
        case 8: return row[x];
        case 16: return static_cast<DWORD>(row[2 * x]) | (static_cast<DWORD>(row[2 * x + 1]) << 8);
        case 24: {
            const BYTE* p = row + 3 * x;
            return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16);
        }
        default: {
            DWORD v;
            // Copying the bytes avoids reading a DWORD through a byte pointer.
            std::memcpy(&v, row + 4 * static_cast<size_t>(x), sizeof v);
            return v;
        }
    }
}

// Stores a raw value in the layout that Value reads. Bits of the value beyond the pixel depth are
// dropped, and coordinates are again the caller's duty.
void Bitmap::SetValue(int x, int y, DWORD value) {
    BYTE* row = Row(y);
    switch (bitsPerPixel) {
        case 1: {
            const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
            // Several pixels share a byte at 1 and 4 bits, so only this pixel's bits are replaced
            // and its neighbours are kept.
            row[x >> 3] = static_cast<BYTE>((value & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
            break;
        }
        case 4: {
            BYTE& b = row[x >> 1];
            b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (value & 0x0F))
                        : static_cast<BYTE>((b & 0x0F) | ((value & 0x0F) << 4));
            break;
        }
        case 8: row[x] = static_cast<BYTE>(value); break;
        case 16:
            row[2 * x] = static_cast<BYTE>(value);
            row[2 * x + 1] = static_cast<BYTE>(value >> 8);
            break;
        case 24: {
            BYTE* p = row + 3 * x;
            p[0] = static_cast<BYTE>(value);
            p[1] = static_cast<BYTE>(value >> 8);
            p[2] = static_cast<BYTE>(value >> 16);
            break;
        }
        default: std::memcpy(row + 4 * static_cast<size_t>(x), &value, sizeof value); break;
    }
}

COLORREF Bitmap::ColorOf(DWORD value) const {
    if (Monochrome()) return value ? RGB(255, 255, 255) : RGB(0, 0, 0);
    if (Indexed()) {
        // A pixel may hold an index past a short colour table; it shows as black instead of
        // reading beyond the table.
        if (value >= colors.size()) return RGB(0, 0, 0);
        const RGBQUAD& q = colors[value];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    return RGB(Channel(value, masks[0]), Channel(value, masks[1]), Channel(value, masks[2]));
}

DWORD Bitmap::ValueOf(COLORREF color) const {
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    // White begins at an average of 128: 128, 128, 128 sums to 384 and gives 1, while 127, 128,
    // 128 sums to 383 and gives 0.
    if (Monochrome()) return r + g + b >= 3 * 128 ? 1 : 0;
    if (Indexed()) {
        DWORD best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        // Searches for the smallest squared distance and stops at an exact match. Of equally near
        // entries the first wins, since only a smaller distance replaces the best; an empty table
        // gives 0.
        for (size_t i = 0; i < colors.size() && bestDistance > 0; ++i) {
            const int dr = colors[i].rgbRed - r, dg = colors[i].rgbGreen - g, db = colors[i].rgbBlue - b;
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<DWORD>(i);
            }
        }
        return best;
    }
    return Pack(static_cast<BYTE>(r), masks[0]) | Pack(static_cast<BYTE>(g), masks[1]) |
           Pack(static_cast<BYTE>(b), masks[2]);
}

DWORD Bitmap::ValueMask() const {
    // At 24 and 32 bits just the bits covered by the masks count, so with the default masks the
    // top byte of a 32-bit pixel is left out.
    if (bitsPerPixel >= 24) return masks[0] | masks[1] | masks[2];
    if (bitsPerPixel == 16) return 0xFFFF;
    return (DWORD{1} << bitsPerPixel) - 1;
}

// A refused size or depth is an invalid parameter; storage that cannot be had
// is a lack of memory, as the platform tells the two apart.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bitsPerPixel, bool dib, bool bottomUp) {
    if (width <= 0 || height <= 0 || width > kMaxExtent || height > kMaxExtent || !SupportedDepth(bitsPerPixel)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->dib = dib;
    bitmap->bottomUp = bottomUp;
    // Monochrome device bitmaps alone pad their rows to 16 bits; DIBs and deeper device bitmaps
    // pad to 32. CreateBitmap relies on this when it copies monochrome bits in one block.
    bitmap->stride = RowBytes(width, bitsPerPixel, dib || bitsPerPixel != 1 ? kDibRowAlignBits : kDdbRowAlignBits);
    // Dividing the limit avoids forming a product that could overflow. For 65535 x 65535 pixels at
    // 32 bits the stride is 262140 and the limit per row 65537, so the request is refused.
    if (bitmap->stride > kMaxStorageBytes / static_cast<size_t>(height)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        // All pixels start as 0, and a failed allocation becomes an error code instead of an
        // exception leaving the platform call.
        bitmap->storage.assign(bitmap->stride * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Defaults for direct-colour depths; ReadDibLayout overwrites them when the header brings its
    // own masks. Indexed depths get their table later, from the caller.
    if (bitsPerPixel == 16) std::copy_n(kMask555, 3, bitmap->masks);
    if (bitsPerPixel >= 24) std::copy_n(kMask888, 3, bitmap->masks);
    return bitmap;
}

std::shared_ptr<Bitmap> SurfaceOf(const DeviceContext& dc) {
    // A context that is not a memory context draws on its own surface or, without one, on the
    // screen. For a memory context the result is null when its bitmap cannot be found, so callers
    // have to check it.
    if (!dc.memory) return dc.surface ? dc.surface : ScreenSurface();
    return Lookup<Bitmap>(dc.bitmap);
}

BYTE* BitmapRow(HBITMAP handle, int y) {
    auto bitmap = Lookup<Bitmap>(handle);
    // Rows count from the top of the picture. The returned pointer does not keep the bitmap alive,
    // so it must not be used after the bitmap is gone.
    if (!bitmap || y < 0 || y >= bitmap->height) return nullptr;
    return bitmap->Row(y);
}

COLORREF ResolveColor(const DeviceContext& dc, COLORREF color) {
    constexpr DWORD kPaletteIndexFlag = 0x01;
    constexpr int kFlagShift = 24;
    // A top byte of 1 marks a palette index in the low 16 bits: 0x01000005 means entry 5 of the
    // context's palette. Without a palette or such an entry the colour is black; with another top
    // byte, that byte is simply dropped.
    if ((color >> kFlagShift) == kPaletteIndexFlag) {
        auto palette = Lookup<Palette>(dc.palette);
        const WORD index = static_cast<WORD>(color & 0xFFFF);
        if (!palette || index >= palette->entries.size()) return RGB(0, 0, 0);
        const PALETTEENTRY& e = palette->entries[index];
        return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    return color & 0x00FFFFFF;
}

}  // namespace gdi

using gdi::Bitmap;
using gdi::DeviceContext;
using gdi::Lookup;

namespace {
constexpr int kMonochromeBits = 1;
constexpr int kDeviceBits = 32;
constexpr int kMaxColorTableBits = 8;

size_t DibRowBytes(int width, int bits) {
    return (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
}

// Reads the colour table or masks that follow a DIB header.
bool ReadDibLayout(const BITMAPINFO* info, UINT usage, const DeviceContext* dc, Bitmap& layout) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // The table starts after the header's stated size, not after 40 bytes, so that longer headers
    // are skipped whole.
    const auto* tail = reinterpret_cast<const BYTE*>(info) + h.biSize;
    if (h.biBitCount <= kMaxColorTableBits) {
        const DWORD max = DWORD{1} << h.biBitCount;
        // A count of 0 stands for a full table, and a larger count than the depth can address is
        // cut to it: at 8 bits both give 256 entries.
        const DWORD count = h.biClrUsed == 0 || h.biClrUsed > max ? max : h.biClrUsed;
        layout.colors.resize(count);
        if (usage == DIB_PAL_COLORS) {
            // Here the table holds 16-bit indices into the context's palette instead of colours.
            // Entries with no palette or an index out of range keep the zeroes from resize and
            // show as black.
            auto palette = dc ? Lookup<gdi::Palette>(dc->palette) : nullptr;
            for (DWORD i = 0; i < count; ++i) {
                WORD index;
                std::memcpy(&index, tail + i * sizeof(WORD), sizeof index);
                if (palette && index < palette->entries.size()) {
                    const PALETTEENTRY& e = palette->entries[index];
                    layout.colors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
                }
            }
        } else {
            std::memcpy(layout.colors.data(), tail, count * sizeof(RGBQUAD));
        }
        return true;
    }
    if (h.biCompression == BI_BITFIELDS) {
        // Masks are accepted at 16 and 32 bits only, and at least one must have a bit set.
        if (h.biBitCount != 16 && h.biBitCount != 32) return false;
        // A V4/V5 header holds the masks at the same offset as the three DWORDs after a 40-byte header.
        std::memcpy(layout.masks, reinterpret_cast<const BYTE*>(info) + sizeof(BITMAPINFOHEADER), sizeof layout.masks);
        layout.bitfields = true;
        return (layout.masks[0] | layout.masks[1] | layout.masks[2]) != 0;
    }
    return h.biCompression == BI_RGB;
}

// A view of caller-supplied DIB memory, converted by the generic pixel routines.
std::shared_ptr<Bitmap> DibView(const BITMAPINFO* info, UINT usage, const DeviceContext* dc) {
    // NewBitmap tells its own failure; every other refusal is the header's.
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // The size is checked first because ReadDibLayout finds the colour table through it. A
    // negative height is allowed and means that the rows run from the top down.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // The view has zeroed storage of its own in the format the header describes; it does not point
    // at the caller's pixels. GetDIBits and SetDIBits copy rows out of it or into it, while
    // CreateDIBSection keeps it as the new bitmap.
    auto view = gdi::NewBitmap(h.biWidth, height, h.biBitCount, true, h.biHeight > 0);
    if (!view) return nullptr;
    if (!ReadDibLayout(info, usage, dc, *view)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return view;
}

// Row fromY of one bitmap into row toY of another, each pixel taking the
// value that shows its colour best, over the width both have.
class RowTransfer {
public:
    // The conversion is made once from both bitmaps, so their tables and masks should be in place
    // before a transfer is constructed, and both bitmaps must outlive it.
    RowTransfer(const Bitmap& from, Bitmap& to)
        : from_(from), to_(to), width_(std::min(from.width, to.width)), conversion_(from, to) {}

    void Row(int fromY, int toY) {
        // The reference path goes through ColorOf and ValueOf for each pixel; the other one reads,
        // converts and writes a row at a time.
        if (gdi::ReferencePixelPaths()) {
            for (int x = 0; x < width_; ++x) to_.SetValue(x, toY, to_.ValueOf(from_.ColorOf(from_.Value(x, fromY))));
            return;
        }
        // The buffer is a member so that later rows reuse its memory.
        values_.resize(static_cast<size_t>(width_));
        gdi::ReadValues(from_, fromY, 0, width_, values_.data());
        conversion_.Convert(values_.data(), width_);
        gdi::WriteValues(to_, toY, 0, width_, values_.data());
    }

private:
    const Bitmap& from_;  // not owned
    Bitmap& to_;          // not owned
    int width_;
    gdi::ColorConversion conversion_;
    std::vector<DWORD> values_;
};

// Copies the area both bitmaps share, from the top left corner; target pixels beyond it stay as
// they were.
void CopyConverted(const Bitmap& from, Bitmap& to) {
    RowTransfer transfer(from, to);
    for (int y = 0; y < std::min(from.height, to.height); ++y) transfer.Row(y, y);
}

void FillInfoHeader(const Bitmap& bitmap, BITMAPINFOHEADER& h) {
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = bitmap.width;
    // A negative height tells the reader that a DIB is top-down; device bitmaps are described as
    // bottom-up.
    h.biHeight = bitmap.bottomUp || !bitmap.dib ? bitmap.height : -bitmap.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitmap.bitsPerPixel);
    h.biCompression = bitmap.bitfields ? BI_BITFIELDS : BI_RGB;
    // The size is worked out with DIB padding instead of the bitmap's stride, as the two can
    // differ: a monochrome device row of 10 pixels takes 2 bytes, the DIB row 4.
    h.biSizeImage = static_cast<DWORD>(DibRowBytes(bitmap.width, bitmap.bitsPerPixel) * bitmap.height);
    h.biXPelsPerMeter = 0;
    h.biYPelsPerMeter = 0;
    h.biClrUsed = bitmap.Indexed() ? static_cast<DWORD>(bitmap.colors.size()) : 0;
    h.biClrImportant = 0;
}
}  // namespace

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    // Any format other than one plane of one bit becomes a 32-bit device bitmap, whatever depth
    // was asked for.
    const bool mono = planes * bitsPerPixel == kMonochromeBits;
    auto bitmap = gdi::NewBitmap(width, height, mono ? kMonochromeBits : kDeviceBits, false, false);
    if (!bitmap) return nullptr;  // NewBitmap set the error
    if (bits != nullptr) {
        if (mono) {
            // The caller's rows are padded to 16 bits just like the storage, so one copy serves;
            // the caller must supply stride times height bytes.
            std::memcpy(bitmap->storage.data(), bits, bitmap->storage.size());
        } else {
            // Initial bits of a colour bitmap come in its own depth with rows padded to 16 bits.
            Bitmap source;
            source.width = width;
            source.height = height;
            source.bitsPerPixel = static_cast<int>(bitsPerPixel);
            // This padding differs from that of a DIB: 3 pixels of 24 bits take 10 bytes here and
            // 12 in a DIB.
            source.stride = (static_cast<size_t>(width) * bitsPerPixel + 15) / 16 * 2;
            // Only direct-colour depths carry their colours without a table.
            if (bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32) {
                source.dib = true;
                const auto* p = static_cast<const BYTE*>(bits);
                source.storage.assign(p, p + source.stride * static_cast<size_t>(height));
                if (bitsPerPixel == 16) {
                    source.masks[0] = 0x7C00;
                    source.masks[1] = 0x03E0;
                    source.masks[2] = 0x001F;
                } else {
                    source.masks[0] = 0xFF0000;
                    source.masks[1] = 0x00FF00;
                    source.masks[2] = 0x0000FF;
                }
                CopyConverted(source, *bitmap);
            }
        }
    }
    return gdi::Register<HBITMAP>(std::move(bitmap));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<Bitmap> model;
    {
        std::lock_guard lock(gdi::GdiLock());
        // Only a memory context passes on the format of its bitmap. The shared pointer keeps that
        // bitmap alive after the lock is released.
        if (context->memory) model = gdi::SurfaceOf(*context);
    }
    std::shared_ptr<Bitmap> bitmap;
    if (model && model->dib) {
        bitmap = gdi::NewBitmap(width, height, model->bitsPerPixel, true, model->bottomUp);
        if (bitmap) {
            // The new bitmap gets its own copy of the colours, so later changes to either table
            // leave the other alone. The masks replace the defaults NewBitmap put in.
            bitmap->colors = model->colors;
            std::copy_n(model->masks, 3, bitmap->masks);
            bitmap->bitfields = model->bitfields;
        }
    } else {
        const bool mono = model && model->Monochrome();
        bitmap = gdi::NewBitmap(width, height, mono ? kMonochromeBits : kDeviceBits, false, false);
    }
    if (!bitmap) return nullptr;  // NewBitmap set the error
    return gdi::Register<HBITMAP>(std::move(bitmap));
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    // Cleared before any check, so that every failure leaves the caller with a null pointer.
    if (bits != nullptr) *bits = nullptr;
    auto context = dc != nullptr ? Lookup<DeviceContext>(dc) : nullptr;
    // Pixels in a file mapping are not supported, and palette indices need a context whose palette
    // resolves them.
    if (section != nullptr || offset != 0 || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) ||
        (usage == DIB_PAL_COLORS && !context)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<Bitmap> bitmap;
    {
        std::lock_guard lock(gdi::GdiLock());
        bitmap = DibView(info, usage, context.get());
    }
    if (!bitmap) return nullptr;  // DibView set the error
    // The pointer leads straight into the bitmap's storage, so the caller's writes are drawn
    // pixels. It is taken before the next line moves the bitmap away.
    if (bits != nullptr) *bits = bitmap->storage.data();
    return gdi::Register<HBITMAP>(std::move(bitmap));
}

int GetDIBits(HDC dc, HBITMAP handle, UINT start, UINT count, void* bits, BITMAPINFO* info, UINT usage) {
    auto context = Lookup<DeviceContext>(dc);
    auto bitmap = Lookup<Bitmap>(handle);
    if (!context || !bitmap || info == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(gdi::GdiLock());
    // Without a buffer the call only describes the bitmap and returns its height; info must then
    // have room for the colour table or masks as well as the header.
    if (bits == nullptr) {
        // Describe the bitmap in its own format (a device bitmap as a bottom-up DIB).
        FillInfoHeader(*bitmap, info->bmiHeader);
        if (bitmap->Indexed()) {
            std::copy(bitmap->colors.begin(), bitmap->colors.end(), info->bmiColors);
        } else if (bitmap->Monochrome()) {
            info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
            info->bmiColors[1] = RGBQUAD{255, 255, 255, 0};
            // FillInfoHeader counts table entries for indexed bitmaps only, so the two colours of
            // a monochrome one are stated here.
            info->bmiHeader.biClrUsed = 2;
        } else if (bitmap->bitfields) {
            // The masks go directly behind the 40-byte header, where ReadDibLayout looks for them.
            std::memcpy(info->bmiColors, bitmap->masks, sizeof bitmap->masks);
        }
        return bitmap->height;
    }
    // An indexed target without its own table gets the bitmap's colours.
    BITMAPINFOHEADER& h = info->bmiHeader;
    // This has to come before DibView, which reads the table back from info and so decides which
    // index each pixel gets. The caller provides room for a full table: 256 entries at 8 bits.
    if (h.biBitCount <= kMaxColorTableBits && usage == DIB_RGB_COLORS && h.biClrUsed == 0) {
        const DWORD max = DWORD{1} << h.biBitCount;
        for (DWORD i = 0; i < max; ++i) {
            if (bitmap->Indexed())
                info->bmiColors[i] = i < bitmap->colors.size() ? bitmap->colors[i] : RGBQUAD{};
            else if (bitmap->Monochrome() || h.biBitCount == 1)
                info->bmiColors[i] = i == 0 ? RGBQUAD{0, 0, 0, 0} : RGBQUAD{255, 255, 255, 0};
        }
        if (!bitmap->Indexed() && !bitmap->Monochrome() && h.biBitCount > 1) {
            // A colour bitmap read into an indexed format uses the halftone colours.
            HPALETTE halftone = CreateHalftonePalette(dc);
            PALETTEENTRY entries[256];
            // At most 256 entries are asked for, which fits the array; at 4 bits just the first 16
            // are taken.
            const UINT n = GetPaletteEntries(halftone, 0, max, entries);
            DeleteObject(halftone);
            for (UINT i = 0; i < n && i < max; ++i)
                info->bmiColors[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
        }
    }
    auto view = DibView(info, usage, context.get());
    if (!view || start >= static_cast<UINT>(bitmap->height)) return 0;
    // Limits the lines to those asked for, those left above start and those the header has: for a
    // bitmap 100 rows high, start 90 and count 20 give 10. The check of start before it keeps the
    // subtraction from wrapping.
    const UINT lines =
        std::min<UINT>({count, static_cast<UINT>(bitmap->height) - start, static_cast<UINT>(view->height)});
    // Scan line numbers count from the bottom of the picture, as in a bottom-up DIB.
    auto* out = static_cast<BYTE*>(bits);
    RowTransfer transfer(*bitmap, *view);
    for (UINT i = 0; i < lines; ++i) {
        const int bitmapRow = bitmap->height - 1 - static_cast<int>(start + i);
        const int viewRow = view->bottomUp ? view->height - 1 - static_cast<int>(i) : static_cast<int>(i);
        transfer.Row(bitmapRow, viewRow);
    }
    // Each line in the caller's buffer takes the view's full stride, padding included, so the
    // buffer must hold lines times that many bytes.
    const size_t rowBytes = view->stride;
    for (UINT i = 0; i < lines; ++i) {
        const int viewRow = view->bottomUp ? view->height - 1 - static_cast<int>(i) : static_cast<int>(i);
        std::memcpy(out + i * rowBytes, view->Row(viewRow), rowBytes);
    }
    return static_cast<int>(lines);
}

int SetDIBits(HDC dc, HBITMAP handle, UINT start, UINT count, const void* bits, const BITMAPINFO* info,
              UINT usage) {
    auto context = dc != nullptr ? Lookup<DeviceContext>(dc) : nullptr;
    auto bitmap = Lookup<Bitmap>(handle);
    if (!bitmap || bits == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(gdi::GdiLock());
    // Without a context, DIB_PAL_COLORS finds no palette and the view's table stays black.
    auto view = DibView(info, usage, context.get());
    if (!view || start >= static_cast<UINT>(bitmap->height)) return 0;
    const UINT lines = std::min<UINT>({count, static_cast<UINT>(bitmap->height) - start, static_cast<UINT>(view->height)});
    const auto* in = static_cast<const BYTE*>(bits);
    RowTransfer transfer(*view, *bitmap);
    for (UINT i = 0; i < lines; ++i) {
        const int viewRow = view->bottomUp ? view->height - 1 - static_cast<int>(i) : static_cast<int>(i);
        // Each line is first copied into the view, because the transfer reads its source there.
        // The bitmap's own colour table is not changed; pixels take the nearest of its colours.
        std::memcpy(view->Row(viewRow), in + i * view->stride, view->stride);
        transfer.Row(viewRow, bitmap->height - 1 - static_cast<int>(start + i));
    }
    return static_cast<int>(lines);
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context || colors == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(gdi::GdiLock());
    auto bitmap = gdi::SurfaceOf(*context);
    // Bitmaps without a table give 0 and set no error. Refusing a start past the end also keeps
    // the next subtraction from wrapping: start 250 and count 10 in a table of 256 give 6.
    if (!bitmap || !bitmap->Indexed() || start >= bitmap->colors.size()) return 0;
    const UINT n = std::min<UINT>(count, static_cast<UINT>(bitmap->colors.size()) - start);
    std::copy_n(bitmap->colors.begin() + start, n, colors);
    return n;
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context || colors == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(gdi::GdiLock());
    auto bitmap = gdi::SurfaceOf(*context);
    if (!bitmap || !bitmap->Indexed()) return 0;
    // The depth sets the limit here, not the present size of the table, so a short table can grow.
    const UINT max = UINT{1} << bitmap->bitsPerPixel;
    if (start >= max) return 0;
    const UINT n = std::min(count, max - start);
    // Entries skipped by the growth are black: writing 4 colours at 20 into a table of 16 makes it
    // 24 long and leaves 16 to 19 zero. Pixels keep their indices, so what they show changes with
    // the table.
    if (bitmap->colors.size() < start + n) bitmap->colors.resize(start + n);
    std::copy_n(colors, n, bitmap->colors.begin() + start);
    return n;
}

}  // namespace korvane::win
