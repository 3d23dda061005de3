// 8-bit texts of the system's ANSI code page, as the window functions take them.
#pragma once

#include <string>

#include "platform/rtl/WinTypes.h"

// The simplified-Chinese code page (GBK), the ANSI code page this system's
// texts are written in.
inline constexpr korvane::win::UINT kCodePageGBK = 936;

korvane::win::UINT GetACP();
void SetACP(korvane::win::UINT codePage);
// Converts a text of the ANSI code page to UTF-8; bytes that are not text of
// the code page become '?'. Null gives an empty text.
std::string AnsiToUtf8(const char* text);
// The reverse; characters outside the code page become '?'.
std::string Utf8ToAnsi(const std::string& text);
