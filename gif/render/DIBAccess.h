// Low-level bitmap routines of the component: the guard for GDI results, the
// DIB row-size rule, the 216-colour cube palette and the pixel-format accessors.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/Windows.h"
#include "platform/vcl/Bitmap.h"

namespace dibmsg {
inline constexpr const char* OutOfResources = "Out of system resources";
inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* InvalidDimensions = "Invalid image dimensions";
inline constexpr const char* NoDib = "Image has no DIB";
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* DibAllocationFailed = "Failed to allocate memory for GIF DIB";
}  // namespace dibmsg

// Raises EOutOfResources with the system's text for GetLastError, or
// "Out of system resources" when there is none.
[[noreturn]] void RaiseLastGdiError();

// Answers a non-zero GDI result unchanged; for zero (a failed call) raises
// EOutOfResources as RaiseLastGdiError does.
template <class T>
T CheckGdiHandle(T value) {
    if (!value) RaiseLastGdiError();
    return value;
}

// For the bitmaps drawing makes at a frame's size, whose failure the caller
// should see named rather than as a bare system text: "<what> of W x H pixels
// cannot be made: <reason>".
std::string FrameBitmapFailure(const char* what, int64_t width, int64_t height, const std::string& reason);
// Answers a bitmap made for width x height pixels unchanged; for a failed
// call (null) raises EOutOfResources with FrameBitmapFailure and the system's
// text for GetLastError.
korvane::win::HBITMAP CheckFrameBitmap(korvane::win::HBITMAP bitmap, const char* what, int64_t width, int64_t height);

// Bytes of one pixel row: width x bits rounded up to a multiple of alignment
// bits (DIB rows use 32), in bytes.
int64_t AlignedRowBytes(int64_t width, int64_t bitsPerPixel, int64_t alignment);

inline constexpr int kDibRowAlignment = 32;

// A new logical palette of the 216-colour cube, owned by the caller: entry
// 36 r + 6 g + b (r, g, b from 0 to 5) is (51 r, 51 g, 51 b), red varying slowest.
korvane::win::HPALETTE CreateNetscapePalette();

TPixelFormat GetBitmapPixelFormat(TBitmap* bitmap);
// The bitmap converts its pixels to the new format.
void SetBitmapPixelFormat(TBitmap* bitmap, TPixelFormat format);
