#include "gif/render/DIBWriter.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "gif/model/GIFTypes.h"
#include "gif/render/DIBAccess.h"

using namespace korvane::win;

namespace {
constexpr WORD kBitsPerPixel8 = 8;
constexpr WORD kBitsPerPixel24 = 24;
constexpr WORD kPlanes = 1;
}  // namespace

TDIBWriter::TDIBWriter(TBitmap* bitmap, TPixelFormat pixelFormat, int32_t width, int32_t height,
                       HPALETTE palette)
    : TDIB(bitmap, pixelFormat),
      headerSize_(kInfoHeaderSize),
      palette_(palette),
      height_(height),
      width_(width) {
    if (pixelFormat != pf8bit && pixelFormat != pf24bit) RaiseGIFError(dibmsg::UnsupportedPixelFormat);
    // A negative width would give negative row sizes; it is as unusable as 0.
    if (width <= 0 || height == 0) RaiseGIFError(dibmsg::InvalidDimensions);
}

TDIBWriter::~TDIBWriter() {
    try {
        Release();
    } catch (...) {
        // The destructor may run while another exception is on its way; the
        // caller discards the bitmap of a failed build anyway.
        ReleaseDib();
    }
}

void TDIBWriter::Release() {
    // Free the DIB on every way out, also when loading raises.
    struct DibGuard {
        TDIBWriter* writer;
        ~DibGuard() { writer->ReleaseDib(); }
    } guard{this};
    WriteBack();
}

int64_t TDIBWriter::RowBytes() const {
    return AlignedRowBytes(width_, pixelFormat_ == pf8bit ? kBitsPerPixel8 : kBitsPerPixel24, kDibRowAlignment);
}

void TDIBWriter::BuildDib() {
    ReleaseDib();
    try {
        const bool indexed = pixelFormat_ == pf8bit;
        headerSize_ = indexed ? kInfoHeaderSize + kColorTableEntries * static_cast<int32_t>(sizeof(RGBQUAD))
                              : kInfoHeaderSize;
        header_.assign(headerSize_, 0);

        BITMAPINFOHEADER info;
        info.biSize = kInfoHeaderSize;
        info.biWidth = width_;
        info.biHeight = height_;
        info.biPlanes = kPlanes;
        info.biBitCount = indexed ? kBitsPerPixel8 : kBitsPerPixel24;
        info.biCompression = BI_RGB;
        info.biSizeImage = 0;
        info.biXPelsPerMeter = 0;
        info.biYPelsPerMeter = 0;
        info.biClrUsed = 0;
        info.biClrImportant = 0;

        if (indexed) {
            UINT count = 0;
            if (palette_ != nullptr) {
                WORD entries = 0;
                if (GetObject(palette_, sizeof(entries), &entries) != 0) count = entries;
            }
            // The colour table has room for 256 entries, whatever the palette holds.
            if (count > static_cast<UINT>(kColorTableEntries)) count = kColorTableEntries;
            auto* table = reinterpret_cast<RGBQUAD*>(header_.data() + kInfoHeaderSize);
            if (count > 0) {
                std::vector<PALETTEENTRY> entries(count);
                count = GetPaletteEntries(palette_, 0, count, entries.data());
                for (UINT i = 0; i < count; ++i)
                    table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
            }
            // Entries from count on stay all zeros (black) from the assign above.
            info.biClrUsed = kColorTableEntries;
            info.biClrImportant = count;
        }
        std::memcpy(header_.data(), &info, sizeof(info));

        pixelSize_ = RowBytes() * std::abs(static_cast<int64_t>(height_));
        // The bitmap's file form, which the layout above describes, must fit
        // a .bmp file's 32-bit sizes.
        const int64_t limit = std::numeric_limits<int32_t>::max() - kFileHeaderSize - headerSize_;
        if (pixelSize_ > limit) throw EOutOfMemory(dibmsg::DibAllocationFailed);
        // The rows are written straight into the DIB section that the bitmap
        // takes over at the end, the same pixels and colour table that loading
        // the file form would give it. Zeroed, so that rows the caller leaves
        // unwritten and the padding are black.
        void* bits = nullptr;
        dib_ = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(header_.data()), DIB_RGB_COLORS, &bits,
                                nullptr, 0);
        pixels_ = static_cast<BYTE*>(bits);
        if (dib_ == nullptr || pixels_ == nullptr) throw EOutOfMemory(dibmsg::DibAllocationFailed);
    } catch (...) {
        ReleaseDib();
        throw;
    }
}

void TDIBWriter::ReleaseDib() {
    header_.clear();
    if (dib_ != nullptr) DeleteObject(dib_);
    dib_ = nullptr;
    pixels_ = nullptr;
    pixelSize_ = 0;
}

void* TDIBWriter::RowAddress(int32_t row) {
    if (pixels_ == nullptr) BuildDib();
    if (pixels_ == nullptr) RaiseGIFError(dibmsg::NoDib);
    if (row < 0 || row >= height_) throw EInvalidGraphicOperation(dibmsg::ScanLineOutOfRange);
    GdiFlush();
    const int64_t stored = height_ > 0 ? height_ - 1 - row : row;
    return pixels_ + stored * RowBytes();
}

void TDIBWriter::WriteBack() {
    if (pixels_ == nullptr) return;
    GdiFlush();
    pixels_ = nullptr;
    bitmap_->SetHandle(std::exchange(dib_, nullptr));
}
