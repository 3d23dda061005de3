// Colours of the graphics classes.
#pragma once

#include <cstdint>

#include "platform/gdi/Windows.h"

// A colour: 0x00BBGGRR for an RGB colour; 0x80000000 | index for a system
// colour; clNone and clDefault are special values.
using TColor = int32_t;

// Positive, so ColorToRGB does not take it for a system colour. TCanvas::Pixels returns it when
// GetPixel fails.
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// Red sits in the lowest byte and blue in the third, the reverse of the usual web notation:
// clMaroon, 0x000080, is red 128, and clNavy, 0x800000, is blue 128.
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
// The colour a new TBrush starts with.
inline constexpr TColor clWhite = 0xFFFFFF;

// System colours.
inline constexpr int32_t kSystemColorFlag = static_cast<int32_t>(0x80000000u);

namespace korvane::win {
// These numbers are positions in kSystemColors in Color.cpp, so a change to either order must be
// made in both. GetSysColor returns 0, black, for an index outside the table.
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
// The last index: the table holds 25 entries, 0 to 24, and a further constant needs a further
// entry there.
inline constexpr int COLOR_INFOBK = 24;
}  // namespace korvane::win

// The flag makes the value negative, which is how ColorToRGB tells a system colour from an RGB
// one; it then keeps the low 8 bits as the index. Without the flag, index 0 here would equal
// clBlack.
inline constexpr TColor clScrollBar = kSystemColorFlag | korvane::win::COLOR_SCROLLBAR;
inline constexpr TColor clBackground = kSystemColorFlag | korvane::win::COLOR_BACKGROUND;
inline constexpr TColor clMenu = kSystemColorFlag | korvane::win::COLOR_MENU;
inline constexpr TColor clWindow = kSystemColorFlag | korvane::win::COLOR_WINDOW;
inline constexpr TColor clWindowFrame = kSystemColorFlag | korvane::win::COLOR_WINDOWFRAME;
inline constexpr TColor clMenuText = kSystemColorFlag | korvane::win::COLOR_MENUTEXT;
inline constexpr TColor clWindowText = kSystemColorFlag | korvane::win::COLOR_WINDOWTEXT;
// The value is 0x8000000D: its low byte gives index 13, whose entry RGB(0x00, 0x78, 0xD7) comes
// back as the COLORREF 0xD77800.
inline constexpr TColor clHighlight = kSystemColorFlag | korvane::win::COLOR_HIGHLIGHT;
inline constexpr TColor clHighlightText = kSystemColorFlag | korvane::win::COLOR_HIGHLIGHTTEXT;
inline constexpr TColor clBtnFace = kSystemColorFlag | korvane::win::COLOR_BTNFACE;
inline constexpr TColor clBtnShadow = kSystemColorFlag | korvane::win::COLOR_BTNSHADOW;
// Follows table entry 17, 0x6D in each channel, and so differs from the fixed clGray with 0x80.
inline constexpr TColor clGrayText = kSystemColorFlag | korvane::win::COLOR_GRAYTEXT;
inline constexpr TColor clBtnText = kSystemColorFlag | korvane::win::COLOR_BTNTEXT;
inline constexpr TColor clBtnHighlight = kSystemColorFlag | korvane::win::COLOR_BTNHIGHLIGHT;
inline constexpr TColor clInfoText = kSystemColorFlag | korvane::win::COLOR_INFOTEXT;
inline constexpr TColor clInfoBk = kSystemColorFlag | korvane::win::COLOR_INFOBK;

namespace korvane::win {
// The RGB value of a system colour index (the classic default scheme).
COLORREF GetSysColor(int index);
}  // namespace korvane::win

// Translates a system colour to its RGB value; other colours pass unchanged
// (clNone and clDefault included, as values with their top bits).
korvane::win::COLORREF ColorToRGB(TColor color);
