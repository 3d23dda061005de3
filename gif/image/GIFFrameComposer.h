// Composes the frames of an animation onto a target canvas the way the
// painter shows them: disposal methods handled with off-screen buffers, the
// background restored from a copy of the target's first look or filled with
// the backdrop colour. The painter paints through one of these; so does the
// image's own frame-by-frame composition, without painter or thread.
//
// A frame changes only its own area and what its disposal puts back, so
// composing touches only that: the composer keeps the areas where the target
// may differ from the compose buffer and copies just those, never the whole
// screen, so that a tiny frame on a huge screen costs its own pixels. The
// target must therefore keep what the composer left on it between frames (the
// image's cached bitmap, the composed screen, a canvas no one else draws on).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gif/image/DrawingLimits.h"
#include "gif/image/GIFImageSettings.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"

class TGIFImage;

class TGIFFrameComposer {
public:
    // Looks at every frame's disposal and makes the buffers the animation
    // needs, each seeded from rect of the canvas as it is now, and counts
    // them against the image's drawing memory budget. Raises GIFException
    // when the rectangle passes the drawing limit or the buffers the budget,
    // before any buffer is made.
    TGIFFrameComposer(TGIFImage* image, TCanvas* target, const TRect& rect, TGIFDrawOptions flags);

    // The bytes of the buffers a composer for the image, a rectangle of
    // width x height and these flags makes: none when no frame restores
    // anything, else the compose buffer, the scratch buffer when a frame
    // restores the previous picture, and the saved background when one
    // restores the background with dfUseTransparency (or dfClearEachPass).
    static int64_t BufferBytes(const TGIFImage* image, int64_t width, int64_t height, TGIFDrawOptions flags);
    TGIFFrameComposer(const TGIFFrameComposer&) = delete;
    TGIFFrameComposer& operator=(const TGIFFrameComposer&) = delete;

    // The colour of the backdrop: the image's BackdropColor unless it is
    // clNone, else the GIF background colour when there is a global colour
    // table, else the system window colour; always an RGB value.
    static TColor FillColorOf(TGIFImage* image);

    // Draws frame index onto the target. current is the disposal the frame
    // plays with, previous that of the frame painted before it (fdKeep before
    // the first). Without buffers (no frame restores anything) each frame is
    // drawn straight onto the target.
    void PaintFrame(int32_t index, uint8_t current, uint8_t previous);

    bool UsesBuffers() const { return composeBuffer_ != nullptr; }
    TBitmap* ComposeBuffer() const { return composeBuffer_.get(); }
    TBitmap* ScratchBuffer() const { return scratchBuffer_.get(); }
    TBitmap* SavedBackground() const { return savedBackground_.get(); }
    TColor FillColor() const { return fillColor_; }

private:
    void ComposeFrame(int32_t index, uint8_t current, uint8_t previous);
    void RestoreFrameArea(int32_t index);
    TRect TouchedArea(int32_t index) const;
    void MarkStale(const TRect& area);
    void CopyStaleAreas(TCanvas* dest, const TPoint& destOrigin, TCanvas* source);

    TGIFImage* image_;  // not owned
    TCanvas* target_;   // not owned
    TRect targetRect_;
    TGIFDrawOptions flags_;
    TColor fillColor_;
    // Made before the buffers and released after them.
    TDrawingReservation reservation_;
    std::unique_ptr<TBitmap> composeBuffer_;
    std::unique_ptr<TBitmap> scratchBuffer_;
    std::unique_ptr<TBitmap> savedBackground_;
    // Where the target may differ from the compose buffer, in the buffer's
    // coordinates: a few rectangles, since each frame starts a new list.
    std::vector<TRect> stale_;
};
