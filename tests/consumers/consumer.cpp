// A program of a project outside this tree that uses the GIF component as an
// installed or included library would: it draws a two-frame picture, writes
// it as GIF data, reads the data back into a second image and composes its
// last frame. Exit status 0 when the pixels came back as drawn.
#include <cstdint>
#include <cstdio>

#include "gif/GIFImage.h"

namespace {

constexpr int32_t kSide = 8;

// A 24-bit picture of one colour.
void Fill(TBitmap& picture, uint8_t blue, uint8_t green, uint8_t red) {
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(kSide, kSide);
    for (int32_t y = 0; y < kSide; ++y) {
        auto* row = static_cast<uint8_t*>(picture.ScanLine(y));
        for (int32_t x = 0; x < kSide; ++x) {
            row[3 * x] = blue;
            row[3 * x + 1] = green;
            row[3 * x + 2] = red;
        }
    }
}

}  // namespace

int main() {
    try {
        TGIFImage made;
        TBitmap red, blue;
        Fill(red, 0, 0, 255);
        Fill(blue, 255, 0, 0);
        made.AddFrame(&red);
        made.AddFrame(&blue);

        TMemoryStream bytes;
        made.SaveToStream(&bytes);
        bytes.SetPosition(0);
        TGIFImage read;
        read.LoadFromStream(&bytes);

        TBitmap screen;
        read.ComposeFrame(1, screen);
        screen.SetPixelFormat(pf24bit);
        const auto* row = static_cast<const uint8_t*>(screen.ScanLine(kSide / 2));
        const bool blueCameBack = row[0] == 255 && row[1] == 0 && row[2] == 0;
        std::printf("%d frames of %dx%d, last composed pixel %s\n", read.FrameCount(), read.GetWidth(),
                    read.GetHeight(), blueCameBack ? "blue" : "wrong");
        return read.FrameCount() == 2 && read.GetWidth() == kSide && blueCameBack ? 0 : 1;
    } catch (const Exception& e) {
        std::fprintf(stderr, "consumer: %s\n", e.what());
        return 1;
    }
}
