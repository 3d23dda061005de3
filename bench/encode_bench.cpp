// Encoding speed and size of GIF image data: our LZW encoder, our RLE encoder
// and giflib's encoder, in one run, on the frames our reader loads from the
// generated files (photo-, flat-, screen-) and the corpus.
//
// Every frame of a file is loaded first (TGIFImage::LoadFromStream, IndexData).
// Per frame the bits per pixel and the colour count are those of its local
// colour table when it has entries, else MaxBitsPerPixel of the image and
// 2^bits. Then the three encoders take turns on all frames of the file, many
// rounds, in an order that rotates from round to round, so that machine noise
// falls on all three alike; each figure is the median of its rounds.
//
// What is timed:
//   ours    TGIFEncoder::EncodeFrame for each frame into a TMemoryStream kept
//           from round to round (emptied, its capacity kept): the code size
//           byte, the sub-blocks and the terminator. The encoder objects are
//           made once, outside the timing; what EncodeFrame allocates (the
//           sub-block writer, the string table) is timed.
//   giflib  per frame EGifPutImageDesc (the 10-byte descriptor, a local
//           colour table only for a frame whose bits differ from the first
//           frame's, and the start of the compressor) and EGifPutLine over
//           the whole frame (one call; row by row in interlace order for an
//           interlaced frame), into memory through an output function whose
//           buffer is kept from round to round. EGifOpen and EGifPutScreenDesc
//           (file header, screen, global table) are not timed; EGifCloseFile
//           is timed only for files where it writes more than the trailer
//           byte, which is checked on every file.
// Throughput is megabytes (10^6) of colour indices encoded (input pixels, one
// byte each) per second. Output size is that of the image data alone: code
// size byte, sub-blocks, terminator (for giflib read back from its output).
//
// Not timed, once per file: every output of ours is wrapped into a GIF file
// and decoded by giflib (DGifSlurp from memory); its indices must equal the
// frame's, else the benchmark stops. giflib's own output is checked the same
// way. The code streams of our LZW output and giflib's are then read back to
// count their clear codes and where in the table they come.
//
//   bench_encode [--seconds S] [--corpus-seconds S] [--corpus DIR] [--per-file] FILE|DIR...
//       S: time per encoder and file (generated / corpus files). FILE|DIR are
//       grouped by the prefix of their names; DIR after --corpus is the corpus
//       (every .gif below it that loads), skipped with a message when absent.
//       --per-file also lists the corpus files one by one, and those skipped.
#include "tests/gif/GiflibMemory.h"
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/convert/GIFEncoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr double kDefaultSecondsPerEncoder = 0.4;
constexpr double kDefaultCorpusSeconds = 0.02;
constexpr int kMinRuns = 5;
constexpr int kMaxRuns = 301;
constexpr double kMega = 1e6;
constexpr int kMaxBits = 8;
constexpr int kMaxCode = 4096;

// Targets printed beside the figures.
constexpr double kLzwSpeedTarget = 2.0;  // LZW / giflib
constexpr double kRleSpeedTarget = 5.0;  // RLE / LZW

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

[[noreturn]] void Fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nbench_encode: FAILED: %s\n", message.c_str());
    std::abort();
}

// --- The frames of one file, as our reader loads them.

struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    bool interlaced = false;
    uint8_t bits = 0;         // bits per pixel for the encoders
    int32_t colorCount = 0;   // indices must be below this
    Bytes pixels;             // display order, rows top first
    std::vector<int32_t> streamRows;  // row numbers in the order they are coded
};

struct LoadedFile {
    std::vector<Frame> frames;
    int32_t skippedFrames = 0;  // no pixels, or an index not below the colour count
    std::string error;          // set when the file does not load
};

std::vector<int32_t> StreamRowOrder(int32_t height, bool interlaced) {
    std::vector<int32_t> rows;
    rows.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int32_t y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    constexpr std::array<int32_t, 4> kStart{0, 4, 2, 1};
    constexpr std::array<int32_t, 4> kStep{8, 8, 4, 2};
    for (size_t pass = 0; pass < kStart.size(); ++pass)
        for (int32_t y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
    return rows;
}

LoadedFile LoadFrames(const std::string& path) {
    LoadedFile result;
    const Bytes data = ReadFile(path);
    TMemoryStream stream;
    stream.Write(data.data(), static_cast<int32_t>(data.size()));
    stream.SetPosition(0);
    TGIFImage image;
    try {
        image.LoadFromStream(&stream);
    } catch (const Exception& e) {
        result.error = e.Message();
        return result;
    }
    const int32_t imageBits = image.MaxBitsPerPixel();
    for (int32_t i = 0; i < image.FrameCount(); ++i) {
        const TGIFSubImage* sub = image.FrameAt(i);
        Frame frame;
        frame.width = sub->FrameWidth();
        frame.height = sub->FrameHeight();
        frame.interlaced = sub->IsInterlaced();
        const TGIFLocalColorMap* local = sub->LocalColorMap();
        if (local != nullptr && local->ColorCount() > 0) {
            frame.colorCount = local->ColorCount();
            frame.bits = static_cast<uint8_t>(local->ColorBits());
        } else {
            frame.bits = static_cast<uint8_t>(imageBits);
            frame.colorCount = 1 << imageBits;
        }
        const int64_t size = static_cast<int64_t>(frame.width) * frame.height;
        const uint8_t* pixels = sub->IndexData();
        if (pixels == nullptr || size == 0 || sub->IndexDataSize() != size ||
            std::any_of(pixels, pixels + size, [&](uint8_t p) { return p >= frame.colorCount; })) {
            ++result.skippedFrames;
            continue;
        }
        frame.pixels.assign(pixels, pixels + size);
        frame.streamRows = StreamRowOrder(frame.height, frame.interlaced);
        result.frames.push_back(std::move(frame));
    }
    return result;
}

// --- giflib's encoder, into memory.

struct MemoryWriter {
    Bytes buffer;  // grows, and is kept from round to round
    size_t used = 0;
};

int WriteToMemory(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* writer = static_cast<MemoryWriter*>(gif->UserData);
    const size_t end = writer->used + static_cast<size_t>(count);
    if (end > writer->buffer.size()) writer->buffer.resize(std::max(end, writer->buffer.size() * 2));
    std::memcpy(writer->buffer.data() + writer->used, bytes, static_cast<size_t>(count));
    writer->used = end;
    return count;
}

// Colour maps of 2^bits black entries, made once.
class ColorMaps {
public:
    ColorMaps() {
        std::vector<GifColorType> black(1u << kMaxBits, GifColorType{0, 0, 0});
        for (int bits = 1; bits <= kMaxBits; ++bits) maps_[bits] = GifMakeMapObject(1 << bits, black.data());
    }
    ~ColorMaps() {
        for (ColorMapObject* map : maps_)
            if (map != nullptr) GifFreeMapObject(map);
    }
    ColorMaps(const ColorMaps&) = delete;
    ColorMaps& operator=(const ColorMaps&) = delete;
    // giflib's colour maps have at least two entries.
    ColorMapObject* ForBits(int bits) const { return maps_[static_cast<size_t>(std::max(1, bits))]; }

private:
    std::array<ColorMapObject*, kMaxBits + 1> maps_{};
};

int GiflibBits(const Frame& frame) { return std::max(1, static_cast<int>(frame.bits)); }

struct GiflibRun {
    double seconds = 0;     // the timed part
    size_t closeBytes = 0;  // what EGifCloseFile wrote
};

// timeClose: whether EGifCloseFile belongs to the timed part.
GiflibRun EncodeGiflib(const std::vector<Frame>& frames, const ColorMaps& maps, MemoryWriter& writer, bool timeClose) {
    writer.used = 0;
    int error = 0;
    GifFileType* gif = EGifOpen(&writer, WriteToMemory, &error);
    if (gif == nullptr) Fail("EGifOpen: " + std::string(GifErrorString(error) ? GifErrorString(error) : "?"));
    int32_t screenWidth = 0, screenHeight = 0;
    for (const Frame& f : frames) {
        screenWidth = std::max(screenWidth, f.width);
        screenHeight = std::max(screenHeight, f.height);
    }
    const int screenBits = GiflibBits(frames.front());
    if (EGifPutScreenDesc(gif, screenWidth, screenHeight, screenBits, 0, maps.ForBits(screenBits)) != GIF_OK)
        Fail("EGifPutScreenDesc failed");
    GiflibRun run;
    const auto start = Clock::now();
    for (const Frame& f : frames) {
        const int bits = GiflibBits(f);
        if (EGifPutImageDesc(gif, 0, 0, f.width, f.height, f.interlaced, bits == screenBits ? nullptr : maps.ForBits(bits)) !=
            GIF_OK)
            Fail("EGifPutImageDesc failed");
        auto* pixels = const_cast<GifPixelType*>(f.pixels.data());
        if (!f.interlaced) {
            if (EGifPutLine(gif, pixels, f.width * f.height) != GIF_OK) Fail("EGifPutLine failed");
        } else {
            for (int32_t y : f.streamRows)
                if (EGifPutLine(gif, pixels + static_cast<size_t>(y) * f.width, f.width) != GIF_OK)
                    Fail("EGifPutLine failed");
        }
    }
    auto stop = Clock::now();
    const size_t beforeClose = writer.used;
    if (EGifCloseFile(gif, &error) != GIF_OK) Fail("EGifCloseFile failed");
    if (timeClose) stop = Clock::now();
    run.seconds = Seconds(stop - start);
    run.closeBytes = writer.used - beforeClose;
    return run;
}

// Where each image's data (code size byte through terminator) lies in a GIF file.
struct Span {
    size_t begin, end;
};

std::vector<Span> ImageDataSpans(const uint8_t* data, size_t size) {
    std::vector<Span> spans;
    auto need = [&](size_t at) {
        if (at > size) Fail("giflib's output is cut short");
    };
    size_t at = 13;
    need(at);
    if ((data[10] & 0x80) != 0) at += 3u << ((data[10] & 7) + 1);
    auto skipSubBlocks = [&] {
        for (;;) {
            need(at + 1);
            const uint8_t n = data[at++];
            if (n == 0) return;
            at += n;
        }
    };
    for (;;) {
        need(at + 1);
        const uint8_t tag = data[at++];
        if (tag == 0x3B) break;
        if (tag == 0x21) {
            ++at;
            skipSubBlocks();
        } else if (tag == 0x2C) {
            need(at + 9);
            const uint8_t packed = data[at + 8];
            at += 9;
            if ((packed & 0x80) != 0) at += 3u << ((packed & 7) + 1);
            const size_t begin = at;
            ++at;  // code size
            skipSubBlocks();
            spans.push_back({begin, at});
        } else {
            Fail("unexpected byte in giflib's output");
        }
    }
    return spans;
}

// --- Checking that giflib decodes an output back to the frames.

void PutWord(Bytes& out, int32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// A GIF89a file around image data: one global table wide enough for every
// frame, each frame at (0, 0) with its interlace flag.
Bytes WrapImageData(const std::vector<Frame>& frames, const uint8_t* data, const std::vector<Span>& spans) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    int32_t w = 0, h = 0, bits = 1;
    for (const Frame& f : frames) {
        w = std::max(w, f.width);
        h = std::max(h, f.height);
        bits = std::max(bits, GiflibBits(f));
    }
    PutWord(out, w);
    PutWord(out, h);
    out.push_back(static_cast<uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1)));
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), static_cast<size_t>(3) << bits, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        out.push_back(0x2C);
        PutWord(out, 0);
        PutWord(out, 0);
        PutWord(out, frames[i].width);
        PutWord(out, frames[i].height);
        out.push_back(frames[i].interlaced ? 0x40 : 0);
        out.insert(out.end(), data + spans[i].begin, data + spans[i].end);
    }
    out.push_back(0x3B);
    return out;
}

void CheckDecodes(const std::string& file, const char* encoder, const std::vector<Frame>& frames, const uint8_t* data,
                  const std::vector<Span>& spans) {
    const Bytes gifFile = WrapImageData(frames, data, spans);
    MemoryReader reader{&gifFile, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif == nullptr) Fail(file + ": giflib cannot open the output of " + encoder);
    if (DGifSlurp(gif) != GIF_OK) {
        const char* why = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        Fail(file + ": giflib cannot decode the output of " + encoder + ": " + (why ? why : "?"));
    }
    if (gif->ImageCount != static_cast<int>(frames.size()))
        Fail(file + ": giflib finds " + std::to_string(gif->ImageCount) + " frames in the output of " + encoder +
             ", not " + std::to_string(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        const Bytes& want = frames[i].pixels;
        if (saved.RasterBits == nullptr) Fail(file + ": no pixels for frame " + std::to_string(i) + " of " + encoder);
        const auto diff = std::mismatch(want.begin(), want.end(), saved.RasterBits);
        if (diff.first != want.end()) {
            const size_t at = static_cast<size_t>(diff.first - want.begin());
            Fail(file + ": frame " + std::to_string(i) + " from " + encoder + " decodes differently at pixel " +
                 std::to_string(at) + " (x " + std::to_string(at % static_cast<size_t>(frames[i].width)) + ", y " +
                 std::to_string(at / static_cast<size_t>(frames[i].width)) + "): " + std::to_string(*diff.first) +
                 " encoded, " + std::to_string(*diff.second) + " decoded");
        }
    }
    DGifCloseFile(gif, &error);
}

// --- The clear codes of a code stream, read back as a decoder reads it.

struct CodeFacts {
    int64_t codes = 0;         // codes other than clear and end
    int64_t clears = 0;        // clear codes after the first code of the stream
    int64_t fullTableCodes = 0;  // codes sent while the table was full (nothing added)
    std::map<int32_t, int64_t> clearAt;  // next free code when a clear came -> how often

    void Add(const CodeFacts& other) {
        codes += other.codes;
        clears += other.clears;
        fullTableCodes += other.fullTableCodes;
        for (const auto& [at, n] : other.clearAt) clearAt[at] += n;
    }
};

CodeFacts ReadCodes(const uint8_t* data, const Span& span) {
    CodeFacts facts;
    Bytes packed;
    size_t at = span.begin;
    const int minCodeSize = data[at++];
    while (at < span.end) {
        const uint8_t n = data[at++];
        if (n == 0) break;
        packed.insert(packed.end(), data + at, data + at + n);
        at += n;
    }
    const int32_t clear = 1 << minCodeSize;
    const int32_t end = clear + 1;
    int codeSize = minCodeSize + 1;
    int32_t next = clear + 2;
    bool afterClear = true;
    bool first = true;
    uint64_t bits = 0;
    int held = 0;
    size_t in = 0;
    for (;;) {
        while (held < codeSize && in < packed.size()) {
            bits |= static_cast<uint64_t>(packed[in++]) << held;
            held += 8;
        }
        if (held < codeSize) break;
        const auto code = static_cast<int32_t>(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        held -= codeSize;
        if (code == clear) {
            if (!first) {
                ++facts.clears;
                ++facts.clearAt[next];
            }
            first = false;
            codeSize = minCodeSize + 1;
            next = clear + 2;
            afterClear = true;
            continue;
        }
        first = false;
        if (code == end) break;
        ++facts.codes;
        if (afterClear) {
            afterClear = false;
            continue;
        }
        if (next >= kMaxCode) {
            ++facts.fullTableCodes;
            continue;
        }
        ++next;
        if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
    }
    return facts;
}

// --- Speed and size.

struct FileResult {
    std::string name;
    std::string group;
    int32_t frames = 0;
    int32_t skippedFrames = 0;
    int64_t pixels = 0;
    double lzw = 0, rle = 0, giflib = 0;  // median seconds
    int64_t lzwBytes = 0, rleBytes = 0, giflibBytes = 0;
    int runs = 0;
    bool giflibCloseTimed = false;
    int32_t sameAsGiflib = 0;  // frames whose LZW image data equal giflib's byte for byte
    CodeFacts lzwCodes, giflibCodes;
};

std::string GroupOf(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    for (const char* prefix : {"photo-", "flat-", "screen-"})
        if (name.rfind(prefix, 0) == 0) return std::string(prefix, std::strlen(prefix) - 1);
    return "other";
}

std::vector<std::string> CollectFiles(const std::string& arg) {
    std::vector<std::string> files;
    if (std::filesystem::is_directory(arg)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (entry.is_regular_file() && ext == ".gif") files.push_back(entry.path().string());
        }
        std::sort(files.begin(), files.end());
    } else if (std::filesystem::exists(arg)) {
        files.push_back(arg);
    } else {
        std::printf("%s: not found, skipped\n", arg.c_str());
    }
    return files;
}

// Encodes every frame with one of our encoders into stream (emptied first); the
// stream ends up holding the frames' image data one after the other.
void EncodeOurs(TGIFEncoder& encoder, TMemoryStream& stream, const std::vector<Frame>& frames) {
    stream.SetPosition(0);
    stream.SetSize(0);
    for (const Frame& f : frames)
        encoder.EncodeFrame(&stream, f.bits, f.width, f.height, f.interlaced, f.pixels.data(), f.colorCount);
}

// Our encoders' spans, frame by frame, found by encoding once more frame by frame.
std::vector<Span> OurSpans(TGIFEncoder& encoder, TMemoryStream& stream, const std::vector<Frame>& frames) {
    std::vector<Span> spans;
    stream.SetPosition(0);
    stream.SetSize(0);
    for (const Frame& f : frames) {
        const auto begin = static_cast<size_t>(stream.Position());
        encoder.EncodeFrame(&stream, f.bits, f.width, f.height, f.interlaced, f.pixels.data(), f.colorCount);
        spans.push_back({begin, static_cast<size_t>(stream.Position())});
    }
    return spans;
}

struct Encoders {
    std::unique_ptr<TGIFEncoder> lzw = TGIFEncoder::Create(ekLZW);
    std::unique_ptr<TGIFEncoder> rle = TGIFEncoder::Create(ekRLE);
    ColorMaps maps;
    TMemoryStream lzwStream, rleStream;
    MemoryWriter giflibOut;
};

FileResult Measure(const std::string& path, const std::string& group, const std::vector<Frame>& frames,
                   double secondsPerEncoder, Encoders& enc) {
    FileResult result;
    result.name = path;
    result.group = group;
    result.frames = static_cast<int32_t>(frames.size());
    for (const Frame& f : frames) result.pixels += static_cast<int64_t>(f.width) * f.height;

    // Untimed: the outputs, checked, and how long one round takes.
    const auto t0 = Clock::now();
    const std::vector<Span> lzwSpans = OurSpans(*enc.lzw, enc.lzwStream, frames);
    const auto t1 = Clock::now();
    const std::vector<Span> rleSpans = OurSpans(*enc.rle, enc.rleStream, frames);
    const auto t2 = Clock::now();
    const GiflibRun probe = EncodeGiflib(frames, enc.maps, enc.giflibOut, true);
    result.giflibCloseTimed = probe.closeBytes != 1;
    const std::vector<Span> giflibSpans = ImageDataSpans(enc.giflibOut.buffer.data(), enc.giflibOut.used);
    if (giflibSpans.size() != frames.size()) Fail(path + ": giflib's output does not hold every frame");
    CheckDecodes(path, "our LZW encoder", frames, enc.lzwStream.Memory(), lzwSpans);
    CheckDecodes(path, "our RLE encoder", frames, enc.rleStream.Memory(), rleSpans);
    CheckDecodes(path, "giflib's encoder", frames, enc.giflibOut.buffer.data(), giflibSpans);
    result.lzwBytes = enc.lzwStream.Size();
    result.rleBytes = enc.rleStream.Size();
    for (size_t i = 0; i < frames.size(); ++i) {
        result.giflibBytes += static_cast<int64_t>(giflibSpans[i].end - giflibSpans[i].begin);
        result.lzwCodes.Add(ReadCodes(enc.lzwStream.Memory(), lzwSpans[i]));
        result.giflibCodes.Add(ReadCodes(enc.giflibOut.buffer.data(), giflibSpans[i]));
        if (lzwSpans[i].end - lzwSpans[i].begin == giflibSpans[i].end - giflibSpans[i].begin &&
            std::equal(enc.lzwStream.Memory() + lzwSpans[i].begin, enc.lzwStream.Memory() + lzwSpans[i].end,
                       enc.giflibOut.buffer.data() + giflibSpans[i].begin))
            ++result.sameAsGiflib;
    }

    const double slowest = std::max({Seconds(t1 - t0), Seconds(t2 - t1), probe.seconds, 1e-6});
    result.runs = std::clamp(static_cast<int>(secondsPerEncoder / slowest), kMinRuns, kMaxRuns) | 1;
    std::vector<double> lzwTimes, rleTimes, giflibTimes;
    auto time = [](std::vector<double>& into, const std::function<void()>& run) {
        const auto start = Clock::now();
        run();
        into.push_back(Seconds(Clock::now() - start));
    };
    for (int r = 0; r < result.runs; ++r) {
        for (int turn = 0; turn < 3; ++turn) {
            switch ((r + turn) % 3) {
                case 0: time(lzwTimes, [&] { EncodeOurs(*enc.lzw, enc.lzwStream, frames); }); break;
                case 1: time(rleTimes, [&] { EncodeOurs(*enc.rle, enc.rleStream, frames); }); break;
                default:
                    giflibTimes.push_back(EncodeGiflib(frames, enc.maps, enc.giflibOut, result.giflibCloseTimed).seconds);
                    break;
            }
        }
    }
    if (enc.lzwStream.Size() != result.lzwBytes || enc.rleStream.Size() != result.rleBytes)
        Fail(path + ": our output changed between rounds");
    result.lzw = Median(lzwTimes);
    result.rle = Median(rleTimes);
    result.giflib = Median(giflibTimes);
    return result;
}

double Throughput(int64_t bytes, double seconds) { return seconds > 0 ? static_cast<double>(bytes) / kMega / seconds : 0; }
double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

constexpr const char* kFileHeader = "%-44s %7s %4s %9s %9s %9s %8s %8s %10s %10s %10s %7s\n";
constexpr const char* kFileRow = "%-44s %7.2f %4d %9.1f %9.1f %9.1f %7.2fx %7.2fx %10lld %10lld %10lld %7.4f\n";

void PrintFileHeader() {
    std::printf(kFileHeader, "file", "MB", "runs", "LZW MB/s", "RLE MB/s", "gif MB/s", "LZW/gif", "RLE/LZW",
                "LZW bytes", "RLE bytes", "gif bytes", "LZW/gif");
    std::printf(kFileHeader, "", "", "", "", "", "", "speed", "speed", "", "", "", "size");
}

void PrintFile(const FileResult& r) {
    std::string name = r.name;
    if (name.size() > 44) name = "..." + name.substr(name.size() - 41);
    std::printf(kFileRow, name.c_str(), static_cast<double>(r.pixels) / kMega, r.runs, Throughput(r.pixels, r.lzw),
                Throughput(r.pixels, r.rle), Throughput(r.pixels, r.giflib), Ratio(r.giflib, r.lzw), Ratio(r.lzw, r.rle),
                static_cast<long long>(r.lzwBytes), static_cast<long long>(r.rleBytes),
                static_cast<long long>(r.giflibBytes), Ratio(static_cast<double>(r.lzwBytes), static_cast<double>(r.giflibBytes)));
    std::fflush(stdout);
}

std::string ClearSummary(const CodeFacts& facts) {
    std::string text = std::to_string(facts.clears) + " clears";
    if (!facts.clearAt.empty()) {
        // The most frequent table positions.
        std::vector<std::pair<int64_t, int32_t>> byCount;
        for (const auto& [at, n] : facts.clearAt) byCount.emplace_back(n, at);
        std::sort(byCount.rbegin(), byCount.rend());
        text += " (decoder's next free code at the clear:";
        for (size_t i = 0; i < std::min<size_t>(3, byCount.size()); ++i) {
            char item[48];
            std::snprintf(item, sizeof item, " %d x%lld", byCount[i].second, static_cast<long long>(byCount[i].first));
            text += item;
        }
        if (byCount.size() > 3) text += " ...";
        text += ")";
    }
    text += ", " + std::to_string(facts.fullTableCodes) + " codes sent with a full table";
    return text;
}

int RunBench(const std::vector<std::string>& args, const std::string& corpus, double seconds, double corpusSeconds,
             bool perFileCorpus) {
    std::vector<std::pair<std::string, std::string>> files;  // path, group
    for (const std::string& arg : args)
        for (const std::string& file : CollectFiles(arg)) files.emplace_back(file, GroupOf(file));
    bool haveCorpus = false;
    if (!corpus.empty()) {
        if (std::filesystem::is_directory(corpus)) {
            haveCorpus = true;
            for (const std::string& file : CollectFiles(corpus)) files.emplace_back(file, "corpus");
        } else {
            std::printf("corpus %s not found: the corpus is skipped\n", corpus.c_str());
        }
    }

    std::printf("GIF encoding, %u cores; median of rounds in which the three encoders take turns.\n",
                std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN))));
    std::printf("MB/s: 10^6 colour indices (input pixels, 1 byte each) encoded per second. Bytes: image data only\n"
                "(code size byte, sub-blocks, terminator). Timed: ours = EncodeFrame per frame into a reused\n"
                "TMemoryStream; giflib = EGifPutImageDesc + EGifPutLine over each whole frame into reused memory\n"
                "(EGifOpen, EGifPutScreenDesc untimed; EGifCloseFile untimed where it writes only the trailer).\n"
                "Every output is decoded by giflib (DGifSlurp) and compared with the frames, untimed.\n\n");
    PrintFileHeader();

    Encoders enc;
    std::vector<FileResult> results;
    int corpusFiles = 0, corpusRefused = 0, corpusNoFrames = 0;
    int64_t skippedFrames = 0;
    std::vector<std::string> closeTimed;
    bool corpusHeaderShown = false;
    for (const auto& [file, group] : files) {
        const bool isCorpus = group == "corpus";
        if (isCorpus) ++corpusFiles;
        LoadedFile loaded = LoadFrames(file);
        if (!loaded.error.empty()) {
            if (isCorpus) ++corpusRefused;
            if (!isCorpus || perFileCorpus)
                std::printf("%s: does not load (%s), skipped\n", file.c_str(), loaded.error.c_str());
            continue;
        }
        skippedFrames += loaded.skippedFrames;
        if (loaded.frames.empty()) {
            if (isCorpus) ++corpusNoFrames;
            if (!isCorpus || perFileCorpus) std::printf("%s: no frame to encode, skipped\n", file.c_str());
            continue;
        }
        FileResult r;
        try {
            r = Measure(file, group, loaded.frames, isCorpus ? corpusSeconds : seconds, enc);
        } catch (const Exception& e) {
            Fail(file + ": our encoder raised " + e.ClassName() + ": " + e.Message());
        }
        r.skippedFrames = loaded.skippedFrames;
        if (r.giflibCloseTimed) closeTimed.push_back(file);
        if (!isCorpus || perFileCorpus) {
            if (isCorpus && !corpusHeaderShown) {
                std::printf("\n");
                corpusHeaderShown = true;
            }
            PrintFile(r);
        }
        results.push_back(std::move(r));
    }
    if (haveCorpus)
        std::printf("\ncorpus: %d .gif files, %d do not load, %d hold no frame that can be encoded; %lld frames "
                    "skipped in all (no pixels, or an index not below the frame's colour count)\n",
                    corpusFiles, corpusRefused, corpusNoFrames, static_cast<long long>(skippedFrames));
    if (!closeTimed.empty())
        std::printf("EGifCloseFile wrote more than the trailer, so it is timed, for %zu files (first: %s)\n",
                    closeTimed.size(), closeTimed.front().c_str());

    // Per group: summed pixels over summed median times, summed bytes.
    std::map<std::string, std::vector<const FileResult*>> groups;
    for (const FileResult& r : results) groups[r.group].push_back(&r);
    std::printf("\n%-8s %5s %6s %9s %9s %9s %9s %8s %8s %11s %11s %11s %8s\n", "regime", "files", "frames", "MB",
                "LZW MB/s", "RLE MB/s", "gif MB/s", "LZW/gif", "RLE/LZW", "LZW bytes", "RLE bytes", "gif bytes",
                "LZW/gif");
    std::printf("%-8s %5s %6s %9s %9s %9s %9s %8s %8s %11s %11s %11s %8s\n", "", "", "", "", "", "", "", "speed",
                "speed", "", "", "", "size");
    struct Total {
        std::string label;
        double speedLzwGif, speedRleLzw, sizeLzwGif;
        CodeFacts lzwCodes, giflibCodes;
        int64_t rleBytes, lzwBytes;
        int32_t frames, sameAsGiflib;
    };
    std::vector<Total> totals;
    for (const char* name : {"photo", "flat", "screen", "other", "corpus"}) {
        const auto it = groups.find(name);
        if (it == groups.end()) continue;
        int64_t pixels = 0, lzwBytes = 0, rleBytes = 0, giflibBytes = 0;
        int32_t frameCount = 0;
        double lzw = 0, rle = 0, giflib = 0;
        Total total{name, 0, 0, 0, {}, {}, 0, 0, 0, 0};
        for (const FileResult* r : it->second) {
            pixels += r->pixels;
            frameCount += r->frames;
            lzw += r->lzw;
            rle += r->rle;
            giflib += r->giflib;
            lzwBytes += r->lzwBytes;
            rleBytes += r->rleBytes;
            giflibBytes += r->giflibBytes;
            total.lzwCodes.Add(r->lzwCodes);
            total.giflibCodes.Add(r->giflibCodes);
            total.sameAsGiflib += r->sameAsGiflib;
        }
        total.frames = frameCount;
        total.speedLzwGif = Ratio(giflib, lzw);
        total.speedRleLzw = Ratio(lzw, rle);
        total.sizeLzwGif = Ratio(static_cast<double>(lzwBytes), static_cast<double>(giflibBytes));
        total.lzwBytes = lzwBytes;
        total.rleBytes = rleBytes;
        std::printf("%-8s %5zu %6d %9.2f %9.1f %9.1f %9.1f %7.2fx %7.2fx %11lld %11lld %11lld %8.4f\n", name,
                    it->second.size(), frameCount, static_cast<double>(pixels) / kMega, Throughput(pixels, lzw),
                    Throughput(pixels, rle), Throughput(pixels, giflib), total.speedLzwGif, total.speedRleLzw,
                    static_cast<long long>(lzwBytes), static_cast<long long>(rleBytes),
                    static_cast<long long>(giflibBytes), total.sizeLzwGif);
        totals.push_back(std::move(total));
    }

    std::printf("\ntargets: LZW >= %.0fx giflib's speed with output no larger than giflib's; RLE >= %.0fx LZW's speed\n",
                kLzwSpeedTarget, kRleSpeedTarget);
    for (const Total& t : totals)
        std::printf("%-8s LZW speed %5.2fx %-4s  LZW size %.4f %-4s  RLE speed %5.2fx %s\n", t.label.c_str(),
                    t.speedLzwGif, t.speedLzwGif >= kLzwSpeedTarget ? "met" : "MISS", t.sizeLzwGif,
                    t.sizeLzwGif <= 1.0 ? "met" : "MISS", t.speedRleLzw,
                    t.speedRleLzw >= kRleSpeedTarget ? "met" : "MISS");

    std::printf("\nclear codes in the LZW code streams, read back (after the first code of each frame):\n");
    for (const Total& t : totals) {
        std::printf("%-8s ours   %s\n", t.label.c_str(), ClearSummary(t.lzwCodes).c_str());
        std::printf("%-8s giflib %s\n", "", ClearSummary(t.giflibCodes).c_str());
    }
    std::printf("\nour LZW image data equal to giflib's byte for byte:");
    for (const Total& t : totals) std::printf("  %s %d of %d frames", t.label.c_str(), t.sameAsGiflib, t.frames);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    double seconds = kDefaultSecondsPerEncoder;
    double corpusSeconds = kDefaultCorpusSeconds;
    std::string corpus;
    bool perFile = false;
    while (!args.empty()) {
        if (args.size() >= 2 && (args[0] == "--seconds" || args[0] == "--corpus-seconds")) {
            (args[0] == "--seconds" ? seconds : corpusSeconds) = std::atof(args[1].c_str());
            args.erase(args.begin(), args.begin() + 2);
        } else if (args.size() >= 2 && args[0] == "--corpus") {
            corpus = args[1];
            args.erase(args.begin(), args.begin() + 2);
        } else if (args[0] == "--per-file") {
            perFile = true;
            args.erase(args.begin());
        } else {
            break;
        }
    }
    if ((args.empty() && corpus.empty()) || (!args.empty() && args[0].rfind("--", 0) == 0)) {
        std::fprintf(stderr,
                     "usage: bench_encode [--seconds S] [--corpus-seconds S] [--corpus DIR] [--per-file] FILE|DIR...\n");
        return 2;
    }
    return RunBench(args, corpus, seconds, corpusSeconds, perFile);
}
