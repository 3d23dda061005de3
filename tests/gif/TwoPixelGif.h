// A small GIF file for the tests of the gifkit commands that load and write one.
#pragma once

#include <cstddef>
#include <string>

// 2 x 1 with a global table of two colours, its pixels 0 and 1.
inline constexpr char kTwoPixelsBytes[] =
    "GIF89a"
    "\x02\x00\x01\x00"  // logical screen 2 x 1
    "\x80\x00\x00"      // global table of 2 colours, background 0, aspect 0
    "\x00\x00\x00\xFF\xFF\xFF"
    "\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00"  // frame at 0,0 of 2 x 1, no local table
    "\x02"                                      // LZW minimum code size 2
    "\x02\x44\x0A"  // 3-bit codes, low bits first: clear 4, 0, 1, end 5
    "\x00"
    ";";
inline const std::string kTwoPixels(kTwoPixelsBytes, sizeof kTwoPixelsBytes - 1);
inline constexpr size_t kFirstCodeByte = 31;  // the first byte of the frame's codes
