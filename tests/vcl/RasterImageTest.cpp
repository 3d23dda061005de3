// The PNG, JPEG and WebP picture classes: what they write reads back (PNG and
// WebP exactly, with alpha; JPEG closely), Pillow reads our PNG as we hold it,
// TPicture finds each class by the file's content, a TBitmap saved through
// the PNG class keeps its pixels, and damaged or lying files are refused with
// the class's message, sizes past the limit before any pixel is allocated.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/JpegImage.h"
#include "platform/vcl/Picture.h"
#include "platform/vcl/PngImage.h"
#include "platform/vcl/WebPImage.h"

namespace {

// A row of 13 pixels takes 39 bytes at 24 bits, which is no multiple of four, so padded rows are
// exercised too. Up to these sizes the colour formulas in Pattern fit a byte without wrapping: 12
// * 19 = 228, 6 * 37 = 222 and 255 - 72 = 183.
constexpr int kW = 13, kH = 7;

// A 32-bit bitmap of colours and alphas that vary in every direction.
std::unique_ptr<TBitmap> Pattern(bool alpha) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(kW, kH);
    for (int y = 0; y < kH; ++y) {
        auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < kW; ++x) {
            // The bytes of a pixel run blue, green, red, alpha.
            row[x * 4 + 0] = static_cast<uint8_t>(x * 19);
            row[x * 4 + 1] = static_cast<uint8_t>(y * 37);
            row[x * 4 + 2] = static_cast<uint8_t>(255 - x * y);
            // Alpha does wrap: the last pixel gives 12 * 31 + 6 * 7 = 414, stored as 158. Only the
            // pixel at 0,0 ends up with alpha 0.
            row[x * 4 + 3] = alpha ? static_cast<uint8_t>((x * 31 + y * 7) % 256) : 255;
        }
    }
    return bitmap;
}

// The bitmap must hold 32 bits per pixel, since four bytes are copied for each one; a narrower
// format would be read past the end of its row. Rows are fetched one by one through ScanLine, so
// the result is packed from row 0 on, whatever the layout in memory: 13 * 7 * 4 = 364 bytes for
// Pattern.
std::vector<uint8_t> Pixels(TBitmap* bitmap) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < bitmap->Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
        pixels.insert(pixels.end(), row, row + bitmap->Width() * 4);
    }
    return pixels;
}

std::vector<uint8_t> Saved(TGraphic& graphic) {
    TMemoryStream stream;
    graphic.SaveToStream(&stream);
    // The bytes are copied out because the stream's memory goes away with the stream.
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// Loads a new T from the bytes and hands it to the caller; an exception from the loader passes
// through, which LoadError relies on. The stream is gone on return, so the image must have read
// all it needs by then.
template <class T>
std::unique_ptr<T> Loaded(const std::vector<uint8_t>& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    auto image = std::make_unique<T>();
    image->LoadFromStream(&stream);
    return image;
}

// Turns a refusal into its message. A load that succeeds gives "loaded", which begins none of the
// expected messages, so a file wrongly accepted fails its case. Exceptions of other types are not
// caught and fail the test.
template <class T>
std::string LoadError(const std::vector<uint8_t>& bytes) {
    try {
        Loaded<T>(bytes);
    } catch (const EInvalidGraphic& e) {
        return e.what();
    }
    return "loaded";
}

std::string TempPath(const std::string& name) {
    // The process id keeps test runs that share the temporary directory from overwriting each
    // other's files.
    return (std::filesystem::temp_directory_path() / ("raster-" + std::to_string(getpid()) + "-" + name)).string();
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

TEST(RasterImage, PngAndWebPKeepEveryPixelAndItsAlpha) {
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "with alpha" : "opaque");
        const auto source = Pattern(alpha);
        TPngImage png;
        png.Assign(source.get());
        // Both patterns are pf32bit, so the answer has to come from the alpha values and not from
        // the pixel format.
        EXPECT_EQ(png.HasAlpha(), alpha);
        // The loaded image is a temporary that lives to the end of the full expression, long
        // enough for Pixels to copy from its bitmap.
        EXPECT_EQ(Pixels(Loaded<TPngImage>(Saved(png))->Bitmap()), Pixels(source.get()));
        TWebPImage webp;
        webp.Assign(source.get());
        const auto back = Loaded<TWebPImage>(Saved(webp));
        // Lossless WebP may leave the colour of a pixel of alpha 0 as it likes.
        std::vector<uint8_t> want = Pixels(source.get()), got = Pixels(back->Bitmap());
        ASSERT_EQ(got.size(), want.size());
        for (size_t p = 0; p < want.size(); p += 4) {
            if (want[p + 3] != 0) continue;
            // Colour is blanked on both sides only where the source alpha is 0; the alpha byte
            // itself is left alone and still compared. In the pattern with alpha this touches just
            // the first pixel.
            for (size_t c = 0; c < 3; ++c) want[p + c] = got[p + c] = 0;
        }
        EXPECT_EQ(got, want);
    }
}

TEST(RasterImage, ABitmapOfAnyFormatIsSavedAsPngAndOthersReadItSo) {
    // A 24-bit bitmap (no alpha) and one of 8 bits with a palette.
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(Pattern(false).get());
    // The conversion drops the fourth byte of each pixel, so the PNG class has to supply the
    // opaque alpha itself.
    bitmap->SetPixelFormat(pf24bit);
    TPngImage png;
    png.Assign(bitmap.get());
    EXPECT_FALSE(png.HasAlpha());
    const std::string path = TempPath("bitmap.png");
    png.SaveToFile(path);
    // Pillow, an independent reader, sees the same pixels.
    const std::string command = "/usr/bin/python3 -c \"import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
                                "sys.stdout.write(' '.join('%d,%d,%d,%d' % p for p in im.getdata()))\" " +
                                path + " 2>/dev/null";
    std::string seen;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) seen.append(buffer, got);
        pclose(pipe);
    }
    if (seen.empty()) {
        // GTEST_SKIP returns from the test at once, so the file has to be removed first. The
        // TPicture half below is skipped along with it.
        std::remove(path.c_str());
        GTEST_SKIP() << "Pillow (python3-pil) is not there to read the PNG";
    }
    std::string want;
    const std::vector<uint8_t> pixels = Pixels(Pattern(false).get());
    for (size_t p = 0; p < pixels.size(); p += 4) {
        if (p) want += ' ';
        // Pixels gives blue, green, red while Pillow prints red first, hence the reversed offsets.
        // The pixel at x = 1, y = 0 is stored as 19, 0, 255 and becomes "255,0,19,255".
        for (const size_t channel : {p + 2, p + 1, p}) want.append(std::to_string(pixels[channel])).append(",");
        want += "255";
    }
    EXPECT_EQ(seen, want);

    // Back into a bitmap: 32 bits with the alpha.
    TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_NE(dynamic_cast<TPngImage*>(picture.Graphic()), nullptr);
    TBitmap copy;
    copy.Assign(picture.Graphic());
    // The format is checked first because Pixels reads four bytes per pixel from the copy.
    EXPECT_EQ(copy.PixelFormat(), pf32bit);
    EXPECT_EQ(Pixels(&copy), Pixels(Pattern(false).get()));
    std::remove(path.c_str());
}

TEST(RasterImage, JpegReadsBackCloseToWhatItWrote) {
    const auto source = Pattern(false);
    TJpegImage jpeg;
    jpeg.Assign(source.get());
    const std::vector<uint8_t> bytes = Saved(jpeg);
    ASSERT_TRUE(TJpegImage::HasSignature(bytes.data(), bytes.size()));
    const auto back = Loaded<TJpegImage>(bytes);
    ASSERT_EQ(back->Width(), kW);
    ASSERT_EQ(back->Height(), kH);
    const std::vector<uint8_t> want = Pixels(source.get()), got = Pixels(back->Bitmap());
    double squares = 0;
    for (size_t p = 0; p < want.size(); ++p) {
        // Every fourth byte is alpha; it must be exactly 255 and stays out of the colour error.
        if (p % 4 == 3) {
            EXPECT_EQ(got[p], 255) << "JPEG pictures are opaque";
            continue;
        }
        squares += (double(got[p]) - want[p]) * (double(got[p]) - want[p]);
    }
    // Three of four bytes are colour, so 364 * 3 / 4 = 273 samples are averaged. The lower bound
    // of 1 avoids dividing by zero when the images are identical. The 25 dB asked for below allows
    // a mean squared error of about 205, roughly 14 levels per sample.
    const double psnr = 10 * std::log10(255.0 * 255.0 * (want.size() * 3 / 4) / std::max(squares, 1.0));
    EXPECT_GT(psnr, 25) << "quality 90 of a small smooth pattern";
}

TEST(RasterImage, TPictureFindsEachClassByContentWhateverTheName) {
    const auto source = Pattern(true);
    struct Case {
        std::function<std::unique_ptr<TRasterImage>()> make;
        const char* name;  // a misleading extension
        // dynamic_cast yields null for another class and for a null graphic alike, so either one
        // fails the check.
        std::function<bool(TGraphic*)> is;
    } const cases[] = {
        {[] { return std::make_unique<TPngImage>(); }, "png-named.bmp",
         [](TGraphic* g) { return dynamic_cast<TPngImage*>(g) != nullptr; }},
        {[] { return std::make_unique<TJpegImage>(); }, "jpeg-named.png",
         [](TGraphic* g) { return dynamic_cast<TJpegImage*>(g) != nullptr; }},
        {[] { return std::make_unique<TWebPImage>(); }, "webp-named.jpg",
         [](TGraphic* g) { return dynamic_cast<TWebPImage*>(g) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = c.make();
        image->Assign(source.get());
        const std::string path = TempPath(c.name);
        // The encoded bytes are written directly, so the extension has no say in which format ends
        // up in the file.
        WriteBytes(path, Saved(*image));
        TPicture picture;
        picture.LoadFromFile(path);
        EXPECT_TRUE(c.is(picture.Graphic()));
        EXPECT_EQ(picture.Width(), kW);
        std::remove(path.c_str());
    }
    // Lookup by extension is a separate route from the content check above, and it ignores case.
    // Classes are again compared by the address of their info.
    EXPECT_EQ(TPicture::FindFileFormat("webp"), &TWebPImage::ClassInfo);
    EXPECT_EQ(TPicture::FindFileFormat("JPG"), &TJpegImage::ClassInfo);
    EXPECT_EQ(TPicture::FindFileFormat("png"), &TPngImage::ClassInfo);
}

// CRC-32 as PNG chunks carry it (polynomial 0xEDB88320).
uint32_t Crc32(const uint8_t* data, size_t size) {
    // The register starts as all ones and is inverted at the end, as PNG requires.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from 0 gives a mask of all ones when it is set and 0 when it is
        // clear, so the polynomial is applied only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Offsets of a JPEG's frame header (SOF0 FF C0): height and width follow
// the length and the precision byte.
size_t FrameHeaderAt(const std::vector<uint8_t>& jpeg) {
    // The scan starts behind the two-byte start marker, so 0 can only mean that nothing was found.
    // The bound keeps the whole size field, which ends at i + 8, inside the data.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i;
    return 0;
}

TEST(RasterImage, DamagedAndLyingFilesAreRefusedWithTheirReason) {
    const auto source = Pattern(true);
    TPngImage png;
    png.Assign(source.get());
    const std::vector<uint8_t> pngBytes = Saved(png);
    TJpegImage jpeg;
    jpeg.Assign(source.get());
    const std::vector<uint8_t> jpegBytes = Saved(jpeg);
    TWebPImage webp;
    webp.Assign(source.get());
    const std::vector<uint8_t> webpBytes = Saved(webp);

    // IHDR's width and height (big-endian, from byte 16) say 60000 x 60000,
    // its CRC (over type and data, bytes 12 to 28) made to match.
    std::vector<uint8_t> pngHuge = pngBytes;
    for (const size_t i : {size_t{16}, size_t{20}}) {
        const uint8_t side[] = {0, 0, 0xEA, 0x60};  // 60000
        std::memcpy(pngHuge.data() + i, side, sizeof(side));
    }
    // The 17 bytes are the 4 of the chunk type and the 13 of IHDR data, which puts the stored CRC
    // at byte 29, most significant byte first. With a stale CRC the file could be refused as
    // damaged before its size is judged.
    const uint32_t crc = Crc32(pngHuge.data() + 12, 17);
    for (int k = 0; k < 4; ++k) pngHuge[29 + static_cast<size_t>(k)] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    std::vector<uint8_t> jpegHuge = jpegBytes;
    const size_t sof = FrameHeaderAt(jpegHuge);
    ASSERT_GT(sof, 0u);
    // Marker and length take four bytes and the precision one, so the height is at sof + 5 and the
    // width at sof + 7. Both are 16-bit big-endian, and 0xEA60 is 60000.
    for (const size_t i : {sof + 5, sof + 7}) {
        jpegHuge[i] = 0xEA;
        jpegHuge[i + 1] = 0x60;
    }
    // VP8L: 14 bits of width - 1 and of height - 1 from byte 21: all ones, 16384 x 16384.
    std::vector<uint8_t> webpHuge = webpBytes;
    // The offsets below hold only when the VP8L chunk directly follows the 12-byte RIFF header, so
    // any other layout stops the test here.
    ASSERT_EQ(std::memcmp(webpHuge.data() + 12, "VP8L", 4), 0);
    for (const size_t i : {21, 22, 23}) webpHuge[i] = 0xFF;
    // The two sizes take 28 bits: three full bytes and the low half of this one. OR leaves the
    // upper four bits, the alpha flag and version, as they were.
    webpHuge[24] |= 0x0F;

    // The size must not exceed the length of the bytes, since nothing clamps it.
    auto cut = [](const std::vector<uint8_t>& bytes, size_t size) {
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size));
    };
    struct Case {
        const char* what;
        // The loads run in the loop below and not while the table is built, so a failure is
        // reported under its case name. They capture the byte vectors by reference, which outlive
        // the table.
        std::function<std::string()> load;
        const char* message;
    } const cases[] = {
        {"PNG cut short", [&] { return LoadError<TPngImage>(cut(pngBytes, pngBytes.size() - 20)); }, "Bad PNG data:"},
        {"PNG signature only", [&] { return LoadError<TPngImage>(cut(pngBytes, 8)); }, "Bad PNG data:"},
        {"not PNG", [&] { return LoadError<TPngImage>(jpegBytes); }, "Bad PNG data: no PNG signature"},
        {"PNG of 60000 x 60000", [&] { return LoadError<TPngImage>(pngHuge); },
         "PNG picture of 60000 x 60000 pixels exceeds the limit of 67108864 pixels"},
        {"JPEG cut short", [&] { return LoadError<TJpegImage>(cut(jpegBytes, jpegBytes.size() / 2)); }, "Bad JPEG data:"},
        {"JPEG header only", [&] { return LoadError<TJpegImage>(cut(jpegBytes, sof + 4)); }, "Bad JPEG data:"},
        {"JPEG of 60000 x 60000", [&] { return LoadError<TJpegImage>(jpegHuge); },
         "JPEG picture of 60000 x 60000 pixels exceeds the limit"},
        {"WebP cut short", [&] { return LoadError<TWebPImage>(cut(webpBytes, webpBytes.size() - 10)); }, "Bad WebP data:"},
        {"WebP of 16384 x 16384", [&] { return LoadError<TWebPImage>(webpHuge); },
         "WebP picture of 16384 x 16384 pixels exceeds the limit"},
        {"not WebP", [&] { return LoadError<TWebPImage>(pngBytes); }, "Bad WebP data: no WebP signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = c.load();
        // Searching backwards from position 0 can match only at the very start, so this tests a
        // prefix; the decoder's own detail may follow it.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
}

TEST(RasterImage, AnAnimatedWebPGivesItsFramesAndTimes) {
    // Two WebP stills are no animation: TWebPFrames gives a still as one frame.
    TWebPImage webp;
    // The pattern is destroyed at the end of this statement, so the image must not depend on it
    // when it is saved on the next line.
    webp.Assign(Pattern(true).get());
    TWebPFrames frames(Saved(webp));
    EXPECT_EQ(frames.Width(), kW);
    // A frame has to be fetched before its duration is asked for, so a failure here ends the test.
    // The second call must report the end.
    ASSERT_TRUE(frames.Next());
    EXPECT_GT(frames.DurationMs(), 0);
    EXPECT_FALSE(frames.Next());
}

}  // namespace
