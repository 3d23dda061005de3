// The basic types and handle kinds of the platform interface, shared by the
// runtime (events, threads, messages) and the GDI.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::win {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;
using COLORREF = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// GLib, X11 and others define TRUE and FALSE as macros of these same values;
// when one of them came first, its macros serve instead.
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif

// Opaque handles. Each kind is a distinct type; HGDIOBJ accepts them all.
using HANDLE = struct HANDLE__*;
using HGDIOBJ = struct HGDIOBJ__*;
using HBITMAP = struct HBITMAP__*;
using HPALETTE = struct HPALETTE__*;
using HBRUSH = struct HBRUSH__*;
using HPEN = struct HPEN__*;
using HFONT = struct HFONT__*;
using HDC = struct HDC__*;
using HWND = struct HWND__*;
using HGLOBAL = struct HGLOBAL__*;
using HICON = struct HICON__*;
using HINSTANCE = struct HINSTANCE__*;

}  // namespace korvane::win
