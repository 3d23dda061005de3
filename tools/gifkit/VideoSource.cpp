/*
 * Decodes the video stream of a TStream with ffmpeg into BGRA pictures, one for each call of Next
 * that answers true. The constructor opens the container through the two callbacks, checks the
 * frame size, starts the decoder and seeks near the start time. Next then feeds packets to the
 * decoder until a frame in the wanted range comes out, and puts its picture into pixels_ and its
 * time into timeMs_, overwriting those of the frame before. The stream is borrowed and must
 * outlive the object. TState holds what ffmpeg allocated, so it is released even when the
 * constructor throws.
 */
#include "tools/gifkit/VideoSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
constexpr int kIoBufferSize = 64 * 1024;
constexpr int kBgraBytes = 4;
constexpr int64_t kMsPerSecond = 1000;
// How much earlier than its stated length a video may end at least before it counts as cut short.
constexpr int64_t kSlackMs = 250;

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// The callback ffmpeg fills its buffer with. The end must be told as AVERROR_EOF rather than 0,
// and a C++ exception must not unwind through ffmpeg's C code, so it becomes an I/O error code.
int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* stream = static_cast<TStream*>(opaque);
    try {
        const int32_t got = stream->Read(buffer, size);
        return got > 0 ? got : AVERROR_EOF;
    } catch (...) {
        return AVERROR(EIO);
    }
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
    auto* stream = static_cast<TStream*>(opaque);
    try {
        // With AVSEEK_SIZE ffmpeg asks for the total size and expects the position to stay where
        // it is.
        if (whence == AVSEEK_SIZE) return stream->Size();
        // AVSEEK_FORCE is a flag that may be added to the origin; left in, it would make the
        // comparisons below miss.
        const int origin = whence & ~AVSEEK_FORCE;
        const TSeekOrigin from = origin == SEEK_CUR ? soCurrent : origin == SEEK_END ? soEnd : soBeginning;
        return stream->Seek(offset, from);
    } catch (...) {
        return -1;
    }
}
}  // namespace

struct TVideoSource::TState {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    int64_t firstPts = AV_NOPTS_VALUE;
    // The container has given its last packet and the decoder was told so; it may still hold
    // finished frames.
    bool draining = false;
    // Once set, Next answers false without touching the decoder again.
    bool ended = false;

    // Copes with a half-built state, since these calls accept null pointers. The format goes
    // before io because it reads through it, and closing it does not free an I/O context that was
    // supplied from outside.
    ~TState() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io != nullptr) {
            // Freed through io, not through the pointer first allocated: ffmpeg may have replaced
            // the buffer with another one.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

bool TVideoSource::LooksLikeVideo(const uint8_t* head, size_t size) {
    AVProbeData probe{};
    // ffmpeg's probing may read past the end of the data and requires zeroed padding there, so the
    // bytes are copied into a longer buffer.
    std::vector<uint8_t> padded(size + AVPROBE_PADDING_SIZE, 0);
    std::memcpy(padded.data(), head, size);
    probe.buf = padded.data();
    probe.buf_size = static_cast<int>(size);
    probe.filename = "";
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    // The highest score is 100, so a guess of 25 or less is too weak to count as a video.
    return format != nullptr && score > AVPROBE_SCORE_MAX / 4;
}

// A negative durationMs means no limit. The constructor decodes no picture for the caller: pixels_
// is all zero until the first successful Next.
TVideoSource::TVideoSource(TStream* stream, int64_t startMs, int64_t durationMs, int64_t maxPixels, int64_t maxSide)
    : state_(std::make_unique<TState>()), startMs_(startMs), durationMs_(durationMs) {
    av_log_set_level(AV_LOG_FATAL);
    TState& s = *state_;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) throw std::bad_alloc();
    // Opened for reading, hence the 0 and the null write callback. Until this succeeds the buffer
    // belongs to this function, which has to free it itself; afterwards TState does.
    s.io = avio_alloc_context(buffer, kIoBufferSize, 0, stream, ReadPacket, nullptr, SeekStream);
    if (s.io == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    s.format = avformat_alloc_context();
    if (s.format == nullptr) throw std::bad_alloc();
    s.format->pb = s.io;
    if (const int e = avformat_open_input(&s.format, nullptr, nullptr, nullptr); e < 0) {
        s.format = nullptr;  // freed by avformat_open_input
        throw std::runtime_error("not a PNG, JPEG, WebP, BMP, ICO or GIF picture, nor a video that ffmpeg reads (" +
                                 AvError(e) + ")");
    }
    if (const int e = avformat_find_stream_info(s.format, nullptr); e < 0)
        throw std::runtime_error("the video cannot be read (" + AvError(e) + ")");
    const AVCodec* decoder = nullptr;
    s.streamIndex = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.streamIndex == AVERROR_STREAM_NOT_FOUND) throw std::runtime_error("the file has no video stream");
    if (s.streamIndex < 0 || decoder == nullptr)
        throw std::runtime_error("no decoder for the file's video stream");
    AVStream* video = s.format->streams[s.streamIndex];
    const int64_t width = video->codecpar->width;
    const int64_t height = video->codecpar->height;
    if (width <= 0 || height <= 0) throw std::runtime_error("the video stream has no frame size");
    // Sides are limited as well as the area: a strip of 100000 x 10 is just a million pixels. The
    // 64-bit values keep the product from overflowing, and the check comes before pixels_ is
    // allocated.
    if (width > maxSide || height > maxSide || width * height > maxPixels)
        throw std::runtime_error("the video's frames are " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels, more than the " + std::to_string(maxPixels) +
                                 " pixels (8192 x 8192) gifkit converts");
    s.codec = avcodec_alloc_context3(decoder);
    if (s.codec == nullptr) throw std::bad_alloc();
    if (avcodec_parameters_to_context(s.codec, video->codecpar) < 0)
        throw std::runtime_error("the video's decoder does not start");
    // As many decoding threads as the machine has cores, by frames or slices
    // as the codec can.
    s.codec->thread_count = 0;
    s.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(s.codec, decoder, nullptr) < 0)
        throw std::runtime_error("the video's decoder does not start");
    s.timeBase = video->time_base;
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * kBgraBytes, 0);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (s.packet == nullptr || s.frame == nullptr) throw std::bad_alloc();
    if (startMs_ > 0) {
        // Seeking by stream index takes the stream's own time units: 1500 ms in a time base of
        // 1/90000 is 135000. A failed seek is no error, as decoding then runs from where the file
        // stands and Next drops the early frames.
        const int64_t target = av_rescale_q(startMs_, AVRational{1, kMsPerSecond}, s.timeBase);
        // Seeks to the key frame before the start; frames up to it are skipped below.
        if (av_seek_frame(s.format, s.streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(s.codec);
    }
}

TVideoSource::~TVideoSource() = default;

// A file cut short reads as one that ends early: when the container says the
// video lasts longer than its last frame by more than a few frames (and
// --duration did not end it first), the file is taken as damaged.
void TVideoSource::CheckComplete() const {
    if (!sawFrame_) throw std::runtime_error("the video holds no frame that can be decoded (damaged or cut short?)");
    const AVStream* video = state_->format->streams[state_->streamIndex];
    // The stream's own duration is preferred. The container's is used just when there is a single
    // stream, since a longer sound track would otherwise make a whole video look cut short. With
    // neither there is nothing to compare, and the check passes.
    int64_t stated = 0;
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
        stated = av_rescale_q(video->duration, video->time_base, AVRational{1, kMsPerSecond});
    else if (state_->format->nb_streams == 1 && state_->format->duration != AV_NOPTS_VALUE)
        stated = state_->format->duration / (AV_TIME_BASE / kMsPerSecond);
    if (stated <= 0) return;
    const AVRational rate = video->avg_frame_rate;
    // At 25 frames a second a frame lasts 40 ms, three make 120, and the slack stays 250 ms; at 5
    // a second it is 600 ms. A video of 10 s at 25 frames a second thus passes when its last frame
    // starts at 9750 ms, and fails at 9749. lastMs_ counts from startMs_, which is therefore added
    // back.
    const int64_t frameMs = rate.num > 0 && rate.den > 0 ? kMsPerSecond * rate.den / rate.num : kSlackMs;
    const int64_t end = durationMs_ >= 0 ? std::min(stated, startMs_ + durationMs_) : stated;
    if (startMs_ + lastMs_ + std::max(kSlackMs, 3 * frameMs) < end)
        throw std::runtime_error("the video is cut short: its frames end at " + std::to_string((startMs_ + lastMs_) / 1000.0).substr(0, 5) +
                                 " s of its " + std::to_string(stated / 1000.0).substr(0, 5) + " s");
}

// An estimate from the container's stated duration, without decoding; 0 means unknown or nothing
// left after the start. With 10000 ms stated, a start of 4000 and a duration of 3000, 6000 ms
// remain and 3000 is the answer.
int64_t TVideoSource::LengthMs() const {
    const int64_t duration = state_->format->duration;
    if (duration == AV_NOPTS_VALUE || duration <= 0) return 0;
    int64_t length = std::max<int64_t>(0, duration / (AV_TIME_BASE / kMsPerSecond) - startMs_);
    if (durationMs_ >= 0) length = std::min(length, durationMs_);
    return length;
}

void TVideoSource::CopyBgra(const uint8_t* rows, int stride, bool padded) {
    const size_t rowBytes = static_cast<size_t>(width_) * kBgraBytes;
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* out = pixels_.data() + static_cast<size_t>(y) * rowBytes;
        // Goes row by row because stride may be larger than the row, or negative for a picture
        // stored bottom up; the signed cast keeps that product right.
        std::memcpy(out, rows + static_cast<ptrdiff_t>(y) * stride, rowBytes);
        if (padded)
            for (size_t alpha = kBgraBytes - 1; alpha < rowBytes; alpha += kBgraBytes) out[alpha] = 0xFF;
    }
}

// Asks the decoder for a frame first and reads a packet when it wants more input, because one
// packet may yield no frame or several. The pixels and the time are valid after an answer of true.
bool TVideoSource::Next() {
    TState& s = *state_;
    while (!s.ended) {
        const int got = avcodec_receive_frame(s.codec, s.frame);
        if (got == 0) {
            int64_t pts = s.frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) pts = s.frame->pts;
            if (pts == AV_NOPTS_VALUE) pts = 0;
            const int64_t startPts = s.format->streams[s.streamIndex]->start_time;
            // Counts from the stream's first timestamp, which need not be 0: with a time base of
            // 1/90000, a start of 9000 and a pts of 12600, the frame lies at 40 ms.
            const int64_t ms =
                av_rescale_q(pts - (startPts == AV_NOPTS_VALUE ? 0 : startPts), s.timeBase, AVRational{1, kMsPerSecond});
            // Frames before the start still had to be decoded, as later ones may be built on them,
            // but they are not converted.
            if (ms < startMs_) {
                av_frame_unref(s.frame);
                continue;
            }
            // The end is exclusive: with a start of 1000 and a duration of 500, a frame at 1499 ms
            // is shown and one at 1500 ends the video.
            if (durationMs_ >= 0 && ms - startMs_ >= durationMs_) {
                sawFrame_ = true;
                s.ended = true;
                av_frame_unref(s.frame);
                return false;
            }
            // pixels_ was sized once in the constructor, and both ways of filling it below take
            // width_ and height_ for granted.
            if (s.frame->width != width_ || s.frame->height != height_) {
                av_frame_unref(s.frame);
                throw std::runtime_error("the video changes its frame size, which a GIF cannot");
            }
            const auto format = static_cast<AVPixelFormat>(s.frame->format);
            if (format == AV_PIX_FMT_BGRA || format == AV_PIX_FMT_BGR0) {
                // Already blue, green, red and a fourth byte (FFV1's and
                // lossless RGB codecs' frames): copied, the fourth byte made
                // opaque where it is padding, as the scaler would.
                CopyBgra(s.frame->data[0], s.frame->linesize[0], format == AV_PIX_FMT_BGR0);
            } else {
                // Reuses the scaler while the pixel format stays the same and makes a new one when
                // it changes in mid-stream.
                s.scaler = sws_getCachedContext(s.scaler, width_, height_, format, width_, height_, AV_PIX_FMT_BGRA,
                                                SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
                if (s.scaler == nullptr) throw std::runtime_error("the video's pixel format cannot be converted");
                uint8_t* planes[4] = {pixels_.data(), nullptr, nullptr, nullptr};
                int strides[4] = {width_ * kBgraBytes, 0, 0, 0};
                sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, height_, planes, strides);
            }
            timeMs_ = ms - startMs_;
            lastMs_ = timeMs_;
            sawFrame_ = true;
            av_frame_unref(s.frame);
            return true;
        }
        // The decoder has given out its last frame, so this is where a file that stops early is
        // noticed. ended is set first, so that a call after the exception answers false.
        if (got == AVERROR_EOF) {
            s.ended = true;
            CheckComplete();
            return false;
        }
        if (got != AVERROR(EAGAIN)) throw std::runtime_error("a video frame cannot be decoded (" + AvError(got) + ")");
        // A decoder that asks for input after it was told there is none would keep this loop going
        // for ever.
        if (s.draining) {
            s.ended = true;
            return false;
        }
        const int read = av_read_frame(s.format, s.packet);
        // The end of the file and a read error are treated alike: the null packet makes the
        // decoder hand out the frames it still holds, and CheckComplete then judges whether the
        // end came too early.
        if (read < 0) {
            s.draining = true;
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        // Packets of other streams, such as sound, are read and dropped.
        if (s.packet->stream_index == s.streamIndex) {
            const int sent = avcodec_send_packet(s.codec, s.packet);
            // A damaged packet is skipped and decoding goes on with the next one; other errors end
            // it. The packet is released on both ways out.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(s.packet);
                throw std::runtime_error("the video cannot be decoded (" + AvError(sent) + ")");
            }
        }
        av_packet_unref(s.packet);
    }
    return false;
}
