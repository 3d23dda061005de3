// Makes a GIF file of pictures: each Windows bitmap (.bmp) given becomes one
// frame; without any, the program draws a short true-colour animation of its
// own. True-colour pictures are reduced to 256 colours by the octree
// quantizer with Floyd-Steinberg dithering; frames show for 1/10 s each and
// the animation loops for ever. The file is then loaded again and described.
//
//   convert_to_gif OUT.gif [PICTURE.bmp...]
//
// Exit status 0 on success, 1 when a picture could not be read or the GIF not
// written, 2 for bad usage.
#include <cstdio>
#include <memory>
#include <string>

#include "gif/GIFImage.h"

using namespace korvane::win;

namespace {

constexpr int kDrawnWidth = 160;
constexpr int kDrawnHeight = 120;
constexpr int kDrawnFrames = 6;
constexpr int kSquareSide = 40;
constexpr uint16_t kFrameDelay = 10;  // hundredths of a second
constexpr uint16_t kLoopForever = 0;

// A 24-bit picture: a gradient of thousands of colours under a white square
// that moves a step to the right in each frame.
std::unique_ptr<TBitmap> DrawFrame(int step) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(kDrawnWidth, kDrawnHeight);
    for (int y = 0; y < kDrawnHeight; ++y) {
        // Rows of 24-bit bitmaps hold blue, green, red.
        auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < kDrawnWidth; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>(255 * y / kDrawnHeight);
            row[3 * x + 1] = static_cast<uint8_t>(128 + step * 16);
            row[3 * x + 2] = static_cast<uint8_t>(255 * x / kDrawnWidth);
        }
    }
    const int left = step * (kDrawnWidth - kSquareSide) / (kDrawnFrames - 1);
    bitmap->Canvas()->Brush()->SetColor(clWhite);
    bitmap->Canvas()->FillRect(Rect(left, 40, left + kSquareSide, 40 + kSquareSide));
    return bitmap;
}

// The frame's Graphic Control Extension, made when it has none.
TGIFGraphicControlExtension* ControlOf(TGIFSubImage* frame) {
    if (frame->ControlExtension() == nullptr)
        frame->Extensions()->AppendItem(std::make_unique<TGIFGraphicControlExtension>(frame));
    return frame->ControlExtension();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: convert_to_gif OUT.gif [PICTURE.bmp...]\n");
        return 2;
    }
    const std::string out = argv[1];
    try {
        TGIFImage image;
        image.ReductionSetting = rdQuantize;  // 2^ReductionBitCount = 256 colours
        image.DitherSetting = dkFloydSteinberg;
        if (argc == 2) {
            // The logical screen grows to hold each frame added.
            for (int step = 0; step < kDrawnFrames; ++step) image.AddFrame(DrawFrame(step).get());
        } else {
            for (int i = 2; i < argc; ++i) {
                TBitmap picture;
                picture.LoadFromFile(argv[i]);
                image.AddFrame(&picture);
            }
        }
        if (image.FrameCount() > 1) {
            for (int32_t i = 0; i < image.FrameCount(); ++i) ControlOf(image.FrameAt(i))->SetDelayTime(kFrameDelay);
            // Readers look for the loop extension in front of the first frame.
            auto loop = std::make_unique<TGIFAppExtNSLoop>(image.FrameAt(0));
            loop->SetLoopCount(kLoopForever);
            image.FrameAt(0)->Extensions()->AppendItem(std::move(loop));
            // Smaller, and every moment of the animation looks the same.
            image.OptimizeImage(kAllOptimizeOptions, rdNone, dkNearestColor, kDefaultReductionBitCount);
        }
        image.SaveToFile(out);

        TGIFImage written;
        written.LoadFromFile(out);
        std::printf("%s: %d frames of %dx%d pixels, %d colours in the first frame\n", out.c_str(),
                    written.FrameCount(), written.GetWidth(), written.GetHeight(),
                    written.FrameAt(0)->EffectiveColorMap()->ColorCount());
        return 0;
    } catch (const Exception& e) {
        // EFOpenError or EInvalidGraphic for a picture, GIFException for the
        // GIF, EFCreateError when OUT cannot be written.
        std::fprintf(stderr, "convert_to_gif: %s\n", e.what());
        return 1;
    }
}
