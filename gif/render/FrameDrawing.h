// Drawing of frames onto canvases. PaintFrame, PaintFrameStretched and
// ScaleFrameRect are operations of TGIFSubImage (gif/model/GIFSubImage.h),
// defined in FrameDrawing.cpp beside the transparent blit they use.
#pragma once

#include "gif/model/GIFSubImage.h"
#include "platform/gdi/Windows.h"

// MaskBlt's quaternary operation for frames: where the mask bit is 1
// (transparent) the destination stays, where it is 0 the source is copied.
inline constexpr DWORD kTransparentMaskRop = MAKEROP4(DSTCOPY, SRCCOPY);

// Draws the source rectangle into the destination rectangle through the
// monochrome mask selected into maskDC (1 transparent, 0 opaque), scaling
// from the source size to the destination size. The destination's text and
// background colours are left as they were. Always answers true.
bool MaskedStretchBlt(HDC destDC, int destLeft, int destTop, int destWidth, int destHeight, HDC sourceDC,
                      int sourceLeft, int sourceTop, int sourceWidth, int sourceHeight, HDC maskDC, int maskLeft,
                      int maskTop);
