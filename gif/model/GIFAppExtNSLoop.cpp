#include "gif/model/GIFAppExtNSLoop.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gif/model/GIFStream.h"

namespace {
constexpr uint8_t kSubBlockIdMask = 0x07;
constexpr uint8_t kLoopSubBlock = 1;
constexpr uint8_t kBufferSubBlock = 2;
constexpr int32_t kLoopPayload = 2;
constexpr int32_t kBufferPayload = 4;
constexpr int32_t kIdSize = 1;
constexpr const char* kNetscapeSignature = "NETSCAPE2.0";

std::unique_ptr<TGIFExtension> Create(TGIFSubImage* frame) { return std::make_unique<TGIFAppExtNSLoop>(frame); }
const TGIFExtensionClassInfo kClass{"TGIFAppExtNSLoop", Create, TGIFApplicationExtension::ResolveClass};

// Moves forward by count bytes within the stream; answers false when the
// stream ends first (the position is then its end).
bool SkipBytes(TStream* stream, int64_t count) {
    const int64_t left = stream->Size() - stream->Position();
    stream->Seek(std::min(count, left), soCurrent);
    return count <= left;
}
}  // namespace

TGIFExtensionClass TGIFAppExtNSLoop::ClassInfo() { return &kClass; }

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
    TAppSignature signature{};
    std::memcpy(signature.data(), kNetscapeSignature, kAppSignatureSize);
    SetSignature(signature);
}

// Sub-blocks [size][id][payload]: id 1 carries the loop count (2 bytes), id 2
// the buffer size (4 bytes); only the low three bits of the id count, and bytes
// beyond the payload are skipped. [0] ends the data.
void TGIFAppExtNSLoop::WriteAppData(TStream* stream) {
    std::array<uint8_t, 2 + kLoopPayload> loop{kLoopPayload + kIdSize, kLoopSubBlock, 0, 0};
    StoreWord(&loop[2], loopCount_);
    stream->WriteBuffer(loop.data(), static_cast<int32_t>(loop.size()));
    if (bufferSize_ != 0) {
        std::array<uint8_t, 2 + kBufferPayload> buffer{kBufferPayload + kIdSize, kBufferSubBlock, 0, 0, 0, 0};
        StoreDWord(&buffer[2], bufferSize_);
        stream->WriteBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
    }
    PutByte(stream, kBlockTerminator);
}

void TGIFAppExtNSLoop::ReadAppData(TStream* stream) {
    for (;;) {
        uint8_t size = 0;
        uint8_t id = 0;
        if (stream->Read(&size, 1) != 1) break;  // the stream ended inside the data
        if (size == kBlockTerminator) return;
        if (stream->Read(&id, 1) != 1) break;
        int32_t used = kIdSize;
        switch (id & kSubBlockIdMask) {
            case kLoopSubBlock: {
                if (size < kIdSize + kLoopPayload) RaiseGIFError(gifmsg::InvalidData);
                std::array<uint8_t, kLoopPayload> bytes{};
                ReadExact(stream, bytes.data(), kLoopPayload);
                loopCount_ = LoadWord(bytes.data());
                used += kLoopPayload;
                break;
            }
            case kBufferSubBlock: {
                if (size < kIdSize + kBufferPayload) RaiseGIFError(gifmsg::InvalidData);
                std::array<uint8_t, kBufferPayload> bytes{};
                ReadExact(stream, bytes.data(), kBufferPayload);
                bufferSize_ = LoadDWord(bytes.data());
                used += kBufferPayload;
                break;
            }
            default:
                break;
        }
        if (!SkipBytes(stream, size - used)) break;
    }
    // Cut short: what was read is kept and the load goes on at the end of the stream.
    ReportWarning(svWarning, gifmsg::PrematureEnd);
}
