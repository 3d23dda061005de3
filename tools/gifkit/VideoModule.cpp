// The entry of the video module: TVideoSource behind the module's functions,
// reading gifkit's input through its plain calls.
#include "tools/gifkit/VideoModule.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

#include "tools/gifkit/VideoSource.h"

namespace {

// The input as a stream on the module's side; a failed call raises here,
// inside the module, where the video reader turns it into a read error.
class TInputStream final : public TStream {
public:
    explicit TInputStream(const TVideoInput& input) : input_(input) {}
    std::string ClassName() const override { return "TInputStream"; }
    int32_t Read(void* buffer, int32_t count) override {
        const int32_t got = input_.read(input_.context, buffer, count);
        if (got < 0) throw std::runtime_error("the input cannot be read");
        return got;
    }
    // Reading is all this stream is for: the video reader sets up its input without a write
    // callback.
    int32_t Write(const void* /*buffer*/, int32_t /*count*/) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t at = input_.seek(input_.context, offset, static_cast<int32_t>(origin));
        if (at < 0) throw std::runtime_error("the input cannot be positioned");
        return at;
    }
    int64_t Size() override {
        const int64_t size = input_.size(input_.context);
        if (size < 0) throw std::runtime_error("the input has no size");
        return size;
    }

private:
    // A copy, so the caller's struct may go once open returns; what context points to must stay
    // usable for as long as the video is read.
    TVideoInput input_;
};

// The source keeps a pointer to the stream, so the stream is declared first: members are destroyed
// in reverse order, and the source goes while its stream still exists.
struct TOpenVideo {
    TInputStream stream;
    std::unique_ptr<TVideoSource> source;
};

TOpenVideo* Video(void* video) { return static_cast<TOpenVideo*>(video); }

// Cuts a longer message to 511 characters and ends it with a zero; error must have room for
// kVideoErrorSize bytes.
void Tell(char* error, const char* message) { std::snprintf(error, kVideoErrorSize, "%s", message); }

// Filled by position, so the order must be that of the fields in TVideoModuleApi. The functions
// that probe, open and decode catch everything, as no exception may cross to the caller.
const TVideoModuleApi kApi{
    kVideoModuleVersion,
    [](const uint8_t* head, size_t size) {
        try {
            return TVideoSource::LooksLikeVideo(head, size);
        } catch (...) {
            return false;
        }
    },
    [](const TVideoInput* input, int64_t startMs, int64_t durationMs, int64_t maxPixels, int64_t maxSide,
       char* error) -> void* {
        try {
            auto video = std::make_unique<TOpenVideo>(TOpenVideo{TInputStream(*input), nullptr});
            // The stream must already be at its final address on the heap, because the source
            // stores that address and reads through it at once.
            video->source = std::make_unique<TVideoSource>(&video->stream, startMs, durationMs, maxPixels, maxSide);
            // From here the caller owns the handle and has to give it to close; on a failure
            // before this, unique_ptr frees it.
            return video.release();
        } catch (const std::exception& e) {
            Tell(error, e.what());
        } catch (...) {
            Tell(error, "the video cannot be opened");
        }
        return nullptr;
    },
    [](void* video) { delete Video(video); },
    [](void* video, char* error) -> int32_t {
        try {
            return Video(video)->source->Next() ? 1 : 0;
        } catch (const std::exception& e) {
            Tell(error, e.what());
        } catch (...) {
            Tell(error, "a video frame cannot be decoded");
        }
        return -1;
    },
    [](void* video) { return Video(video)->source->Width(); },
    [](void* video) { return Video(video)->source->Height(); },
    [](void* video) { return Video(video)->source->Pixels(); },
    [](void* video) { return Video(video)->source->TimeMs(); },
    [](void* video) { return Video(video)->source->LengthMs(); },
};

}  // namespace

// C linkage keeps the symbol's name as kVideoModuleEntry spells it, and default visibility exports
// it even when the module is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) const TVideoModuleApi* GifkitVideoModule() { return &kApi; }
