#include "tools/gifkit/Frames.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/rtl/ReplacementFile.h"
#include "tools/gifkit/MappedFileStream.h"
#include "tools/gifkit/StandardStreams.h"

namespace {

constexpr int kPngBitDepth = 8;
// The pictures of a GIF have few colours and long runs: rows unfiltered give
// deflate those runs as they are (libpng's search for the best filter per row
// took a quarter of the time and made the files larger, 6.4 MB against 4.5 MB
// for the 380 composed frames of a corpus clip), and a quicker level than the
// default costs little size on such rows (5.3 MB) for 40 % less time. So the
// pictures are written here rather than through the PNG class (TPngImage,
// TBitmap::SaveToPngStream), whose default settings and two passes take four
// times as long on that clip.
constexpr int kPngCompressionLevel = 3;
constexpr size_t kBgraBytes = 4;
constexpr int kAlphaByte = 3;
constexpr uint8_t kOpaque = 255;
constexpr int kFrameNumberDigits = 3;

// libpng's output goes into the stream; a write that falls short stops the
// encoder (the stream keeps the cause for Flush to raise).
void WriteToStream(png_structp png, png_bytep data, png_size_t length) {
    auto* stream = static_cast<TStream*>(png_get_io_ptr(png));
    if (stream->Write(data, static_cast<int32_t>(length)) != static_cast<int32_t>(length))
        png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

// Whether a pixel of the 32-bit bitmap is not opaque.
bool HasAlpha(TBitmap* bitmap) {
    for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
        for (int32_t x = 0; x < bitmap->GetWidth(); ++x)
            if (row[static_cast<size_t>(x) * kBgraBytes + kAlphaByte] != kOpaque) return true;
    }
    return false;
}

// PNG of 8-bit samples, no interlace, from rows of blue, green, red and alpha
// (top first): RGBA, or RGB without the fourth byte when every pixel is
// opaque. libpng reports errors by longjmp, so this frame holds nothing that
// needs a destructor or changes after setjmp. Answers false when libpng
// failed.
bool EncodePng(png_structp png, png_infop info, TStream* stream, png_uint_32 width, png_uint_32 height,
               png_bytepp rows, bool alpha) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, stream, WriteToStream, FlushNothing);
    png_set_IHDR(png, info, width, height, kPngBitDepth, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, kPngCompressionLevel);
    png_write_info(png, info);
    png_set_bgr(png);
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// A 32-bit bitmap with straight alpha as PNG, its transparency kept.
void WritePng(TBufferedWriteStream* stream, const std::string& path, TBitmap* bitmap) {
    if (bitmap->PixelFormat() != pf32bit) throw std::logic_error("a PNG picture is written from 32 bits");
    const int32_t height = bitmap->GetHeight();
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = static_cast<png_bytep>(bitmap->ScanLine(y));
    const bool alpha = HasAlpha(bitmap);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) throw std::runtime_error("cannot start a PNG writer");
    png_infop info = png_create_info_struct(png);
    const bool written = info != nullptr && EncodePng(png, info, stream, static_cast<png_uint_32>(bitmap->GetWidth()),
                                                      static_cast<png_uint_32>(height), rows.data(), alpha);
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (!written) {
        stream->Flush();  // raises the cause of a failed write
        throw std::runtime_error("cannot write " + path);
    }
}

// The folder the pictures go into, made with its missing parents; a run
// that fails takes away what it made: the pictures it wrote into a folder it
// made and the folders themselves, so that nothing new is left behind. A
// folder that was there keeps every complete picture written into it.
class TOutputFolder {
public:
    explicit TOutputFolder(std::filesystem::path path) : path_(std::move(path)) {}
    TOutputFolder(const TOutputFolder&) = delete;
    TOutputFolder& operator=(const TOutputFolder&) = delete;
    ~TOutputFolder() {
        if (kept_) return;
        std::error_code ignored;
        if (!made_.empty())
            for (const std::filesystem::path& file : written_) std::filesystem::remove(file, ignored);
        // Innermost first; a folder someone else wrote into stays.
        for (const std::filesystem::path& folder : made_) std::filesystem::remove(folder, ignored);
    }

    // Answers false when the folder is not there afterwards.
    bool Make() {
        std::vector<std::filesystem::path> missing;
        std::error_code error;
        for (std::filesystem::path p = path_; !p.empty() && !std::filesystem::exists(p, error);
             p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (!std::filesystem::create_directory(*it, error)) break;
            made_.insert(made_.begin(), *it);
        }
        return std::filesystem::is_directory(path_, error);
    }
    const std::filesystem::path& Path() const { return path_; }
    void Wrote(const std::filesystem::path& file) { written_.push_back(file); }
    // The run succeeded: everything stays.
    void Keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    std::vector<std::filesystem::path> made_;  // innermost first
    std::vector<std::filesystem::path> written_;
    bool kept_ = false;
};

// Each picture is a new file that takes its name only once complete
// (TReplacementFile), so a crash or a kill never leaves a picture cut short;
// instead of a sync per file, Finish syncs them all at once.
class TFrameWriter {
public:
    // Hidden pictures that a killed run left are removed once, here, rather
    // than by every picture's save, each of which would read the folder.
    TFrameWriter(TOutputFolder& folder, TFramesFormat format) : folder_(folder), format_(format) {
        RemoveStaleReplacementsIn(folder_.Path().string());
    }

    // A PNG keeps a 32-bit bitmap's alpha as it is; a BMP has the colours.
    void Write(int number, TBitmap* bitmap) {
        std::string name = std::to_string(number);
        if (name.size() < kFrameNumberDigits) name.insert(0, kFrameNumberDigits - name.size(), '0');
        const std::filesystem::path path =
            folder_.Path() / ("frame-" + name + (format_ == TFramesFormat::Png ? ".png" : ".bmp"));
        TReplacementFile file(path.string(), TStaleCleanup::scNone);
        if (format_ == TFramesFormat::Bmp) {
            bitmap->SaveToStream(file.Stream());
        } else {
            WritePng(file.Stream(), path.string(), bitmap);
        }
        file.Commit(TReplacementSync::rsDeferred);
        folder_.Wrote(path);
        ++written_;
    }

    // Makes every picture written durable.
    void Finish() {
        if (written_ > 0) SyncFileSystemOf(folder_.Path().string());
    }

private:
    TOutputFolder& folder_;
    TFramesFormat format_;
    int written_ = 0;
};

// Each frame's own pixels at its own size; frames without pixels have none
// and are skipped, so file numbers are frame numbers. As PNG the frame's
// transparent pixels stay transparent; as BMP the frame's bitmap is written.
void WriteOwnFrames(TGIFImage& image, TFrameWriter& writer, TFramesFormat format) {
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TGIFSubImage* frame = image.FrameAt(i);
        if (format == TFramesFormat::Bmp) {
            TBitmap* bitmap = frame->GetFrameBitmap();
            if (bitmap != nullptr) writer.Write(i, bitmap);
            continue;
        }
        if (frame->IsEmpty()) continue;
        TBitmap picture;
        picture.SetPixelFormat(pf32bit);
        picture.SetSize(frame->FrameWidth(), frame->FrameHeight());
        for (int32_t y = 0; y < picture.GetHeight(); ++y)
            std::memset(picture.ScanLine(y), 0, static_cast<size_t>(picture.GetWidth()) * kBgraBytes);
        PaintFrameWithAlpha(*frame, picture, 0, 0);
        writer.Write(i, &picture);
    }
}

// One pass of the animation on the logical screen.
void WriteComposedFrames(TGIFImage& image, TGIFComposedFrames& frames, TFrameWriter& writer) {
    int written = 0;
    while (frames.Next()) writer.Write(written++, &frames.Screen());
    // A pass that shows no frame leaves the screen as it began.
    if (written == 0 && image.FrameCount() > 0) writer.Write(written, &frames.Screen());
}

}  // namespace

int RunFrames(const std::string& file, const std::string& outDir, bool composed, TFramesFormat format) {
    try {
        TGIFImage image;
        {
            TMappedFileStream stream(InputPath(file));
            image.LoadFromStream(&stream);
        }
        // A PNG shows the animation as browsers do, on a transparent screen;
        // a BMP on the GIF's background colour (white without a global
        // colour table). Made before the folder: a screen that is refused
        // leaves none.
        std::unique_ptr<TGIFComposedFrames> frames;
        if (composed) {
            if (format == TFramesFormat::Bmp)
                image.BackdropColor =
                    image.GlobalColorTable()->ColorCount() > 0 ? image.BackgroundColor() : clWhite;
            frames = std::make_unique<TGIFComposedFrames>(
                image, format == TFramesFormat::Png ? csTransparent : csBackdrop);
        }
        TOutputFolder folder(outDir);
        if (!folder.Make()) {
            std::fprintf(stderr, "gifkit: %s: cannot create the folder\n", outDir.c_str());
            return 1;
        }
        TFrameWriter writer(folder, format);
        if (frames)
            WriteComposedFrames(image, *frames, writer);
        else
            WriteOwnFrames(image, writer, format);
        writer.Finish();
        folder.Keep();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gifkit: %s: %s\n", file.c_str(), e.what());
        return 1;
    }
}
