// Builds a new 8-bit or 24-bit bitmap row by row.
//
// The rows live in a device-independent bitmap of our own, laid out as a
// Windows BMP file without its 14-byte file header:
//
//   offset  size  field (little-endian BITMAPINFOHEADER)
//        0     4  header size, 40
//        4     4  width
//        8     4  height, positive: rows stored bottom-up
//       12     2  planes, 1
//       14     2  bits per pixel, 8 or 24
//       16     4  compression, 0 (BI_RGB)
//       20    16  image size, x and y resolution: 0
//       32     4  colours used: 256 (8-bit) or 0
//       36     4  important colours: palette entries copied (8-bit) or 0
//       40  1024  8-bit only: 256 x (blue, green, red, 0); entries past the
//                 palette's are black
//   then the pixel rows, each padded to a multiple of 4 bytes.
//
// The rows are those of a DIB section made with this header; ending the
// writer hands it to the target bitmap (as loading the BMP file of header
// and rows would), so the bitmap holds the pixels only after that.
#pragma once

#include <cstdint>
#include <vector>

#include "gif/render/DIB.h"

class TDIBWriter : public TDIB {
public:
    // Raises GIFException "Unsupported PixelFormat" for formats other than
    // pf8bit and pf24bit, and "Invalid image dimensions" for an empty (or a
    // negative) width or a zero height. Allocates nothing yet. Neither the
    // bitmap nor the palette (the 8-bit colour table's source; may be null) is owned.
    TDIBWriter(TBitmap* bitmap, TPixelFormat pixelFormat, int32_t width, int32_t height,
               korvane::win::HPALETTE palette);
    // Ends the writer as Release does if it was not ended yet. Errors of the
    // write-back cannot leave a destructor; call Release to see them.
    ~TDIBWriter() override;

    std::string ClassName() const override { return "TDIBWriter"; }

    // Builds the DIB on first use; raises EInvalidGraphicOperation "Scan line
    // index out of range" for a row outside 0 .. height - 1.
    void* RowAddress(int32_t row) override;

    // Loads what was written into the target bitmap and frees the DIB. A writer
    // whose rows were never asked for leaves its bitmap untouched.
    void Release();

    // The bitmap-info header and colour table as built; empty until built.
    const std::vector<korvane::win::BYTE>& Header() const { return header_; }

    static constexpr int32_t kInfoHeaderSize = 40;
    static constexpr int32_t kColorTableEntries = 256;
    // The file header in front of the layout above in a .bmp file.
    static constexpr int32_t kFileHeaderSize = 14;

private:
    void BuildDib();
    void ReleaseDib();
    void WriteBack();
    int64_t RowBytes() const;

    std::vector<korvane::win::BYTE> header_;  // owned; empty until built
    int32_t headerSize_;
    korvane::win::HBITMAP dib_ = nullptr;   // owned until handed to the bitmap
    korvane::win::BYTE* pixels_ = nullptr;  // dib_'s rows
    int64_t pixelSize_ = 0;
    korvane::win::HPALETTE palette_;  // not owned
    int32_t height_;
    int32_t width_;
};
