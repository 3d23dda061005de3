// The video input of gifkit convert lives in a module of its own
// (gifkit-video.so, beside gifkit or in lib/gifkit of its prefix), which
// alone links ffmpeg's libraries: loaded on the first video, so that every
// other gifkit command starts without loading them and the hundred
// libraries they bring.
//
// gifkit carries its own C++ runtime and the module uses the system's, so
// no exception and no C++ object crosses between them: the module reads
// its input through plain calls that never raise, and tells its failures
// as text.
#pragma once

#include <cstddef>
#include <cstdint>

// The input, read on gifkit's side. Each call answers -1 on a failure.
struct TVideoInput {
    void* context;
    int32_t (*read)(void* context, void* buffer, int32_t count);
    int64_t (*seek)(void* context, int64_t offset, int32_t origin);  // origin: a TSeekOrigin value
    int64_t (*size)(void* context);
};

inline constexpr size_t kVideoErrorSize = 512;

// TVideoSource behind plain functions. open answers null with the reason in
// error; next answers 1 for a frame, 0 at the end, -1 with the reason in
// error. close releases the handle.
struct TVideoModuleApi {
    int32_t version;
    bool (*looksLikeVideo)(const uint8_t* head, size_t size);
    void* (*open)(const TVideoInput* input, int64_t startMs, int64_t durationMs, int64_t maxPixels, int64_t maxSide,
                  char* error);
    void (*close)(void* video);
    int32_t (*next)(void* video, char* error);
    int32_t (*width)(void* video);
    int32_t (*height)(void* video);
    const uint8_t* (*pixels)(void* video);
    int64_t (*timeMs)(void* video);
    int64_t (*lengthMs)(void* video);
};

inline constexpr int32_t kVideoModuleVersion = 2;
inline constexpr const char* kVideoModuleEntry = "GifkitVideoModule";
inline constexpr const char* kVideoModuleFile = "gifkit-video.so";

extern "C" const TVideoModuleApi* GifkitVideoModule();
