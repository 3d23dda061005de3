// One pass of an animation as the painter shows it, a frame at a time, with
// no painter, thread, event or flag involved: the logical screen after each
// frame, its disposal methods handled as the painter handles them.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/image/ComposingMark.h"
#include "gif/image/DrawingLimits.h"
#include "gif/image/GIFFrameComposer.h"
#include "platform/vcl/Bitmap.h"

class TGIFImage;

// Usage:
//     TGIFComposedFrames frames(image);
//     while (frames.Next()) Save(frames.FrameIndex(), frames.Screen());
//
// The screen is a 24-bit bitmap of the image's logical screen, filled at the
// start with the colour the painter fills its buffers with (BackdropColor,
// else the GIF background colour, else the window colour), frames drawn with
// transparency. A pass ends after the last frame or at the first frame
// without pixels, which the painter never shows; a still image is its one
// frame drawn at once, as Draw draws it, and an animation on a screen
// without extent shows no frame. Runs on the thread that draws (the
// main thread); the image must not change while frames are composed.
class TGIFComposedFrames {
public:
    // Raises GIFException when the logical screen passes the drawing limit,
    // or when the screen and the buffers of composing it would take the
    // image's drawing bitmaps past the drawing memory budget
    // (DrawingLimits.h), before anything of the screen's size is made.
    // Composing a frame costs the frame's area, not the screen's.
    explicit TGIFComposedFrames(TGIFImage& image);
    TGIFComposedFrames(const TGIFComposedFrames&) = delete;
    TGIFComposedFrames& operator=(const TGIFComposedFrames&) = delete;

    // Composes the next frame onto the screen; false when the pass has ended
    // (the screen then stays as the last frame left it). A failure of the
    // drawing propagates.
    bool Next();
    // The frame last composed; -1 before the first.
    int32_t FrameIndex() const { return index_; }
    TBitmap& Screen() { return screen_; }

private:
    TGIFImage& image_;  // not owned
    // Made first, released last: the image counts as being composed.
    TComposingMark composing_;
    // The screen's bytes; made before it and released after it.
    TDrawingReservation reservation_;
    TBitmap screen_;
    std::unique_ptr<TGIFFrameComposer> composer_;  // none for a still image or a screen without extent
    int32_t index_ = -1;
    uint8_t previousDisposal_;
    bool ended_ = false;
};
