// Drawing of frames onto canvases. PaintFrame, PaintFrameStretched and
// ScaleFrameRect are operations of TGIFSubImage (gif/model/GIFSubImage.h),
// defined in FrameDrawing.cpp beside the transparent blit they use.
#pragma once

#include "gif/model/GIFSubImage.h"
#include "platform/gdi/Windows.h"

// MaskBlt's quaternary operation for frames: where the mask bit is 1
// (transparent) the destination stays, where it is 0 the source is copied.
inline constexpr korvane::win::DWORD kTransparentMaskRop =
    korvane::win::MAKEROP4(korvane::win::DSTCOPY, korvane::win::SRCCOPY);

// Draws the source rectangle into the destination rectangle through the
// monochrome mask selected into maskDC (1 transparent, 0 opaque), scaling
// from the source size to the destination size. The destination's text and
// background colours are left as they were. Always answers true.
bool MaskedStretchBlt(korvane::win::HDC destDC, int destLeft, int destTop, int destWidth, int destHeight,
                      korvane::win::HDC sourceDC, int sourceLeft, int sourceTop, int sourceWidth, int sourceHeight,
                      korvane::win::HDC maskDC, int maskLeft, int maskTop);
