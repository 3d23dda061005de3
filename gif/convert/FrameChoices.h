// The optimiser's better choices: per frame, the pixels and the colour table
// that code smallest, measured by coding them. Every choice keeps what each
// frame shows.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gif/image/GIFImageSettings.h"
#include "gif/render/FrameTransparency.h"

class TGIFImage;
class TGIFSubImage;

// Bytes of a frame's image data (code size byte, sub-blocks, terminator) with
// these pixels, as WritePixelData would write them; localColors 0 means the
// frame draws with the global table, widestBits is the image's widest table.
// -1 when a pixel lies past what the frame may name.
int64_t CodedPixelBytes(const uint8_t* pixels, int32_t width, int32_t height, bool interlaced, int32_t localColors,
                        int32_t widestBits, int32_t transparentIndex, EncoderKind encoder,
                        bool keepFullTable = false);

// A frame as it was before pixels were hidden: its pixels, place and
// transparency.
struct TFrameOriginal {
    std::vector<uint8_t> pixels;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t transparentIndex = -1;  // -1: opaque
    // What each pixel may become, from the screen shown before the frame;
    // empty when that was not followed.
    std::vector<TPixelFreedom> freedom;
};
using TFrameOriginals = std::unordered_map<const TGIFSubImage*, TFrameOriginal>;

// The frames of the image with pixels, as they are now.
TFrameOriginals KeepOriginals(TGIFImage& image);

// For every frame kept in originals that is still in the image, inside its
// current rectangle: the hidden pixels as they are, the frame's own pixels
// with its own transparency, or its own pixels where they continue the run
// or the string of the LZW table coded before them and hidden ones
// elsewhere, whichever codes smallest.
// Where the original's freedom is known and hiding found no room for a
// transparent colour, pixels are hidden too with an index of the frame's
// table that no kept pixel uses (the colour most hidden pixels have), as
// they are and as the longest strings of the table take them. Frames are
// weighed on several cores; the choices do not depend on how many.
void ChooseSmallestPixels(TGIFImage& image, const TFrameOriginals& originals);

// Colour tables shared and shrunk where the frame codes smaller: every table
// sorted by use without its unused colours; a local table whose colours the
// global one holds (or can take) gives way to it; a frame of few colours on a
// wide global table gets a table of just its colours. An image without a
// global table keeps its tables as they are, sorted: a global table would
// change the backdrop the painter draws.
void ShareColorMaps(TGIFImage& image);

// With the LZW encoder: every frame keeps its string table once it is full
// where it codes smaller so, and starts it again where not. Frames are
// weighed on several cores.
void ChooseTableKeeping(TGIFImage& image);
