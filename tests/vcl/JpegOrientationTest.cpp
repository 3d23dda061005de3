// JPEG files with an EXIF orientation come out upright: the eight
// orientations on a picture of six coloured blocks, in both TIFF byte
// orders, the same as ImageMagick's -auto-orient where it is installed; and
// EXIF blocks that are cut short, lie about their offsets and counts or hold
// no valid orientation leave the picture as stored. The JPEG is written by
// libjpeg (through TJpegImage) and the APP1 segment is put in by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/JpegImage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Six blocks of 8 x 8 pixels (JPEG's own blocks, so that each keeps its
// colour), three a row:  A B C
//                        D E F
constexpr int kBlock = 8;
constexpr int kColumns = 3, kRows = 2;
struct Bgr {
    uint8_t blue, green, red;
};
constexpr std::array<Bgr, 6> kBlockColors = {{
    {0, 0, 255},      // A red
    {0, 255, 0},      // B green
    {255, 0, 0},      // C blue
    {0, 255, 255},    // D yellow
    {255, 0, 255},    // E magenta
    {255, 255, 255},  // F white
}};

Bytes StoredJpeg() {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(kColumns * kBlock, kRows * kBlock);
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* row = static_cast<uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            const Bgr& c = kBlockColors[static_cast<size_t>(y / kBlock * kColumns + x / kBlock)];
            row[x * 4 + 0] = c.blue;
            row[x * 4 + 1] = c.green;
            row[x * 4 + 2] = c.red;
            row[x * 4 + 3] = 255;
        }
    }
    TJpegImage jpeg;
    jpeg.Assign(&bitmap);
    TMemoryStream stream;
    jpeg.SaveToStream(&stream);
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

void Put16(Bytes& b, bool big, unsigned v) {
    if (big) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    } else {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
}
void Put32(Bytes& b, bool big, uint32_t v) {
    Put16(b, big, big ? v >> 16 : v & 0xFFFF);
    Put16(b, big, big ? v & 0xFFFF : v >> 16);
}

struct ExifEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // a SHORT in the first two bytes of the field
};

// The APP1 data: "Exif" 0 0, the TIFF header (byte order, 42, IFD0 at
// directoryOffset), IFD0 with its entry count and entries, no next IFD.
Bytes ExifData(bool big, const std::vector<ExifEntry>& entries, uint32_t directoryOffset = 8,
               int entryCount = -1) {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    b.push_back(big ? 'M' : 'I');
    b.push_back(big ? 'M' : 'I');
    Put16(b, big, 42);
    Put32(b, big, directoryOffset);
    Put16(b, big, entryCount >= 0 ? static_cast<unsigned>(entryCount) : static_cast<unsigned>(entries.size()));
    for (const ExifEntry& e : entries) {
        Put16(b, big, e.tag);
        Put16(b, big, e.type);
        Put32(b, big, e.count);
        if (e.type == 3) {
            Put16(b, big, e.value);
            Put16(b, big, 0);
        } else {
            Put32(b, big, e.value);
        }
    }
    Put32(b, big, 0);
    return b;
}

constexpr uint16_t kOrientation = 0x0112, kShort = 3, kLong = 4;

Bytes OrientationExif(bool big, int orientation) {
    // An entry before it, as cameras write the make first.
    return ExifData(big, {{0x010F, 2, 4, 0x00414243}, {kOrientation, kShort, 1, static_cast<uint32_t>(orientation)}});
}

// The JPEG with APP1 segments of these data right behind its SOI marker.
Bytes WithApp1(const Bytes& jpeg, const std::vector<Bytes>& segments) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const Bytes& data : segments) {
        out.push_back(0xFF);
        out.push_back(0xE1);
        Put16(out, true, static_cast<unsigned>(data.size() + 2));
        out.insert(out.end(), data.begin(), data.end());
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

std::unique_ptr<TJpegImage> Load(const Bytes& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    auto jpeg = std::make_unique<TJpegImage>();
    jpeg->LoadFromStream(&stream);
    return jpeg;
}

// The blocks as the picture shows them, each by the letter of its colour
// read at its centre ('?' for none of them), rows joined by '/'.
std::string Layout(TJpegImage& jpeg) {
    std::string layout;
    for (int by = 0; by < jpeg.Height() / kBlock; ++by) {
        if (by > 0) layout += '/';
        for (int bx = 0; bx < jpeg.Width() / kBlock; ++bx) {
            const uint8_t* p = jpeg.Row(by * kBlock + kBlock / 2) + (bx * kBlock + kBlock / 2) * 4;
            char letter = '?';
            for (size_t i = 0; i < kBlockColors.size(); ++i) {
                const Bgr& c = kBlockColors[i];
                if (std::abs(p[0] - c.blue) < 40 && std::abs(p[1] - c.green) < 40 && std::abs(p[2] - c.red) < 40)
                    letter = static_cast<char>('A' + i);
            }
            layout += letter;
        }
    }
    return layout;
}

// What each orientation means (EXIF 2.3, tag 0x0112), as a viewer shows
// the stored ABC/DEF.
struct Orientation {
    int value;
    const char* upright;
    const char* meaning;
};
constexpr Orientation kOrientations[] = {
    {1, "ABC/DEF", "as stored"},
    {2, "CBA/FED", "mirrored left to right"},
    {3, "FED/CBA", "turned half round"},
    {4, "DEF/ABC", "mirrored top to bottom"},
    {5, "AD/BE/CF", "mirrored about the falling diagonal"},
    {6, "DA/EB/FC", "turned a quarter clockwise"},
    {7, "FC/EB/DA", "mirrored about the rising diagonal"},
    {8, "CF/BE/AD", "turned a quarter anticlockwise"},
};

TEST(JpegOrientation, EachOfTheEightOrientationsComesOutUpright) {
    const Bytes stored = StoredJpeg();
    ASSERT_EQ(Layout(*Load(stored)), "ABC/DEF");
    for (const bool big : {false, true}) {
        for (const Orientation& o : kOrientations) {
            SCOPED_TRACE(std::to_string(o.value) + " " + o.meaning + (big ? ", big-endian" : ", little-endian"));
            const Bytes exif = OrientationExif(big, o.value);
            EXPECT_EQ(TJpegImage::ExifOrientation(exif.data(), exif.size()), o.value);
            // An XMP segment, also APP1, in front of the EXIF one.
            const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 0};
            const auto jpeg = Load(WithApp1(stored, {xmp, exif}));
            const bool turned = o.value >= 5;
            EXPECT_EQ(jpeg->Width(), (turned ? kRows : kColumns) * kBlock);
            EXPECT_EQ(jpeg->Height(), (turned ? kColumns : kRows) * kBlock);
            EXPECT_EQ(Layout(*jpeg), o.upright);
            // Saved, it is written upright, without EXIF, and reads back so.
            TMemoryStream saved;
            jpeg->SaveToStream(&saved);
            EXPECT_EQ(Layout(*Load(Bytes(saved.Memory(), saved.Memory() + saved.Size()))), o.upright);
        }
    }
}

// Each pixel, not only the blocks: a picture whose pixels all differ, turned
// by us and by ImageMagick's -auto-orient from the same file.
bool HaveImageMagick() { return std::system("convert -version > /dev/null 2>&1") == 0; }

TEST(JpegOrientation, MatchesImageMagickAutoOrient) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/install-deps.sh installs it)";
    constexpr int kWidth = 21, kHeight = 13;  // odd sizes, not whole JPEG blocks
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = static_cast<uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>(x * 12);
            row[x * 4 + 1] = static_cast<uint8_t>(y * 19);
            row[x * 4 + 2] = static_cast<uint8_t>(255 - x * 6 - y * 8);
            row[x * 4 + 3] = 255;
        }
    }
    TJpegImage source;
    source.Assign(&bitmap);
    TMemoryStream stream;
    source.SaveToStream(&stream);
    const Bytes stored(stream.Memory(), stream.Memory() + stream.Size());
    const std::string dir = (std::filesystem::temp_directory_path() / ("jpeg-orient-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    for (const Orientation& o : kOrientations) {
        SCOPED_TRACE(std::to_string(o.value) + " " + o.meaning);
        const Bytes file = WithApp1(stored, {OrientationExif(o.value % 2 == 0, o.value)});
        const std::string in = dir + "/in.jpg", out = dir + "/out.rgba";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                  static_cast<std::streamsize>(file.size()));
        ASSERT_EQ(std::system(("convert " + in + " -auto-orient -depth 8 rgba:" + out + " 2>/dev/null").c_str()), 0);
        std::ifstream theirs(out, std::ios::binary);
        const Bytes rgba((std::istreambuf_iterator<char>(theirs)), std::istreambuf_iterator<char>());
        const auto ours = Load(file);
        ASSERT_EQ(rgba.size(), static_cast<size_t>(ours->Width()) * ours->Height() * 4);
        ASSERT_EQ(ours->Width(), o.value >= 5 ? kHeight : kWidth);
        // Both decode with libjpeg; their upsampling may differ a little.
        int worst = 0;
        for (int y = 0; y < ours->Height(); ++y)
            for (int x = 0; x < ours->Width(); ++x) {
                const uint8_t* p = ours->Row(y) + x * 4;
                const uint8_t* q = rgba.data() + (static_cast<size_t>(y) * ours->Width() + x) * 4;
                worst = std::max({worst, std::abs(p[2] - q[0]), std::abs(p[1] - q[1]), std::abs(p[0] - q[2])});
            }
        EXPECT_LE(worst, 12);
    }
    std::filesystem::remove_all(dir);
}

TEST(JpegOrientation, HostileExifLeavesThePictureAsStored) {
    const Bytes good = OrientationExif(false, 6);
    ASSERT_EQ(TJpegImage::ExifOrientation(good.data(), good.size()), 6);
    // Cut short anywhere before the orientation's value: nothing read past the end.
    const size_t valueEnd = good.size() - 4 - 2;  // the SHORT's padding and the next IFD's offset follow
    for (size_t size = 0; size < valueEnd; ++size) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(TJpegImage::ExifOrientation(cut.data(), cut.size()), 1) << size << " bytes";
    }
    const ExifEntry six = {kOrientation, kShort, 1, 6};
    Bytes badOrder = good;
    badOrder[6] = 'X';
    Bytes badMagic = good;
    badMagic[8] = 43;
    struct Case {
        const char* name;
        Bytes data;
    } const cases[] = {
        {"no Exif signature", Bytes(good.begin() + 1, good.end())},
        {"unknown byte order", badOrder},
        {"not 42", badMagic},
        {"directory past the end", ExifData(false, {six}, 0xFFFFFFF0u)},
        {"directory inside the header", ExifData(false, {six}, 2)},
        {"more entries than the data hold", ExifData(true, {six}, 8, 0xFFFF)},
        {"orientation 0", ExifData(false, {{kOrientation, kShort, 1, 0}})},
        {"orientation 9", ExifData(true, {{kOrientation, kShort, 1, 9}})},
        {"orientation as a LONG", ExifData(false, {{kOrientation, kLong, 1, 6}})},
        {"two orientations in one entry", ExifData(false, {{kOrientation, kShort, 2, 6}})},
        {"no orientation", ExifData(false, {{0x010F, 2, 4, 0x00414243}})},
    };
    const Bytes stored = StoredJpeg();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TJpegImage::ExifOrientation(c.data.data(), c.data.size()), 1);
        EXPECT_EQ(Layout(*Load(WithApp1(stored, {c.data}))), "ABC/DEF");
    }
    // Entries that the count leaves out are not read, though they are there.
    const Bytes uncounted = ExifData(false, {six}, 8, 0);
    EXPECT_EQ(TJpegImage::ExifOrientation(uncounted.data(), uncounted.size()), 1);
    // A segment cut short by the file's end is the JPEG's fault, reported as such.
    const Bytes file = WithApp1(stored, {good});
    try {
        Load(Bytes(file.begin(), file.begin() + 30));
        ADD_FAILURE() << "a JPEG cut inside its APP1 loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Bad JPEG data: ", 0), 0u) << e.what();
    }
}

}  // namespace
