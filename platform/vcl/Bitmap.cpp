#include "platform/vcl/Bitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/gdi/GdiObjects.h"
#include "platform/vcl/Picture.h"
#include "platform/vcl/PngImage.h"

using namespace korvane::win;

namespace {
constexpr int kBitsPerByte = 8;
constexpr int kMaxIndexedBits = 8;
constexpr int kSystemHalf = 8;
constexpr int kSystem16Count = 16;
// Masks are in red, green, blue order, the order BI_BITFIELDS uses. The two 16-bit layouts differ
// in green: six bits in 0x07E0, five in 0x03E0.
constexpr DWORD kMask565[3] = {0xF800, 0x07E0, 0x001F};
constexpr DWORD kMask555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr DWORD kMask888[3] = {0xFF0000, 0x00FF00, 0x0000FF};
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Joins the first eight and the last eight static colours of the stock palette. With 20 static
// colours, entries 8 to 15 of the result come from 12 to 19.
HPALETTE MakeSystemPalette16() {
    std::array<PALETTEENTRY, gdi::kStaticColorCount> statics{};
    GetPaletteEntries(HandleCast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, gdi::kStaticColorCount,
                      statics.data());
    // LOGPALETTE already contains one entry, hence the count less one.
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + (kSystem16Count - 1) * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = kPaletteVersion;
    log->palNumEntries = kSystem16Count;
    for (int i = 0; i < kSystemHalf; ++i) {
        log->palPalEntry[i] = statics[static_cast<size_t>(i)];
        log->palPalEntry[kSystemHalf + i] = statics[static_cast<size_t>(gdi::kStaticColorCount - kSystemHalf + i)];
    }
    return CreatePalette(log);
}

std::vector<RGBQUAD> PaletteColors(HPALETTE palette) {
    std::vector<RGBQUAD> colors;
    if (palette == nullptr) return colors;
    // With a null buffer GetPaletteEntries returns the number of entries, which sizes the vector
    // for the second call.
    const UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
    std::vector<PALETTEENTRY> entries(count);
    GetPaletteEntries(palette, 0, count, entries.data());
    // PALETTEENTRY runs red, green, blue while RGBQUAD runs blue, green, red, so the members are
    // picked by name rather than copied as bytes.
    for (const PALETTEENTRY& e : entries) colors.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
    return colors;
}

HPALETTE PaletteFromColors(const std::vector<RGBQUAD>& colors) {
    // No colours means no palette: callers get null instead of a palette without entries.
    if (colors.empty()) return nullptr;
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + (colors.size() - 1) * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = kPaletteVersion;
    log->palNumEntries = static_cast<WORD>(colors.size());
    for (size_t i = 0; i < colors.size(); ++i)
        log->palPalEntry[i] = PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
    return CreatePalette(log);
}

// Bits per pixel of a format. The result 0 stands for formats without a fixed depth, pfDevice and
// pfCustom among them, which is why callers test for 0 before they treat a small depth as indexed.
int BitsOf(TPixelFormat format) {
    switch (format) {
        case pf1bit: return 1;
        case pf4bit: return 4;
        case pf8bit: return 8;
        case pf15bit:
        case pf16bit: return 16;
        case pf24bit: return 24;
        case pf32bit: return 32;
        default: return 0;
    }
}

// The colours a new indexed bitmap starts with.
std::vector<RGBQUAD> DefaultColors(int bits) {
    if (bits == 1) return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    if (bits == 4) return PaletteColors(SystemPalette16);
    // The colours are copied out, so the temporary palette can be deleted straight away.
    HPALETTE halftone = CreateHalftonePalette(nullptr);
    std::vector<RGBQUAD> colors = PaletteColors(halftone);
    DeleteObject(halftone);
    return colors;
}

// A DIB section; rows bottom-up as .bmp files store them.
HBITMAP MakeDib(int bits, int width, int height, const std::vector<RGBQUAD>& colors, const DWORD* masks,
                bool topDown = false) {
    // Room for the header and the largest colour table, 256 entries; the three masks share the
    // same place after the header.
    std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    BITMAPINFOHEADER& h = info->bmiHeader;
    h = BITMAPINFOHEADER{};
    h.biWidth = width;
    h.biHeight = topDown ? -height : height;
    h.biBitCount = static_cast<WORD>(bits);
    if (bits <= kMaxIndexedBits) {
        // A table longer than the depth can index is cut: 256 colours offered to a 4-bit bitmap
        // become 16.
        const size_t n = std::min(colors.size(), size_t{1} << bits);
        h.biClrUsed = static_cast<DWORD>(n);
        std::copy_n(colors.begin(), n, info->bmiColors);
    } else if (masks != nullptr) {
        // Without masks the header stays BI_RGB, which for 16 bits means the 5-5-5 layout. That is
        // how Convert gets pf15bit by passing null.
        h.biCompression = BI_BITFIELDS;
        std::memcpy(reinterpret_cast<BYTE*>(info->bmiColors), masks, 3 * sizeof(DWORD));
    }
    // The pixel address is not passed on; callers that need it ask Describe.
    void* pixels = nullptr;
    return CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &pixels, nullptr, 0);
}

// A scratch memory DC with a bitmap selected, released on every way out.
class SelectedDC {
public:
    // The bitmap must not be selected into another DC at this moment, or the selection fails. The
    // bitmap itself is not owned and outlives this object.
    explicit SelectedDC(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)) {
        if (dc_ == nullptr) throw EOutOfResources("Out of system resources");
        previous_ = SelectObject(dc_, bitmap);
    }
    ~SelectedDC() {
        // Putting the former bitmap back frees ours for selection or deletion by the code that
        // follows.
        if (previous_ != nullptr) SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    SelectedDC(const SelectedDC&) = delete;
    SelectedDC& operator=(const SelectedDC&) = delete;
    HDC Get() const { return dc_; }

private:
    HDC dc_;
    HBITMAP previous_ = nullptr;
};

struct BitmapInfo {
    bool valid = false;
    bool dib = false;
    bool topDown = false;
    int width = 0;
    int height = 0;
    int bits = 0;
    size_t stride = 0;
    // Points into the bitmap's own memory, so it is good only as long as the handle is.
    BYTE* pixels = nullptr;
    // Filled for DIB sections; stays zero for device bitmaps.
    DWORD masks[3] = {0, 0, 0};
};

// Gathers size, depth, layout and pixel address of a handle. A null handle or a failed query gives
// the zeroed defaults, which Replace relies on to set both sides to 0.
BitmapInfo Describe(HBITMAP handle) {
    BitmapInfo result;
    if (handle == nullptr) return result;
    DIBSECTION section{};
    const int size = GetObject(handle, sizeof section, &section);
    if (size == 0) return result;
    result.valid = true;
    // GetObject fills the whole DIBSECTION for a DIB section but just the leading BITMAP part for
    // a device bitmap, so the returned size tells the two apart.
    result.dib = size == static_cast<int>(sizeof section);
    result.width = section.dsBm.bmWidth;
    result.height = section.dsBm.bmHeight;
    result.bits = section.dsBm.bmBitsPixel;
    result.stride = static_cast<size_t>(section.dsBm.bmWidthBytes);
    result.pixels = static_cast<BYTE*>(section.dsBm.bmBits);
    if (result.dib) {
        // The sign of the header's height carries the row order; ScanLine needs it to find a row.
        result.topDown = section.dsBmih.biHeight < 0;
        std::copy_n(section.dsBitfields, 3, result.masks);
    }
    return result;
}

std::vector<RGBQUAD> ColorTableOf(HBITMAP handle) {
    std::vector<RGBQUAD> colors(256);
    SelectedDC dc(handle);
    // Asks for the largest possible table and shrinks to the number of entries really returned.
    colors.resize(GetDIBColorTable(dc.Get(), 0, 256, colors.data()));
    return colors;
}

// Makes a bitmap of a format and copies the old pixels into it (new area white).
HBITMAP Convert(HBITMAP old, TPixelFormat format, bool monochrome, int width, int height,
                const std::vector<RGBQUAD>& colors) {
    // Three kinds can come out: a 1-bit device bitmap, a device bitmap of screen depth, or a DIB
    // section of the format's depth. The old bitmap is only read; freeing it is left to the
    // caller, usually through Replace.
    HBITMAP made = nullptr;
    const int bits = BitsOf(format);
    if (monochrome)
        made = CreateBitmap(width, height, 1, 1, nullptr);
    else if (format == pfDevice)
        made = CreateBitmap(width, height, 1, static_cast<UINT>(GetScreenFormat().bitsPerPixel), nullptr);
    else
        made = MakeDib(bits, width, height, colors.empty() && bits <= kMaxIndexedBits ? DefaultColors(bits) : colors,
                       format == pf16bit ? kMask565 : nullptr);
    if (made == nullptr) throw EOutOfResources("Out of system resources");
    SelectedDC to(made);
    // White goes down first and the old pixels on top, so growing from 10 x 10 to 20 x 10 leaves
    // the right half white.
    HBRUSH white = CreateSolidBrush(kWhite);
    RECT all{0, 0, width, height};
    ::FillRect(to.Get(), &all, white);
    DeleteObject(white);
    if (old != nullptr) {
        SelectedDC from(old);
        BitBlt(to.Get(), 0, 0, width, height, from.Get(), 0, 0, SRCCOPY);
    }
    return made;
}

// The canvas of a bitmap: a memory DC with the bitmap (and its palette) selected.
class TBitmapCanvas final : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
    ~TBitmapCanvas() override { FreeContext(); }

    void FreeContext() {
        if (dc_ == nullptr) return;
        // The canvas gives up the DC before it is deleted. The former bitmap and palette go back
        // in as well, because objects still selected cannot be deleted properly.
        SetHandle(nullptr);
        if (oldBitmap_ != nullptr) SelectObject(dc_, oldBitmap_);
        if (oldPalette_ != nullptr) SelectPalette(dc_, oldPalette_, TRUE);
        DeleteDC(dc_);
        dc_ = nullptr;
        oldBitmap_ = nullptr;
        oldPalette_ = nullptr;
    }

protected:
    void CreateHandle() override {
        HDC dc = CreateCompatibleDC(nullptr);
        // On failure the canvas is simply left without a handle.
        if (dc == nullptr) return;
        if (HBITMAP handle = bitmap_->Handle()) oldBitmap_ = SelectObject(dc, handle);
        if (HPALETTE palette = bitmap_->GetPalette()) oldPalette_ = SelectPalette(dc, palette, TRUE);
        dc_ = dc;
        SetHandle(dc);
    }

private:
    TBitmap* bitmap_;  // owner, not owned
    HDC dc_ = nullptr;
    HBITMAP oldBitmap_ = nullptr;
    HPALETTE oldPalette_ = nullptr;
};

std::unique_ptr<TGraphic> NewBitmap() { return std::make_unique<TBitmap>(); }
}  // namespace

const HPALETTE SystemPalette16 = MakeSystemPalette16();
const TGraphicClassInfo TBitmap::ClassInfo = {"TBitmap", &NewBitmap};

HPALETTE CopyPalette(HPALETTE palette) {
    if (palette == nullptr) return nullptr;
    return PaletteFromColors(PaletteColors(palette));
}

TBitmap::TBitmap() = default;

// The DC goes first, since GDI does not delete a bitmap that is still selected. The canvas object
// is destroyed later, and its own FreeContext then finds nothing to do.
TBitmap::~TBitmap() {
    ReleaseCanvasDC();
    ReleaseMask();
    if (handle_ != nullptr) DeleteObject(handle_);
    if (palette_ != nullptr) DeleteObject(palette_);
}

// The cast holds because Canvas() creates nothing but TBitmapCanvas. The canvas object stays, so
// pointers handed out by Canvas() remain good and its DC can be made again on demand.
void TBitmap::ReleaseCanvasDC() {
    if (canvas_) static_cast<TBitmapCanvas*>(canvas_.get())->FreeContext();
}

void TBitmap::ReleaseMask() {
    if (mask_ != nullptr) DeleteObject(std::exchange(mask_, nullptr));
}

// Takes ownership of the new handle, which may be null, and reads the size from it. The palette is
// left alone and no change is announced; callers deal with both.
void TBitmap::Replace(HBITMAP bitmap) {
    ReleaseCanvasDC();
    ReleaseMask();
    if (handle_ != nullptr && handle_ != bitmap) DeleteObject(handle_);
    handle_ = bitmap;
    const BitmapInfo info = Describe(bitmap);
    width_ = info.width;
    height_ = info.height;
}

void TBitmap::Changed(TObject* sender) {
    ReleaseMask();
    TGraphic::Changed(sender);
}

TCanvas* TBitmap::Canvas() {
    if (!canvas_) {
        canvas_ = std::make_unique<TBitmapCanvas>(this);
        // Drawing through the canvas ends up in Changed, which is how the cached mask learns that
        // the pixels are different.
        canvas_->OnChange = [this](TObject*) { Changed(this); };
    }
    return canvas_.get();
}

HBITMAP TBitmap::Handle() { return handle_; }

// Takes ownership of the handle. The palette belonged to the former bitmap and goes with it.
void TBitmap::SetHandle(HBITMAP value) {
    if (value == handle_) return;
    if (palette_ != nullptr) DeleteObject(std::exchange(palette_, nullptr));
    Replace(value);
    Changed(this);
}

// Hands ownership to the caller, unselected so that it can be used in another DC. The palette
// stays here and no change is announced.
HBITMAP TBitmap::ReleaseHandle() {
    ReleaseCanvasDC();
    ReleaseMask();
    width_ = height_ = 0;
    return std::exchange(handle_, nullptr);
}

bool TBitmap::GetEmpty() const { return handle_ == nullptr; }
int32_t TBitmap::GetWidth() const { return width_; }
int32_t TBitmap::GetHeight() const { return height_; }
void TBitmap::SetWidth(int32_t value) { Resize(value, height_); }
void TBitmap::SetHeight(int32_t value) { Resize(width_, value); }
void TBitmap::SetSize(int32_t width, int32_t height) { Resize(width, height); }

void TBitmap::Resize(int32_t width, int32_t height) {
    if (width == width_ && height == height_) return;
    // A bitmap is selected into one DC at a time: the canvas lets go while the pixels move.
    ReleaseCanvasDC();
    if (width <= 0 || height <= 0) {
        // An empty bitmap remembers its format for the next size.
        pendingFormat_ = PixelFormat();
        if (handle_ != nullptr) Replace(nullptr);
        // Set after Replace, which zeroes both. Keeping the sides lets them be given one at a
        // time: from 0 x 0, SetWidth(40) stores 40 x 0 and is still empty, then SetHeight(30)
        // creates a 40 x 30 bitmap.
        width_ = std::max(width, 0);
        height_ = std::max(height, 0);
        Changed(this);
        return;
    }
    const bool monochrome = handle_ != nullptr ? Monochrome() : false;
    const TPixelFormat format = PixelFormat();
    std::vector<RGBQUAD> colors;
    // An existing indexed bitmap keeps its own table; without one, a palette set beforehand
    // supplies the colours. If neither applies, Convert falls back to the depth's defaults.
    if (handle_ != nullptr && BitsOf(format) != 0 && BitsOf(format) <= kMaxIndexedBits)
        colors = ColorTableOf(handle_);
    else if (palette_ != nullptr && BitsOf(format) != 0 && BitsOf(format) <= kMaxIndexedBits)
        colors = PaletteColors(palette_);
    // Convert finishes before Replace frees anything, so if it throws the old bitmap is still in
    // place.
    Replace(Convert(handle_, format, monochrome, width, height, colors));
    Changed(this);
}

TBitmapHandleType TBitmap::HandleType() {
    if (handle_ == nullptr) return pendingFormat_ == pfDevice ? bmDDB : bmDIB;
    return Describe(handle_).dib ? bmDIB : bmDDB;
}

// Switches between device bitmap and DIB. One-bit pictures stay at one bit in either direction;
// the others become screen depth or pf32bit. An empty bitmap just records the choice for its first
// real size.
void TBitmap::SetHandleType(TBitmapHandleType value) {
    if (value == HandleType()) return;
    if (handle_ == nullptr) {
        pendingFormat_ = value == bmDDB ? pfDevice : pf32bit;
        return;
    }
    ReleaseCanvasDC();
    const BitmapInfo info = Describe(handle_);
    if (value == bmDDB) {
        Replace(Convert(handle_, pfDevice, info.bits == 1, width_, height_, {}));
    } else {
        Replace(Convert(handle_, info.bits == 1 ? pf1bit : pf32bit, false, width_, height_, {}));
    }
    Changed(this);
}

TPixelFormat TBitmap::PixelFormat() {
    if (handle_ == nullptr) return pendingFormat_;
    const BitmapInfo info = Describe(handle_);
    // Device bitmaps report pfDevice whatever their depth, monochrome ones included.
    if (!info.dib) return pfDevice;
    switch (info.bits) {
        case 1: return pf1bit;
        case 4: return pf4bit;
        case 8: return pf8bit;
        case 16:
            // Both 16-bit formats have the same depth, so the masks decide; masks that match
            // neither give pfCustom.
            if (std::equal(info.masks, info.masks + 3, kMask555)) return pf15bit;
            if (std::equal(info.masks, info.masks + 3, kMask565)) return pf16bit;
            return pfCustom;
        case 24: return pf24bit;
        case 32: return std::equal(info.masks, info.masks + 3, kMask888) ? pf32bit : pfCustom;
        default: return pfCustom;
    }
}

void TBitmap::SetPixelFormat(TPixelFormat value) {
    if (value == pfCustom) throw EInvalidGraphic(SInvalidPixelFormat);
    // A monochrome device bitmap already reports pfDevice, so without the extra condition a
    // request for pfDevice would return here and never turn it into a colour bitmap.
    if (value == PixelFormat() && !(value == pfDevice && handle_ != nullptr && Monochrome())) return;
    if (handle_ == nullptr) {
        pendingFormat_ = value;
        return;
    }
    ReleaseCanvasDC();
    // An indexed bitmap keeps its colours when they fit the new depth; the
    // bitmap's own palette is used next; else the depth's standard colours.
    const int bits = BitsOf(value);
    std::vector<RGBQUAD> colors;
    if (bits != 0 && bits <= kMaxIndexedBits) {
        std::vector<RGBQUAD> current = Describe(handle_).dib ? ColorTableOf(handle_) : std::vector<RGBQUAD>{};
        // For example, 16 colours carried from 4 to 8 bits are kept, while a 256-entry table does
        // not fit 4 bits and the palette is tried instead.
        if (!current.empty() && current.size() <= (size_t{1} << bits))
            colors = current;
        else if (palette_ != nullptr && GetPaletteEntries(palette_, 0, 0, nullptr) <= (UINT{1} << bits))
            colors = PaletteColors(palette_);
    }
    Replace(Convert(handle_, value, false, width_, height_, colors));
    // The DIB now carries its own table, so a palette from before could disagree with it.
    // GetPalette builds a fresh one from the table when asked.
    if (palette_ != nullptr && bits != 0 && bits <= kMaxIndexedBits) DeleteObject(std::exchange(palette_, nullptr));
    Changed(this);
}

bool TBitmap::Monochrome() {
    if (handle_ == nullptr) return false;
    return Describe(handle_).bits == 1;
}

// The result is a device bitmap either way, of 1 bit or of screen depth, even if a DIB was held
// before. On an empty bitmap the call has no effect.
void TBitmap::SetMonochrome(bool value) {
    if (handle_ == nullptr || value == Monochrome()) return;
    ReleaseCanvasDC();
    Replace(Convert(handle_, pfDevice, value, width_, height_, {}));
    Changed(this);
}

// Returns the address of a row counted from the top of the picture. It is valid until the bitmap
// is replaced, and writing through it sends no change notice.
void* TBitmap::ScanLine(int32_t row) {
    if (handle_ == nullptr || row < 0 || row >= height_) throw EInvalidGraphicOperation(SScanLine);
    // Whoever asks for a row may write it: the mask no longer holds.
    ReleaseMask();
    // GDI may batch drawing calls; flushing makes them land in memory before it is accessed
    // directly.
    GdiFlush();
    const BitmapInfo info = Describe(handle_);
    if (!info.dib) return gdi::BitmapRow(handle_, row);
    // Bottom-up storage reverses the order: with 10 rows, row 0 is stored as row 9.
    const int stored = info.topDown ? row : info.height - 1 - row;
    return info.pixels + static_cast<size_t>(stored) * info.stride;
}

// For an indexed DIB the palette is built from the colour table on first request and kept. The
// returned handle still belongs to the bitmap, so callers who want their own use CopyPalette or
// ReleasePalette. Deeper and device bitmaps return whatever was set, possibly null.
HPALETTE TBitmap::GetPalette() {
    if (palette_ == nullptr && handle_ != nullptr) {
        const BitmapInfo info = Describe(handle_);
        if (info.dib && info.bits <= kMaxIndexedBits) {
            ReleaseCanvasDC();
            palette_ = PaletteFromColors(ColorTableOf(handle_));
        }
    }
    return palette_;
}

void TBitmap::SetPalette(HPALETTE value) {
    if (value == palette_) return;
    // The canvas may have the old palette selected, so its DC goes before the palette is deleted.
    ReleaseCanvasDC();
    if (palette_ != nullptr) DeleteObject(palette_);
    palette_ = value;
    if (value != nullptr && handle_ != nullptr) {
        const BitmapInfo info = Describe(handle_);
        if (info.dib && info.bits <= kMaxIndexedBits) {
            std::vector<RGBQUAD> colors = PaletteColors(value);
            // Entries beyond the depth are dropped: a 256-colour palette gives a 4-bit bitmap its
            // first 16. The pixel indices are not touched, so the picture changes colour with the
            // table.
            colors.resize(std::min(colors.size(), size_t{1} << info.bits));
            SelectedDC dc(handle_);
            SetDIBColorTable(dc.Get(), 0, static_cast<UINT>(colors.size()), colors.data());
        }
    }
    SetPaletteModified(true);
    Changed(this);
}

// The caller becomes the owner. GetPalette comes first so that an indexed bitmap yields a palette
// even if none had been built yet.
HPALETTE TBitmap::ReleasePalette() {
    GetPalette();
    ReleaseCanvasDC();
    return std::exchange(palette_, nullptr);
}

TColor TBitmap::TransparentColor() {
    if (transparentMode_ == tmFixed && transparentColor_ != clDefault) return transparentColor_;
    if (handle_ == nullptr) return clDefault;
    // In automatic mode the bottom left pixel names the transparent colour.
    return Canvas()->Pixels(0, height_ - 1);
}

void TBitmap::SetTransparentColor(TColor value) {
    if (value == transparentColor_ && transparentMode_ == (value == clDefault ? tmAuto : tmFixed)) return;
    transparentColor_ = value;
    // Mode and colour move together: clDefault selects automatic mode, any other colour fixes it.
    transparentMode_ = value == clDefault ? tmAuto : tmFixed;
    Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode value) {
    if (value == transparentMode_) return;
    if (value == tmAuto)
        SetTransparentColor(clDefault);
    else
        SetTransparentColor(TransparentColor());
}

// Returns the 1-bit mask, made on first use and kept until the pixels change. It still belongs to
// the bitmap; ReleaseMaskHandle is the way to take it over.
HBITMAP TBitmap::MaskHandle() {
    if (handle_ == nullptr) return nullptr;
    // A mask handed to someone who deleted it is made again.
    if (mask_ != nullptr && GetObjectType(mask_) == OBJ_BITMAP) return mask_;
    mask_ = nullptr;
    HBITMAP mask = CreateBitmap(width_, height_, 1, 1, nullptr);
    if (mask == nullptr) throw EOutOfResources("Out of system resources");
    // Asked for before the background colour is touched, because in automatic mode it reads a
    // pixel through the same canvas.
    const COLORREF transparent = ColorToRGB(TransparentColor());
    HDC source = Canvas()->Handle();
    SelectedDC to(mask);
    // Colour to monochrome: 1 where the pixel equals the source's background colour.
    const COLORREF previous = SetBkColor(source, transparent);
    BitBlt(to.Get(), 0, 0, width_, height_, source, 0, 0, SRCCOPY);
    // The source DC belongs to the canvas, so its background colour is put back.
    SetBkColor(source, previous);
    mask_ = mask;
    return mask_;
}

// Makes the mask if needed, then forgets it, so the caller must delete it and the next request
// builds another.
HBITMAP TBitmap::ReleaseMaskHandle() {
    MaskHandle();
    return std::exchange(mask_, nullptr);
}

// Gives back the DC while the pixels stay; the canvas makes a new one when it next needs it.
void TBitmap::Dormant() { ReleaseCanvasDC(); }

// Null empties the bitmap, another TBitmap is copied in full, and other sources go to the base
// class. The copy gets its own handle and palette, so the two objects share nothing that either
// would delete.
void TBitmap::Assign(TPersistent* source) {
    if (source == nullptr) {
        if (palette_ != nullptr) DeleteObject(std::exchange(palette_, nullptr));
        Replace(nullptr);
        width_ = height_ = 0;
        Changed(this);
        return;
    }
    auto* bitmap = dynamic_cast<TBitmap*>(source);
    if (bitmap == nullptr) {
        TGraphic::Assign(source);
        return;
    }
    if (bitmap == this) return;
    HBITMAP copy = nullptr;
    if (bitmap->handle_ != nullptr) {
        // Convert selects the source's bitmap into a DC of its own, so the source's canvas has to
        // let go first.
        bitmap->ReleaseCanvasDC();
        const BitmapInfo info = Describe(bitmap->handle_);
        const TPixelFormat format = bitmap->PixelFormat();
        std::vector<RGBQUAD> colors;
        if (info.dib && info.bits <= kMaxIndexedBits) colors = ColorTableOf(bitmap->handle_);
        // Unusual mask layouts are copied as pf32bit, since Convert has no masks for them. A 1-bit
        // device bitmap is asked for as monochrome, because pfDevice alone would give screen
        // depth.
        copy = Convert(bitmap->handle_, format == pfCustom ? pf32bit : format, !info.dib && info.bits == 1,
                       info.width, info.height, colors);
    }
    // From here on the old contents are given up; a failure in Convert above would have left them
    // untouched.
    if (palette_ != nullptr) DeleteObject(std::exchange(palette_, nullptr));
    Replace(copy);
    pendingFormat_ = bitmap->pendingFormat_;
    palette_ = CopyPalette(bitmap->palette_);
    transparentColor_ = bitmap->transparentColor_;
    transparentMode_ = bitmap->transparentMode_;
    IgnorePalette = bitmap->IgnorePalette;
    SetTransparent(bitmap->GetTransparent());
    Changed(this);
}

void TBitmap::Draw(TCanvas* canvas, const TRect& rect) {
    if (handle_ == nullptr || canvas == nullptr) return;
    HDC dest = canvas->Handle();
    HDC source = Canvas()->Handle();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (!GetTransparent()) {
        // Opaque drawing follows the destination's copy mode; the transparent paths below use
        // fixed raster operations.
        StretchBlt(dest, rect.left, rect.top, width, height, source, 0, 0, width_, height_, canvas->CopyMode());
        canvas->Changed();
        return;
    }
    HBITMAP mask = MaskHandle();
    SelectedDC maskDC(mask);
    if (width == width_ && height == height_) {
        // MaskBlt cannot stretch, so it serves the unscaled case. Where the mask is 1 the
        // destination is kept, where it is 0 the source is copied.
        MaskBlt(dest, rect.left, rect.top, width, height, source, 0, 0, mask, 0, 0, MAKEROP4(DSTCOPY, SRCCOPY));
    } else {
        // Clear the opaque places of the destination, then paint the source
        // with its transparent pixels turned black into them.
        HBITMAP scratch = CreateCompatibleBitmap(dest, width_, height_);
        if (scratch == nullptr) throw EOutOfResources("Out of system resources");
        {
            // The inner block makes the DC release the scratch bitmap before DeleteObject is
            // called on it.
            SelectedDC work(scratch);
            BitBlt(work.Get(), 0, 0, width_, height_, source, 0, 0, SRCCOPY);
            constexpr DWORD kDestAndNotSource = 0x00220326;
            // A 1-bit source is expanded with these colours: 0 takes the text colour, 1 the
            // background. Black and white turn the mask into plain all-zero and all-one pixels for
            // the logical operations.
            SetTextColor(work.Get(), RGB(0, 0, 0));
            SetBkColor(work.Get(), kWhite);
            // Works on a copy so that the bitmap itself is not altered. Under a white mask pixel,
            // colour AND NOT 0xFFFFFF gives 0; under a black one the colour is kept.
            BitBlt(work.Get(), 0, 0, width_, height_, maskDC.Get(), 0, 0, kDestAndNotSource);
            const COLORREF text = SetTextColor(dest, RGB(0, 0, 0));
            const COLORREF back = SetBkColor(dest, kWhite);
            // For an opaque pixel the destination is ANDed with 0 and then ORed with the colour,
            // giving the colour. For a transparent one it is ANDed with 0xFFFFFF and ORed with 0,
            // giving the destination unchanged.
            StretchBlt(dest, rect.left, rect.top, width, height, maskDC.Get(), 0, 0, width_, height_, SRCAND);
            StretchBlt(dest, rect.left, rect.top, width, height, work.Get(), 0, 0, width_, height_, SRCPAINT);
            // The DC is the caller's canvas, so its colours are restored.
            SetTextColor(dest, text);
            SetBkColor(dest, back);
        }
        DeleteObject(scratch);
    }
    canvas->Changed();
}

void TBitmap::SaveToClipboardFormat(WORD& format, HANDLE& data, HPALETTE& palette) {
    format = CF_BITMAP;
    data = nullptr;
    palette = nullptr;
    // An empty bitmap reports CF_BITMAP with null data and palette.
    if (handle_ == nullptr) return;
    TBitmap copy;
    copy.Assign(this);
    // Released from the local copy, whose destructor would otherwise delete the bitmap now meant
    // for the receiver.
    data = HandleCast<HANDLE>(copy.ReleaseHandle());
    palette = CopyPalette(GetPalette());
}

void TBitmap::LoadFromClipboardFormat(WORD format, HANDLE data, HPALETTE palette) {
    if (format != CF_BITMAP || data == nullptr || GetObjectType(HandleCast<HGDIOBJ>(data)) != OBJ_BITMAP)
        throw EInvalidGraphic(SUnknownClipboardFormat);
    // The clipboard keeps its bitmap: take a copy.
    TBitmap source;
    // The local object borrows the clipboard's handle. ReleaseHandle must run on both ways out, or
    // its destructor would delete a bitmap it does not own.
    source.handle_ = HandleCast<HBITMAP>(data);
    const BitmapInfo info = Describe(source.handle_);
    source.width_ = info.width;
    source.height_ = info.height;
    try {
        Assign(&source);
    } catch (...) {
        source.ReleaseHandle();
        throw;
    }
    source.ReleaseHandle();
    // SetPalette takes ownership, so it is given a copy and the clipboard keeps its palette.
    if (palette != nullptr) SetPalette(CopyPalette(palette));
}

// --- .bmp files ------------------------------------------------------------
//
// Layout, all little-endian:
//   file header, 14 bytes: "BM", file size u32, two reserved u16, offset of the pixels u32
//   info header, its size u32 first:
//     12 (OS/2 core): width u16, height u16, planes u16, bits u16; 3-byte BGR colour entries
//     40, 52, 56, 64, 108, 124 (BITMAPINFOHEADER and its V2..V5 growths): width i32, height i32
//       (negative: rows top-down), planes u16, bits u16, compression u32, image size u32,
//       resolutions 2 x i32, colours used u32, important colours u32; from 52 bytes on the red,
//       green, blue (and alpha) masks follow at offset 40
//   with BI_BITFIELDS and a 40-byte header: three u32 masks red, green, blue
//   colour table for depths up to 8: colours used (0: 2^bits) entries of blue, green, red, 0
//   pixels at the offset: rows padded to 4 bytes, bottom row first unless the height is negative;
//   BI_RLE8 / BI_RLE4 hold runs instead (bottom-up only)

namespace {
constexpr WORD kBmpSignature = 0x4D42;  // "BM"
constexpr DWORD kCoreHeaderSize = 12;
constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kMaskOffset = 40;
constexpr DWORD kAlphaMaskOffset = 52;
constexpr DWORD kMaxHeaderSize = 124;
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kMaxRlePixels = size_t{1} << 26;

// The top byte is widened before the shift, since as an int it could reach the sign bit. The bytes
// 36 00 00 00 give 0x36, which is 54.
DWORD U32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
WORD U16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidBitmap); }

// Reads count bytes, in pieces that a stream's 32-bit count can name.
void ReadExactly(TStream* stream, void* buffer, size_t count) {
    constexpr size_t kMaxPiece = size_t{1} << 30;
    auto* at = static_cast<BYTE*>(buffer);
    while (count > 0) {
        const size_t piece = std::min(count, kMaxPiece);
        if (stream->Read(at, static_cast<int32_t>(piece)) != static_cast<int32_t>(piece)) Invalid();
        at += piece;
        count -= piece;
    }
}

// A DIB section deleted unless it is handed on.
class OwnedDib {
public:
    explicit OwnedDib(HBITMAP bitmap) : bitmap_(bitmap) {}
    ~OwnedDib() {
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
    }
    OwnedDib(const OwnedDib&) = delete;
    OwnedDib& operator=(const OwnedDib&) = delete;
    HBITMAP Get() const { return bitmap_; }
    HBITMAP Release() { return std::exchange(bitmap_, nullptr); }
    // Takes a bitmap of nobody's, after the one held was released.
    void Reset(HBITMAP bitmap) { bitmap_ = bitmap; }

private:
    HBITMAP bitmap_;
};

// Bit fields name one unbroken run of bits a channel, no two channels
// sharing a bit, all inside the pixel and at least one of them there; a
// channel may be left out (mask 0). A channel has at most 24 bits, so that
// scaling its values to 0..255 stays inside 32 bits.
constexpr uint64_t kMaxChannelValue = (uint64_t{1} << 24) - 1;

bool SeparateBitFields(const DWORD (&masks)[3], int bits) {
    const uint64_t pixel = (uint64_t{1} << bits) - 1;
    uint64_t seen = 0;
    for (const DWORD mask : masks) {
        if (mask == 0) continue;
        const uint64_t run = uint64_t{mask} >> std::countr_zero(mask);
        if ((run & (run + 1)) != 0 || (mask & seen) != 0 || (mask & ~pixel) != 0 || run > kMaxChannelValue)
            return false;
        seen |= mask;
    }
    return seen != 0;
}

// Bytes per row rounded up to a multiple of four. Ten pixels of 24 bits are 240 bits: (240 + 31) /
// 32 = 8 words, so 32 bytes for 30 bytes of colour.
size_t DibStride(int width, int bits) { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }

// A channel's value of a pixel, scaled from its bit field to 0..255.
BYTE FieldValue(DWORD pixel, DWORD mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const uint64_t top = uint64_t{mask} >> shift;
    return static_cast<BYTE>(((uint64_t{pixel} & mask) >> shift) * 255 / top);
}

// Spreads 16- or 32-bit pixels of bit fields with an alpha field into a
// 32-bit DIB of blue, green, red and alpha bytes, rows in the same order.
void SpreadAlphaFields(const BYTE* from, int bits, int width, int height, const DWORD (&masks)[3], DWORD alphaMask,
                       BYTE* to) {
    const size_t fromStride = DibStride(width, bits);
    const size_t toStride = DibStride(width, 32);
    const size_t bytes = static_cast<size_t>(bits) / kBitsPerByte;
    for (int y = 0; y < height; ++y) {
        const BYTE* in = from + static_cast<size_t>(y) * fromStride;
        BYTE* out = to + static_cast<size_t>(y) * toStride;
        for (int x = 0; x < width; ++x, in += bytes, out += 4) {
            const DWORD pixel = bytes == 2 ? U16(in) : U32(in);
            out[0] = FieldValue(pixel, masks[2]);
            out[1] = FieldValue(pixel, masks[1]);
            out[2] = FieldValue(pixel, masks[0]);
            out[3] = FieldValue(pixel, alphaMask);
        }
    }
}

// Decodes run-length rows into bottom-up rows of the DIB; runs that leave the
// picture are cut off. The column stops at the right edge and the row ends the
// decoding at the top, so no count of runs, deltas or rows without an end of
// line can make either wrap, and pixels past the edge cost no work: the work
// is bounded by the data and the picture's own pixels.
void DecodeRle(const std::vector<BYTE>& data, int bits, int width, int height, size_t stride, BYTE* out) {
    int64_t x = 0, y = 0;
    // Writes pixels x, x + 1, ... of the run that fit in the row, pixel k
    // taking pixel(k), and moves the column past the whole run.
    auto run = [&](int64_t count, auto pixel) {
        const int64_t visible = std::min<int64_t>(count, width - x);
        BYTE* row = out + static_cast<size_t>(y) * stride;
        for (int64_t k = 0; k < visible; ++k) {
            const auto at = static_cast<size_t>(x + k);
            const BYTE value = pixel(k);
            if (bits == 8)
                row[at] = value;
            else
                row[at >> 1] = (at & 1) ? static_cast<BYTE>((row[at >> 1] & 0xF0) | (value & 0x0F))
                                        : static_cast<BYTE>((row[at >> 1] & 0x0F) | (value << 4));
        }
        x = std::min<int64_t>(x + count, width);
    };
    constexpr BYTE kEscape = 0, kEndOfLine = 0, kEndOfBitmap = 1, kDelta = 2;
    size_t i = 0;
    while (i + 1 < data.size() && y < height) {
        const BYTE count = data[i], value = data[i + 1];
        i += 2;
        if (count != kEscape) {
            // An encoded run: one index repeated, or for 4 bits two alternating.
            run(count, [&](int64_t k) {
                return bits == 8 ? value : static_cast<BYTE>(k & 1 ? value & 0x0F : value >> 4);
            });
            continue;
        }
        if (value == kEndOfLine) {
            x = 0;
            ++y;
        } else if (value == kEndOfBitmap) {
            break;
        } else if (value == kDelta) {
            if (i + 1 >= data.size()) break;
            x = std::min<int64_t>(x + data[i], width);
            y += data[i + 1];
            i += 2;
        } else {
            // An absolute run of value pixels, padded to a 16-bit boundary.
            const size_t bytes = bits == 8 ? value : (value + 1u) / 2;
            if (i + bytes > data.size()) break;
            const BYTE* literal = data.data() + i;
            run(value, [&](int64_t k) {
                return bits == 8 ? literal[k] : static_cast<BYTE>(k & 1 ? literal[k / 2] & 0x0F : literal[k / 2] >> 4);
            });
            i += (bytes + 1) & ~size_t{1};
        }
    }
}
}  // namespace

namespace {
void RaiseBmpNotLinked() {
    throw EInvalidGraphicOperation("Reading and writing .bmp data is not linked into this program (it was built "
                                   "with KORVANE_LINK_ONLY_CALLED)");
}
}  // namespace

void TBitmap::LoadFromStream(TStream* stream) {
    if (bmpReader_ == nullptr) RaiseBmpNotLinked();
    bmpReader_(*this, stream);
}

void TBitmap::SaveToStream(TStream* stream) {
    if (bmpWriter_ == nullptr) RaiseBmpNotLinked();
    bmpWriter_(*this, stream);
}

void TBitmap::ReadBmp(TStream* stream) {
    const int64_t start = stream->Position();
    BYTE file[kFileHeaderSize];
    const int32_t got = stream->Read(file, sizeof file);
    if (got == 0) {
        Assign(nullptr);
        return;
    }
    if (got != static_cast<int32_t>(sizeof file) || U16(file) != kBmpSignature) Invalid();
    const DWORD pixelOffset = U32(file + 10);

    BYTE header[kMaxHeaderSize] = {};
    ReadExactly(stream, header, 4);
    const DWORD headerSize = U32(header);
    if (headerSize != kCoreHeaderSize && (headerSize < kInfoHeaderSize || headerSize > kMaxHeaderSize)) Invalid();
    ReadExactly(stream, header + 4, headerSize - 4);
    const bool core = headerSize == kCoreHeaderSize;
    const int width = core ? U16(header + 4) : static_cast<int32_t>(U32(header + 4));
    // A core header's sides are unsigned words and its rows run bottom-up.
    const int rawHeight = core ? U16(header + 6) : static_cast<int32_t>(U32(header + 8));
    const WORD planes = core ? U16(header + 8) : U16(header + 12);
    const int bits = core ? U16(header + 10) : U16(header + 14);
    const DWORD compression = core ? BI_RGB : U32(header + 16);
    const DWORD imageSize = core ? 0 : U32(header + 20);
    const DWORD colorsUsed = core ? 0 : U32(header + 32);
    const bool topDown = rawHeight < 0;
    // Negated in 64 bits: the most negative height has no 32-bit opposite.
    const int64_t rows = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;
    if (planes != 1) Invalid();
    // Sides and pixels within the limits of every picture class, judged
    // before anything is allocated for the pixels.
    CheckRasterSize("BMP", width, rows);
    const int height = static_cast<int>(rows);
    const bool depthOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool compressionOk = compression == BI_RGB || (compression == BI_BITFIELDS && (bits == 16 || bits == 32)) ||
                               (compression == BI_RLE8 && bits == 8 && !topDown) ||
                               (compression == BI_RLE4 && bits == 4 && !topDown);
    if (!depthOk || !compressionOk) Invalid();
    size_t consumed = kFileHeaderSize + headerSize;

    DWORD masks[3] = {0, 0, 0};
    bool haveMasks = false;
    if (compression == BI_BITFIELDS) {
        BYTE raw[3 * sizeof(DWORD)];
        if (headerSize >= kMaskOffset + sizeof raw) {
            std::memcpy(raw, header + kMaskOffset, sizeof raw);
        } else {
            ReadExactly(stream, raw, sizeof raw);
            consumed += sizeof raw;
        }
        for (int i = 0; i < 3; ++i) masks[i] = U32(raw + 4 * i);
        if (!SeparateBitFields(masks, bits)) Invalid();
        haveMasks = true;
    }
    // From the V3 header on, an alpha mask follows the colour masks. One that
    // is not a run of its own inside the pixel is no alpha.
    DWORD alphaMask = 0;
    if (haveMasks && headerSize >= kAlphaMaskOffset + sizeof(DWORD)) {
        const DWORD alone[3] = {U32(header + kAlphaMaskOffset), 0, 0};
        if (SeparateBitFields(alone, bits) && (alone[0] & (masks[0] | masks[1] | masks[2])) == 0)
            alphaMask = alone[0];
    }
    // The fourth byte of 8-bit blue, green and red is where the bitmap keeps
    // alpha; other alpha fields are spread into that layout.
    constexpr DWORD kFourthByte = 0xFF000000;
    const bool spreadAlpha = alphaMask != 0 && !(bits == 32 && std::equal(masks, masks + 3, kMask888) &&
                                                 alphaMask == kFourthByte);
    std::vector<RGBQUAD> colors;
    if (bits <= kMaxIndexedBits) {
        const DWORD max = DWORD{1} << bits;
        const DWORD count = colorsUsed == 0 || colorsUsed > max ? max : colorsUsed;
        const size_t entry = core ? 3 : 4;
        std::vector<BYTE> table(count * entry);
        ReadExactly(stream, table.data(), table.size());
        consumed += table.size();
        for (DWORD i = 0; i < count; ++i)
            colors.push_back(RGBQUAD{table[i * entry], table[i * entry + 1], table[i * entry + 2], 0});
    }
    // Pixels start at the recorded offset when it lies past what was read.
    if (pixelOffset >= consumed) stream->SetPosition(start + pixelOffset);

    const size_t stride = DibStride(width, bits);
    const size_t pixelBytes = stride * static_cast<size_t>(height);
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    // Nothing is allocated for pixels the file cannot hold: uncompressed rows
    // must be present, and runs may expand a small file only so far.
    const int64_t available = stream->Size() - stream->Position();
    if (!rle && static_cast<int64_t>(pixelBytes) > available) Invalid();
    if (rle && static_cast<size_t>(width) * static_cast<size_t>(height) > kMaxRlePixels) Invalid();
    std::vector<BYTE> runs;
    if (rle) {
        const int64_t left = stream->Size() - stream->Position();
        const size_t size = imageSize != 0 ? imageSize : static_cast<size_t>(std::max<int64_t>(left, 0));
        if (static_cast<int64_t>(size) > left) Invalid();
        runs.resize(size);
        ReadExactly(stream, runs.data(), runs.size());
    }

    // The rows go straight into the DIB's own memory, which starts zeroed
    // (index 0 where runs leave pixels out); its rows lie in the file's order.
    const DWORD* dibMasks = haveMasks ? masks : nullptr;
    OwnedDib made(MakeDib(bits, width, height, colors, dibMasks, topDown));
    if (made.Get() == nullptr) Invalid();
    const BitmapInfo info = Describe(made.Get());
    if (rle)
        DecodeRle(runs, bits, width, height, stride, info.pixels);
    else
        ReadExactly(stream, info.pixels, pixelBytes);
    if (spreadAlpha) {
        OwnedDib spread(MakeDib(32, width, height, {}, nullptr, topDown));
        if (spread.Get() == nullptr) Invalid();
        SpreadAlphaFields(info.pixels, bits, width, height, masks, alphaMask, Describe(spread.Get()).pixels);
        DeleteObject(made.Release());
        made.Reset(spread.Release());
    }
    if (palette_ != nullptr) DeleteObject(std::exchange(palette_, nullptr));
    Replace(made.Release());
    Changed(this);
}

void TBitmap::WriteBmp(TStream* stream) {
    if (handle_ == nullptr) return;
    ReleaseCanvasDC();
    const BitmapInfo info = Describe(handle_);
    // A device bitmap is written as the DIB it would be: 1 bit for a
    // monochrome one, 32 bits for a colour one.
    const int bits = info.bits;
    std::vector<RGBQUAD> colors;
    if (info.dib && bits <= kMaxIndexedBits) colors = ColorTableOf(handle_);
    if (!info.dib && bits == 1) colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    bool bitfields = false;
    if (info.dib && bits == 16 && !std::equal(info.masks, info.masks + 3, kMask555)) bitfields = true;
    if (info.dib && bits == 32 && !std::equal(info.masks, info.masks + 3, kMask888)) bitfields = true;

    const size_t stride = DibStride(info.width, bits);
    const size_t tableBytes = bitfields ? 3 * sizeof(DWORD) : colors.size() * sizeof(RGBQUAD);
    const size_t offset = kFileHeaderSize + sizeof(BITMAPINFOHEADER) + tableBytes;
    const size_t imageBytes = stride * static_cast<size_t>(info.height);

    BITMAPFILEHEADER fileHeader;
    fileHeader.bfSize = static_cast<DWORD>(offset + imageBytes);
    fileHeader.bfOffBits = static_cast<DWORD>(offset);
    BITMAPINFOHEADER h;
    h.biWidth = info.width;
    h.biHeight = info.height;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = bitfields ? BI_BITFIELDS : BI_RGB;
    h.biSizeImage = static_cast<DWORD>(imageBytes);
    h.biClrUsed = static_cast<DWORD>(colors.size());

    // Straight into the stream, a row at a time: file streams gather writes
    // into large blocks themselves.
    stream->WriteBuffer(&fileHeader, sizeof fileHeader);
    stream->WriteBuffer(&h, sizeof h);
    if (bitfields)
        stream->WriteBuffer(info.masks, 3 * sizeof(DWORD));
    else if (!colors.empty())
        stream->WriteBuffer(colors.data(), static_cast<int32_t>(colors.size() * sizeof(RGBQUAD)));
    std::vector<BYTE> row(stride, 0);
    const size_t rowBytes = std::min(stride, (static_cast<size_t>(info.width) * bits + 7) / kBitsPerByte);
    for (int fileRow = 0; fileRow < info.height; ++fileRow) {
        const auto* source = static_cast<const BYTE*>(ScanLine(info.height - 1 - fileRow));
        std::memcpy(row.data(), source, rowBytes);
        stream->WriteBuffer(row.data(), static_cast<int32_t>(row.size()));
    }
}

namespace {
// The bitmap as a PNG picture. The PNG class's Assign takes a 32-bit bitmap
// whose fourth bytes are all 0 as opaque; with paStraight its alpha is taken
// as it is.
constexpr size_t kBgraBytes = 4;

std::unique_ptr<TPngImage> PngPictureOf(TBitmap* bitmap, TPngAlpha alpha) {
    auto png = std::make_unique<TPngImage>();
    png->Assign(bitmap);
    if (alpha == paStraight && !bitmap->Empty() && bitmap->PixelFormat() == pf32bit) {
        const size_t rowBytes = static_cast<size_t>(bitmap->Width()) * kBgraBytes;
        for (int32_t y = 0; y < bitmap->Height(); ++y)
            std::memcpy(png->Bitmap()->ScanLine(y), bitmap->ScanLine(y), rowBytes);
    }
    return png;
}
}  // namespace

void TBitmap::SaveToPngStream(TStream* stream, TPngAlpha alpha) { PngPictureOf(this, alpha)->SaveToStream(stream); }

void TBitmap::SaveToPngFile(const std::string& fileName, TPngAlpha alpha) {
    PngPictureOf(this, alpha)->SaveToFile(fileName);
}
