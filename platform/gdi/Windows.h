// The platform's graphics and system interface as the component uses it:
// basic types, object handles, palettes, device contexts, bitmaps, blits,
// device capabilities, global memory and clipboard formats.
// Everything here works without a display and from any thread.
#pragma once

#include "platform/rtl/WinTypes.h"

template <class To, class From>
inline To HandleCast(From handle) {
    return reinterpret_cast<To>(handle);
}
inline HGDIOBJ ToGdiObj(HBITMAP h) { return HandleCast<HGDIOBJ>(h); }
inline HGDIOBJ ToGdiObj(HPALETTE h) { return HandleCast<HGDIOBJ>(h); }
inline HGDIOBJ ToGdiObj(HBRUSH h) { return HandleCast<HGDIOBJ>(h); }
inline HGDIOBJ ToGdiObj(HPEN h) { return HandleCast<HGDIOBJ>(h); }
inline HGDIOBJ ToGdiObj(HFONT h) { return HandleCast<HGDIOBJ>(h); }
inline HGDIOBJ ToGdiObj(HGDIOBJ h) { return h; }

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    friend bool operator==(const RECT&, const RECT&) = default;
};
struct POINT {
    LONG x = 0;
    LONG y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};
struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// A colour that selects palette entry i of the DC's palette.
constexpr COLORREF PALETTEINDEX(WORD i) { return 0x01000000u | i; }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// --- Palettes ------------------------------------------------------------

inline constexpr BYTE PC_RESERVED = 0x01;
inline constexpr BYTE PC_EXPLICIT = 0x02;
inline constexpr BYTE PC_NOCOLLAPSE = 0x04;

struct PALETTEENTRY {
    BYTE peRed = 0;
    BYTE peGreen = 0;
    BYTE peBlue = 0;
    BYTE peFlags = 0;
};

// Header followed in memory by palNumEntries entries. Allocate with
// sizeof(LOGPALETTE) + (n - 1) * sizeof(PALETTEENTRY) bytes.
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
inline constexpr WORD kPaletteVersion = 0x300;

HPALETTE CreatePalette(const LOGPALETTE* logPalette);
// Copies up to count entries from start; with entries null answers the palette's size.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
HPALETTE CreateHalftonePalette(HDC dc);

// --- Objects -------------------------------------------------------------

inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_METADC = 4;
inline constexpr DWORD OBJ_PAL = 5;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_REGION = 8;
inline constexpr DWORD OBJ_METAFILE = 9;
inline constexpr DWORD OBJ_MEMDC = 10;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int DEFAULT_PALETTE = 15;

HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ object);
template <class H>
inline BOOL DeleteObject(H handle) {
    return DeleteObject(HandleCast<HGDIOBJ>(handle));
}
// One of the OBJ_ constants, or 0 for a handle that names no live object.
DWORD GetObjectType(HGDIOBJ object);
template <class H>
inline DWORD GetObjectType(H handle) {
    return GetObjectType(HandleCast<HGDIOBJ>(handle));
}
// Fills a BITMAP (or DIBSECTION) for a bitmap, a WORD entry count for a palette.
int GetObject(HGDIOBJ object, int size, void* buffer);
template <class H>
inline int GetObject(H handle, int size, void* buffer) {
    return GetObject(HandleCast<HGDIOBJ>(handle), size, buffer);
}
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
template <class H>
inline H SelectObject(HDC dc, H handle) {
    return HandleCast<H>(SelectObject(dc, HandleCast<HGDIOBJ>(handle)));
}
BOOL GdiFlush();

// --- Errors --------------------------------------------------------------

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;

DWORD GetLastError();
void SetLastError(DWORD error);

inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
// Writes the text of a system error number into buffer; answers its length.
DWORD FormatMessage(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer,
                    DWORD size, void* arguments);

// --- Clipboard formats ---------------------------------------------------

// Process-wide table of named formats: the same name (compared without regard
// to case) always answers the same number; numbers start at 0xC000.
UINT RegisterClipboardFormat(const char* name);
// Copies the name of a registered format; answers its length or 0.
int GetClipboardFormatName(UINT format, char* buffer, int size);

// --- Device contexts and capabilities ------------------------------------

// The screen's device context for hwnd null; release it with ReleaseDC.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int NUMRESERVED = 106;
inline constexpr int RC_PALETTE = 0x0100;
int GetDeviceCaps(HDC dc, int index);

// The screen the device context of GetDC(null) describes. Without a display it
// is 32 bits per pixel in one plane; the program sets the real display's format
// and tests may make it an 8-bit palette display.
struct ScreenFormat {
    int bitsPerPixel = 32;
    int planes = 1;
    int width = 1024;
    int height = 768;
    int pixelsPerInch = 96;
};
ScreenFormat GetScreenFormat();
void SetScreenFormat(const ScreenFormat& format);
