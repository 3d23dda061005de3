#include "gif/model/GIFStream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gif/model/GIFTypes.h"

void RaiseGIFError(const std::string& message) { throw GIFException(message); }

void PutByte(TStream* stream, uint8_t value) { stream->WriteBuffer(&value, 1); }

uint8_t GetByte(TStream* stream) {
    uint8_t value = 0;
    stream->Read(&value, 1);
    return value;
}

void ReadExact(TStream* stream, void* destination, int32_t count) {
    if (count <= 0) return;
    if (stream->Read(destination, count) != count) RaiseGIFError(gifmsg::PrematureEnd);
}

// Text sub-blocks: [n 1..255][n bytes of text] ... [00]. Each line starts a new
// sub-block; a line longer than 255 bytes continues in the next ones.
void WriteTextBlocks(TStream* stream, const TStrings& lines) {
    for (int32_t i = 0; i < lines.Count(); ++i) {
        const std::string line = lines.Get(i);
        size_t offset = 0;
        while (offset < line.size()) {
            const auto chunk = static_cast<uint8_t>(std::min<size_t>(kMaxSubBlockSize, line.size() - offset));
            PutByte(stream, chunk);
            stream->WriteBuffer(line.data() + offset, chunk);
            offset += chunk;
        }
    }
    PutByte(stream, kBlockTerminator);
}

void ReadTextBlocks(TStream* stream, TStrings& lines) {
    lines.Clear();
    std::array<char, kMaxSubBlockSize> buffer{};
    uint8_t size = 0;
    while (stream->Read(&size, 1) == 1 && size != kBlockTerminator) {
        ReadExact(stream, buffer.data(), size);
        // A zero byte inside the sub-block ends its line.
        lines.Add(std::string(buffer.data(), strnlen(buffer.data(), size)));
    }
}
