// A program that only loads GIF files and composes their frames, the way a
// thumbnailer uses the component: what it links is what bench_size weighs.
//
//   load_compose FILE...   prints each file's composed frame count
#include <cstdio>

#include "gif/GIFImage.h"

int main(int argc, char** argv) {
    int status = argc > 1 ? 0 : 2;
    for (int i = 1; i < argc; ++i) {
        try {
            TGIFImage image;
            image.LoadFromFile(argv[i]);
            TGIFComposedFrames frames(image);
            int32_t count = 0;
            while (frames.Next()) ++count;
            std::printf("%s: %d frames composed\n", argv[i], count);
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            status = 1;
        }
    }
    return status;
}
