// Colour reduction: turns a picture into an 8-bit palette bitmap by a reduction
// method (which palette and which colour lookup) and a dither kind.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/image/GIFImageSettings.h"
#include "gif/render/DitherKind.h"
#include "platform/vcl/Bitmap.h"

inline constexpr ReductionMethod kLastReductionMethod = rdUsePalette;
// rdQuantize makes 2^bits colours; bits outside 0 .. 8 are taken as the
// nearest of the two (a palette holds at most 256 entries).
inline constexpr int32_t kMaxReductionBits = 8;
// Above this many pixels the result is set to 1 bit per pixel before the
// reduced pixels replace it, so that a result left unfilled holds little.
inline constexpr int64_t kLargeReductionPixels = 500000;

// A new bitmap that the caller owns: the source reduced to 8 bits per pixel
// with the method's palette as its colour table (rdNone: a 24-bit copy).
//
// Every method but rdNone converts the source to 24 bits per pixel in place;
// it stays so. The palette is read only by rdUsePalette and never taken over.
// A method above rdUsePalette, a dither kind above dkBurkes or a palette
// without colours (rdUsePalette with a null palette) give an empty bitmap and
// no error. An empty source raises GIFException "Invalid image dimensions";
// errors of palette creation and of the bitmaps pass on, and nothing is left
// behind.
std::unique_ptr<TBitmap> ReduceBitmap(TBitmap* source, ReductionMethod method, DitherKind dither, int32_t reductionBits,
                                      korvane::win::HPALETTE palette);
