// Loads GIF files and prints what they hold: the logical screen, the colour
// tables, the loop count, the comments and, per frame, its place, delay,
// disposal and transparency, then every warning that loading reported.
//
//   inspect_gif FILE...
//
// Exit status 0 when every file loaded, 1 when one did not, 2 without files.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

namespace {

const char* DisposalName(FrameDisposal disposal) {
    switch (disposal) {
        case fdUnspecified: return "unspecified";
        case fdKeep: return "keep";
        case fdRestoreBackground: return "restore background";
        case fdRestorePrevious: return "restore previous";
    }
    return "undefined";  // the values 4 to 7, which the format leaves open
}

const char* VersionName(FormatVersion version) {
    switch (version) {
        case fv87a: return "87a";
        case fv89a: return "89a";
        case fvUnknown: break;
    }
    return "unknown";  // an image without frames
}

void PrintFrame(int32_t index, TGIFSubImage* frame) {
    std::printf("frame %d: %ux%u at (%u,%u)", index, frame->FrameWidth(), frame->FrameHeight(), frame->FrameLeft(),
                frame->FrameTop());
    if (frame->LocalColorCount() > 0) std::printf(", %d local colours", frame->LocalColorCount());
    if (frame->IsInterlaced()) std::printf(", interlaced");
    // Delay, disposal and transparency live in the frame's Graphic Control
    // Extension; the frame reads the first two for the caller (0 and
    // fdUnspecified without one).
    if (const TGIFGraphicControlExtension* control = frame->ControlExtension()) {
        std::printf(", delay %u/100 s, disposal %s", frame->DelayCentiseconds(), DisposalName(frame->Disposal()));
        if (control->GetTransparentFlag()) std::printf(", transparent index %u", control->GetTransparentIndex());
    }
    std::printf("\n");
}

// Identifiers are bytes: those that are not printable ASCII show as '?'.
std::string Printable(std::string text) {
    for (char& c : text)
        if (c < 0x20 || c > 0x7E) c = '?';
    return text;
}

// The loop count and the comments are extensions in front of the frames,
// which the image reads for the caller.
void PrintExtensions(TGIFImage& image) {
    if (const std::optional<int32_t> loop = image.LoopCount()) {
        if (*loop == 0)
            std::printf("loop count: 0 (for ever)\n");
        else
            std::printf("loop count: %d\n", *loop);
    }
    for (const std::string& comment : image.Comments()) std::printf("comment: %s\n", comment.c_str());
    // Extensions the component keeps without knowing them.
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFExtensionList* extensions = image.FrameAt(i)->ExtensionsIfAny();
        for (int32_t k = 0; extensions != nullptr && k < extensions->ItemCount(); ++k) {
            TGIFExtension* extension = extensions->ExtensionAt(k);
            if (auto* application = dynamic_cast<TGIFUnknownAppExtension*>(extension))
                std::printf("frame %d: application extension \"%s\"\n", i,
                            Printable(application->SignatureText()).c_str());
            else if (dynamic_cast<TGIFUnknownExtension*>(extension) != nullptr)
                std::printf("frame %d: unknown extension 0x%02X\n", i, extension->ExtensionLabel());
        }
    }
}

bool Inspect(const std::string& file) {
    TGIFImage image;
    std::vector<std::string> warnings;
    image.WarningHandler = [&](TObject*, Severity, const std::string& message) { warnings.push_back(message); };
    try {
        image.LoadFromFile(file);
    } catch (const Exception& e) {
        // GIFException for bad GIF data, EFOpenError for a file that cannot be opened.
        std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
        return false;
    }
    std::printf("%s\n", file.c_str());
    std::printf("screen: %dx%d, version %s, %d global colours, %d frames\n", image.GetWidth(), image.GetHeight(),
                VersionName(image.ImageVersion()), image.GlobalColorTable()->ColorCount(),
                image.FrameCount());
    PrintExtensions(image);
    for (int32_t i = 0; i < image.FrameCount(); ++i) PrintFrame(i, image.FrameAt(i));
    for (const std::string& warning : warnings) std::printf("warning: %s\n", warning.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: inspect_gif FILE...\n");
        return 2;
    }
    bool allLoaded = true;
    for (int i = 1; i < argc; ++i) allLoaded = Inspect(argv[i]) && allLoaded;
    return allLoaded ? 0 : 1;
}
