// The decoder's string-copying straight run against its plain pixel-by-pixel
// run: on valid data and on data broken in every way the bytes allow, both
// must give the same pixels, warnings, error and stream position, and a buffer
// the decoder fills itself must end up as one the caller filled first.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <sstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gif/model/GIFTypes.h"
#include "gif/model/LZWDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFill = 0xEE;
// What a fresh buffer may hold before the decoder writes it.
constexpr uint8_t kGarbage = 0xA5;

struct Outcome {
    Bytes pixels;
    std::vector<std::string> warnings;
    int64_t position = 0;
    std::string error;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "position " << o.position << ", error \"" << o.error << "\", warnings";
    for (const auto& w : o.warnings) *os << " \"" << w << "\"";
    *os << ", " << o.pixels.size() << " pixels";
}

::testing::AssertionResult Same(const Outcome& a, const Outcome& b) {
    if (a == b) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    std::ostringstream text;
    PrintTo(a, &text);
    text << " / ";
    PrintTo(b, &text);
    for (size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i) {
        if (a.pixels[i] != b.pixels[i]) {
            text << "; first differing pixel " << i << ": " << int{a.pixels[i]} << " / " << int{b.pixels[i]};
            break;
        }
    }
    return failure << text.str();
}

Outcome DecodeWith(const Bytes& data, int32_t width, int32_t height, bool interlaced, TDecodeMethod method, bool prefilled) {
    TMemoryStream stream;
    if (!data.empty()) stream.Write(data.data(), static_cast<int32_t>(data.size()));
    stream.SetPosition(0);
    Outcome out;
    out.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), prefilled ? kFill : kGarbage);
    TDecodeTarget target;
    target.pixels = out.pixels.empty() ? nullptr : out.pixels.data();
    target.width = width;
    target.height = height;
    target.interlaced = interlaced;
    target.prefilled = prefilled;
    target.fill = kFill;
    try {
        DecodeLZWPixels(&stream, target, [&](const std::string& m) { out.warnings.push_back(m); }, method);
    } catch (const GIFException& e) {
        out.error = e.Message();
    }
    out.position = stream.Position();
    return out;
}

// Every way of decoding agrees with the pixel-by-pixel run into a filled buffer.
void ExpectSameEveryWay(const Bytes& data, int32_t width, int32_t height, bool interlaced = false) {
    SCOPED_TRACE(testing::Message() << width << " x " << height << (interlaced ? " interlaced" : ""));
    const Outcome reference = DecodeWith(data, width, height, interlaced, TDecodeMethod::dmPixelByPixel, true);
    EXPECT_TRUE(Same(DecodeWith(data, width, height, interlaced, TDecodeMethod::dmFast, true), reference));
    EXPECT_TRUE(Same(DecodeWith(data, width, height, interlaced, TDecodeMethod::dmFast, false), reference));
    EXPECT_TRUE(Same(DecodeWith(data, width, height, interlaced, TDecodeMethod::dmPixelByPixel, false), reference));
}

// Greedy LZW, packed LSB first and cut into sub-blocks of the given sizes; a
// full table is answered with a clear code. Each code gets the width a reader
// expects: the reader adds an entry for every code but a clear, an end and the
// first after a clear, and widens once its table holds 2^width entries.
Bytes Encode(int32_t minCodeSize, const Bytes& pixels, const std::vector<int32_t>& sizes) {
    const int32_t clear = 1 << minCodeSize;
    std::vector<int32_t> values{clear};
    std::map<std::pair<int32_t, int32_t>, int32_t> table;
    int32_t next = clear + 2;
    int32_t current = pixels.empty() ? -1 : pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const auto found = table.find({current, pixels[i]});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        values.push_back(current);
        if (next < 4096) {
            table[{current, pixels[i]}] = next++;
        } else {
            values.push_back(clear);
            table.clear();
            next = clear + 2;
        }
        current = pixels[i];
    }
    if (current >= 0) values.push_back(current);
    values.push_back(clear + 1);

    std::vector<std::pair<int32_t, int32_t>> codes;  // value, width
    int32_t width = minCodeSize + 1;
    int32_t entries = clear + 2;
    bool firstAfterClear = true;
    for (int32_t v : values) {
        codes.emplace_back(v, width);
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

    Bytes packed;
    uint32_t pending = 0;
    int32_t bits = 0;
    for (const auto& [value, w] : codes) {
        pending |= static_cast<uint32_t>(value) << bits;
        bits += w;
        for (; bits >= 8; bits -= 8, pending >>= 8) packed.push_back(static_cast<uint8_t>(pending));
    }
    if (bits > 0) packed.push_back(static_cast<uint8_t>(pending));

    Bytes out{static_cast<uint8_t>(minCodeSize)};
    size_t offset = 0;
    for (size_t turn = 0; offset < packed.size(); ++turn) {
        const size_t n = std::min<size_t>(static_cast<size_t>(sizes[turn % sizes.size()]), packed.size() - offset);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(offset),
                   packed.begin() + static_cast<std::ptrdiff_t>(offset + n));
        offset += n;
    }
    out.push_back(0);
    return out;
}

// Runs of random lengths make long strings (and so long copies); length 1 is noise.
Bytes Pixels(size_t count, int32_t colors, int32_t runLength, std::mt19937& rng) {
    Bytes out;
    while (out.size() < count) {
        const auto value = static_cast<uint8_t>(rng() % static_cast<uint32_t>(colors));
        const size_t run = 1 + rng() % static_cast<uint32_t>(runLength);
        for (size_t i = 0; i < run && out.size() < count; ++i) out.push_back(value);
    }
    return out;
}

TEST(LZWDecoderMethods, ValidDataDecodesAlikeAndRight) {
    std::mt19937 rng(2024);
    const std::vector<std::vector<int32_t>> blockings{{255}, {1}, {1, 2, 254}, {7, 255, 3}};
    for (int32_t minCodeSize = 0; minCodeSize <= 11; ++minCodeSize) {
        const int32_t colors = minCodeSize == 0 ? 1 : std::min(1 << minCodeSize, 256);
        for (int32_t runLength : {1, 3, 60, 5000}) {
            const Bytes pixels = Pixels(97 * 41, colors, runLength, rng);
            const Bytes data = Encode(minCodeSize, pixels, blockings[rng() % blockings.size()]);
            SCOPED_TRACE(testing::Message() << "min " << minCodeSize << " run " << runLength);
            // Below 2 bits the reader's first widths cannot carry the codes a
            // greedy encoder makes; those data are only compared.
            if (minCodeSize >= 2) {
                EXPECT_EQ(DecodeWith(data, 97, 41, false, TDecodeMethod::dmFast, false).pixels, pixels);
            }
            ExpectSameEveryWay(data, 97, 41);
            // Frames that end inside a string, after the data, or much later.
            for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{96, 41}, {97, 40}, {101, 41}, {1, 1}})
                ExpectSameEveryWay(data, w, h);
            ExpectSameEveryWay(data, 97, 41, true);
        }
    }
}

// Each cut of the data: the last string may stop anywhere, the codes may end
// inside a sub-block or before the terminator.
TEST(LZWDecoderMethods, EveryTruncationDecodesAlike) {
    std::mt19937 rng(7);
    for (int32_t runLength : {2, 40}) {
        const Bytes pixels = Pixels(30 * 20, 16, runLength, rng);
        const Bytes data = Encode(4, pixels, {13, 1, 255});
        for (size_t cut = 0; cut <= data.size(); ++cut) {
            SCOPED_TRACE(cut);
            ExpectSameEveryWay(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut)), 30, 20);
        }
    }
}

// Random bytes in place of codes, and valid data with bytes changed: codes
// beyond next free, clear and end codes taken as pixels, loops in the table,
// sub-block sizes past the end of the stream.
TEST(LZWDecoderMethods, BrokenDataDecodesAlike) {
    std::mt19937 rng(99);
    for (int32_t round = 0; round < 600; ++round) {
        const auto minCodeSize = static_cast<int32_t>(rng() % 10);
        const int32_t colors = minCodeSize == 0 ? 1 : std::min(1 << minCodeSize, 256);
        Bytes data;
        if (round % 3 == 0) {
            data.push_back(static_cast<uint8_t>(minCodeSize));
            const size_t length = rng() % 600;
            while (data.size() < length) {
                const auto n = static_cast<uint8_t>(1 + rng() % 255);
                data.push_back(n);
                for (uint8_t i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(rng()));
            }
            data.resize(length + 1);
        } else {
            data = Encode(minCodeSize, Pixels(40 * 30, colors, 1 + static_cast<int32_t>(rng() % 30), rng), {255, 9});
            const int32_t changes = 1 + static_cast<int32_t>(rng() % 4);
            for (int32_t i = 0; i < changes; ++i) data[1 + rng() % (data.size() - 1)] = static_cast<uint8_t>(rng());
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        ExpectSameEveryWay(data, 40, 30);
        ExpectSameEveryWay(data, 13, 7, round % 2 == 0);
    }
}

TEST(LZWDecoderMethods, FreshBufferGetsTheFillWhereTheDataStop) {
    // 02 02 4C 0A 00: clear, 1, 1, end; a 4 x 1 frame keeps the fill in the last two.
    const Bytes data{0x02, 0x02, 0x4C, 0x0A, 0x00};
    EXPECT_EQ(DecodeWith(data, 4, 1, false, TDecodeMethod::dmFast, false).pixels, (Bytes{1, 1, kFill, kFill}));
    EXPECT_EQ(DecodeWith(data, 2, 2, true, TDecodeMethod::dmFast, false).pixels, (Bytes{1, 1, kFill, kFill}));
    // No data at all, and a refused code size: every pixel is the fill.
    EXPECT_EQ(DecodeWith({}, 3, 1, false, TDecodeMethod::dmFast, false).pixels, Bytes(3, kFill));
    EXPECT_EQ(DecodeWith({0x0C, 0x00}, 3, 1, false, TDecodeMethod::dmFast, false).pixels, Bytes(3, kFill));
    // A table loop raises; the pixels before it stand, the rest are filled.
    const Outcome looped = DecodeWith({0x04, 0x05, 0x10, 0x01, 0xF4, 0x22, 0x26, 0x00}, 16, 1, false,
                               TDecodeMethod::dmFast, false);
    EXPECT_TRUE(Same(looped, DecodeWith({0x04, 0x05, 0x10, 0x01, 0xF4, 0x22, 0x26, 0x00}, 16, 1, false,
                          TDecodeMethod::dmPixelByPixel, true)));
}

}  // namespace
