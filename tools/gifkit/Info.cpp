/*
 * Loads GIF files and prints a report on each, as JSON or as plain text. RunInfo gives every file
 * a fresh TGIFImage, Inspect fills it and turns a failed load into text, and then WriteJson or
 * PrintPlain prints the report. The facts of the whole file are copied out first, while both
 * writers go back to the image and have DescribeFrame collect one frame at a time, so the image
 * has to stay alive until its report is written. A file that fails still gets a report of what was
 * read; after it come the message on standard error and the exit status 1.
 */
#include "tools/gifkit/Info.h"

#include <libdeflate.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "gif/GIFImage.h"
#include "tools/gifkit/Json.h"
#include "tools/gifkit/MappedFileStream.h"
#include "tools/gifkit/StandardStreams.h"

namespace {

// Both writers test whether a value is present, not which kind it belongs to. An absent value is
// left out of the report, whereas a comment without text still has lines, namely an empty list.
struct ExtensionFacts {
    std::string kind;  // graphic-control, comment, text, loop, application, unknown
    std::optional<int64_t> loopCount;
    std::optional<int64_t> bufferSize;
    std::optional<std::vector<std::string>> lines;
    std::optional<std::string> identifier;
};

// The defaults matter: a frame without a graphic control extension is reported with them, as
// disposal 0, delay 0, no user input and no transparent index.
struct FrameFacts {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int localColors = 0;
    std::optional<int> transparentIndex;
    int disposal = 0;
    int delay = 0;
    bool userInput = false;
    bool empty = true;
    uint32_t crc = 0;
    std::vector<ExtensionFacts> extensions;
};

// An error that is set means that loading failed. RunInfo takes its exit status from that, while
// warnings leave the status alone.
struct FileFacts {
    std::string file;
    int width = 0, height = 0;
    int backgroundIndex = 0;
    int aspect = 0;
    int globalColors = 0;
    std::string version = "unknown";
    std::vector<std::string> warnings;
    std::optional<std::string> error;
};

std::vector<std::string> Lines(const TStrings& strings) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < strings.Count(); ++i) lines.push_back(strings.Get(i));
    return lines;
}

// The first test that matches decides, so a class has to be tested before any class it derives
// from. That is why the loop extension is asked for ahead of the application extension: caught by
// the more general branch, it would lose its loop count and buffer size.
ExtensionFacts DescribeExtension(TGIFExtension* extension) {
    ExtensionFacts facts;
    if (dynamic_cast<TGIFGraphicControlExtension*>(extension) != nullptr) {
        facts.kind = "graphic-control";
    } else if (auto* comment = dynamic_cast<TGIFCommentExtension*>(extension)) {
        facts.kind = "comment";
        facts.lines = Lines(*comment->CommentLines());
    } else if (auto* text = dynamic_cast<TGIFTextExtension*>(extension)) {
        facts.kind = "text";
        facts.lines = Lines(*text->TextLines());
    } else if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension)) {
        facts.kind = "loop";
        facts.loopCount = loop->LoopCount();
        facts.bufferSize = loop->BufferSize();
        facts.identifier = loop->SignatureText();
    } else if (auto* app = dynamic_cast<TGIFApplicationExtension*>(extension)) {
        facts.kind = "application";
        facts.identifier = app->SignatureText();
    } else if (dynamic_cast<TGIFUnknownExtension*>(extension) != nullptr) {
        facts.kind = "unknown";
    } else {
        // A class that none of the tests knows still appears in the report, under its own class
        // name.
        facts.kind = extension->ClassName();
    }
    return facts;
}

FrameFacts DescribeFrame(TGIFSubImage* frame) {
    FrameFacts facts;
    facts.left = frame->FrameLeft();
    facts.top = frame->FrameTop();
    facts.width = frame->FrameWidth();
    facts.height = frame->FrameHeight();
    facts.interlaced = frame->IsInterlaced();
    // Asked without making an empty map or list for a frame that has none.
    facts.localColors = frame->LocalColorCount();
    if (TGIFGraphicControlExtension* control = frame->ControlExtension()) {
        // The index is taken only when the frame counts as transparent. Index 0 can thus be told
        // from no transparency, which stays unset and is printed as null or "none".
        if (frame->IsTransparent()) facts.transparentIndex = control->GetTransparentIndex();
        facts.disposal = control->GetDisposalMethod();
        facts.delay = control->GetDelayTime();
        facts.userInput = control->UserInputFlag();
    }
    facts.empty = frame->IsEmpty();
    // CRC-32 as zlib computes it; a frame without pixels has that of no bytes, 0.
    facts.crc = frame->IndexData() != nullptr
                    ? libdeflate_crc32(0, frame->IndexData(), static_cast<size_t>(frame->IndexDataSize()))
                    : 0;
    // Extensions() is called inside the loop only, so a frame whose count is 0 is not asked for
    // its list at all.
    for (int32_t i = 0; i < frame->ExtensionCount(); ++i)
        facts.extensions.push_back(DescribeExtension(frame->Extensions()->ExtensionAt(i)));
    return facts;
}

// A value other than the two listed gives "unknown", so the result is never null and can go
// straight into a std::string.
const char* VersionName(FormatVersion version) {
    switch (version) {
        case fv87a: return "87a";
        case fv89a: return "89a";
        default: return "unknown";
    }
}

// The facts of the file as a whole; those of each frame are taken from the
// image while they are written, so that a file of a million frames holds no
// second copy of them.
FileFacts Inspect(const std::string& file, TGIFImage& image) {
    FileFacts facts;
    facts.file = file;
    // The handler holds a reference to the local facts, so it must not stay in the image after
    // this function returns.
    image.WarningHandler = [&facts](TObject*, Severity, const std::string& message) {
        facts.warnings.push_back(message);
    };
    // The stream lives only inside this block. What is reported afterwards comes from the image,
    // and the file is already closed by then.
    try {
        TMappedFileStream stream(InputPath(file));
        image.LoadFromStream(&stream);
    } catch (const Exception& e) {
        facts.error = e.Message();
    } catch (const std::bad_alloc&) {
        facts.error = SOutOfMemory;
    }
    // What was read before a failure is reported too.
    TGIFHeader* header = image.ImageHeader();
    facts.width = header->LogicalWidth();
    facts.height = header->LogicalHeight();
    facts.backgroundIndex = header->BackgroundIndex();
    facts.aspect = header->PixelAspect();
    facts.globalColors = image.GlobalColorTable()->ColorCount();
    facts.version = VersionName(image.ImageVersion());
    // The image belongs to the caller and is still used while the frames are described. Left in
    // place, the handler would write into facts that no longer exist.
    image.WarningHandler = nullptr;
    return facts;
}

// Always eight lower-case digits, padded with zeros: 255 gives "000000ff". Nine characters hold
// the longest 32-bit value and the final NUL.
std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Text of this many bytes is written out as it comes.
constexpr size_t kJsonFlushBytes = size_t{64} << 10;

// TakeText empties the text but leaves the writer's record of open containers alone, so this may
// be called in the middle of an array and the writing goes on from there.
void Flush(JsonWriter& w) {
    const std::string text = w.TakeText();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The "error" key exists only when loading failed. The frames are written straight from the image,
// so a partly loaded file lists the frames the image holds.
void WriteJson(const FileFacts& f, TGIFImage& image) {
    JsonWriter w;
    w.BeginObject();
    w.Key("file"); w.String(f.file);
    w.Key("width"); w.Number(f.width);
    w.Key("height"); w.Number(f.height);
    w.Key("background_index"); w.Number(f.backgroundIndex);
    w.Key("aspect"); w.Number(f.aspect);
    w.Key("global_colors"); w.Number(f.globalColors);
    w.Key("version"); w.String(f.version);
    w.Key("frames");
    w.BeginArray();
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        const FrameFacts fr = DescribeFrame(image.FrameAt(i));
        w.BeginObject();
        w.Key("left"); w.Number(fr.left);
        w.Key("top"); w.Number(fr.top);
        w.Key("width"); w.Number(fr.width);
        w.Key("height"); w.Number(fr.height);
        w.Key("interlaced"); w.Bool(fr.interlaced);
        w.Key("local_colors"); w.Number(fr.localColors);
        // This key is present for each frame, null when there is no transparent index, unlike the
        // optional keys of the extensions below, which are left out.
        w.Key("transparent_index");
        if (fr.transparentIndex) w.Number(*fr.transparentIndex); else w.Null();
        w.Key("disposal"); w.Number(fr.disposal);
        w.Key("delay"); w.Number(fr.delay);
        w.Key("user_input"); w.Bool(fr.userInput);
        w.Key("empty"); w.Bool(fr.empty);
        w.Key("extensions");
        w.BeginArray();
        for (const ExtensionFacts& e : fr.extensions) {
            w.BeginObject();
            w.Key("kind"); w.String(e.kind);
            if (e.loopCount) { w.Key("loop_count"); w.Number(*e.loopCount); }
            if (e.bufferSize) { w.Key("buffer_size"); w.Number(*e.bufferSize); }
            if (e.lines) {
                w.Key("lines");
                w.BeginArray();
                for (const std::string& line : *e.lines) w.String(line);
                w.EndArray();
            }
            if (e.identifier) { w.Key("identifier"); w.String(*e.identifier); }
            w.EndObject();
        }
        w.EndArray();
        w.Key("pixels_crc32"); w.String(Hex8(fr.crc));
        w.EndObject();
        // Checked after each frame, so the pending text exceeds the limit by no more than one
        // frame's part. With 65,000 bytes pending nothing is written; a next frame of 1,000 bytes
        // brings it to 66,000, over 65,536, and all of it goes out.
        if (w.Text().size() >= kJsonFlushBytes) Flush(w);
    }
    w.EndArray();
    w.Key("warnings");
    w.BeginArray();
    for (const std::string& warning : f.warnings) w.String(warning);
    w.EndArray();
    if (f.error) { w.Key("error"); w.String(*f.error); }
    w.EndObject();
    Flush(w);
    // The line break ends this file's object, which keeps the output at one object per line when
    // several files are given.
    std::printf("\n");
}

// Used for text that comes from the GIF: the escaping keeps a comment with a line break in it on
// one line of the report.
std::string Quoted(const std::string& s) { return JsonQuote(s); }

// A load error is not mentioned here; in plain text it appears only in the message that RunInfo
// prints on standard error.
void PrintPlain(const FileFacts& f, TGIFImage& image) {
    std::printf("%s\n", f.file.c_str());
    std::printf("  screen %dx%d, background index %d, aspect %d, global colours %d, version %s\n", f.width,
                f.height, f.backgroundIndex, f.aspect, f.globalColors, f.version.c_str());
    std::printf("  frames: %d\n", image.FrameCount());
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        const FrameFacts fr = DescribeFrame(image.FrameAt(i));
        // The strings made by to_string and Hex8 are temporaries that last until the end of this
        // whole statement, so their c_str() pointers are valid during the call. A 10x5 frame at
        // left 2, top 3 begins "frame 0: 10x5 at 2,3".
        std::printf("  frame %d: %dx%d at %d,%d%s, local colours %d, transparent %s, disposal %d, delay %d%s%s,"
                    " crc32 %s\n",
                    i, fr.width, fr.height, fr.left, fr.top, fr.interlaced ? ", interlaced" : "", fr.localColors,
                    fr.transparentIndex ? std::to_string(*fr.transparentIndex).c_str() : "none", fr.disposal,
                    fr.delay, fr.userInput ? ", user input" : "", fr.empty ? ", empty" : "", Hex8(fr.crc).c_str());
        for (const ExtensionFacts& e : fr.extensions) {
            std::printf("    %s", e.kind.c_str());
            if (e.identifier) std::printf(" %s", Quoted(*e.identifier).c_str());
            if (e.loopCount) std::printf(" loop count %lld", static_cast<long long>(*e.loopCount));
            // The leading comma relies on a loop count printed just before it; DescribeExtension
            // sets the two values together.
            if (e.bufferSize) std::printf(", buffer size %lld", static_cast<long long>(*e.bufferSize));
            std::printf("\n");
            if (e.lines)
                for (const std::string& line : *e.lines) std::printf("      %s\n", Quoted(line).c_str());
        }
    }
    if (!f.warnings.empty()) {
        std::printf("  warnings:\n");
        for (const std::string& w : f.warnings) std::printf("    %s\n", w.c_str());
    }
}

}  // namespace

// A failed file does not stop the run. The status stays 1 once a file has failed, whatever the
// later ones do.
int RunInfo(const std::vector<std::string>& files, bool json) {
    int status = 0;
    for (const std::string& file : files) {
        TGIFImage image;
        const FileFacts facts = Inspect(file, image);
        if (json)
            WriteJson(facts, image);
        else
            PrintPlain(facts, image);
        if (facts.error) {
            // Standard output is buffered, so without this flush the error could appear ahead of
            // the report it belongs to when both go to the same terminal or log.
            std::fflush(stdout);
            std::fprintf(stderr, "gifkit: %s: %s\n", file.c_str(), facts.error->c_str());
            status = 1;
        }
    }
    return status;
}
