// Turning pixels of frames into transparency: trimming a frame to its visible
// pixels, and hiding the pixels that repeat the frame shown before.
#pragma once

#include <cstdint>

#include "platform/gdi/Windows.h"

class TGIFSubImage;

// Crops a transparent frame to the smallest rectangle that holds all its
// non-transparent pixels; empties it when it has none.
void TrimTransparentBorder(TGIFSubImage* frame);
// The same, keeping at least the given rectangle of the frame (frame
// coordinates; an empty one keeps nothing more).
void TrimTransparentBorder(TGIFSubImage* frame, const RECT& keep);
// Makes the pixels of frame that show the colour of previous at the same place
// transparent, giving frame a transparent colour when it needs one and there
// is room. previous may be null.
void HideUnchangedPixels(TGIFSubImage* frame, TGIFSubImage* previous);
// The same with the lender of ChooseTransparentIndex known to the caller.
void HideUnchangedPixels(TGIFSubImage* frame, TGIFSubImage* previous, TGIFSubImage* lender);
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
