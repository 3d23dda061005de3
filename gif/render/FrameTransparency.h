// Turning pixels of frames into transparency: trimming a frame to its visible
// pixels, and hiding the pixels that repeat the frame shown before or what
// the screen already shows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/Windows.h"

class TGIFSubImage;

// Crops a transparent frame to the smallest rectangle that holds all its
// non-transparent pixels; empties it when it has none.
void TrimTransparentBorder(TGIFSubImage* frame);
// The same, keeping at least the given rectangle of the frame (frame
// coordinates; an empty one keeps nothing more).
void TrimTransparentBorder(TGIFSubImage* frame, const korvane::win::RECT& keep);
// Makes the pixels of frame that show the colour of previous at the same place
// transparent, giving frame a transparent colour when it needs one and there
// is room. previous may be null.
void HideUnchangedPixels(TGIFSubImage* frame, TGIFSubImage* previous);
// The same with the lender of ChooseTransparentIndex known to the caller.
void HideUnchangedPixels(TGIFSubImage* frame, TGIFSubImage* previous, TGIFSubImage* lender);
// What the logical screen shows between frames, followed frame by frame as
// both our painter and a browser compose it: a pixel holds the colour a frame
// drew there (0xRRGGBB), or kNoShownColor where they may differ: never drawn
// (the painter's backdrop, the page behind a browser's canvas), cleared by a
// frame that restores the background, or drawn with an index past its table.
class TShownScreen {
public:
    static constexpr uint32_t kNoShownColor = 0xFF000000u;
    TShownScreen(int32_t width, int32_t height);
    // The screen after frame has been shown and disposed of; pixels outside
    // the screen are not shown.
    void Show(const TGIFSubImage& frame);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    uint32_t At(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint32_t> pixels_;
};
// Makes the pixels of frame that show the colour the screen shows before the
// frame (on the screen, where it holds a colour) transparent, as
// HideUnchangedPixels does.
void HideShownPixels(TGIFSubImage* frame, const TShownScreen& screen, TGIFSubImage* lender);
// What each pixel of a frame (rows of its width) may become without changing
// what is shown: kMustShow keeps its colour, kMayHide may be transparent as
// the screen shows its colour there already, kShowsThrough carries the
// frame's transparent index and stays transparent. Pixels off the screen or
// past the frame's table keep their colour.
enum class TPixelFreedom : uint8_t { kMustShow, kMayHide, kShowsThrough };
std::vector<TPixelFreedom> PixelFreedom(const TGIFSubImage& frame, const TShownScreen& screen);
// The other way: the frame's transparent pixels over a colour the screen
// shows take an index of that colour in the frame's map where it has one, so
// that the frame shows the same with fewer pixels hidden.
void FillFromShownScreen(TGIFSubImage* frame, const TShownScreen& screen);
// Whether the frame's colour map in force has room for one more colour.
bool CanAddTransparentColor(TGIFSubImage* frame);
// An index for the frame's transparent colour: black appended to its local
// map; else the transparent index of the lender, the first frame of the image
// (in list order) that is transparent and draws with the global table, unless
// the frame's own pixels use that index; else black appended to the global table.
uint8_t ChooseTransparentIndex(TGIFSubImage* frame);
// The lender of ChooseTransparentIndex, or null; a caller that keeps track of
// it while frames become transparent saves walking the frame list each time.
TGIFSubImage* FindTransparentIndexLender(TGIFSubImage* frame);
uint8_t ChooseTransparentIndex(TGIFSubImage* frame, TGIFSubImage* lender);
// Whether the frame is one that lends its transparent index to others.
bool LendsTransparentIndex(const TGIFSubImage* frame);
