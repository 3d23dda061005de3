// One pass of an animation as the painter shows it, a frame at a time, with
// no painter, thread, event or flag involved: the logical screen after each
// frame, its disposal methods handled as the painter handles them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gif/image/ComposingMark.h"
#include "gif/image/DrawingLimits.h"
#include "gif/image/GIFFrameComposer.h"
#include "platform/vcl/Bitmap.h"

class TGIFImage;
class TGIFSubImage;

// What the composed screen is made of.
enum class ComposedScreen : uint8_t {
    // 24 bits, filled with the painter's backdrop: the animation as the
    // painter shows it.
    csBackdrop,
    // 32 bits of blue, green, red and straight alpha, transparent (all four
    // bytes 0) wherever no opaque pixel was painted: the animation as web
    // browsers show it. Restoring the background makes a frame's area
    // transparent again.
    csTransparent,
};
inline constexpr ComposedScreen csBackdrop = ComposedScreen::csBackdrop;
inline constexpr ComposedScreen csTransparent = ComposedScreen::csTransparent;

// Usage:
//     TGIFComposedFrames frames(image);
//     while (frames.Next()) Save(frames.FrameIndex(), frames.Screen());
//
// The screen is a bitmap of the image's logical screen. As csBackdrop (the
// default) it has 24 bits and is filled at the start with the colour the
// painter fills its buffers with (BackdropColor, else the GIF background
// colour, else the window colour), frames drawn with transparency. As
// csTransparent it has 32 bits with alpha and starts transparent; the frames'
// opaque pixels take the colours their frame bitmaps show, never dithered
// (their colour table's, black for an index past it), so that over the
// backdrop colour the pass shows what the backdrop screen shows where frame
// bitmaps are not dithered (a palette display). Either way a pass
// ends after the last frame or at the first frame without pixels, which the
// painter never shows; a still image is its one frame drawn at once, as Draw
// draws it, and an animation on a screen without extent shows no frame. Runs
// on the thread that draws (the main thread); the image must not change while
// frames are composed.
class TGIFComposedFrames {
public:
    // Raises GIFException when the logical screen passes the drawing limit,
    // or when the screen and the buffers of composing it would take the
    // image's drawing bitmaps past the drawing memory budget
    // (DrawingLimits.h), before anything of the screen's size is made.
    // Composing a frame costs the frame's area, not the screen's.
    explicit TGIFComposedFrames(TGIFImage& image, ComposedScreen kind = csBackdrop);
    TGIFComposedFrames(const TGIFComposedFrames&) = delete;
    TGIFComposedFrames& operator=(const TGIFComposedFrames&) = delete;

    // Composes the next frame onto the screen; false when the pass has ended
    // (the screen then stays as the last frame left it). A failure of the
    // drawing propagates.
    bool Next();
    // The frame last composed; -1 before the first.
    int32_t FrameIndex() const { return index_; }
    TBitmap& Screen() { return screen_; }
    ComposedScreen Kind() const { return kind_; }

private:
    // The transparent screen's steps: the frame before disposed of, then the
    // frame drawn.
    bool NextTransparent(int32_t next);
    void DisposeTransparent();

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
    ComposedScreen kind_;
    // The transparent screen's: whether frames restore at all (as the painter,
    // which keeps every frame when none asks for buffers), and the area under
    // the frame last drawn as it was before, for a frame that restores it.
    bool restores_ = false;
    std::vector<uint8_t> under_;
};

// Draws the opaque pixels of frame onto screen, a 32-bit bitmap with straight
// alpha, the frame's top-left pixel at (left, top) and cut to the screen:
// each gets alpha 255 and its colour table's colour (the local table, else
// the global one, else the first frame's, as the image's palette lends it;
// black past the table), while the frame's transparent pixels leave the
// screen as it was. Another pixel format raises GIFException.
void PaintFrameWithAlpha(const TGIFSubImage& frame, TBitmap& screen, int32_t left, int32_t top);
