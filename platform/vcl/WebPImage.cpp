/*
 * Reads and writes WebP pictures through libwebp. The TWebPFrames constructor checks signature,
 * header and size, and Next then decodes one frame per call and points Pixels at it.
 * LoadFromStream takes only the first frame and copies it into the bitmap; SaveToStream goes the
 * other way, packing the rows into one buffer for the lossless encoder. A null decoder_ marks a
 * still picture and selects the path in Next.
 */
#include "platform/vcl/WebPImage.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstring>

namespace {
constexpr int kBgraBytes = 4;
// RIFF header: "RIFF", 4-byte size, "WEBP".
constexpr size_t kSignatureSize = 12;
// A still frame shows this long when its file says nothing.
constexpr int32_t kStillDurationMs = 100;

std::unique_ptr<TGraphic> NewWebP() { return std::make_unique<TWebPImage>(); }

[[noreturn]] void BadWebP(const std::string& reason) { throw EInvalidGraphic("Bad WebP data: " + reason); }

const char* StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "damaged bitstream";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the data end too soon";
        default: return "unreadable";
    }
}
}  // namespace

// Owns the libwebp decoder. The constructor of TWebPFrames may throw after creating it, and then
// only the destructors of finished members run, so this one has to free it. It also reads from
// data_, which is declared earlier and therefore destroyed later.
struct TWebPFrames::TDecoder {
    WebPAnimDecoder* decoder = nullptr;
    ~TDecoder() {
        if (decoder != nullptr) WebPAnimDecoderDelete(decoder);
    }
};

TWebPFrames::TWebPFrames(std::vector<uint8_t> data) : data_(std::move(data)) {
    if (!TWebPImage::HasSignature(data_.data(), data_.size())) BadWebP("no WebP signature");
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data_.data(), data_.size(), &features);
    if (status != VP8_STATUS_OK) BadWebP(StatusText(status));
    // A still is only measured here; its pixels are decoded from data_ on the first call of Next.
    // The loop count stays 0.
    if (!features.has_animation) {
        CheckRasterSize("WebP", features.width, features.height);
        width_ = features.width;
        height_ = features.height;
        return;
    }
    WebPData webp{data_.data(), data_.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) BadWebP("the decoder does not start");
    // Straight alpha in the byte order of TRasterImage's rows, so frames can be copied without
    // conversion.
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    // The canvas size from the container, checked before the decoder
    // allocates a canvas of it.
    WebPDemuxer* demux = WebPDemux(&webp);
    if (demux == nullptr) BadWebP("damaged container");
    const auto canvasWidth = static_cast<int64_t>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    const auto canvasHeight = static_cast<int64_t>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    // Released before the size check, because CheckRasterSize may throw and nothing else would
    // free the demuxer.
    WebPDemuxDelete(demux);
    CheckRasterSize("WebP", canvasWidth, canvasHeight);
    decoder_ = std::make_unique<TDecoder>();
    decoder_->decoder = WebPAnimDecoderNew(&webp, &options);
    if (decoder_->decoder == nullptr) BadWebP("damaged animation");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder_->decoder, &info)) BadWebP("damaged animation");
    width_ = static_cast<int32_t>(info.canvas_width);
    height_ = static_cast<int32_t>(info.canvas_height);
    loopCount_ = static_cast<int32_t>(info.loop_count);
}

TWebPFrames::~TWebPFrames() = default;

bool TWebPFrames::Next() {
    if (!decoder_) {
        if (stillDone_) return false;
        // Set before decoding, so a still is tried once: after a failure, too, the next call
        // answers false.
        stillDone_ = true;
        const size_t stride = static_cast<size_t>(width_) * kBgraBytes;
        still_.assign(stride * static_cast<size_t>(height_), 0);
        if (WebPDecodeBGRAInto(data_.data(), data_.size(), still_.data(), still_.size(), static_cast<int>(stride)) ==
            nullptr)
            BadWebP("the picture cannot be decoded (damaged or cut short)");
        pixels_ = still_.data();
        duration_ = kStillDurationMs;
        return true;
    }
    if (!WebPAnimDecoderHasMoreFrames(decoder_->decoder)) return false;
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_->decoder, &frame, &timestamp))
        BadWebP("a frame cannot be decoded (damaged or cut short)");
    // The buffer belongs to the decoder and is overwritten by the next frame, so a caller who
    // wants to keep the pixels must copy them before calling Next again.
    pixels_ = frame;
    // libwebp gives the time at which a frame ends, counted from the start of the animation. End
    // times of 100 and 250 ms therefore give durations of 100 and 150 ms.
    duration_ = timestamp - lastTimestamp_;
    lastTimestamp_ = timestamp;
    return true;
}

const TGraphicClassInfo TWebPImage::ClassInfo = {"TWebPImage", &NewWebP};

bool TWebPImage::HasSignature(const uint8_t* data, size_t size) {
    // The length is tested first so that neither comparison reads past short data. Bytes 4 to 7
    // hold the RIFF size and are not compared.
    return size >= kSignatureSize && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

void TWebPImage::LoadFromStream(TStream* stream) {
    TWebPFrames frames(ReadRestOfStream(stream, "WebP"));
    if (!frames.Next()) BadWebP("the animation has no frame");
    // Reached only once a frame has been decoded, so bad data raise an exception while the old
    // picture is still untouched.
    Allocate(frames.Width(), frames.Height());
    const size_t stride = static_cast<size_t>(frames.Width()) * kBgraBytes;
    for (int32_t y = 0; y < frames.Height(); ++y)
        std::memcpy(Row(y), frames.Pixels() + static_cast<size_t>(y) * stride, stride);
    Changed(this);
}

void TWebPImage::SaveToStream(TStream* stream) {
    if (GetEmpty()) throw EInvalidGraphicOperation("An empty picture cannot be saved as WebP");
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    const size_t stride = static_cast<size_t>(width) * kBgraBytes;
    // The encoder wants one block with a fixed stride, while the bitmap is reached row by row; a
    // picture 100 pixels wide takes 400 bytes a row.
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) std::memcpy(pixels.data() + static_cast<size_t>(y) * stride, Row(y), stride);
    uint8_t* output = nullptr;
    const size_t size = WebPEncodeLosslessBGRA(pixels.data(), width, height, static_cast<int>(stride), &output);
    if (size == 0) throw EInvalidGraphicOperation("WebP cannot be written");
    // The encoder allocated the output, so WebPFree must release it, even when WriteBuffer throws.
    struct TFree {
        uint8_t* data;
        ~TFree() { WebPFree(data); }
    } hold{output};
    stream->WriteBuffer(output, static_cast<int32_t>(size));
}
