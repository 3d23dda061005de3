// The LZW decoder of frame data: worked byte fixtures, data made by a small
// test-only encoder with chosen codes, widths and sub-block sizes, and giflib
// as an independent producer and reader of LZW data.
#include "gif/model/LZWDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gif/model/GIFTypes.h"

#ifdef KORVANE_HAVE_GIFLIB
#include "GiflibMemory.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Pixels the data never reach must keep what the caller put there.
constexpr uint8_t kFill = 0xEE;

struct DecodeResult {
    Bytes pixels;
    std::vector<std::string> warnings;
    int64_t position = 0;  // where the stream was left
    std::string error;     // message of a GIFException, empty when none
};

DecodeResult Decode(const Bytes& data, int32_t width, int32_t height, bool interlaced = false) {
    TMemoryStream stream;
    if (!data.empty()) stream.Write(data.data(), static_cast<int32_t>(data.size()));
    stream.SetPosition(0);
    DecodeResult result;
    result.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kFill);
    TDecodeTarget target;
    target.pixels = result.pixels.empty() ? nullptr : result.pixels.data();
    target.width = width;
    target.height = height;
    target.interlaced = interlaced;
    try {
        DecodeLZWPixels(&stream, target, [&](const std::string& m) { result.warnings.push_back(m); });
    } catch (const GIFException& e) {
        result.error = e.Message();
    }
    result.position = stream.Position();
    return result;
}

// --- A test-only LZW encoder, written from the format: codes packed least
// significant bit first, widths growing as the reader's table fills.

struct Code {
    int32_t value;
    int32_t width;
};

Bytes PackBits(const std::vector<Code>& codes) {
    Bytes out;
    uint32_t pending = 0;
    int32_t bits = 0;
    for (const Code& c : codes) {
        pending |= static_cast<uint32_t>(c.value) << bits;
        bits += c.width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(pending & 0xFF));
            pending >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(pending & 0xFF));
    return out;
}

// Gives each code the width a GIF reader expects: min + 1 bits after a clear;
// every code but a clear, an end and the first after a clear adds a table entry
// (up to 4096 entries); the width grows once the table holds 2^width entries,
// never beyond 12 bits.
std::vector<Code> WithWidths(int32_t minCodeSize, const std::vector<int32_t>& values) {
    const int32_t clear = 1 << minCodeSize;
    int32_t width = minCodeSize + 1;
    int32_t entries = clear + 2;
    bool firstAfterClear = true;
    std::vector<Code> codes;
    for (int32_t v : values) {
        codes.push_back({v, width});
        if (v == clear) {
            width = minCodeSize + 1;
            entries = clear + 2;
            firstAfterClear = true;
        } else if (firstAfterClear) {
            firstAfterClear = false;
        } else if (v != clear + 1 && entries < 4096) {
            ++entries;
            if (entries >= (1 << width) && width < 12) ++width;
        }
    }
    return codes;
}

// Classic greedy LZW over the pixels: clear, codes, end; a full table is
// answered with a clear code.
std::vector<int32_t> EncodeLZW(int32_t minCodeSize, const Bytes& pixels) {
    const int32_t clear = 1 << minCodeSize;
    std::vector<int32_t> out{clear};
    if (pixels.empty()) {
        out.push_back(clear + 1);
        return out;
    }
    std::map<std::pair<int32_t, int32_t>, int32_t> table;
    int32_t next = clear + 2;
    int32_t current = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const int32_t p = pixels[i];
        const auto found = table.find({current, p});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        out.push_back(current);
        if (next < 4096) {
            table[{current, p}] = next++;
        } else {
            out.push_back(clear);
            table.clear();
            next = clear + 2;
        }
        current = p;
    }
    out.push_back(current);
    out.push_back(clear + 1);
    return out;
}

// Image data: the minimum code size byte, the bytes cut into sub-blocks whose
// sizes cycle through sizes, then the terminator unless left out.
Bytes ImageData(int32_t minCodeSize, const Bytes& codeBytes, const std::vector<int32_t>& sizes = {255},
                bool terminator = true) {
    Bytes out{static_cast<uint8_t>(minCodeSize)};
    size_t offset = 0;
    size_t turn = 0;
    while (offset < codeBytes.size()) {
        const auto n = std::min<size_t>(static_cast<size_t>(sizes[turn++ % sizes.size()]), codeBytes.size() - offset);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), codeBytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   codeBytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
        offset += n;
    }
    if (terminator) out.push_back(0);
    return out;
}

Bytes CodesData(int32_t minCodeSize, const std::vector<int32_t>& values, const std::vector<int32_t>& sizes = {255}) {
    return ImageData(minCodeSize, PackBits(WithWidths(minCodeSize, values)), sizes);
}

Bytes RandomPixels(size_t count, int32_t colors, uint32_t seed, int32_t runLength = 1) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < count) {
        const auto value = static_cast<uint8_t>(rng() % static_cast<uint32_t>(colors));
        const auto run = 1 + rng() % static_cast<uint32_t>(runLength);
        for (uint32_t i = 0; i < run && out.size() < count; ++i) out.push_back(value);
    }
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kNoWarnings;

// --- Worked fixtures

TEST(LZWDecoder, TwoPixelFixtureLeavesStreamAfterTerminator) {
    // 02          minimum code size 2: 3-bit codes, clear 4, end 5
    // 02 4C 0A    one sub-block: 100 001 001 101 (clear, 1, 1, end), LSB first
    // 00          terminator
    // 3B          the next block, not part of the data
    const auto r = Decode({0x02, 0x02, 0x4C, 0x0A, 0x00, 0x3B}, 2, 1);
    EXPECT_EQ(r.pixels, (Bytes{1, 1}));
    EXPECT_EQ(r.warnings, kNoWarnings);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.position, 5);
}

// Code sequences whose pixels are worked out by hand; minimum code size 2
// (clear 4, end 5, first free entry 6) unless stated.
struct CodeCase {
    const char* name;
    int32_t minCodeSize;
    std::vector<int32_t> codes;
    int32_t pixelCount;  // frame of pixelCount x 1
    Bytes expected;
};

class LZWCodeCases : public ::testing::TestWithParam<CodeCase> {};

TEST_P(LZWCodeCases, DecodeToExpectedPixels) {
    const CodeCase& c = GetParam();
    const auto r = Decode(CodesData(c.minCodeSize, c.codes) + Bytes{0x3B}, c.pixelCount, 1);
    EXPECT_EQ(r.pixels, c.expected);
    EXPECT_EQ(r.warnings, kNoWarnings);
    EXPECT_EQ(r.error, "");
}

INSTANTIATE_TEST_SUITE_P(
    Worked, LZWCodeCases,
    ::testing::Values(
        // Decoding starts as if a clear code came first.
        CodeCase{"NoLeadingClear", 2, {1, 2, 3, 5}, 3, {1, 2, 3}},
        // 6 is the entry this very code adds: previous string (1) + its first pixel.
        CodeCase{"CodeEqualToNextFree", 2, {4, 1, 6, 6, 5}, 5, {1, 1, 1, 1, 1}},
        // 8 = 6 (2 3) followed by its own first pixel, read with 4 bits.
        CodeCase{"KwKwKOfLongerString", 2, {4, 2, 3, 6, 8, 5}, 7, {2, 3, 2, 3, 2, 3, 2}},
        // 7 is beyond next free (6): read the same way as 6.
        CodeCase{"CodeAboveNextFree", 2, {4, 1, 7, 5}, 3, {1, 1, 1}},
        // After a clear even the end code is a pixel: 257 stores as 1. It is
        // then the prefix of entry 258, and as a table entry it holds what the
        // clear left there (suffix 0, prefix 0): 258 expands to 0 0 3.
        CodeCase{"EndCodeAfterClearIsAPixel", 8, {256, 257, 3, 258, 257}, 5, {1, 3, 0, 0, 3}},
        CodeCase{"RepeatedClears", 2, {4, 4, 4, 2, 4, 3, 5}, 2, {2, 3}},
        // The end code stops the frame early; the rest keeps the fill value.
        CodeCase{"EndCodeBeforeFrameIsFull", 2, {4, 1, 2, 5, 3, 3}, 4, {1, 2, kFill, kFill}},
        // Minimum code sizes 0 and 1: roots 0 (and 1), 1- and 2-bit codes.
        CodeCase{"MinimumCodeSizeZero", 0, {1, 0, 0, 3, 2}, 4, {0, 0, 0, 0}},
        CodeCase{"MinimumCodeSizeOne", 1, {2, 1, 0, 4, 3}, 4, {1, 0, 1, 0}}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

// --- Where the stream is left

TEST(LZWDecoder, SkipsSubBlocksAfterEndCodeUpToTerminator) {
    // clear 1 2 end, then two sub-blocks the decoder must pass over.
    const Bytes codes = PackBits(WithWidths(2, {4, 1, 2, 5}));
    Bytes data{0x02, static_cast<uint8_t>(codes.size())};
    data = data + codes + Bytes{0x03, 0xAA, 0xBB, 0xCC, 0x01, 0xDD, 0x00, 0x3B};
    const auto r = Decode(data, 2, 1);
    EXPECT_EQ(r.pixels, (Bytes{1, 2}));
    EXPECT_EQ(r.position, static_cast<int64_t>(data.size() - 1));
}

TEST(LZWDecoder, TakesOneCodeAfterAFullFrameAndLeavesTheRest) {
    // 07                 8-bit codes: clear 0x80, end 0x81
    // 01 80 | 01 01      clear, then the frame's only pixel
    // 01 02              read as the one pixel after the frame and dropped
    // 01 03 01 81 00     left in the stream
    const Bytes data{0x07, 0x01, 0x80, 0x01, 0x01, 0x01, 0x02, 0x01, 0x03, 0x01, 0x81, 0x00};
    const auto r = Decode(data, 1, 1);
    EXPECT_EQ(r.pixels, (Bytes{1}));
    EXPECT_EQ(r.position, 7);
    EXPECT_EQ(r.warnings, kNoWarnings);
}

TEST(LZWDecoder, PixelsLeftOnTheStackAfterAFullFrameReadNothingMore) {
    // clear 1 6: the frame of 2 ends inside the string of code 6, whose last
    // pixel is the one taken after the frame; the end code stays unread.
    const Bytes data = CodesData(2, {4, 1, 6, 5});
    const auto r = Decode(data, 2, 1);
    EXPECT_EQ(r.pixels, (Bytes{1, 1}));
    EXPECT_EQ(r.position, static_cast<int64_t>(data.size() - 1));  // before the terminator
}

TEST(LZWDecoder, EarlyEndCodeReadsNothingAfterTheData) {
    // 07 03 80 01 81 00   8-bit codes: clear, 1, end, then the terminator
    // 21 F9 ...           the next block, which the pixel taken after the
    //                     frame must not read as a sub-block
    const auto r = Decode({0x07, 0x03, 0x80, 0x01, 0x81, 0x00, 0x21, 0xF9, 0x04}, 3, 1);
    EXPECT_EQ(r.pixels, (Bytes{1, kFill, kFill}));
    EXPECT_EQ(r.warnings, kNoWarnings);
    EXPECT_EQ(r.position, 6);
}

TEST(LZWDecoder, EndOfStreamCases) {
    struct Case {
        const char* name;
        Bytes data;
        int64_t position;
    };
    const std::vector<Case> cases{
        {"NoMinimumCodeSize", {}, 0},
        {"NoSubBlockSize", {0x02}, 1},
        {"EndsAfterOneSubBlock", {0x02, 0x01, 0x0C}, 3},  // clear, 1, then nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Decode(c.data, 3, 1);
        EXPECT_EQ(r.warnings, kNoWarnings);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.position, c.position);
    }
    EXPECT_EQ(Decode({0x02, 0x01, 0x0C}, 3, 1).pixels, (Bytes{1, kFill, kFill}));
}

// --- Warnings

TEST(LZWDecoder, SubBlockPastTheEndIsCutWithOneWarning) {
    // 8-bit codes: clear then 49 roots fill exactly 50 bytes; the size byte
    // claims 200. The last root ends right at the end of the stream: a code that
    // would end at the limit asks for a refill first, and with the stream at
    // its end there is none, so it is not delivered.
    std::vector<int32_t> values{128};
    for (int32_t i = 0; i < 49; ++i) values.push_back(i + 1);
    const Bytes codes = PackBits(WithWidths(7, values));
    ASSERT_EQ(codes.size(), 50u);
    const auto r = Decode(Bytes{0x07, 200} + codes, 60, 1);
    EXPECT_EQ(r.warnings, std::vector<std::string>{gifmsg::PrematureEnd});
    EXPECT_EQ(r.error, "");
    for (int32_t i = 0; i < 48; ++i) EXPECT_EQ(r.pixels[static_cast<size_t>(i)], i + 1);
    EXPECT_EQ(r.pixels[48], kFill);
    EXPECT_EQ(r.position, 52);
}

TEST(LZWDecoder, CodesWantedAfterTerminatorWarnUnderRun) {
    // 07 03 80 01 02 00: clear, 1, 2 fill the sub-block exactly; no end code.
    // Code 2 ends right at the limit, so the terminator is read before it is
    // delivered; the frame wants a third pixel (under-run) and the pixel after
    // the frame asks once more.
    const auto r = Decode({0x07, 0x03, 0x80, 0x01, 0x02, 0x00, 0x3B}, 3, 1);
    EXPECT_EQ(r.pixels, (Bytes{1, 2, kFill}));
    EXPECT_EQ(r.warnings, (std::vector<std::string>{gifmsg::BitBufferUnderrun, gifmsg::BitBufferUnderrun}));
    EXPECT_EQ(r.position, 6);
}

TEST(LZWDecoder, FullFrameWithoutEndCodeWarnsOnceForThePixelAfterIt) {
    const auto r = Decode({0x07, 0x03, 0x80, 0x01, 0x02, 0x00, 0x3B}, 2, 1);
    EXPECT_EQ(r.pixels, (Bytes{1, 2}));
    EXPECT_EQ(r.warnings, std::vector<std::string>{gifmsg::BitBufferUnderrun});
    EXPECT_EQ(r.position, 6);
}

// --- Exceptions

TEST(LZWDecoder, EntryThatIsItsOwnPrefixRaises) {
    // clear 1 7 2 7: code 7 (above next free) becomes the previous code, so the
    // entry 7 added by code 2 has prefix 7.
    const auto r = Decode(CodesData(2, {4, 1, 7, 2, 7, 5}), 8, 1);
    EXPECT_EQ(r.error, gifmsg::CircularTableEntry);
    EXPECT_EQ(r.pixels, (Bytes{1, 1, 1, 2, kFill, kFill, kFill, kFill}));
}

TEST(LZWDecoder, LoopThroughTwoEntriesRaisesWithoutOverrunningTheStack) {
    // Minimum code size 4: clear 16, first free 18. Code 20 (above next free)
    // and 19 (equal to it) leave entry 19 -> 20 and, with the root 2, entry
    // 20 -> 19: code 19 then never reaches a root.
    const auto r = Decode(CodesData(4, {16, 1, 20, 19, 2, 19, 17}), 16, 1);
    EXPECT_EQ(r.error, gifmsg::CircularTableEntry);
    const Bytes before{1, 1, 1, 0, 0, 1, 2};
    EXPECT_TRUE(std::equal(before.begin(), before.end(), r.pixels.begin()));
    EXPECT_EQ(r.pixels[before.size()], kFill);
}

TEST(LZWDecoder, ErrorOfTheDecodingWinsOverOneFromThePixelAfterIt) {
    // The sub-block size 0x20 runs past the end: the warning handler throws.
    // The pixel after the frame reads 0x80 as the next size, which warns (and
    // throws) again; the first error is the one that leaves.
    TMemoryStream stream;
    const Bytes data{0x07, 0x20, 0x80, 0x01};
    stream.Write(data.data(), static_cast<int32_t>(data.size()));
    stream.SetPosition(0);
    Bytes pixels(4, kFill);
    TDecodeTarget target{pixels.data(), 4, 1, false};
    int32_t calls = 0;
    try {
        DecodeLZWPixels(&stream, target, [&](const std::string&) {
            throw std::runtime_error(++calls == 1 ? "first" : "second");
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(calls, 2);
}

// A minimum code size above 11 cannot be decoded into 4096 entries: the frame
// keeps its fill value, one warning, and its sub-blocks are passed over so the
// next block can be read.
TEST(LZWDecoder, MinimumCodeSizeAboveElevenIsRefusedWithWarning) {
    for (int32_t size : {12, 13, 255}) {
        SCOPED_TRACE(size);
        const Bytes data{static_cast<uint8_t>(size), 0x02, 0x11, 0x22, 0x01, 0x33, 0x00, 0x3B};
        const auto r = Decode(data, 3, 1);
        EXPECT_EQ(r.pixels, Bytes(3, kFill));
        EXPECT_EQ(r.warnings, std::vector<std::string>{gifmsg::UnsupportedCodeSize});
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.position, 7);
    }
}

// --- Interlace

// Rows of an interlaced frame in stream order, from the format's pass table.
std::vector<int32_t> InterlacedRows(int32_t height) {
    std::vector<int32_t> rows;
    const std::pair<int32_t, int32_t> passes[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& [start, step] : passes)
        for (int32_t row = start; row < height; row += step) rows.push_back(row);
    return rows;
}

TEST(LZWDecoder, InterlacedRowsGoToDisplayOrder) {
    // Each row's pixels carry the row's position in the stream.
    const int32_t width = 3;
    for (int32_t height : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 29}) {
        SCOPED_TRACE(height);
        Bytes streamOrder;
        for (int32_t i = 0; i < height; ++i) streamOrder.insert(streamOrder.end(), width, static_cast<uint8_t>(i));
        const auto r = Decode(ImageData(5, PackBits(WithWidths(5, EncodeLZW(5, streamOrder)))), width, height, true);
        ASSERT_EQ(r.warnings, kNoWarnings);
        const auto rows = InterlacedRows(height);
        for (int32_t i = 0; i < height; ++i)
            for (int32_t x = 0; x < width; ++x)
                EXPECT_EQ(r.pixels[static_cast<size_t>(rows[static_cast<size_t>(i)] * width + x)], i);
    }
    EXPECT_EQ(InterlacedRows(5), (std::vector<int32_t>{0, 4, 2, 1, 3}));
}

TEST(LZWDecoder, InterlacedFrameCutShortKeepsFillInRowsNotReached) {
    // 5 rows of 1 pixel, only two pixels in the data: rows 0 and 4.
    const auto r = Decode(CodesData(2, {4, 1, 2, 5}), 1, 5, true);
    EXPECT_EQ(r.pixels, (Bytes{1, kFill, kFill, kFill, 2}));
}

// --- Code widths

TEST(LZWDecoder, CodeWidthGrowsAt512AndStopsAt12Bits) {
    // Minimum code size 8: the first code after the clear adds nothing, each
    // later one adds an entry from 258 on, so entry 511 comes with code 255 of
    // the run and code 256 is the first of 10 bits; 10 -> 11 bits at code 768,
    // 11 -> 12 at 1792, and the table is full (4096) after code 3839.
    constexpr int32_t kCodes = 4200;
    std::vector<Code> codes{{256, 9}};
    Bytes expected;
    for (int32_t i = 1; i <= kCodes; ++i) {
        const int32_t width = i < 256 ? 9 : i < 768 ? 10 : i < 1792 ? 11 : 12;
        const int32_t root = (i * 7) % 256;
        codes.push_back({root, width});
        expected.push_back(static_cast<uint8_t>(root));
    }
    // Entry 4095 was added with code 3839: code 3838's string plus the first
    // pixel of code 3839. It is still there, and codes stay 12 bits wide.
    codes.push_back({4095, 12});
    expected.push_back(static_cast<uint8_t>((3838 * 7) % 256));
    expected.push_back(static_cast<uint8_t>((3839 * 7) % 256));
    codes.push_back({3, 12});
    expected.push_back(3);
    codes.push_back({257, 12});
    const auto r = Decode(ImageData(8, PackBits(codes)), static_cast<int32_t>(expected.size()), 1);
    EXPECT_EQ(r.warnings, kNoWarnings);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.pixels, expected);
}

// --- Sub-block sizes

// Sub-blocks of one byte are valid GIF: a 12-bit code that starts in the last
// two bytes of one sub-block may need bytes of the next two.
TEST(LZWDecoder, CodesStraddlingSmallSubBlocksDecode) {
    const std::vector<std::vector<int32_t>> patterns{{1}, {1, 2}, {2, 1, 1}, {1, 1, 3}, {3}, {1, 254, 1, 255}, {255}};
    for (int32_t minCodeSize : {2, 5, 8, 11}) {
        const Bytes pixels = RandomPixels(3000, std::min(1 << minCodeSize, 256), 17u + minCodeSize, 4);
        const Bytes codes = PackBits(WithWidths(minCodeSize, EncodeLZW(minCodeSize, pixels)));
        for (const auto& sizes : patterns) {
            SCOPED_TRACE(testing::Message() << "min " << minCodeSize << " first size " << sizes[0] << " of "
                                            << sizes.size());
            const Bytes data = ImageData(minCodeSize, codes, sizes) + Bytes{0x3B};
            const auto r = Decode(data, 60, 50);
            EXPECT_EQ(r.pixels, pixels);
            EXPECT_EQ(r.warnings, kNoWarnings);
            EXPECT_EQ(r.position, static_cast<int64_t>(data.size() - 1));
        }
    }
}

TEST(LZWDecoder, UnfinishedCodeBeforeTerminatorOrEndOfStreamEndsTheData) {
    // Minimum code size 11, 12-bit codes clear 2048, 5, 6: 36 bits in 5 bytes.
    // Dropping the last byte leaves code 6 with 8 of its 12 bits.
    const Bytes full = PackBits(WithWidths(11, {2048, 5, 6}));
    const Bytes cut(full.begin(), full.end() - 1);
    // With the terminator: the frame stops at the cut code; asking again after
    // the terminator reports the under-run.
    auto r = Decode(ImageData(11, cut, {1}) + Bytes{0x3B}, 3, 1);
    EXPECT_EQ(r.pixels, (Bytes{5, kFill, kFill}));
    EXPECT_EQ(r.warnings, std::vector<std::string>{gifmsg::BitBufferUnderrun});
    EXPECT_EQ(r.position, static_cast<int64_t>(1 + 2 * cut.size() + 1));
    // At the end of the stream: no more codes, nothing reported.
    r = Decode(ImageData(11, cut, {1}, false), 3, 1);
    EXPECT_EQ(r.pixels, (Bytes{5, kFill, kFill}));
    EXPECT_EQ(r.warnings, kNoWarnings);
}

#ifdef KORVANE_HAVE_GIFLIB

// A whole GIF stream around one frame's image data: header, screen with a
// global table of 2^bits grey entries, image descriptor, data, trailer.
Bytes WrapInGIF(const Bytes& imageData, int32_t width, int32_t height, int32_t bits) {
    Bytes out{'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](int32_t v) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    word(width);
    word(height);
    out.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
    out.push_back(0);
    out.push_back(0);
    for (int32_t i = 0; i < (1 << bits); ++i) out.insert(out.end(), 3, static_cast<uint8_t>(i));
    out.push_back(0x2C);
    word(0);
    word(0);
    word(width);
    word(height);
    out.push_back(0);
    return out + imageData + Bytes{0x3B};
}

int WriteToMemory(GifFileType* gif, const GifByteType* buffer, int count) {
    static_cast<Bytes*>(gif->UserData)->insert(static_cast<Bytes*>(gif->UserData)->end(), buffer, buffer + count);
    return count;
}

// giflib's pixels of the first frame, or an empty vector when it refuses.
Bytes GiflibDecode(const Bytes& gifData) {
    MemoryReader reader{&gifData, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif == nullptr) return {};
    Bytes pixels;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        pixels.assign(image.RasterBits,
                      image.RasterBits + static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height);
    }
    DGifCloseFile(gif, &error);
    return pixels;
}

// giflib's LZW data for pixels: the bytes after the image descriptor up to the
// trailer (minimum code size, sub-blocks, terminator).
Bytes GiflibEncode(const Bytes& pixels, int32_t width, int32_t height, int32_t bits) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToMemory, &error);
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    EGifPutScreenDesc(gif, width, height, bits, 0, map);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    Bytes row(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, width, row.begin());
        EGifPutLine(gif, row.data(), width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    const size_t start = 6 + 7 + 3 * (size_t{1} << bits) + 10;
    return Bytes(out.begin() + static_cast<std::ptrdiff_t>(start), out.end() - 1);
}

// Cuts image data into new sub-blocks of the given sizes.
Bytes Reblock(const Bytes& imageData, const std::vector<int32_t>& sizes) {
    Bytes codes;
    size_t offset = 1;
    while (offset < imageData.size() && imageData[offset] != 0) {
        const size_t n = imageData[offset];
        codes.insert(codes.end(), imageData.begin() + static_cast<std::ptrdiff_t>(offset + 1),
                     imageData.begin() + static_cast<std::ptrdiff_t>(offset + 1 + n));
        offset += 1 + n;
    }
    return ImageData(imageData[0], codes, sizes);
}

TEST(LZWDecoderOracle, DecodesWhatGiflibEncodes) {
    struct Case {
        int32_t width, height, bits, runLength;
    };
    // Runs make long strings; noise fills the table and forces clear codes.
    const std::vector<Case> cases{{1, 1, 1, 1}, {37, 11, 2, 3}, {200, 150, 4, 1}, {300, 200, 8, 1}, {256, 256, 8, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bits " << c.bits);
        const Bytes pixels = RandomPixels(static_cast<size_t>(c.width * c.height), 1 << c.bits, 99u + c.bits,
                                          c.runLength);
        const Bytes data = GiflibEncode(pixels, c.width, c.height, c.bits);
        for (const auto& sizes : std::vector<std::vector<int32_t>>{{255}, {1}, {1, 2, 200}}) {
            const Bytes blocks = Reblock(data, sizes);
            const auto r = Decode(blocks, c.width, c.height);
            EXPECT_EQ(r.pixels, pixels);
            EXPECT_EQ(r.warnings, kNoWarnings);
            EXPECT_EQ(r.position, static_cast<int64_t>(blocks.size()));
            EXPECT_EQ(GiflibDecode(WrapInGIF(blocks, c.width, c.height, c.bits)), pixels);
        }
    }
}

TEST(LZWDecoderOracle, TestEncoderAgreesWithGiflib) {
    // Keeps the encoder that the other tests rely on honest.
    for (int32_t bits : {2, 5, 8}) {
        const Bytes pixels = RandomPixels(120 * 90, 1 << bits, 5u + bits, 3);
        const Bytes data = ImageData(bits, PackBits(WithWidths(bits, EncodeLZW(bits, pixels))), {7, 1, 255});
        EXPECT_EQ(GiflibDecode(WrapInGIF(data, 120, 90, bits)), pixels) << bits;
    }
}

#endif  // KORVANE_HAVE_GIFLIB

}  // namespace
