// Video input of gifkit convert through ffmpeg's libraries (libavformat,
// libavcodec, libswscale): the frames of the best video stream as 32-bit
// pictures (blue, green, red, alpha 255) with their times, read from any
// stream (a file, or standard input) a frame at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

class TVideoSource {
public:
    // Opens the container on stream (not owned; it must outlive the source)
    // and the decoder of its best video stream. Raises std::runtime_error
    // with a clear reason: not a video ffmpeg reads, no video stream, a
    // decoder missing, or a frame size past maxPixels / maxSide (checked
    // from the stream's header before any frame is decoded). startMs: frames
    // before it are skipped (seeking near it first); durationMs < 0: to the end.
    TVideoSource(TStream* stream, int64_t startMs, int64_t durationMs, int64_t maxPixels, int64_t maxSide);
    ~TVideoSource();
    TVideoSource(const TVideoSource&) = delete;
    TVideoSource& operator=(const TVideoSource&) = delete;

    static bool LooksLikeVideo(const uint8_t* head, size_t size);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Decodes the next frame; false at the end of the stream or of the
    // duration. A damaged frame that the decoder cannot recover raises, and
    // so does a stream that ends well before the length its container states
    // (a file cut short) or holds no frame at all.
    bool Next();
    // Width() x 4 bytes a row, top first.
    const uint8_t* Pixels() const { return pixels_.data(); }
    // The frame's time from the start (after startMs), in milliseconds.
    int64_t TimeMs() const { return timeMs_; }
    // The length of what is read (after startMs, within durationMs) as the
    // container tells it, in milliseconds; 0 when it does not.
    int64_t LengthMs() const;

private:
    void CheckComplete() const;
    // A decoded frame that is blue, green, red and alpha (or padding) already.
    void CopyBgra(const uint8_t* rows, int stride, bool padded);
    struct TState;
    std::unique_ptr<TState> state_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> pixels_;
    int64_t timeMs_ = 0;
    int64_t lastMs_ = 0;
    bool sawFrame_ = false;
    int64_t startMs_;
    int64_t durationMs_;
};
