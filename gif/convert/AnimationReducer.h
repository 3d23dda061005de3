// Reduces the frames of an animation one at a time with the quality
// reduction, keeping what the GIF shows after each frame: pixels that did not
// change within the quality's tolerance are left transparent (the frame
// before shows through), each frame after the first (which covers the whole
// screen) is cut to the box of the pixels that did,
// and its palette is fitted to those pixels alone.
//
// Two choices make frames code smaller within the same tolerance. A pixel that
// drifts steadily (a fade: the same small step two frames running) is drawn
// ahead along its drift, by up to the tolerance, when the frame's colours fit
// its table exactly: what shows then passes from one side of the pixel to the
// other before it has to be drawn again, twice as long as from the pixel
// itself. And a pixel that may be transparent or drawn without showing worse
// (what shows is its drawn colour, or the colour of the pixel before it in
// the row shows it better) takes the value of that pixel, for longer strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/convert/QualityReduction.h"
#include "gif/model/GIFTypes.h"

class TGIFImage;
class TGIFSubImage;

// One reduced frame: its place on the screen, its colour table, one index a
// pixel (rows of width, top first) and the index of its transparent pixels.
struct TReducedFrame {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<TRgb> palette;
    std::vector<uint8_t> indexes;
    // -1: every pixel of the frame is drawn.
    int32_t transparentIndex = -1;
    // Nothing changed: the frame draws no pixel (a one-pixel transparent
    // frame, which a writer may fold into the frame before).
    bool unchanged = false;
};

class TAnimationReducer {
public:
    // A screen of width x height pixels; quality is clamped, and a frame
    // gets QualityColors(quality, colors) colours.
    // With clearEachFrame every frame is drawn whole on a cleared screen
    // (frames with transparent pixels of their own, shown with disposal to
    // the background); otherwise a frame keeps what the frame before showed.
    TAnimationReducer(int32_t width, int32_t height, int32_t quality, int32_t colors, bool clearEachFrame);

    // A frame of the screen's size: rows of blue, green, red bytes, stride
    // bytes apart; transparent (may be null) one byte a pixel, non-zero where
    // the frame itself shows nothing.
    TReducedFrame Reduce(const uint8_t* bgr, size_t stride, const uint8_t* transparent);

    // The screen as the GIF shows it after the last frame: blue, green, red.
    const std::vector<uint8_t>& Shown() const { return shown_; }

private:
    // Decides the pixels marked as candidates: drawn when the frame's palette
    // (exact: holding their colour) shows them nearer than the screen does.
    void ResolveCandidates(const TReducedFrame& frame, const uint8_t* bgr, size_t stride, const TExactColors* exact);
    // Puts the colours the frame's pixels are drawn in into leading_: their
    // own, or ahead of a steady drift. False when no pixel drifts so.
    bool LeadDrifts(const TReducedFrame& frame, const uint8_t* bgr, size_t stride);
    // Keeps the frame as the one before the next (and that one as the one
    // before it).
    void Remember(const uint8_t* bgr, size_t stride);
    // Gives the pixels that may be either transparent or drawn the value of
    // the pixel before them in the row: a drawn pixel that shows already
    // joins a transparent run, a kept one a run of a colour that shows it
    // better.
    void ContinueRuns(TReducedFrame& frame, const uint8_t* bgr, size_t stride, uint8_t skipIndex, int tolerance);

    int32_t width_;
    int32_t height_;
    int32_t quality_;
    int32_t colors_;
    bool clearEachFrame_;
    int64_t framesSeen_ = 0;
    std::vector<uint8_t> shown_;
    std::vector<uint8_t> previous_;  // the frame before, as it came
    std::vector<uint8_t> older_;     // and the one before that
    std::vector<uint8_t> skip_;
    // The colours the frame's pixels are drawn in where some are drawn ahead
    // of their drift (made when first needed).
    std::vector<uint8_t> leading_;
    TColorHistogram histogram_;
};

// A frame of owner (not yet in its list) holding the reduced frame: its place,
// local colour table, pixels and a Graphic Control Extension with the delay
// (hundredths of a second), the disposal and the transparent index.
std::unique_ptr<TGIFSubImage> MakeReducedFrame(TGIFImage* owner, const TReducedFrame& frame, uint16_t delay,
                                               FrameDisposal disposal);
