// The platform's graphics and system interface as the component uses it:
// basic types, object handles, palettes, device contexts, bitmaps, blits,
// filled shapes, icons, device capabilities, global memory and clipboard formats.
// Everything here works without a display and from any thread.
#pragma once

#include "platform/rtl/WinTypes.h"

namespace korvane::win {

template <class To, class From>
inline To HandleCast(From handle) {
    return reinterpret_cast<To>(handle);
}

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

// --- Bitmaps and device-independent bitmaps --------------------------------

// A colour-table entry of a DIB, in file order: blue, green, red, reserved.
struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
    friend bool operator==(const RGBQUAD&, const RGBQUAD&) = default;
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;

// The 40-byte info header of a DIB; biHeight > 0 stores rows bottom-up,
// biHeight < 0 top-down.
#pragma pack(push, 2)
struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = BI_RGB;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

// The 14-byte header in front of a DIB in a .bmp file.
struct BITMAPFILEHEADER {
    WORD bfType = 0x4D42;  // "BM"
    DWORD bfSize = 0;
    WORD bfReserved1 = 0;
    WORD bfReserved2 = 0;
    DWORD bfOffBits = 0;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPFILEHEADER) == 14);

// Header followed in memory by the colour table (or, for BI_BITFIELDS, the
// three DWORD masks red, green, blue). Allocate with room for the table.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// What GetObject answers for a bitmap. bmBits is null for device-dependent bitmaps.
struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 0;
    void* bmBits = nullptr;
};

// What GetObject answers for a DIB section when given room for it.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3] = {0, 0, 0};
    HANDLE dshSection = nullptr;
    DWORD dsOffset = 0;
};

inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

// A device-dependent bitmap: planes * bitsPerPixel of 1 gives a monochrome
// bitmap, anything else a bitmap of the screen's format. bits, when given,
// are rows top-down, each padded to a multiple of 16 bits.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A bitmap of the format of the bitmap selected into dc (a DIB section of the
// same format and colour table for a DIB section, monochrome for a monochrome
// bitmap, the screen's format otherwise).
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A DIB section of 1, 4, 8, 16, 24 or 32 bits per pixel (BI_RGB, or
// BI_BITFIELDS for 16 and 32). *bits receives the pixel memory, which lives as
// long as the bitmap. section and offset must be null and 0.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// Reads lines [start, start + count) of the bitmap into bits in the format
// of info (top-down for a negative biHeight). With bits null fills in info's
// header (and its colour table for indexed bitmaps). Answers the lines copied.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT count, void* bits, BITMAPINFO* info, UINT usage);
// Writes lines of a DIB into the bitmap, converting to its format.
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT count, const void* bits, const BITMAPINFO* info,
              UINT usage);
// The colour table of the DIB section selected into dc; answers the entries copied.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);

// --- Brushes and pens ----------------------------------------------------

HBRUSH CreateSolidBrush(COLORREF color);
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;
HPEN CreatePen(int style, int width, COLORREF color);

// --- Drawing state -------------------------------------------------------

// Both answer the previous colour, or CLR_INVALID for a bad DC.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF GetBkColor(HDC dc);
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
int SetBkMode(HDC dc, int mode);
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
inline constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
inline constexpr int STRETCH_ORSCANS = WHITEONBLACK;
inline constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
inline constexpr int STRETCH_HALFTONE = HALFTONE;
// Answers the previous mode. Stretching always samples the nearest pixel.
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
// The rectangle of the surface of the DC (the selected bitmap or the screen).
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int ERROR_REGION = 0;
int GetClipBox(HDC dc, RECT* rect);
// The colour of one pixel, or CLR_INVALID outside the surface.
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// --- Blits and raster operations -----------------------------------------

// A ternary raster operation: its code in bits 16..23 is the truth table of
// (pattern 0xF0, source 0xCC, destination 0xAA).
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGECOPY = 0x00C000CA;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATPAINT = 0x00FB0A09;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD DSTCOPY = 0x00AA0029;  // destination unchanged
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
// MaskBlt's quaternary operation: fore where the mask bit is 1, back where it is 0.
constexpr DWORD MAKEROP4(DWORD fore, DWORD back) { return ((back << 8) & 0xFF000000u) | fore; }

// Colour <-> monochrome transfers: a colour source becomes 1 where it equals
// the source DC's background colour, 0 elsewhere; a monochrome source draws
// the destination DC's text colour for 0 and background colour for 1.
// Indexed sources are read through their colour tables; raster operations
// combine the destination's pixel values (colour-table indices for indexed
// destinations).
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
// Samples the nearest source pixel; a negative extent runs from its origin
// towards smaller coordinates, so opposite signs mirror the picture.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sourceWidth,
                int sourceHeight, DWORD rop);
// mask must be a monochrome bitmap (or null for the fore operation alone).
BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, HBITMAP mask, int mx,
             int my, DWORD rop4);
// Raster operation with the selected brush as pattern and no source.
BOOL PatBlt(HDC dest, int x, int y, int width, int height, DWORD rop);
int FillRect(HDC dest, const RECT* rect, HBRUSH brush);

// --- Filled shapes -------------------------------------------------------

// Both fill with the DC's brush and outline with its pen. A pixel is filled
// when its centre lies inside the shape: the ellipse inscribed in the
// rectangle (corners in any order), or the polygon by the even-odd rule. So
// a rectangle's right and bottom edges stay outside, as with FillRect. The
// outline is a line one pixel wide: for the ellipse its outermost filled
// pixels, for the polygon the edges from vertex to vertex, both ends
// included and the last vertex joined to the first. A pen of width w > 1
// paints the w x w square around every pixel of that line; PS_NULL paints
// no outline and the null brush fills nothing.
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// count must be at least 2.
BOOL Polygon(HDC dc, const POINT* points, int count);

// --- Icons ---------------------------------------------------------------

// An icon is a monochrome AND mask (1 where the screen shows through) and a
// colour (XOR) bitmap of the same size, which may be 32 bits with alpha in
// the top byte. Without a colour bitmap the mask is twice as high: AND mask
// above, XOR mask below (a monochrome icon). Icon handles name no GDI
// object: GetObjectType answers 0 and DeleteObject refuses them.
struct ICONINFO {
    BOOL fIcon = TRUE;  // FALSE: a cursor, whose hotspot counts
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    HBITMAP hbmMask = nullptr;
    HBITMAP hbmColor = nullptr;
};

inline constexpr DWORD ERROR_INVALID_CURSOR_HANDLE = 1402;

// Copies both bitmaps: the mask as a monochrome bitmap (a colour mask is
// white where it is 1), the colour bitmap as it is, in its own format. The
// icon's size is the colour bitmap's (the mask covers at least that much).
HICON CreateIconIndirect(const ICONINFO* info);
// Hands out new copies that the caller deletes: the mask as a monochrome
// bitmap and the colour bitmap in its own format (null for a monochrome
// icon). An icon with alpha answers 1 in the mask also where alpha is 0.
// An icon's hotspot is its centre.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DestroyIcon(HICON icon);

inline constexpr UINT DI_MASK = 0x0001;
inline constexpr UINT DI_IMAGE = 0x0002;
inline constexpr UINT DI_NORMAL = DI_MASK | DI_IMAGE;
// Draws the icon into cx x cy pixels at (x, y) (0 takes the icon's own
// width or height), sampling the nearest icon pixel; a negative extent runs
// from x or y towards smaller coordinates, as StretchBlt's does. DI_MASK
// ANDs the mask (black for 0, white for 1) into the destination, DI_IMAGE
// puts the colour bitmap there (XOR after the mask, a copy alone). A 32-bit
// colour bitmap with any alpha that is not 0 is blended instead, unmasked,
// with straight (not premultiplied) alpha. A brush fills the area first.
// The step (of animated cursors) is ignored.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH brush, UINT flags);
// DrawIconEx at the icon's own size with DI_NORMAL.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// --- Global memory -------------------------------------------------------

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
// Process-wide blocks that any thread may use. GlobalFree answers null on
// success and the handle itself when it names no block.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL memory);
// Answers TRUE while the block is still locked.
BOOL GlobalUnlock(HGLOBAL memory);
size_t GlobalSize(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
inline constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
// The block's lock count (GMEM_LOCKCOUNT bits), or GMEM_INVALID_HANDLE when the handle names no block.
UINT GlobalFlags(HGLOBAL memory);
template <class H>
inline UINT GlobalFlags(H memory) { return GlobalFlags(HandleCast<HGLOBAL>(memory)); }
template <class H>
inline void* GlobalLock(H memory) { return GlobalLock(HandleCast<HGLOBAL>(memory)); }
template <class H>
inline BOOL GlobalUnlock(H memory) { return GlobalUnlock(HandleCast<HGLOBAL>(memory)); }
template <class H>
inline size_t GlobalSize(H memory) { return GlobalSize(HandleCast<HGLOBAL>(memory)); }

// Standard clipboard formats of pictures.
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_PALETTE = 9;
inline constexpr UINT CF_DIB = 8;

// --- Clipboard -----------------------------------------------------------

inline constexpr UINT CF_TEXT = 1;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// One process-wide clipboard. A thread opens it (failing with
// ERROR_ACCESS_DENIED while another thread has it open), may empty it and
// place data, and closes it. Placed data belongs to the clipboard: CF_BITMAP
// takes a bitmap, CF_PALETTE a palette, every other format a global memory
// block; emptying the clipboard or placing another item of the same format
// deletes or frees what was there. Reading needs the clipboard open too; the
// handles it answers stay the clipboard's.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Answers the data on success; null (with the reason in GetLastError) when the
// clipboard is not open by this thread, the data is null or is not an object of
// the kind the format takes. On failure the caller keeps the data.
HANDLE SetClipboardData(UINT format, HANDLE data);
template <class H>
inline HANDLE SetClipboardData(UINT format, H data) {
    return SetClipboardData(format, HandleCast<HANDLE>(data));
}
HANDLE GetClipboardData(UINT format);
// The queries below need the clipboard open by no one.
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
// The formats in the order they were placed: 0 gives the first, a format the
// one after it; 0 at the end.
UINT EnumClipboardFormats(UINT format);
// Counts every change of the content (emptying or placing data), so that a
// bridge to another clipboard can tell whether it changed.
DWORD GetClipboardSequenceNumber();

}  // namespace korvane::win
