// The sub-block writer and the LZW and run-length encoders, on annotated byte
// and code fixtures; every output is also decoded again.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "gif/GIFImage.h"
#include "EncoderTestSupport.h"
#include "ModelTestSupport.h"

namespace {

using Codes = std::vector<std::pair<int, int>>;

// Runs one frame through a fresh encoder and returns the bytes it wrote. If the encoder raises,
// the exception passes through and the partial output is lost with the local stream, so a test
// that inspects partial output must call EncodeFrame itself.
Bytes Encode(EncoderKind kind, int bits, int width, int height, const Bytes& pixels, int colors,
             bool interlaced = false) {
    TMemoryStream out;
    // An empty vector is passed as an explicit null, since data() of an empty vector need not be
    // null; the missing-pixels case depends on this.
    TGIFEncoder::Create(kind)->EncodeFrame(&out, static_cast<uint8_t>(bits), width, height, interlaced,
                                           pixels.empty() ? nullptr : pixels.data(), colors);
    return Contents(out);
}

// (code, width) pairs: n copies of code at width.
Codes Seq(int code, int width, int n = 1) { return Codes(static_cast<size_t>(n), {code, width}); }
Codes Join(std::initializer_list<Codes> parts) {
    Codes all;
    for (const Codes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// --- Sub-block writer ---------------------------------------------------------

TEST(Writer, CutsBytesIntoSubBlocksOfAtMost255) {
    struct Case {
        int bytes;
        std::vector<int> blocks;
    };
    // Lengths on both sides of the 255 limit. 0 must give no output at all, and 255 and 510 must
    // not be followed by an empty sub-block.
    for (const Case& c : {Case{0, {}}, Case{1, {1}}, Case{255, {255}}, Case{256, {255, 1}}, Case{510, {255, 255}},
                          Case{600, {255, 255, 90}}}) {
        SCOPED_TRACE(c.bytes);
        TMemoryStream out;
        // Holds the size of the output in bytes, not a number of writes. It is taken inside the
        // scope, before the writer's destructor flushes the remainder.
        int writesAtFull = -1;
        {
            TGIFWriter writer(&out);
            for (int i = 0; i < c.bytes; ++i) writer.WriteOneByte(static_cast<uint8_t>(i));
            writesAtFull = static_cast<int>(out.Size());
        }
        Bytes expected;
        // Runs on across sub-blocks and wraps at 256 through the cast, just as the written bytes
        // do, so a byte lost or doubled at a boundary shifts all that follow it.
        int value = 0;
        for (int n : c.blocks) {
            expected.push_back(static_cast<uint8_t>(n));
            for (int i = 0; i < n; ++i) expected.push_back(static_cast<uint8_t>(value++));
        }
        EXPECT_EQ(Contents(out), expected);
        // A whole number of full sub-blocks is out before the writer goes.
        if (c.bytes % 255 == 0) {
            EXPECT_EQ(writesAtFull, static_cast<int>(expected.size()));
        }
    }
}

// The 700 bytes arrive as 300 + 400, so neither call ends on a sub-block boundary: the second must
// first top up the 45 bytes left over from the first. The output is 700 data bytes plus 3 length
// bytes, with the lengths at offsets 0, 256 and 512.
TEST(Writer, BlockWritesTakeEveryByteAndEachSubBlockIsOneWrite) {
    FailingStream out(1 << 20);
    Bytes data(700);
    std::iota(data.begin(), data.end(), 0);
    {
        TGIFWriter writer(&out);
        EXPECT_EQ(writer.Write(data.data(), 300), 300);
        EXPECT_EQ(writer.Write(data.data() + 300, 400), 400);
    }
    // Length byte and data must go out together; writing them separately would count 6. The third
    // write comes from the destructor, so the count is read after the scope closes.
    EXPECT_EQ(out.writes, 3);  // 255, 255, 190
    const Bytes written = Contents(out);
    ASSERT_EQ(written.size(), 703u);
    EXPECT_EQ(written[0], 255);
    EXPECT_EQ(written[256], 255);
    EXPECT_EQ(written[512], 190);
    EXPECT_EQ(written[702], data[699]);
}

TEST(Writer, RefusesReadingSeekingAndSizing) {
    TMemoryStream out;
    TGIFWriter writer(&out);
    TGIFStream plain(&out);
    uint8_t byte = 0;
    // Handlers are tried in order, so GIFException stands first: behind the Exception handler it
    // could be taken for the expected refusal. ADD_FAILURE does not throw, so a missing exception
    // is reported once and the remaining operations still run.
    auto expectRefused = [](auto&& operation) {
        try {
            operation();
            ADD_FAILURE() << "no exception";
        } catch (const GIFException&) {
            ADD_FAILURE() << "a GIFException, not the platform's Exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid stream operation");
        }
    };
    expectRefused([&] { writer.Read(&byte, 1); });
    expectRefused([&] { writer.Seek(0, soBeginning); });
    expectRefused([&] { writer.Size(); });
    expectRefused([&] { writer.Position(); });
    expectRefused([&] { plain.Write(&byte, 1); });
    writer.SetSize(10);  // does nothing
    // Neither the refused calls nor SetSize may have reached the destination.
    EXPECT_EQ(out.Size(), 0);
}

TEST(Writer, AFailingDestinationRaisesAndTheSameSubBlockIsTriedOnceMore) {
    FailingStream out(0);
    {
        TGIFWriter writer(&out);
        // 254 bytes stay in the buffer without touching the stream. The 255th fills the sub-block
        // and sets off the write that fails.
        for (int i = 0; i < 254; ++i) writer.WriteOneByte(1);
        EXPECT_THROW(writer.WriteOneByte(1), EWriteError);
        // The failed sub-block is kept whole: 255 data bytes and one more for the length. Because
        // it is still pending, the destructor tries it again, which makes the second write counted
        // below.
        EXPECT_EQ(writer.FillCount(), 256);
        EXPECT_TRUE(writer.HasPending());
    }  // the destructor's flush fails too, silently
    EXPECT_EQ(out.writes, 2);
    EXPECT_EQ(out.Size(), 0);
}

// --- LZW encoder ---------------------------------------------------------------

TEST(LZWEncoder, OnePixelOfATwoColourFrame) {
    // min code size 2 | sub-block of 2: clear 4, pixel 0, end 5 at 3 bits | terminator
    EXPECT_EQ(Encode(ekLZW, 1, 1, 1, {0}, 2), Bytes({0x02, 0x02, 0x44, 0x01, 0x00}));
}

TEST(LZWEncoder, MissingPixelsGiveOnlyTheEndCode) {
    struct Case {
        int width, height;
        Bytes pixels;
    };
    // No width, no height, and no pixel data; the last reaches the encoder as a null pointer.
    for (const Case& c : {Case{0, 1, {1}}, Case{1, 0, {1}}, Case{1, 1, {}}}) {
        for (EncoderKind kind : {ekLZW, ekRLE}) {
            // min code size 2 | sub-block of 1: end code 5 | terminator; no clear code
            EXPECT_EQ(Encode(kind, 2, c.width, c.height, c.pixels, 4), Bytes({0x02, 0x01, 0x05, 0x00}));
        }
    }
}

TEST(LZWEncoder, CodesWidenAfterTheCodeSentAsTheTablePassesTheLimit) {
    // 0 1 0 1 ...: the codes sent while the next free code is 6, 7 and 8 are 3
    // bits wide, the next at 4.
    Bytes pixels;
    // The twelve pixels split into strings of 1 + 1 + 2 + 3 + 2 + 3. The last one, 101, is code
    // 10, which was assigned when 7 was sent.
    for (int i = 0; i < 12; ++i) pixels.push_back(static_cast<uint8_t>(i & 1));
    const CodeTrace trace = TraceCodes(Encode(ekLZW, 1, 12, 1, pixels, 2));
    // One bit per pixel still gives 2, the smallest code size used, so clear is 4, end is 5 and
    // the first free code is 6.
    EXPECT_EQ(trace.minCodeSize, 2);
    // clear, 0, 1, 6 (01), 8 (010), 7 (10), 10, end
    EXPECT_EQ(trace.codes, Join({Seq(4, 3), Seq(0, 3), Seq(1, 3), Seq(6, 3), Seq(8, 4), Seq(7, 4), Seq(10, 4),
                                 Seq(5, 4)}));
    EXPECT_EQ(trace.pixels, pixels);
    EXPECT_TRUE(trace.terminated);
}

TEST(LZWEncoder, AFullTableSendsThePrefixAndAClearAtTwelveBits) {
    // The fixed seed makes the pixels the same on each run. Noise over all 256 values seldom
    // repeats long strings, so the table fills long before the 60000 pixels are used up.
    std::mt19937 random(7);
    Bytes pixels(60000);
    for (auto& p : pixels) p = static_cast<uint8_t>(random());
    const CodeTrace trace = TraceCodes(Encode(ekLZW, 8, 300, 200, pixels, 256));
    EXPECT_EQ(trace.pixels, pixels);
    // The first clear after the opening one follows 4094 - 257 + 1 codes that
    // assigned 258 ... 4094, and the code that missed after them.
    size_t second = 1;
    while (trace.codes[second].first != 256) ++second;
    // Index 0 is the opening clear, so the search starts at 1. The sum is 1 + 3837 + 1 = 3839.
    EXPECT_EQ(second, 1u + (4094 - 258 + 1) + 1);
    EXPECT_EQ(trace.codes[second - 1].second, 12);
    EXPECT_EQ(trace.codes[second].second, 12);
    // The clear itself still goes out at the old width; only the code after it drops back to 9
    // bits.
    EXPECT_EQ(trace.codes[second + 1].second, 9);
    for (const auto& [code, width] : trace.codes) ASSERT_LE(width, 12);
}

TEST(LZWEncoder, InterlacedFramesAreCodedInPassOrder) {
    struct Case {
        int height;
        std::vector<int> order;
    };
    // Passes take rows 0, 8, ... then 4, 12, ... then 2, 6, ... then the odd ones. Height 9 gives
    // 0 8 | 4 | 2 6 | 1 3 5 7; at height 3 the second pass is empty.
    for (const Case& c : {Case{1, {0}}, Case{2, {0, 1}}, Case{3, {0, 2, 1}}, Case{5, {0, 4, 2, 1, 3}},
                          Case{9, {0, 8, 4, 2, 6, 1, 3, 5, 7}}}) {
        SCOPED_TRACE(c.height);
        const int width = 3;
        Bytes pixels;
        // Each pixel holds its row number, so the decoded pixels spell out the order in which the
        // rows were coded.
        for (int row = 0; row < c.height; ++row)
            for (int x = 0; x < width; ++x) pixels.push_back(static_cast<uint8_t>(row));
        for (EncoderKind kind : {ekLZW, ekRLE}) {
            const CodeTrace trace = TraceCodes(Encode(kind, 4, width, c.height, pixels, 16, true));
            Bytes expected;
            for (int row : c.order)
                for (int x = 0; x < width; ++x) expected.push_back(static_cast<uint8_t>(row));
            EXPECT_EQ(trace.pixels, expected);
        }
    }
}

TEST(Encoders, PixelsAtOrAboveTheColourCountAreRefused) {
    for (EncoderKind kind : {ekLZW, ekRLE}) {
        // 290 good pixels, then index 4 of a 4-colour frame.
        Bytes pixels(300);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 3);
        // 4 is the lowest index that must be refused, as a 4-colour frame ends at 3.
        pixels[290] = 4;
        // The stream is kept outside the encoder call so that what was written before the
        // exception can still be read.
        TMemoryStream out;
        EXPECT_GIF_ERROR(TGIFEncoder::Create(kind)->EncodeFrame(&out, 2, 300, 1, false, pixels.data(), 4),
                         "Color not in color table");
        // What was collected is there, without end code or terminator.
        const CodeTrace trace = TraceCodes(Contents(out));
        EXPECT_FALSE(trace.ended);
        EXPECT_FALSE(trace.terminated);
        EXPECT_GT(trace.codes.size(), 0u);
        // The very first pixel is checked too.
        EXPECT_GIF_ERROR(Encode(kind, 1, 1, 1, {2}, 2), "Color not in color table");
    }
}

TEST(Encoders, AnyKindButRLEIsLZW) {
    Bytes pixels(40, 0);
    EXPECT_EQ(Encode(static_cast<EncoderKind>(7), 1, 40, 1, pixels, 2), Encode(ekLZW, 1, 40, 1, pixels, 2));
    // Shows that the two encoders differ on this input; without that, the equality above would
    // prove nothing.
    EXPECT_NE(Encode(ekRLE, 1, 40, 1, pixels, 2), Encode(ekLZW, 1, 40, 1, pixels, 2));
}

// --- String table ----------------------------------------------------------------

TEST(HashTable, ProbesDoubleTheSlotModuloTheTableSize) {
    EXPECT_EQ(THashTable::NextSlot(1), 2);
    EXPECT_EQ(THashTable::NextSlot(4004), 8008);
    // 2 x 4005 = 8010, and 8010 - 8009 = 1.
    EXPECT_EQ(THashTable::NextSlot(4005), 1);
    EXPECT_EQ(THashTable::NextSlot(8008), 8007);
    // Doubling 0 gives 0 again, a walk that would never move, so slot 0 goes on to 8008 instead.
    EXPECT_EQ(THashTable::NextSlot(0), 8008);
    EXPECT_EQ(THashTable::HashSlot(0x12345), (0x12345 ^ 0x1234) % 8009);
    // The walk from 1 comes back to 1 after 4004 steps.
    int slot = 1, steps = 0;
    do {
        slot = THashTable::NextSlot(slot);
        ++steps;
    } while (slot != 1);
    // 4004 is half of the 8008 nonzero slots. They fall into two separate cycles, and a probe walk
    // sees only the one it starts in.
    EXPECT_EQ(steps, 4004);
}

TEST(HashTable, StoresFindsAndStopsOnAWalkWithoutRoom) {
    THashTable table;
    EXPECT_EQ(table.FindCode(0x00406), -1);
    ASSERT_TRUE(table.AddCode(0x00406, 258));
    EXPECT_EQ(table.FindCode(0x00406), 258);
    const int32_t slot = THashTable::HashSlot(0x00406);
    // A slot packs the 20-bit key above the 12-bit code: here 0x00406 and 0x102 give 0x00406102.
    // In an empty table the key lands on its first slot.
    EXPECT_EQ(table.SlotAt(slot), (0x00406u << 12) | 258u);
    // Keys that start in one cycle fill it; the next key of that cycle finds
    // no room and is not found, and nothing loops.
    std::vector<uint32_t> keys;
    const int32_t target = THashTable::HashSlot(0x00406);
    for (uint32_t key = 0; keys.size() < 4010 && key < (1u << 20) - 1; ++key) {
        int32_t s = THashTable::HashSlot(key);
        // Same cycle: s is target times a power of two modulo 8009.
        for (int i = 0, t = target; i < 4004; ++i, t = THashTable::NextSlot(t))
            if (t == s) {
                keys.push_back(key);
                break;
            }
    }
    // One key more than the cycle has slots, so that keys[added] below exists when the table
    // refuses it.
    ASSERT_GE(keys.size(), 4005u);
    // 0x00406 still holds a slot of this same cycle and has to go before the count starts.
    table.ClearSlots();
    size_t added = 0;
    while (added < keys.size() && table.AddCode(keys[added], static_cast<int16_t>(added & 0xFFF))) ++added;
    // As 4004 is below 4096, the 12-bit mask above changes no stored code, and keys[100] must come
    // back as 100.
    EXPECT_EQ(added, 4004u);
    EXPECT_EQ(table.FindCode(keys[added]), -1);
    EXPECT_EQ(table.FindCode(keys[100]), 100);
}

// --- The faster string table against the hash table --------------------------------

Bytes EncodeWithTable(TStringTableKind table, int bits, int width, int height, const Bytes& pixels,
                      bool interlaced = false) {
    TMemoryStream out;
    TLZWEncoder encoder(table);
    encoder.EncodeFrame(&out, static_cast<uint8_t>(bits), width, height, interlaced, pixels.data(), 1 << bits);
    return Contents(out);
}

// Pixels of four colours whose strings the encoder adds with keys that start
// in one cycle of the hash table's walk wherever the pixels leave a choice:
// the cycle fills before the table does, and the hash table's encoder must
// start its table again early.
Bytes CrowdingOneCycle() {
    std::set<int32_t> cycle;
    for (int32_t slot = 1; cycle.insert(slot).second;) slot = THashTable::NextSlot(slot);
    std::map<uint32_t, int32_t> strings;
    std::mt19937 random(7);
    int32_t next = 6;  // first free code of a minimum code size of 2
    int32_t crowded = 0;
    Bytes pixels{0};
    int32_t prefix = 0;
    // Until the cycle is full within one table and some strings more.
    while (crowded < static_cast<int32_t>(cycle.size()) + 20 && pixels.size() < 4000000) {
        std::vector<uint8_t> adding, extending, others;
        for (uint8_t p = 0; p < 4; ++p) {
            const uint32_t key = static_cast<uint32_t>(prefix) << 8 | p;
            if (strings.count(key) != 0)
                extending.push_back(p);
            else if (cycle.count(THashTable::HashSlot(key)) != 0)
                adding.push_back(p);
            else
                others.push_back(p);
        }
        // Strings that lead on to a choice in the cycle are followed first.
        std::function<bool(int32_t, int)> leadsToCycle = [&](int32_t code, int depth) {
            for (uint8_t q = 0; q < 4; ++q) {
                const uint32_t key = static_cast<uint32_t>(code) << 8 | q;
                const auto found = strings.find(key);
                if (found == strings.end() ? cycle.count(THashTable::HashSlot(key)) != 0
                                           : depth > 0 && leadsToCycle(found->second, depth - 1))
                    return true;
            }
            return false;
        };
        std::vector<uint8_t> leading;
        for (uint8_t p : extending)
            if (leadsToCycle(strings[static_cast<uint32_t>(prefix) << 8 | p], 4)) leading.push_back(p);
        const std::vector<uint8_t>& from = !adding.empty()    ? adding
                                           : !leading.empty()   ? leading
                                           : !extending.empty() ? extending
                                                                : others;
        const uint8_t p = from[random() % from.size()];
        pixels.push_back(p);
        const uint32_t key = static_cast<uint32_t>(prefix) << 8 | p;
        if (const auto found = strings.find(key); found != strings.end()) {
            prefix = found->second;
            continue;
        }
        if (cycle.count(THashTable::HashSlot(key)) != 0) ++crowded;
        if (next >= TLZWEncoder::kTableRestartCode) {
            strings.clear();
            next = 6;
            crowded = 0;
        } else {
            strings[key] = next++;
        }
        prefix = p;
    }
    return pixels;
}

TEST(LZWEncoder, TheFasterTableCodesExactlyAsTheHashTable) {
    std::mt19937 random(99);
    struct Case {
        const char* name;
        int bits, width, height;
        bool interlaced;
        Bytes pixels;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, int bits, int width, int height, bool interlaced, auto pixel) {
        Bytes pixels(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = pixel(x, y);
        cases.push_back({name, bits, width, height, interlaced, std::move(pixels)});
    };
    add("noise of 256 colours", 8, 317, 211, false, [&](int, int) { return static_cast<uint8_t>(random()); });
    add("photo-like", 8, 400, 300, false, [&](int x, int y) {
        return static_cast<uint8_t>((x * 3 + y * 5) / 7 + random() % 9);
    });
    add("photo-like, interlaced", 8, 123, 77, true,
        [&](int x, int y) { return static_cast<uint8_t>((x + y) / 2 + random() % 5); });
    add("flat runs", 4, 640, 48, false, [](int x, int y) { return static_cast<uint8_t>((x / 37 + y / 5) % 16); });
    add("two colours", 1, 999, 13, false, [&](int, int) { return static_cast<uint8_t>(random() % 2); });
    add("one colour", 8, 300, 300, false, [](int, int) { return uint8_t{7}; });
    const Bytes crowded = CrowdingOneCycle();
    cases.push_back({"strings crowding one cycle of the walk", 2, static_cast<int>(crowded.size()), 1, false, crowded});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes hashed = EncodeWithTable(TStringTableKind::stHashTable, c.bits, c.width, c.height, c.pixels,
                                             c.interlaced);
        const Bytes fast = EncodeWithTable(TStringTableKind::stFast, c.bits, c.width, c.height, c.pixels, c.interlaced);
        EXPECT_EQ(fast, hashed);
        const CodeTrace trace = TraceCodes(fast);
        ASSERT_TRUE(trace.ended && trace.terminated);
        EXPECT_EQ(trace.pixels.size(), c.pixels.size());
        if (!c.interlaced) {
            EXPECT_EQ(trace.pixels, c.pixels);
        }
    }
    // The crowded cycle made the table start again early: a clear code comes
    // after fewer codes than a full table takes.
    const CodeTrace trace = TraceCodes(EncodeWithTable(TStringTableKind::stHashTable, 2,
                                                      static_cast<int>(crowded.size()), 1, crowded));
    int sinceClear = 0;
    int earliest = 1 << 30;
    for (size_t i = 1; i < trace.codes.size(); ++i) {
        if (trace.codes[i].first == 4) {
            earliest = std::min(earliest, sinceClear);
            sinceClear = 0;
        } else {
            ++sinceClear;
        }
    }
    EXPECT_LT(earliest, 4085);
}

// A thread's encoders share one set of string-table slots. A frame given up
// part way, by a pixel past its table, or one that restarts its table many
// times must leave them as empty as a fresh table for the next frame, of
// whatever size.
TEST(LZWEncoder, FramesAfterAGivenUpOrRestartingFrameCodeAsAfterNone) {
    std::mt19937 random(7);
    auto noise = [&](int width, int height, int colors) {
        Bytes pixels(static_cast<size_t>(width) * height);
        for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() % static_cast<unsigned>(colors));
        return pixels;
    };
    const Bytes large = noise(300, 200, 256);
    const Bytes small = noise(40, 30, 16);
    const Bytes expectedLarge = EncodeWithTable(TStringTableKind::stHashTable, 8, 300, 200, large);
    const Bytes expectedSmall = EncodeWithTable(TStringTableKind::stHashTable, 4, 40, 30, small);

    // Pixels past a table of 128 colours, the first after thousands of strings.
    Bytes refused = noise(300, 200, 128);
    refused[40000] = 200;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TMemoryStream out;
        TLZWEncoder encoder;
        EXPECT_THROW(encoder.EncodeFrame(&out, 8, 300, 200, false, refused.data(), 128), GIFException);
        EXPECT_EQ(EncodeWithTable(TStringTableKind::stFast, 4, 40, 30, small), expectedSmall);
        EXPECT_EQ(EncodeWithTable(TStringTableKind::stFast, 8, 300, 200, large), expectedLarge);
        EXPECT_EQ(EncodeWithTable(TStringTableKind::stFast, 4, 40, 30, small), expectedSmall);
    }
}

// --- Run-length encoder ----------------------------------------------------------

TEST(RLEEncoder, ARowOfTenEqualPixels) {
    // clear 4, 0, 6, 7 at 3 bits; 8 and end 5 at 4 bits: runs of 1 + 2 + 3 + 4.
    const Bytes data = Encode(ekRLE, 1, 10, 1, Bytes(10, 0), 2);
    // Codes are packed low bits first: 4 + (6 << 6) + (7 << 9) + (8 << 12) + (5 << 16) = 0x58F84,
    // stored as 84 8F 05.
    EXPECT_EQ(data, Bytes({0x02, 0x03, 0x84, 0x8F, 0x05, 0x00}));
    EXPECT_EQ(TraceCodes(data).codes, Join({Seq(4, 3), Seq(0, 3), Seq(6, 3), Seq(7, 3), Seq(8, 4), Seq(5, 4)}));
}

TEST(RLEEncoder, CodeSequences) {
    struct Case {
        const char* name;
        int bits;
        Bytes pixels;
        Codes codes;
    };
    Bytes alternating(18);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = static_cast<uint8_t>(i & 1);
    // Ten zeros build the runs of 2, 3 and 4 as codes 6, 7 and 8. The 1 breaks the run, and the 25
    // zeros after it are then 6 x 4 + 1.
    Bytes runs(10, 0);
    runs.push_back(1);
    runs.insert(runs.end(), 25, 0);
    auto literals = [&](size_t from, int n, int width) {
        Codes c;
        for (int i = 0; i < n; ++i) c.emplace_back(alternating[from + static_cast<size_t>(i)], width);
        return c;
    };
    // Literals widen too, because a decoder adds an entry for each code after the first one
    // following a clear. With minimum code size 2, three literals use up 6 and 7, so the fourth
    // needs 4 bits.
    const Case cases[] = {
        {"single pixel", 2, {3}, Join({Seq(4, 3), Seq(3, 3), Seq(5, 3)})},
        // Nine literals between clears: three at 3 bits, six at 4, the clear at 4.
        {"alternating, min code size 2", 1, alternating,
         Join({Seq(4, 3), literals(0, 3, 3), literals(3, 6, 4), Seq(4, 4), literals(9, 3, 3), literals(12, 6, 4),
               Seq(4, 4), Seq(5, 3)})},
        // Seven literals at 4 bits, two at 5, the clear at 5.
        {"alternating, min code size 3", 3, alternating,
         Join({Seq(8, 4), literals(0, 7, 4), literals(7, 2, 5), Seq(8, 5), literals(9, 7, 4), literals(16, 2, 5),
               Seq(8, 5), Seq(9, 4)})},
        // The second run of 0 goes through the table: six times the run of 4
        // (widening to 5 bits after the sixth), a literal, and the clear that
        // the restored limit asks for.
        {"runs through the table", 1, runs,
         Join({Seq(4, 3), Seq(0, 3), Seq(6, 3), Seq(7, 3), Seq(8, 4), Seq(1, 4), Seq(8, 4, 6), Seq(0, 5),
               Seq(4, 5), Seq(5, 3)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodeTrace trace =
            TraceCodes(Encode(ekRLE, c.bits, static_cast<int>(c.pixels.size()), 1, c.pixels, 1 << c.bits));
        EXPECT_EQ(trace.codes, c.codes);
        EXPECT_EQ(trace.pixels, c.pixels);
    }
}

TEST(RLEEncoder, LiteralsOfMinCodeSize8StayAtNineBitsWithAClearEvery254) {
    Bytes pixels(1000);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 2 ? 200 : 3);
    const CodeTrace trace = TraceCodes(Encode(ekRLE, 8, 1000, 1, pixels, 256));
    EXPECT_EQ(trace.pixels, pixels);
    int sinceClear = 0;
    for (const auto& [code, width] : trace.codes) {
        EXPECT_EQ(width, 9);
        if (code == 256) {
            // 0 is the opening clear. The 1000 literals make three full groups of 254 and a rest
            // of 238, which ends with the end code and so is not checked here.
            EXPECT_TRUE(sinceClear == 0 || sinceClear == 254) << sinceClear;
            sinceClear = 0;
        } else if (code != 257) {
            ++sinceClear;
        }
    }
}

TEST(RLEEncoder, ARunLongerThanAWholeTriangleStartsAgainAfterAForcedClear) {
    // With minimum code size 8, 4095 - 258 = 3837 codes may follow a clear:
    // they cover 3837 x 3838 / 2 pixels of one run.
    const int width = 4000, height = 2200;
    // 8,800,000 equal pixels, more than the 7,363,203 that one triangle covers. The run carries on
    // over row ends, since a row has only 4000 pixels.
    const Bytes pixels(static_cast<size_t>(width) * height, 5);
    const CodeTrace trace = TraceCodes(Encode(ekRLE, 8, width, height, pixels, 256));
    EXPECT_EQ(trace.pixels, pixels);
    size_t second = 1;
    while (trace.codes[second].first != 256) ++second;
    EXPECT_EQ(second, 1u + 3837);
    EXPECT_EQ(trace.codes[second + 1], std::make_pair(5, 9));  // the literal again
    EXPECT_EQ(trace.codes[second + 2], std::make_pair(258, 9));
}

TEST(RLEEncoder, TriangleCodesAndIntegerRoots) {
    for (int x : {0, 1, 2, 3, 4, 8, 9, 15, 16, 17, 99, 100, 1 << 20, 2147395600, INT32_MAX}) {
        // The root is rounded down, so r * r <= x < (r + 1) * (r + 1). 64 bits are needed: for
        // INT32_MAX r is 46340, and 46341 squared no longer fits in 32 bits.
        const int64_t r = TRLEEncoder::IntSqrt(x);
        EXPECT_LE(r * r, x);
        EXPECT_GT((r + 1) * (r + 1), x);
    }
    struct Case {
        int count, limit, cost;
    };
    // With a limit of 10 codes, one triangle covers 1 + 2 + ... + 10 = 55 pixels. 7 is 1 + 2 + 3
    // and one more code, 56 needs an eleventh code, and 110 is two full triangles.
    for (const Case& c : {Case{1, 10, 1}, Case{3, 10, 2}, Case{4, 10, 3}, Case{6, 10, 3}, Case{7, 10, 4},
                          Case{55, 10, 10}, Case{56, 10, 11}, Case{110, 10, 20}, Case{0, 10, 0}}) {
        EXPECT_EQ(TRLEEncoder::TriangleCodes(c.count, c.limit), c.cost) << c.count << " " << c.limit;
    }
}

// Every output decodes to the frame's pixels, whatever the pixels are.
TEST(Encoders, RandomFramesDecodeToTheirPixels) {
    std::mt19937 random(2024);
    for (int round = 0; round < 60; ++round) {
        const int width = 1 + static_cast<int>(random() % 300);
        const int height = 1 + static_cast<int>(random() % 120);
        const int bits = 1 + static_cast<int>(random() % 8);
        // Gives 2 up to 1 << bits, so the colour count may fall short of what the bits allow but
        // never exceeds it.
        const int colors = 2 + static_cast<int>(random() % ((1 << bits) - 1));
        Bytes pixels(static_cast<size_t>(width) * height);
        // 0 is noise, 1 is runs of about 23 pixels on average, and 2 is a single run of the
        // highest valid index.
        const int style = round % 3;
        uint8_t value = 0;
        for (auto& p : pixels) {
            if (style == 0 || random() % 23 == 0) value = static_cast<uint8_t>(random() % static_cast<unsigned>(colors));
            p = style == 2 ? static_cast<uint8_t>(colors - 1) : value;
        }
        const bool interlaced = round % 4 == 1;
        for (EncoderKind kind : {ekLZW, ekRLE}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << " colours " << colors << " kind " << kind);
            const CodeTrace trace = TraceCodes(Encode(kind, bits, width, height, pixels, colors, interlaced));
            ASSERT_TRUE(trace.ended && trace.terminated);
            // Interlaced output decodes in pass order, not row order, so only the pixel count can
            // be compared directly.
            if (!interlaced) {
                EXPECT_EQ(trace.pixels, pixels);
            } else {
                EXPECT_EQ(trace.pixels.size(), pixels.size());
            }
        }
    }
}

}  // namespace
