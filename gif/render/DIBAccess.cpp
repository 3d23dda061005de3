/*
 * Turns failed GDI calls into EOutOfResources and supplies the row-size and palette arithmetic for
 * drawing. Both raising functions take their text from LastGdiErrorText, which reads the thread's
 * last error, so they must run straight after the failing call, before another API call can change
 * it. With no text they fall back to a fixed message.
 */
#include "gif/render/DIBAccess.h"

#include <array>
#include <vector>

#include "gif/render/NetscapeColorLookup.h"
#include "platform/rtl/SysUtils.h"

using namespace korvane::win;

namespace {
constexpr DWORD kUserDefaultLanguage = 0x0400;
constexpr DWORD kMessageBufferSize = 256;
constexpr int kBitsPerByte = 8;
}  // namespace

namespace {
// The system's text for the last GDI error, empty when there is none.
std::string LastGdiErrorText() {
    const DWORD code = GetLastError();
    if (code == ERROR_SUCCESS) return {};
    std::array<char, kMessageBufferSize> text{};
    // Inserts are ignored because no arguments are passed for them. A failed lookup returns length
    // 0 and so an empty string, which makes the callers use their fallback.
    const DWORD length = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                       kUserDefaultLanguage, text.data(), kMessageBufferSize, nullptr);
    return std::string(text.data(), length);
}
}  // namespace

void RaiseLastGdiError() {
    const std::string text = LastGdiErrorText();
    throw EOutOfResources(text.empty() ? std::string(dibmsg::OutOfResources) : text);
}

std::string FrameBitmapFailure(const char* what, int64_t width, int64_t height, const std::string& reason) {
    return Format("%s of %lld x %lld pixels cannot be made: %s", what, static_cast<long long>(width),
                  static_cast<long long>(height), reason.c_str());
}

HBITMAP CheckFrameBitmap(HBITMAP bitmap, const char* what, int64_t width, int64_t height) {
    if (bitmap != nullptr) return bitmap;
    const std::string text = LastGdiErrorText();
    throw EOutOfResources(FrameBitmapFailure(what, width, height, text.empty() ? dibmsg::OutOfResources : text));
}

int64_t AlignedRowBytes(int64_t width, int64_t bitsPerPixel, int64_t alignment) {
    // Adding alignment - 1 before dividing rounds up: 5 pixels of 24 bits are 120 bits, rounded to
    // 128, so 16 bytes.
    return (width * bitsPerPixel + alignment - 1) / alignment * alignment / kBitsPerByte;
}

HPALETTE CreateNetscapePalette() {
    constexpr int kLevels = TNetscapeColorLookup::kLevels;
    constexpr int kStep = TNetscapeColorLookup::kLevelStep;
    constexpr int kColors = TNetscapeColorLookup::kCubeColors;
    // LOGPALETTE already contains one entry, so room for only kColors - 1 more is added.
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + (kColors - 1) * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(buffer.data());
    palette->palVersion = kPaletteVersion;
    palette->palNumEntries = kColors;
    PALETTEENTRY* entry = palette->palPalEntry;
    for (int r = 0; r < kLevels; ++r)
        for (int g = 0; g < kLevels; ++g)
            for (int b = 0; b < kLevels; ++b)
                *entry++ = {static_cast<BYTE>(r * kStep), static_cast<BYTE>(g * kStep), static_cast<BYTE>(b * kStep), 0};
    // CreatePalette copies the entries, so the buffer may be freed on return.
    return CheckGdiHandle(CreatePalette(palette));
}

TPixelFormat GetBitmapPixelFormat(TBitmap* bitmap) { return bitmap->PixelFormat(); }

void SetBitmapPixelFormat(TBitmap* bitmap, TPixelFormat format) { bitmap->SetPixelFormat(format); }
