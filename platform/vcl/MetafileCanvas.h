// Draws into a metafile by recording what is drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vcl/Canvas.h"
#include "platform/vcl/Metafile.h"

// The recorder of a metafile. It is no TCanvas, since it draws on no device
// context: every call adds one record to the metafile at once and grows the
// metafile's bounds to take it in, so the metafile is complete whenever it is
// drawn and the recorder may go at any time. Fills use the brush's colour as
// it is when the call is made; a bsClear brush records nothing.
class TMetafileCanvas {
public:
    // The metafile is not owned and must outlive the recorder. What it holds already stays.
    explicit TMetafileCanvas(TMetafile* metafile);
    TMetafileCanvas(const TMetafileCanvas&) = delete;
    TMetafileCanvas& operator=(const TMetafileCanvas&) = delete;

    TBrush* Brush() { return &brush_; }
    TMetafile* Metafile() const { return metafile_; }

    // The rectangle, its right and bottom edges excluded; one whose corners
    // are in the wrong order draws nothing.
    void FillRect(const TRect& rect);
    // Filled, without an outline: the pixels whose centres lie inside.
    void Ellipse(const TRect& rect);
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Filled by the even-odd rule, without an outline; fewer than 3 points draw nothing.
    void Polygon(const std::vector<TPoint>& points);
    // One pixel at 1:1, the pixel's whole area when drawn scaled. Pixels
    // outside (0, 0) to (kMaxMetafileExtent, kMaxMetafileExtent), which no
    // metafile can show, are not recorded.
    void SetPixels(int32_t x, int32_t y, TColor color);
    // Record a copy of the graphic (made by its own class's Assign), drawn
    // at its own size or stretched to the rectangle; null and empty
    // graphics draw nothing. A metafile nested deeper than
    // kMaxMetafileNesting raises EInvalidGraphicOperation "Metafiles nest too deeply".
    void Draw(int32_t x, int32_t y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);

private:
    korvane::win::COLORREF BrushColor();

    TMetafile* metafile_;  // not owned
    TBrush brush_;
};
