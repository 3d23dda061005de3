// Import of other graphics into GIF frames: the row readers for indexed and
// true-colour bitmaps, rendering a graphic into a bitmap, and the masks that
// turn a source's transparent area into a transparent colour index.
#pragma once

#include "gif/render/DIBReader.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Color.h"

class TGIFSubImage;
class TIcon;
class TMetafile;

namespace gifmsg {
inline constexpr const char* UnsupportedObjectType = "Object type not supported for operation";
// A bitmap wider or higher than a GIF frame can be (65535 pixels).
inline constexpr const char* BitmapTooLarge = "Bitmap is too large for a GIF frame";
}  // namespace gifmsg

inline constexpr const char* kConvertingMessage = "Converting...";
inline constexpr const char* kCopyingMessage = "Copying...";

// Each reads the frame's FrameHeight rows of FrameWidth pixels from the reader
// (opened on the frame's FrameBitmap in the matching format) into IndexData,
// with the frame's local colour map taken from the bitmap's colour table.
// Progress is reported every 32 rows.
void ImportIndexed1(TGIFSubImage* frame, TDIBReader* reader);
void ImportIndexed4(TGIFSubImage* frame, TDIBReader* reader);
void ImportIndexed8(TGIFSubImage* frame, TDIBReader* reader);
// Builds the local map from the picture's distinct colours in order of first
// appearance; more than 256 raise "Color table overflow".
void ImportTrueColor(TGIFSubImage* frame, TDIBReader* reader);

// Sizes the bitmap to the graphic, makes it 24-bit and draws the graphic at (0, 0).
void RenderGraphicToBitmap(TBitmap* bitmap, TGraphic* graphic);
// Makes the pixels where the mask is not 0 (white) transparent: the local map is
// optimised first and black is appended as the transparent colour when there is
// room; a Graphic Control Extension then marks it. The mask is read as 8 bits.
void ApplyMask(TGIFSubImage* frame, TBitmap* mask);
// ApplyMask with a bitmap handle the caller keeps; null does nothing.
void ApplyMaskHandle(TGIFSubImage* frame, korvane::win::HBITMAP mask);
// The icon's AND mask as the frame's transparency.
void ApplyIconMask(TGIFSubImage* frame, TIcon* icon);
// Sizes the bitmap to the metafile, makes it 24-bit, fills it with the colour
// and plays the metafile onto it.
void RenderMetafileOnColor(TBitmap* bitmap, TMetafile* metafile, TColor color);
// The area the metafile's drawing leaves uncovered as the frame's transparency.
void ApplyMetafileMask(TGIFSubImage* frame, TMetafile* metafile);
