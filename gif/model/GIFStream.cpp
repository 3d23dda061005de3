#include "gif/model/GIFStream.h"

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
