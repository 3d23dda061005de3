// Installs the work behind TGIFImage's and TGIFSubImage's virtual functions
// that a program which only loads and composes never calls: the copying and
// conversion of pictures, the clipboard transfer, writing and optimising before
// the stored picture record is written, the sorting of colour tables
// (GIFImageFeatures.h). The painters install
// theirs in GIFPainter.cpp.
#include "gif/image/GIFImageFeatures.h"

#include "gif/image/GIFImage.h"
#include "gif/model/GIFImageList.h"
#include "gif/model/GIFSubImage.h"

using namespace korvane::win;

extern "C" const char korvane_gif_features = 0;

void InstallGIFFeatures() {
    TGIFImageFeatures& features = GIFImageFeatures();
    features.importGraphic = [](TGIFImage& image, TPersistent* source) { image.ImportGraphic(source); };
    features.copyToBitmap = [](TGIFImage& image, TBitmap& bitmap) { image.CopyToBitmap(bitmap); };
    features.copyFrameToBitmap = [](TGIFSubImage& frame, TBitmap& bitmap) { frame.CopyToBitmap(bitmap); };
    features.importIntoFrame = [](TGIFSubImage& frame, TPersistent* source) { frame.ImportGraphic(source); };
    features.saveToClipboardFormat = [](TGIFImage& image, WORD& format, HANDLE& data, HPALETTE& palette) {
        image.CopyToClipboardFormat(format, data, palette);
    };
    features.loadFromClipboardFormat = [](TGIFImage& image, WORD format, HANDLE data, HPALETTE palette) {
        image.PasteFromClipboardFormat(format, data, palette);
    };
    features.optimizeForWriting = [](TGIFImage& image) {
        image.OptimizeImage(kAllOptimizeOptions, rdNone, dkNearestColor, kDefaultReductionBitCount);
    };
    features.sortMapByUse = &SortMapByUse;
    features.writeFrames = [](TGIFImageList& frames, TStream* stream) { frames.WriteFrames(stream); };
    features.writeFrame = [](TGIFSubImage& frame, TStream* stream) {
        if (frame.SaveAllButPixelData(stream)) frame.WritePixelData(stream);
    };
}

namespace {
const bool featuresInstalled = (InstallGIFFeatures(), true);
}  // namespace
