// Runs the guide's code blocks (docs/using-the-gif-component.md, extracted
// at build time into GuideBlocks.cpp) in order, in a folder of their own that
// holds the animation.gif they load; a block that raises fails the run.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "GuideContext.h"

namespace {

int failures = 0;
int transparentIndexes = 0;

void Fill(TBitmap& picture, int32_t side, uint8_t blue, uint8_t green, uint8_t red) {
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(side, side);
    for (int32_t y = 0; y < side; ++y) {
        auto* row = static_cast<uint8_t*>(picture.ScanLine(y));
        for (int32_t x = 0; x < side; ++x) {
            row[3 * x] = x < side / 2 ? blue : 255;
            row[3 * x + 1] = green;
            row[3 * x + 2] = y < side / 2 ? red : 0;
        }
    }
}

}  // namespace

void guide::RunBlock(int line, const std::function<void()>& block) {
    try {
        block();
    } catch (const Exception& e) {
        std::fprintf(stderr, "the guide's code block at line %d raised %s: %s\n", line, e.ClassName().c_str(),
                     e.what());
        ++failures;
    }
}

void UseTransparentIndex(int32_t index) {
    if (index >= 0) ++transparentIndexes;
}

std::string Name(int32_t frameIndex) { return "composed-" + std::to_string(frameIndex) + ".bmp"; }

void RequestRepaint() {}

void ShowBitmap(TBitmap&) {}

int main() {
    char folder[] = "/tmp/korvane-guide-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) {
        std::perror("guide: cannot make a folder to run in");
        return 1;
    }
    {
        guide::Context context;
        TBitmap first, second;
        Fill(first, 16, 0, 128, 255);
        Fill(second, 16, 255, 64, 0);
        context.pictures = {&first, &second};
        // animation.gif: four frames, the last with a transparent index.
        {
            TGIFImage made;
            made.AddFrame(&first);
            made.AddFrame(&second);
            made.AddFrame(&first);
            const int32_t index = made.AddFrame(&second);
            auto control = std::make_unique<TGIFGraphicControlExtension>(made.FrameAt(index));
            control->SetTransparentFlag(true);
            control->SetTransparentIndex(0);
            made.FrameAt(index)->Extensions()->AppendItem(std::move(control));
            made.SaveToFile("animation.gif");
        }
        TFileStream file("animation.gif", fmOpenRead);
        std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
        file.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        context.data = bytes.data();
        context.size = static_cast<int32_t>(bytes.size());
        context.image.LoadFromFile("animation.gif");
        context.x = context.y = 1;
        context.w = context.h = 32;
        context.view.SetPixelFormat(pf32bit);
        context.view.SetSize(context.w, context.h);

        RunGuideBlocks(context);

        // A block installs a wake hook for a GLib main loop that this program
        // does not run, and a block may have started a painter.
        context.image.StopAllPainters();
        SetWakeMainThreadHook({});
        while (CheckSynchronize(20)) {
        }
        if (transparentIndexes == 0) {
            std::fprintf(stderr, "the guide's inspecting block found no transparent index\n");
            ++failures;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (failures != 0) return 1;
    std::printf("every code block of the guide compiled and ran\n");
    return 0;
}
