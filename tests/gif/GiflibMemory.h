// giflib reading a GIF stream held in memory, for the tests and benchmarks
// that use it as an oracle or a peer.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

struct MemoryReader {
    const std::vector<uint8_t>* data;
    size_t offset = 0;
};

// giflib's input function over a MemoryReader passed to DGifOpen.
inline int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(count), reader->data->size() - reader->offset);
    std::memcpy(buffer, reader->data->data() + reader->offset, n);
    reader->offset += n;
    return static_cast<int>(n);
}
