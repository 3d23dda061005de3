#include "platform/vcl/Icon.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/Picture.h"

using namespace korvane::win;

// --- .ico files ------------------------------------------------------------
//
// Layout, all little-endian:
//   ICONDIR, 6 bytes: reserved u16 (0), type u16 (1: icons; 2 would be cursors), image count u16
//   ICONDIRENTRY, 16 bytes an image: width u8, height u8 (0 stands for 256), colour count u8
//     (0 from 8 bits on), reserved u8, planes u16, bits per pixel u16, size of the image u32,
//     offset of the image from the start of the file u32
//   each image, at its offset, is either
//     a DIB: a BITMAPINFOHEADER (40 bytes, or one of its larger versions) whose height is twice
//       the image's and whose compression is BI_RGB; for 1, 4 and 8 bits the colour table
//       (colours used entries, 0 meaning 2^bits, of blue, green, red, 0); the XOR (colour) rows;
//       then the AND mask rows, 1 bit a pixel, 1 where the screen shows through. Rows run bottom
//       row first and are padded to 4 bytes; 32-bit pixels carry alpha in their fourth byte.
//     or a PNG stream, its 8-byte signature first, as later tools write large images.
// The directory's sizes, colour counts and depths are often wrong in files of other programs:
// an image's own header says what it is, and the directory is written anew when saving.

namespace {
constexpr size_t kIconDirSize = 6;
constexpr size_t kIconEntrySize = 16;
constexpr WORD kIconType = 1;
constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kMaxInfoHeaderSize = 124;
constexpr int kMaxDibIconExtent = 256;
// PNG images larger than 256 pixels a side are not part of the format, but
// tools write them; beyond this they are taken for hostile.
constexpr int kMaxPngIconExtent = 1024;
constexpr int kMaxIndexedBits = 8;
constexpr int kAlphaBits = 32;
constexpr int kTrueColorBits = 24;
constexpr int kMaskBits = 1;
constexpr size_t kBytesPer32BitPixel = 4;
constexpr size_t kAlphaByte = 3;
constexpr BYTE kOpaque = 0xFF;
constexpr std::array<BYTE, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidIcon); }

WORD U16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD U32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
int32_t I32(const BYTE* p) { return static_cast<int32_t>(U32(p)); }
void Put16(std::vector<BYTE>& out, WORD v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
void Put32(std::vector<BYTE>& out, DWORD v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(v >> shift));
}

size_t Stride(int width, int bits) { return (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4; }

bool IconDepth(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

bool IsPng(const BYTE* p, size_t size) {
    return size >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), p);
}

}  // namespace

// The pixels of one image, however it was stored.
struct TIconPixels {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::vector<RGBQUAD> colors;  // 1, 4 and 8 bits
    std::vector<BYTE> pixels;     // XOR rows, bottom row first, padded to 4 bytes
    std::vector<BYTE> mask;       // AND rows, bottom row first, padded to 4 bytes

    size_t PixelStride() const { return Stride(width, bits); }
    size_t MaskStride() const { return Stride(width, kMaskBits); }
    // Pixel (x, y), y counted from the top.
    const BYTE* Row(int y) const { return pixels.data() + static_cast<size_t>(height - 1 - y) * PixelStride(); }
    bool Masked(int x, int y) const {
        const BYTE* row = mask.data() + static_cast<size_t>(height - 1 - y) * MaskStride();
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    bool HasAlpha() const {
        if (bits != kAlphaBits) return false;
        for (size_t i = kAlphaByte; i < pixels.size(); i += kBytesPer32BitPixel)
            if (pixels[i] != 0) return true;
        return false;
    }
    // Blue, green, red and alpha of pixel (x, y): alpha from the pixel when
    // the image has alpha, else 0 where the mask shows the screen.
    std::array<BYTE, 4> Bgra(int x, int y, bool alpha) const {
        const BYTE* row = Row(y);
        std::array<BYTE, 4> out{};
        if (bits <= kMaxIndexedBits) {
            const int perByte = 8 / bits;
            const int shift = (perByte - 1 - x % perByte) * bits;
            const size_t index = (row[x / perByte] >> shift) & ((1 << bits) - 1);
            const RGBQUAD q = index < colors.size() ? colors[index] : RGBQUAD{};
            out = {q.rgbBlue, q.rgbGreen, q.rgbRed, 0};
        } else {
            const size_t bytes = static_cast<size_t>(bits) / 8;
            std::copy_n(row + bytes * static_cast<size_t>(x), 3, out.begin());
            if (alpha) out[kAlphaByte] = row[bytes * static_cast<size_t>(x) + kAlphaByte];
        }
        if (!alpha) out[kAlphaByte] = Masked(x, y) ? 0 : kOpaque;
        return out;
    }
};

namespace {
using IconPixels = TIconPixels;

// What reading needs of an image: its header read and its sizes checked
// (Header), or all its pixels (Whole).
enum class Decoding { Header, Whole };

IconPixels ParseDib(const BYTE* p, size_t size, Decoding decoding) {
    if (size < kInfoHeaderSize) Invalid();
    const DWORD headerSize = U32(p);
    if (headerSize < kInfoHeaderSize || headerSize > kMaxInfoHeaderSize || headerSize > size) Invalid();
    IconPixels image;
    image.width = I32(p + 4);
    const int32_t doubledHeight = I32(p + 8);
    const WORD planes = U16(p + 12);
    image.bits = U16(p + 14);
    const DWORD compression = U32(p + 16);
    const DWORD colorsUsed = U32(p + 32);
    if (image.width < 1 || image.width > kMaxDibIconExtent || doubledHeight < 2 || doubledHeight % 2 != 0 ||
        doubledHeight / 2 > kMaxDibIconExtent)
        Invalid();
    if (planes != 1 || !IconDepth(image.bits) || compression != BI_RGB) Invalid();
    image.height = doubledHeight / 2;
    size_t offset = headerSize;
    if (image.bits <= kMaxIndexedBits) {
        const DWORD max = DWORD{1} << image.bits;
        const DWORD count = colorsUsed == 0 || colorsUsed > max ? max : colorsUsed;
        if (size - offset < count * sizeof(RGBQUAD)) Invalid();
        for (DWORD i = 0; i < count && decoding == Decoding::Whole; ++i) {
            const BYTE* q = p + offset + i * sizeof(RGBQUAD);
            image.colors.push_back(RGBQUAD{q[0], q[1], q[2], 0});
        }
        offset += count * sizeof(RGBQUAD);
    }
    const size_t pixelBytes = image.PixelStride() * static_cast<size_t>(image.height);
    const size_t maskBytes = image.MaskStride() * static_cast<size_t>(image.height);
    // A 32-bit image carries its transparency in its alpha, and some writers
    // leave its AND mask out: the mask is then taken as all opaque.
    const bool maskLeftOut = image.bits == 32 && size - offset >= pixelBytes && size - offset < pixelBytes + maskBytes;
    if (size - offset < pixelBytes + maskBytes && !maskLeftOut) Invalid();
    if (decoding == Decoding::Header) return image;
    image.pixels.assign(p + offset, p + offset + pixelBytes);
    if (maskLeftOut)
        image.mask.assign(maskBytes, 0);
    else
        image.mask.assign(p + offset + pixelBytes, p + offset + pixelBytes + maskBytes);
    return image;
}

// libpng's simplified interface keeps its errors to itself (no jumps through
// our frames) and hands out straight, not premultiplied, 8-bit alpha.
class PngImage {
public:
    PngImage() { image_.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image_); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
    png_image& Get() { return image_; }

private:
    png_image image_{};
};

IconPixels ParsePng(const BYTE* p, size_t size, Decoding decoding) {
    PngImage png;
    png_image& header = png.Get();
    if (png_image_begin_read_from_memory(&header, p, size) == 0) Invalid();
    if (header.width < 1 || header.height < 1 || header.width > kMaxPngIconExtent ||
        header.height > kMaxPngIconExtent)
        Invalid();
    if (decoding == Decoding::Header) {
        IconPixels image;
        image.width = static_cast<int>(header.width);
        image.height = static_cast<int>(header.height);
        image.bits = kAlphaBits;
        return image;
    }
    header.format = PNG_FORMAT_BGRA;
    std::vector<BYTE> bgra(PNG_IMAGE_SIZE(header));
    if (png_image_finish_read(&header, nullptr, bgra.data(), 0, nullptr) == 0) Invalid();
    IconPixels image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.bits = kAlphaBits;
    const size_t stride = image.PixelStride();
    image.pixels.resize(stride * static_cast<size_t>(image.height));
    image.mask.assign(image.MaskStride() * static_cast<size_t>(image.height), 0);
    for (int y = 0; y < image.height; ++y) {
        const BYTE* from = bgra.data() + static_cast<size_t>(y) * stride;
        const size_t stored = static_cast<size_t>(image.height - 1 - y);
        std::memcpy(image.pixels.data() + stored * stride, from, stride);
        BYTE* maskRow = image.mask.data() + stored * image.MaskStride();
        for (int x = 0; x < image.width; ++x)
            if (from[static_cast<size_t>(x) * kBytesPer32BitPixel + kAlphaByte] == 0)
                maskRow[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
    }
    return image;
}

// The DIB form of an image: header, colour table, XOR rows, AND rows.
std::vector<BYTE> DibEntry(const IconPixels& image) {
    std::vector<BYTE> out;
    const size_t pixelBytes = image.PixelStride() * static_cast<size_t>(image.height);
    const size_t maskBytes = image.MaskStride() * static_cast<size_t>(image.height);
    Put32(out, kInfoHeaderSize);
    Put32(out, static_cast<DWORD>(image.width));
    Put32(out, static_cast<DWORD>(2 * image.height));
    Put16(out, 1);  // planes
    Put16(out, static_cast<WORD>(image.bits));
    Put32(out, BI_RGB);
    Put32(out, static_cast<DWORD>(pixelBytes + maskBytes));
    Put32(out, 0);  // horizontal and vertical resolution
    Put32(out, 0);
    Put32(out, static_cast<DWORD>(image.colors.size()));
    Put32(out, 0);  // important colours
    for (const RGBQUAD& q : image.colors) {
        out.push_back(q.rgbBlue);
        out.push_back(q.rgbGreen);
        out.push_back(q.rgbRed);
        out.push_back(0);
    }
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    out.insert(out.end(), image.mask.begin(), image.mask.end());
    return out;
}

// The PNG form of an image, with the mask as alpha when it has none of its own.
std::vector<BYTE> PngEntry(const IconPixels& image) {
    const bool alpha = image.HasAlpha();
    std::vector<BYTE> bgra;
    bgra.reserve(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * kBytesPer32BitPixel);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::array<BYTE, 4> px = image.Bgra(x, y, alpha);
            bgra.insert(bgra.end(), px.begin(), px.end());
        }
    PngImage png;
    png_image& header = png.Get();
    header.width = static_cast<png_uint_32>(image.width);
    header.height = static_cast<png_uint_32>(image.height);
    header.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&header, nullptr, &size, 0, bgra.data(), 0, nullptr) == 0)
        throw EOutOfMemory(SOutOfMemory);
    std::vector<BYTE> out(size);
    if (png_image_write_to_memory(&header, out.data(), &size, 0, bgra.data(), 0, nullptr) == 0)
        throw EOutOfMemory(SOutOfMemory);
    out.resize(size);
    return out;
}

// A bitmap handle deleted on every way out.
class OwnedBitmap {
public:
    explicit OwnedBitmap(HBITMAP bitmap = nullptr) : bitmap_(bitmap) {}
    ~OwnedBitmap() {
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
    }
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;
    HBITMAP Get() const { return bitmap_; }

private:
    HBITMAP bitmap_;
};

// A bottom-up DIB section with the given rows and colour table.
HBITMAP MakeDib(int width, int height, int bits, const std::vector<RGBQUAD>& colors, const std::vector<BYTE>& rows) {
    std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biBitCount = static_cast<WORD>(bits);
    info->bmiHeader.biClrUsed = static_cast<DWORD>(colors.size());
    std::copy(colors.begin(), colors.end(), info->bmiColors);
    void* memory = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &memory, nullptr, 0);
    if (bitmap == nullptr) throw EOutOfResources("Out of system resources");
    std::memcpy(memory, rows.data(), rows.size());
    return bitmap;
}

HICON MakeHandle(const IconPixels& image) {
    OwnedBitmap color(MakeDib(image.width, image.height, image.bits, image.colors, image.pixels));
    const std::vector<RGBQUAD> blackAndWhite = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    OwnedBitmap mask(MakeDib(image.width, image.height, kMaskBits, blackAndWhite, image.mask));
    ICONINFO info;
    info.hbmMask = mask.Get();
    info.hbmColor = color.Get();
    HICON icon = CreateIconIndirect(&info);
    if (icon == nullptr) throw EOutOfResources("Out of system resources");
    return icon;
}

// Bottom-up rows [first, first + count) of any bitmap read as a DIB of the given depth and table.
std::vector<BYTE> ReadRows(HBITMAP bitmap, int width, UINT first, UINT count, int bits,
                           const std::vector<RGBQUAD>& colors) {
    std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = static_cast<LONG>(count);
    info->bmiHeader.biBitCount = static_cast<WORD>(bits);
    info->bmiHeader.biClrUsed = static_cast<DWORD>(colors.size());
    std::copy(colors.begin(), colors.end(), info->bmiColors);
    std::vector<BYTE> rows(Stride(width, bits) * count);
    HDC dc = CreateCompatibleDC(nullptr);
    const int read = GetDIBits(dc, bitmap, first, count, rows.data(), info, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (read != static_cast<int>(count)) Invalid();
    return rows;
}

std::vector<RGBQUAD> ColorTableOf(HBITMAP bitmap) {
    std::vector<RGBQUAD> colors(256);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP previous = SelectObject(dc, bitmap);
    colors.resize(GetDIBColorTable(dc, 0, static_cast<UINT>(colors.size()), colors.data()));
    SelectObject(dc, previous);
    DeleteDC(dc);
    return colors;
}

// The pixels of an icon handle: a DIB colour bitmap of an icon depth as it
// is, any other one as 24 bits; a monochrome icon's XOR mask as a 1-bit image.
IconPixels PixelsOfHandle(HICON icon) {
    ICONINFO info;
    if (GetIconInfo(icon, &info) == FALSE) Invalid();
    OwnedBitmap mask(info.hbmMask);
    OwnedBitmap color(info.hbmColor);
    BITMAP maskInfo{};
    if (GetObject(mask.Get(), sizeof maskInfo, &maskInfo) == 0) Invalid();
    const std::vector<RGBQUAD> blackAndWhite = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    IconPixels image;
    image.width = maskInfo.bmWidth;
    if (color.Get() == nullptr) {
        // Bottom-up, the XOR half comes first.
        image.height = maskInfo.bmHeight / 2;
        image.bits = kMaskBits;
        image.colors = blackAndWhite;
        const auto rows = static_cast<UINT>(image.height);
        image.pixels = ReadRows(mask.Get(), image.width, 0, rows, kMaskBits, blackAndWhite);
        image.mask = ReadRows(mask.Get(), image.width, rows, rows, kMaskBits, blackAndWhite);
        return image;
    }
    DIBSECTION section{};
    const int described = GetObject(color.Get(), sizeof section, &section);
    if (described == 0) Invalid();
    const bool dib = described == static_cast<int>(sizeof section);
    image.width = section.dsBm.bmWidth;
    image.height = section.dsBm.bmHeight;
    const auto rows = static_cast<UINT>(image.height);
    image.mask = ReadRows(mask.Get(), image.width, 0, rows, kMaskBits, blackAndWhite);
    if (dib && IconDepth(section.dsBm.bmBitsPixel) && section.dsBm.bmBits != nullptr) {
        // The section's own bytes: indices keep their values, alpha its byte.
        image.bits = section.dsBm.bmBitsPixel;
        if (image.bits <= kMaxIndexedBits) image.colors = ColorTableOf(color.Get());
        const size_t stride = image.PixelStride();
        const bool topDown = section.dsBmih.biHeight < 0;
        const auto* bits = static_cast<const BYTE*>(section.dsBm.bmBits);
        image.pixels.resize(stride * rows);
        for (UINT y = 0; y < rows; ++y) {
            const UINT stored = topDown ? rows - 1 - y : y;
            std::memcpy(image.pixels.data() + y * stride,
                        bits + stored * static_cast<size_t>(section.dsBm.bmWidthBytes), stride);
        }
        // Without alpha of its own, a 32-bit image takes the mask as its alpha.
        if (image.bits == kAlphaBits && !image.HasAlpha())
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    image.pixels[static_cast<size_t>(image.height - 1 - y) * stride +
                                 static_cast<size_t>(x) * kBytesPer32BitPixel + kAlphaByte] =
                        image.Masked(x, y) ? 0 : kOpaque;
    } else {
        image.bits = kTrueColorBits;
        image.pixels = ReadRows(color.Get(), image.width, 0, rows, kTrueColorBits, {});
    }
    return image;
}
}  // namespace

// --- TIcon -----------------------------------------------------------------

namespace {
std::unique_ptr<TGraphic> NewIcon() { return std::make_unique<TIcon>(); }
}  // namespace

const TGraphicClassInfo TIcon::ClassInfo = {"TIcon", &NewIcon};

TIcon::TIcon() {
    // Icons draw through their masks: transparent from the start, which is no modification.
    SetTransparent(true);
    SetModified(false);
}

TIcon::~TIcon() { DestroyHandle(); }

void TIcon::DestroyHandle() {
    if (handle_ != nullptr) DestroyIcon(std::exchange(handle_, nullptr));
}

int32_t TIcon::DefaultImage(const std::vector<Image>& images) {
    int32_t chosen = images.empty() ? -1 : 0;
    for (size_t i = 1; i < images.size(); ++i) {
        const Image& a = images[i];
        const Image& best = images[static_cast<size_t>(chosen)];
        const int64_t area = int64_t{a.width} * a.height;
        const int64_t bestArea = int64_t{best.width} * best.height;
        if (area > bestArea || (area == bestArea && a.bitCount > best.bitCount)) chosen = static_cast<int32_t>(i);
    }
    return chosen;
}

std::shared_ptr<const TIconPixels> TIcon::Decode(const Image& image) {
    const std::vector<BYTE>& data = *image.data;
    return std::make_shared<const TIconPixels>(image.png ? ParsePng(data.data(), data.size(), Decoding::Whole)
                                                         : ParseDib(data.data(), data.size(), Decoding::Whole));
}

void TIcon::Assign(TPersistent* source) {
    if (source == nullptr) {
        DestroyHandle();
        images_.clear();
        current_ = -1;
        shown_.reset();
        Changed(this);
        return;
    }
    auto* icon = dynamic_cast<TIcon*>(source);
    if (icon == nullptr) {
        TGraphic::Assign(source);
        return;
    }
    if (icon == this) return;
    DestroyHandle();
    images_ = icon->images_;
    current_ = icon->current_;
    shown_ = icon->shown_;
    SetTransparent(icon->GetTransparent());
    Changed(this);
}

void TIcon::AssignTo(TPersistent* dest) {
    auto* bitmap = dynamic_cast<TBitmap*>(dest);
    if (bitmap == nullptr) {
        TGraphic::AssignTo(dest);
        return;
    }
    bitmap->Assign(nullptr);
    if (!shown_) return;
    const TIconPixels& image = *shown_;
    const bool alpha = image.HasAlpha();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(image.width, image.height);
    for (int y = 0; y < image.height; ++y) {
        auto* row = static_cast<BYTE*>(bitmap->ScanLine(y));
        for (int x = 0; x < image.width; ++x, row += kBytesPer32BitPixel) {
            const std::array<BYTE, 4> pixel = image.Bgra(x, y, alpha);
            std::copy(pixel.begin(), pixel.end(), row);
        }
    }
}

void TIcon::Draw(TCanvas* canvas, const TRect& rect) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (canvas == nullptr || images_.empty() || width == 0 || height == 0) return;
    DrawIconEx(canvas->Handle(), rect.left, rect.top, Handle(), width, height, 0, nullptr, DI_NORMAL);
}

bool TIcon::GetEmpty() const { return images_.empty(); }

int32_t TIcon::GetWidth() const { return current_ < 0 ? 0 : images_[static_cast<size_t>(current_)].width; }

int32_t TIcon::GetHeight() const { return current_ < 0 ? 0 : images_[static_cast<size_t>(current_)].height; }

void TIcon::SetWidth(int32_t) { throw EInvalidGraphicOperation(SChangeIconSize); }

void TIcon::SetHeight(int32_t) { throw EInvalidGraphicOperation(SChangeIconSize); }

int32_t TIcon::BitCount() const { return current_ < 0 ? 0 : images_[static_cast<size_t>(current_)].bitCount; }

void TIcon::SetCurrentImage(int32_t index) {
    if (index < 0 || index >= ImageCount()) throw EListError(Format(SListIndexError, index));
    if (index == current_) return;
    // An entry that names the image shown shares its pixels: nothing to decode.
    const Image& chosen = images_[static_cast<size_t>(index)];
    const bool same = current_ >= 0 && images_[static_cast<size_t>(current_)].data == chosen.data && shown_;
    std::shared_ptr<const TIconPixels> pixels = same ? shown_ : Decode(chosen);
    DestroyHandle();
    current_ = index;
    shown_ = std::move(pixels);
    Changed(this);
}

HICON TIcon::Handle() {
    if (handle_ == nullptr && shown_) handle_ = MakeHandle(*shown_);
    return handle_;
}

void TIcon::SetHandle(HICON value) {
    if (value == handle_) return;
    if (value == nullptr) {
        Assign(nullptr);
        return;
    }
    auto pixels = std::make_shared<const IconPixels>(PixelsOfHandle(value));
    if (pixels->width > kMaxPngIconExtent || pixels->height > kMaxPngIconExtent) Invalid();
    Image image;
    image.width = pixels->width;
    image.height = pixels->height;
    image.png = pixels->width > kMaxDibIconExtent || pixels->height > kMaxDibIconExtent;
    image.bitCount = image.png ? kAlphaBits : pixels->bits;
    image.data = std::make_shared<const std::vector<BYTE>>(image.png ? PngEntry(*pixels) : DibEntry(*pixels));
    DestroyHandle();
    images_.clear();
    images_.push_back(std::move(image));
    current_ = 0;
    shown_ = std::move(pixels);
    handle_ = value;
    Changed(this);
}

HICON TIcon::ReleaseHandle() {
    Handle();
    return std::exchange(handle_, nullptr);
}

void TIcon::LoadFromStream(TStream* stream) {
    BYTE dir[kIconDirSize];
    const int32_t got = stream->Read(dir, sizeof dir);
    if (got == 0) {
        Assign(nullptr);
        return;
    }
    if (got != static_cast<int32_t>(sizeof dir) || U16(dir) != 0 || U16(dir + 2) != kIconType || U16(dir + 4) == 0)
        Invalid();
    const size_t count = U16(dir + 4);
    if (count > static_cast<size_t>(kMaxIconImages)) throw EInvalidGraphic(SIconTooManyImages);
    const size_t directoryEnd = kIconDirSize + count * kIconEntrySize;
    const int64_t left = stream->Size() - stream->Position();
    if (left < static_cast<int64_t>(directoryEnd - kIconDirSize)) Invalid();
    std::vector<BYTE> entries(count * kIconEntrySize);
    if (stream->Read(entries.data(), static_cast<int32_t>(entries.size())) != static_cast<int32_t>(entries.size()))
        Invalid();

    // Every image must lie inside the file, behind the directory. Sizes and
    // offsets are 32-bit fields: their sums are taken in 64 bits. Entries
    // either name the same bytes as another, sharing its image, or bytes of
    // their own: images that overlap are refused, so that the images kept
    // never hold more bytes than the file.
    constexpr size_t kNotRead = SIZE_MAX;
    std::map<std::pair<uint64_t, uint64_t>, size_t> imageAt;  // (offset, size): index in images
    uint64_t fileEnd = directoryEnd;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* entry = entries.data() + i * kIconEntrySize;
        const uint64_t size = U32(entry + 8);
        const uint64_t offset = U32(entry + 12);
        if (size == 0 || offset < directoryEnd) Invalid();
        fileEnd = std::max(fileEnd, offset + size);
        imageAt.try_emplace({offset, size}, kNotRead);
    }
    uint64_t previousEnd = 0;
    for (const auto& [span, index] : imageAt) {
        if (span.first < previousEnd) Invalid();
        previousEnd = span.first + span.second;
    }
    if (fileEnd > static_cast<uint64_t>(INT32_MAX) ||
        static_cast<int64_t>(fileEnd - directoryEnd) > left - static_cast<int64_t>(entries.size()))
        Invalid();
    std::vector<BYTE> body(static_cast<size_t>(fileEnd - directoryEnd));
    if (!body.empty() &&
        stream->Read(body.data(), static_cast<int32_t>(body.size())) != static_cast<int32_t>(body.size()))
        Invalid();

    // Entries that name the same bytes share one image, whose header is read
    // once; only their pixels are counted again.
    std::vector<Image> images;
    images.reserve(count);
    int64_t pixelsInAll = 0;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* entry = entries.data() + i * kIconEntrySize;
        const uint64_t offset = U32(entry + 12);
        const uint64_t size = U32(entry + 8);
        size_t& known = imageAt.at({offset, size});
        if (known == kNotRead) {
            known = images.size();
            const BYTE* data = body.data() + (offset - directoryEnd);
            Image image;
            image.png = IsPng(data, size);
            const IconPixels header =
                image.png ? ParsePng(data, size, Decoding::Header) : ParseDib(data, size, Decoding::Header);
            image.width = header.width;
            image.height = header.height;
            image.bitCount = header.bits;
            image.data = std::make_shared<const std::vector<BYTE>>(data, data + size);
            images.push_back(std::move(image));
        } else {
            images.push_back(images[known]);
        }
        pixelsInAll += int64_t{images.back().width} * images.back().height;
        if (pixelsInAll > kMaxIconPixels) throw EInvalidGraphic(SIconTooManyPixels);
    }
    const int32_t current = DefaultImage(images);
    std::shared_ptr<const TIconPixels> shown = Decode(images[static_cast<size_t>(current)]);
    DestroyHandle();
    images_ = std::move(images);
    current_ = current;
    shown_ = std::move(shown);
    Changed(this);
}

void TIcon::SaveToStream(TStream* stream) {
    if (images_.empty()) return;
    // Each image's bytes once, in the order the entries first name them.
    std::map<const std::vector<BYTE>*, size_t> offsets;
    std::vector<const std::vector<BYTE>*> bodies;
    size_t offset = kIconDirSize + images_.size() * kIconEntrySize;
    for (const Image& image : images_) {
        if (offsets.try_emplace(image.data.get(), offset).second) {
            bodies.push_back(image.data.get());
            offset += image.data->size();
        }
    }
    std::vector<BYTE> out;
    out.reserve(offset);
    Put16(out, 0);
    Put16(out, kIconType);
    Put16(out, static_cast<WORD>(images_.size()));
    for (const Image& image : images_) {
        // 256 and more is written as 0: the byte cannot hold it.
        out.push_back(static_cast<BYTE>(image.width >= kMaxDibIconExtent ? 0 : image.width));
        out.push_back(static_cast<BYTE>(image.height >= kMaxDibIconExtent ? 0 : image.height));
        out.push_back(static_cast<BYTE>(image.bitCount < kMaxIndexedBits ? 1 << image.bitCount : 0));
        out.push_back(0);
        Put16(out, 1);  // planes
        Put16(out, static_cast<WORD>(image.bitCount));
        Put32(out, static_cast<DWORD>(image.data->size()));
        Put32(out, static_cast<DWORD>(offsets.at(image.data.get())));
    }
    for (const std::vector<BYTE>* body : bodies) out.insert(out.end(), body->begin(), body->end());
    stream->WriteBuffer(out.data(), static_cast<int32_t>(out.size()));
}
