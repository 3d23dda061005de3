#include "tools/gifkit/Frames.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/rtl/ReplacementFile.h"
#include "tools/gifkit/MappedFileStream.h"

namespace {

constexpr int kPngBitDepth = 8;
// The pictures of a GIF have few colours and long runs: rows unfiltered give
// deflate those runs as they are (libpng's search for the best filter per row
// took a quarter of the time and made the files larger, 6.4 MB against 4.5 MB
// for the 380 composed frames of a corpus clip), and a quicker level than the
// default costs little size on such rows (5.3 MB) for 40 % less time.
constexpr int kPngCompressionLevel = 3;
constexpr int kRgbBytes = 3;
constexpr int kFrameNumberDigits = 3;

// libpng's output goes into the stream; a write that falls short stops the
// encoder (the stream keeps the cause for Flush to raise).
void WriteToStream(png_structp png, png_bytep data, png_size_t length) {
    auto* stream = static_cast<TStream*>(png_get_io_ptr(png));
    if (stream->Write(data, static_cast<int32_t>(length)) != static_cast<int32_t>(length))
        png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

// PNG: 8-bit RGB, no interlace, rows top first. libpng reports errors by
// longjmp, so this frame holds nothing that needs a destructor or changes
// after setjmp. Answers false when libpng failed.
bool EncodePng(png_structp png, png_infop info, TStream* stream, png_uint_32 width, png_uint_32 height,
               png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, stream, WriteToStream, FlushNothing);
    png_set_IHDR(png, info, width, height, kPngBitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, kPngCompressionLevel);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

void WritePng(TBufferedWriteStream* stream, const std::string& path, int width, int height,
              const std::vector<uint8_t>& rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) throw std::runtime_error("cannot start a PNG writer");
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(rgb.data()) + static_cast<size_t>(y) * static_cast<size_t>(width) * kRgbBytes;
    const bool written = info != nullptr && EncodePng(png, info, stream, static_cast<png_uint_32>(width),
                                                      static_cast<png_uint_32>(height), rows.data());
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (!written) {
        stream->Flush();  // raises the cause of a failed write
        throw std::runtime_error("cannot write " + path);
    }
}

// The bitmap's pixels as RGB rows, whatever its pixel format.
std::vector<uint8_t> RgbPixels(TBitmap* source) {
    TBitmap copy;
    copy.Assign(source);
    copy.SetPixelFormat(pf24bit);
    const int width = copy.GetWidth();
    const int height = copy.GetHeight();
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * kRgbBytes);
    for (int y = 0; y < height; ++y) {
        // 24-bit rows hold blue, green, red.
        const auto* row = static_cast<const uint8_t*>(copy.ScanLine(y));
        uint8_t* out = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * kRgbBytes;
        for (int x = 0; x < width; ++x) {
            out[x * kRgbBytes + 0] = row[x * kRgbBytes + 2];
            out[x * kRgbBytes + 1] = row[x * kRgbBytes + 1];
            out[x * kRgbBytes + 2] = row[x * kRgbBytes + 0];
        }
    }
    return rgb;
}

// Each picture is a new file that takes its name only once complete
// (TReplacementFile), so a crash or a kill never leaves a picture cut short;
// instead of a sync per file, Finish syncs them all at once.
class TFrameWriter {
public:
    // Hidden pictures that a killed run left are removed once, here, rather
    // than by every picture's save, each of which would read the folder.
    TFrameWriter(std::filesystem::path outDir, TFramesFormat format) : outDir_(std::move(outDir)), format_(format) {
        RemoveStaleReplacementsIn(outDir_.string());
    }

    void Write(int number, TBitmap* bitmap) {
        std::string name = std::to_string(number);
        if (name.size() < kFrameNumberDigits) name.insert(0, kFrameNumberDigits - name.size(), '0');
        const std::string path =
            (outDir_ / ("frame-" + name + (format_ == TFramesFormat::Png ? ".png" : ".bmp"))).string();
        TReplacementFile file(path, TStaleCleanup::scNone);
        if (format_ == TFramesFormat::Bmp) {
            bitmap->SaveToStream(file.Stream());
        } else {
            WritePng(file.Stream(), path, bitmap->GetWidth(), bitmap->GetHeight(), RgbPixels(bitmap));
        }
        file.Commit(TReplacementSync::rsDeferred);
        ++written_;
    }

    // Makes every picture written durable.
    void Finish() {
        if (written_ > 0) SyncFileSystemOf(outDir_.string());
    }

private:
    std::filesystem::path outDir_;
    TFramesFormat format_;
    int written_ = 0;
};

// Each frame's own bitmap; frames without pixels have none and are skipped,
// so file numbers are frame numbers.
void WriteOwnFrames(TGIFImage& image, TFrameWriter& writer) {
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        TBitmap* bitmap = image.FrameAt(i)->GetFrameBitmap();
        if (bitmap != nullptr) writer.Write(i, bitmap);
    }
}

// One pass of the animation on the logical screen, filled with the GIF's
// background colour (white without a global colour table).
void WriteComposedFrames(TGIFImage& image, TFrameWriter& writer) {
    image.BackdropColor = image.GlobalColorTable()->ColorCount() > 0 ? image.BackgroundColor() : clWhite;
    TGIFComposedFrames frames(image);
    int written = 0;
    while (frames.Next()) writer.Write(written++, &frames.Screen());
    // A pass that shows no frame leaves the backdrop.
    if (written == 0 && image.FrameCount() > 0) writer.Write(written, &frames.Screen());
}

}  // namespace

int RunFrames(const std::string& file, const std::string& outDir, bool composed, TFramesFormat format) {
    try {
        std::error_code error;
        std::filesystem::create_directories(outDir, error);
        if (!std::filesystem::is_directory(outDir)) {
            std::fprintf(stderr, "gifkit: %s: cannot create the folder\n", outDir.c_str());
            return 1;
        }
        TGIFImage image;
        {
            TMappedFileStream stream(file);
            image.LoadFromStream(&stream);
        }
        TFrameWriter writer(outDir, format);
        if (composed)
            WriteComposedFrames(image, writer);
        else
            WriteOwnFrames(image, writer);
        writer.Finish();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gifkit: %s: %s\n", file.c_str(), e.what());
        return 1;
    }
}
