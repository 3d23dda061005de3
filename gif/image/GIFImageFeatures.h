// Work that the image's virtual functions reach, installed by the units that
// do it when a program links them (see "Linking only what is called" in
// platform/vcl/Graphic.h). A virtual function is linked wherever its class
// is, so these virtuals only call through here: a program that loads and
// composes, built with KORVANE_LINK_ONLY_CALLED, links no painter, import,
// clipboard, encoder or optimiser code.
#pragma once

#include "platform/vcl/Graphic.h"
#include "platform/gdi/Windows.h"

class TBitmap;
class TCanvas;
class TGIFColorMap;
class TGIFImage;
class TGIFPainter;
class TGIFImageList;
class TGIFSubImage;
class TStream;
class TPersistent;

struct TGIFImageFeatures {
    // Installed by GIFPainter.cpp, which every painter links: Draw and the
    // stopping of painters.
    void (*draw)(TGIFImage& image, TCanvas* canvas, const TRect& rect) = nullptr;
    void (*stopAllPainters)(TGIFImage& image) = nullptr;
    void (*requestStop)(TGIFPainter& painter) = nullptr;
    void (*detachImage)(TGIFPainter& painter) = nullptr;
    // Installed by GIFImageFeatures.cpp.
    void (*importGraphic)(TGIFImage& image, TPersistent* source) = nullptr;
    void (*copyToBitmap)(TGIFImage& image, TBitmap& bitmap) = nullptr;
    void (*copyFrameToBitmap)(TGIFSubImage& frame, TBitmap& bitmap) = nullptr;
    void (*importIntoFrame)(TGIFSubImage& frame, TPersistent* source) = nullptr;
    void (*saveToClipboardFormat)(TGIFImage& image, korvane::win::WORD& format, korvane::win::HANDLE& data,
                                  korvane::win::HPALETTE& palette) = nullptr;
    void (*loadFromClipboardFormat)(TGIFImage& image, korvane::win::WORD format, korvane::win::HANDLE data,
                                    korvane::win::HPALETTE palette) = nullptr;
    void (*optimizeForWriting)(TGIFImage& image) = nullptr;
    bool (*sortMapByUse)(TGIFColorMap* map) = nullptr;
    // Writing: the frames' pixels through the LZW and RLE encoders, on
    // several cores where there are many.
    void (*writeFrames)(TGIFImageList& frames, TStream* stream) = nullptr;
    void (*writeFrame)(TGIFSubImage& frame, TStream* stream) = nullptr;
};

// The one set of the process; constant-initialised, filled before main.
TGIFImageFeatures& GIFImageFeatures();

[[noreturn]] void RaiseNotLinked(const char* what);

// feature, or EInvalidGraphicOperation "<what> is not linked into this
// program (it was built with KORVANE_LINK_ONLY_CALLED)" when it is null.
template <typename T>
T Linked(T feature, const char* what) {
    if (feature == nullptr) RaiseNotLinked(what);
    return feature;
}
