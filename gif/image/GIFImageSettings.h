// Settings of an image that the conversion and animation code read: colour
// reduction, encoder, painter thread priority and the drawing flags.
#pragma once

#include <cstdint>

// Painter threads take the thread class's own TThreadPriority (tpIdle ... tpTimeCritical).
#include "platform/rtl/Threads.h"

// Colour reduction used when true-colour graphics are imported: which palette
// the picture's colours are mapped onto.
enum ReductionMethod : uint8_t {
    rdNone = 0,             // no reduction: the picture's own colours, at most 256
    rdWindows20 = 1,        // the 20 static system colours
    rdWindowsHalftone = 2,  // the screen's halftone palette
    rdWindowsGray = 3,      // the four system greys (black, 128, 192, white)
    rdMonochrome = 4,       // black and white
    rdGrayScale = 5,        // 256 greys
    rdColorCube216 = 6,     // the 6 x 6 x 6 colour cube (the default)
    rdQuantize = 7,         // the octree quantizer's 2^bits colours of the picture
    rdQuantizeWindows = 8,  // 236 quantized colours between the 20 system colours
    rdUsePalette = 9        // a palette the caller gives (ReduceBitmap only)
};

// Compressor used when frames are written; any value but ekRLE means LZW.
// ekRLE writes runs of one colour as repeated codes: larger files, and
// read by every GIF decoder.
enum EncoderKind : uint8_t { ekLZW = 0, ekRLE = 1 };

// The drawing flags: a 16-bit set of these bits (TGIFImage::DrawFlags). The
// default set is dfThreaded, dfUseTransparency, dfPlayAnimation, dfRepeat,
// dfAllowDither and dfDitherPaletteOnly (0x060F).
using TGIFDrawOptions = uint16_t;
// An animation plays on a painter thread of its own, which hands every
// painting step and event to the main thread. Clear: the painter plays the
// whole animation inside Draw, pumping the thread's messages while it waits.
inline constexpr TGIFDrawOptions dfThreaded = 1u << 0;
// Frames are drawn through their transparency masks, and restoring to the
// background puts back the destination's look when the painter started.
// Clear: transparent pixels show their colour, and the backdrop colour fills.
inline constexpr TGIFDrawOptions dfUseTransparency = 1u << 1;
// Images of several frames are animated. Clear: only the first frame is drawn.
inline constexpr TGIFDrawOptions dfPlayAnimation = 1u << 2;
// With dfPlayAnimation: passes are repeated as the file's loop extension asks
// (a loop count of 0 repeats without end on a threaded painter). Clear: one pass.
inline constexpr TGIFDrawOptions dfRepeat = 1u << 3;
// With dfPlayAnimation and dfRepeat: repeat without end whatever the loop count.
inline constexpr TGIFDrawOptions dfRepeatForever = 1u << 4;
// The painter stops quietly when the target canvas's device context is no
// longer a window's (only while it paints through its buffers).
inline constexpr TGIFDrawOptions dfCheckTargetDC = 1u << 5;
// The painter draws straight onto the canvas and rectangle given to Draw
// instead of into the image's cached bitmap; the canvas must then outlive the
// painter (stop it before the canvas goes).
inline constexpr TGIFDrawOptions dfDrawOnTarget = 1u << 6;
// Frame 0's area is returned to the background each time frame 0 is about to
// be drawn, so every pass starts from a clean screen.
inline constexpr TGIFDrawOptions dfClearEachPass = 1u << 7;
// The image is repeated across the rectangle at its own size instead of
// being stretched into it.
inline constexpr TGIFDrawOptions dfTileArea = 1u << 8;
// Frame bitmaps may be dithered to the 216-colour cube.
inline constexpr TGIFDrawOptions dfAllowDither = 1u << 9;
// With dfAllowDither: dither only on a palette display (PaletteDisplay()).
inline constexpr TGIFDrawOptions dfDitherPaletteOnly = 1u << 10;

// The steps of OptimizeImage: the steps in the low byte, the better choices
// beside them from bit 5 on.
using OptimizeOptions = uint16_t;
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
// Every step.
inline constexpr OptimizeOptions kAllOptimizeOptions =
    optTrimFrames | optHideUnchanged | optCleanUp | optColorMaps | optReduction;
// With optHideUnchanged: per frame, whichever codes smallest inside the
// frame's final rectangle: the hidden pixels, the frame's own pixels, or its
// own pixels where they continue a run and hidden ones elsewhere.
inline constexpr OptimizeOptions optSmallestFrames = 1u << 5;
// Colour tables shared and shrunk where the frame then codes smaller: a
// local table whose colours the global one holds gives way to it, a frame of
// few colours on a wide global table gets a narrow table of its own, and
// every table is sorted by use with the unused colours dropped.
inline constexpr OptimizeOptions optShareColorMaps = 1u << 6;
// With optHideUnchanged and optSmallestFrames: a frame whose table has no
// room for a transparent colour may still hide pixels, with an index of its
// table that none of its kept pixels uses (of those, the colour most of its
// hidden pixels have), where the frame then codes smaller.
inline constexpr OptimizeOptions optChooseTransparentIndex = 1u << 7;
// With the LZW encoder: a frame whose string table fills keeps it to its end
// instead of starting it again, where the frame codes smaller so
// (TGIFSubImage::KeepsFullTable).
inline constexpr OptimizeOptions optKeepFullTable = 1u << 8;
// Every step, and every better choice besides.
inline constexpr OptimizeOptions kSmallestOptimizeOptions =
    optTrimFrames | optHideUnchanged | optCleanUp | optColorMaps | optSmallestFrames | optShareColorMaps |
    optChooseTransparentIndex | optKeepFullTable;

