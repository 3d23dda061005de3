// TVideoSource in gifkit itself: the video module is loaded on first use and
// each call goes to it.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tools/gifkit/VideoModule.h"
#include "tools/gifkit/VideoSource.h"

namespace {

// Forwards video decoding to a separately loaded shared library through a table of functions.
// Module looks for the library and remembers either the table or the reason it failed; Api turns
// that reason into an exception, while LooksLikeVideo just answers false. A source wraps its
// stream in callbacks, opens the video with them, then copies each decoded frame into a buffer of
// its own. Failures cross the border as return values and text, and become exceptions again on
// this side.
constexpr int32_t kBgraBytes = 4;

// The folder gifkit runs from.
std::string ProgramFolder() {
    std::array<char, 4096> path{};
    // readlink adds no terminator, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return ".";
    std::string program(path.data(), static_cast<size_t>(length));
    const size_t slash = program.rfind('/');
    // For /gifkit this gives an empty folder, and the slash that Module adds still leads to the
    // root.
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

// After the search, either api is set or problem says why it is not.
struct TLoadedModule {
    const TVideoModuleApi* api = nullptr;
    std::string problem;
};

// A failed search is remembered too, so later calls report the same problem without looking again.
// From /opt/bin the candidates lie in /opt/bin and then /opt/lib/gifkit.
const TLoadedModule& Module() {
    static TLoadedModule loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string folder = ProgramFolder();
        std::string problem;
        for (const std::string& file :
             {folder + "/" + kVideoModuleFile, folder + "/../lib/gifkit/" + kVideoModuleFile}) {
            void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                // Keeps the first dlopen message; a failure of the second candidate does not
                // replace it.
                if (problem.empty()) problem = ::dlerror();
                continue;
            }
            auto* entry = reinterpret_cast<const TVideoModuleApi* (*)()>(::dlsym(handle, kVideoModuleEntry));
            const TVideoModuleApi* api = entry != nullptr ? entry() : nullptr;
            // The version is compared before any function of the table is called.
            if (api == nullptr || api->version != kVideoModuleVersion) {
                problem = file + " is not gifkit's video module of this version";
                ::dlclose(handle);
                continue;
            }
            loaded.api = api;  // the module stays loaded for the process
            return;
        }
        loaded.problem = "video input needs " + std::string(kVideoModuleFile) + " beside gifkit: " + problem;
    });
    return loaded;
}

const TVideoModuleApi& Api() {
    const TLoadedModule& module = Module();
    if (module.api == nullptr) throw std::runtime_error(module.problem);
    return *module.api;
}

// gifkit's input as the module reads it: every failure stays on this side.
TVideoInput InputOf(TStream* stream) {
    // The lambdas capture nothing; the stream comes back to them as context.
    return TVideoInput{
        stream,
        [](void* context, void* buffer, int32_t count) -> int32_t {
            try {
                return static_cast<TStream*>(context)->Read(buffer, count);
            } catch (...) {
                return -1;
            }
        },
        [](void* context, int64_t offset, int32_t origin) -> int64_t {
            try {
                return static_cast<TStream*>(context)->Seek(offset, static_cast<TSeekOrigin>(origin));
            } catch (...) {
                return -1;
            }
        },
        [](void* context) -> int64_t {
            try {
                return static_cast<TStream*>(context)->Size();
            } catch (...) {
                return -1;
            }
        },
    };
}

}  // namespace

struct TVideoSource::TState {
    const TVideoModuleApi* api = nullptr;  // not owned
    // open gets this member's address, which stays put in the heap state until the destructor has
    // closed the video.
    TVideoInput input{};
    void* video = nullptr;  // released by the module's close
};

bool TVideoSource::LooksLikeVideo(const uint8_t* head, size_t size) {
    const TLoadedModule& module = Module();
    return module.api != nullptr && module.api->looksLikeVideo(head, size);
}

TVideoSource::TVideoSource(TStream* stream, int64_t startMs, int64_t durationMs, int64_t maxPixels, int64_t maxSide)
    : state_(std::make_unique<TState>()), startMs_(startMs), durationMs_(durationMs) {
    state_->api = &Api();
    state_->input = InputOf(stream);
    std::array<char, kVideoErrorSize> error{};
    state_->video = state_->api->open(&state_->input, startMs, durationMs, maxPixels, maxSide, error.data());
    // The destructor does not run after this throw, and there is no video to close.
    if (state_->video == nullptr) throw std::runtime_error(error.data());
    width_ = state_->api->width(state_->video);
    height_ = state_->api->height(state_->video);
    // Widened before multiplying: 30000 x 20000 x 4 is 2.4 billion, past int32_t.
    pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * kBgraBytes);
}

TVideoSource::~TVideoSource() {
    if (state_->video != nullptr) state_->api->close(state_->video);
}

int64_t TVideoSource::LengthMs() const { return state_->api->lengthMs(state_->video); }

// When it answers false, the last frame's pixels and time stay in place.
bool TVideoSource::Next() {
    std::array<char, kVideoErrorSize> error{};
    const int32_t got = state_->api->next(state_->video, error.data());
    if (got < 0) throw std::runtime_error(error.data());
    if (got == 0) return false;
    std::memcpy(pixels_.data(), state_->api->pixels(state_->video), pixels_.size());
    timeMs_ = state_->api->timeMs(state_->video);
    return true;
}
