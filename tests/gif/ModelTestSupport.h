// Helpers for the model tests: byte fixtures in memory streams and a recorder
// of warnings and progress reports.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void Fill(TMemoryStream& stream, const Bytes& bytes) {
    stream.Clear();
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
}

inline Bytes Contents(TMemoryStream& stream) {
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// A destination that takes `room` bytes and then fails every write; it counts the writes it was asked for.
class FailingStream : public TMemoryStream {
public:
    explicit FailingStream(int64_t room) : room_(room) {}
    int32_t Write(const void* buffer, int32_t count) override {
        ++writes;
        if (Size() + count > room_) throw EWriteError(SWriteError);
        return TMemoryStream::Write(buffer, count);
    }
    int writes = 0;

private:
    int64_t room_;
};

// Pieces of GIF streams.
namespace fx {
inline const Bytes kGIF89a = Text("GIF89a");
// 2 x 1 logical screen with a 2-entry global table (black, white).
inline const Bytes kScreen2x1 = {0x02, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0, 0, 0, 0xFF, 0xFF, 0xFF};
// 2 x 1 screen without a global table.
inline const Bytes kScreen2x1NoTable = {0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
// Image Descriptor at 0,0 of 2 x 1, no local table.
inline const Bytes kImage2x1 = {0x2C, 0, 0, 0, 0, 0x02, 0x00, 0x01, 0x00, 0x00};
// Minimum code size 2; one sub-block of the 3-bit codes clear, 1, 1, end; terminator.
inline const Bytes kPixels11 = {0x02, 0x02, 0x4C, 0x0A, 0x00};
inline const Bytes kTrailer = {0x3B};
// Graphic Control Extension: transparent, restore to background, delay 10, index 3.
inline const Bytes kControl = {0x21, 0xF9, 0x04, 0x09, 0x0A, 0x00, 0x03, 0x00};
inline const Bytes kComment = {0x21, 0xFE, 0x03, 'a', 'b', 'c', 0x00};
inline Bytes Still() { return Cat({kGIF89a, kScreen2x1, kImage2x1, kPixels11, kTrailer}); }
}  // namespace fx

struct Recorder {
    struct Report {
        TProgressStage stage;
        int percent;
        bool redraw;
        std::string message;
    };
    std::vector<std::string> warnings;
    std::vector<TObject*> senders;
    std::vector<Report> progress;

    void Attach(TGIFImage& image) {
        image.WarningHandler = [this](TObject* sender, Severity severity, const std::string& message) {
            EXPECT_EQ(severity, svWarning);
            senders.push_back(sender);
            warnings.push_back(message);
        };
        image.OnProgress = [this](TObject*, TProgressStage stage, uint8_t percent, bool redraw, const TRect& rect,
                                  const std::string& message) {
            EXPECT_EQ(rect, korvane::win::Rect(0, 0, 0, 0));
            progress.push_back(Report{stage, percent, redraw, message});
        };
    }
};

#define EXPECT_GIF_ERROR(statement, text)                                     \
    do {                                                                      \
        try {                                                                 \
            statement;                                                        \
            ADD_FAILURE() << "no exception, expected \"" << (text) << "\"";  \
        } catch (const GIFException& e) {                                     \
            EXPECT_EQ(e.Message(), std::string(text));                        \
        }                                                                     \
    } while (0)
