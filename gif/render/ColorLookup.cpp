/*
 * Ignores the palette; colorCount_ stays 0 until a derived class sets it.
 */
#include "gif/render/ColorLookup.h"

TColorLookup::TColorLookup(HPALETTE /*palette*/) {}
