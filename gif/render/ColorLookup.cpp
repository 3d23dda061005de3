/*
 * Ignores the palette, so colorCount_ stays 0 until a derived class sets it.
 */
#include "gif/render/ColorLookup.h"

using namespace korvane::win;

TColorLookup::TColorLookup(HPALETTE /*palette*/) {}
