// Settings of an image that the conversion and animation code read: colour
// reduction, encoder, painter thread priority and the drawing flags.
#pragma once

#include <cstdint>

// Painter threads take the thread class's own TThreadPriority (tpIdle ... tpTimeCritical).
#include "platform/rtl/Threads.h"

// Colour reduction used when true-colour graphics are imported.
enum ReductionMethod : uint8_t {
    rdNone = 0,
    rdWindows20 = 1,
    rdWindowsHalftone = 2,
    rdWindowsGray = 3,
    rdMonochrome = 4,
    rdGrayScale = 5,
    rdColorCube216 = 6,
    rdQuantize = 7,
    rdQuantizeWindows = 8,
    rdUsePalette = 9
};

// Compressor used when frames are written; any value but ekRLE means LZW.
enum EncoderKind : uint8_t { ekLZW = 0, ekRLE = 1 };


// The drawing flags: a 16-bit set of these bits.
using TGIFDrawOptions = uint16_t;
inline constexpr TGIFDrawOptions dfThreaded = 1u << 0;
inline constexpr TGIFDrawOptions dfUseTransparency = 1u << 1;
inline constexpr TGIFDrawOptions dfPlayAnimation = 1u << 2;
inline constexpr TGIFDrawOptions dfRepeat = 1u << 3;
inline constexpr TGIFDrawOptions dfRepeatForever = 1u << 4;
inline constexpr TGIFDrawOptions dfCheckTargetDC = 1u << 5;
inline constexpr TGIFDrawOptions dfDrawOnTarget = 1u << 6;
inline constexpr TGIFDrawOptions dfClearEachPass = 1u << 7;
inline constexpr TGIFDrawOptions dfTileArea = 1u << 8;
inline constexpr TGIFDrawOptions dfAllowDither = 1u << 9;
inline constexpr TGIFDrawOptions dfDitherPaletteOnly = 1u << 10;

// The steps of OptimizeImage: a set held in one byte.
using OptimizeOptions = uint8_t;
// Trim transparent borders; remove frames left empty.
inline constexpr OptimizeOptions optTrimFrames = 1u << 0;
// Make pixels that repeat the frame shown before transparent.
inline constexpr OptimizeOptions optHideUnchanged = 1u << 1;
// Drop transparency and disposal that have no effect; remove extensions that
// carry nothing (comments, plain text, unregistered application blocks) and
// frames left empty.
inline constexpr OptimizeOptions optCleanUp = 1u << 2;
// Sort the global and every local colour map by use and drop unused colours.
inline constexpr OptimizeOptions optColorMaps = 1u << 3;
// No step of its own: only checks the reduction method.
inline constexpr OptimizeOptions optReduction = 1u << 4;
inline constexpr OptimizeOptions kAllOptimizeOptions =
    optTrimFrames | optHideUnchanged | optCleanUp | optColorMaps | optReduction;

