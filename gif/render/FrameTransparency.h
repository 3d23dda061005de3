// Turning pixels of frames into transparency: trimming a frame to its visible
// pixels, and hiding the pixels that repeat the frame shown before.
#pragma once

#include <cstdint>

class TGIFSubImage;

// Crops a transparent frame to the smallest rectangle that holds all its
// non-transparent pixels; empties it when it has none.
void TrimTransparentBorder(TGIFSubImage* frame);
// Makes the pixels of frame that show the colour of previous at the same place
// transparent, giving frame a transparent colour when it needs one and there
// is room. previous may be null.
void HideUnchangedPixels(TGIFSubImage* frame, TGIFSubImage* previous);
// Whether the frame's colour map in force has room for one more colour.
bool CanAddTransparentColor(TGIFSubImage* frame);
// An index for the frame's transparent colour, adding black to its map in force when needed.
uint8_t ChooseTransparentIndex(TGIFSubImage* frame);
