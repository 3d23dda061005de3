// Saves every picture an animation shows, one pass long, as Windows bitmaps:
// the logical screen after each frame, composed as the component's painter
// shows it (disposal methods, transparency, the backdrop) but without a
// painter, a thread or any waiting.
//
//   compose_frames FILE OUTDIR           every frame: OUTDIR/frame-000.bmp, ...
//   compose_frames FILE OUTDIR INDEX     only the screen after frame INDEX
//
// OUTDIR must exist. Exit status 0 on success, 1 when the file cannot be
// loaded or composed or a bitmap not written, 2 for bad usage.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gif/GIFImage.h"

namespace {

std::string FramePath(const std::string& folder, int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%03d.bmp", index);
    return folder + name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: compose_frames FILE OUTDIR [INDEX]\n");
        return 2;
    }
    const std::string folder = argv[2];
    try {
        TGIFImage image;
        image.LoadFromFile(argv[1]);
        if (argc == 4) {
            // One moment of the animation: ComposeFrame composes the pass up
            // to that frame.
            const int32_t index = std::atoi(argv[3]);
            TBitmap screen;
            image.ComposeFrame(index, screen);
            screen.SaveToFile(FramePath(folder, index));
            std::printf("frame %d: %dx%d\n", index, screen.GetWidth(), screen.GetHeight());
            return 0;
        }
        // Every moment, each frame composed onto the screen the last one left.
        TGIFComposedFrames frames(image);
        int32_t written = 0;
        uint32_t centiseconds = 0;
        while (frames.Next()) {
            frames.Screen().SaveToFile(FramePath(folder, frames.FrameIndex()));
            centiseconds += image.FrameAt(frames.FrameIndex())->DelayCentiseconds();
            ++written;
        }
        std::printf("%d frames of %dx%d, %u/100 s of stored delays\n", written, image.GetWidth(), image.GetHeight(),
                    centiseconds);
        return 0;
    } catch (const Exception& e) {
        // GIFException for bad data, an index outside the frames or a screen
        // past the drawing limit; EFOpenError or EFCreateError for files.
        std::fprintf(stderr, "compose_frames: %s\n", e.what());
        return 1;
    }
}
