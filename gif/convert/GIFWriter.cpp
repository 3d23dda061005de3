#include "gif/convert/GIFWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"

// --- TGIFStream ---------------------------------------------------------------

TGIFStream::TGIFStream(TStream* destination) : destination_(destination) {}

int32_t TGIFStream::Read(void*, int32_t) { throw Exception(kInvalidStreamOperation); }
int32_t TGIFStream::Write(const void*, int32_t) { throw Exception(kInvalidStreamOperation); }
int64_t TGIFStream::Seek(int64_t, TSeekOrigin) { throw Exception(kInvalidStreamOperation); }

// One write of size byte and data. A destination that fails leaves the buffer
// as it was, so a later flush tries the same sub-block again. A buffer without
// data writes nothing: a sub-block of size 0 would be read as the terminator.
void TGIFStream::FlushSubBlock() {
    if (fillCount_ <= 1) {
        AfterFlush();
        return;
    }
    blockBuffer_[0] = static_cast<uint8_t>(fillCount_ - 1);
    destination_->WriteBuffer(blockBuffer_.data(), fillCount_);
    fillCount_ = 1;
    AfterFlush();
}

// --- TGIFWriter ---------------------------------------------------------------

TGIFWriter::TGIFWriter(TStream* destination) : TGIFStream(destination) {}

TGIFWriter::~TGIFWriter() {
    if (!hasPending_) return;
    try {
        FlushSubBlock();
    } catch (...) {
        // Only reached while another failure is on its way out (Close raised
        // already, or encoding stopped): that one is what the caller sees.
    }
}

int32_t TGIFWriter::Write(const void* buffer, int32_t count) {
    const auto* source = static_cast<const uint8_t*>(buffer);
    int32_t remaining = count;
    while (remaining > 0) {
        const int32_t take = std::min(kBufferSize - fillCount_, remaining);
        std::memcpy(blockBuffer_.data() + fillCount_, source, static_cast<size_t>(take));
        fillCount_ += take;
        source += take;
        remaining -= take;
        if (fillCount_ == kBufferSize) FlushSubBlock();
    }
    // Set after the flushes, which clear it: bytes taken after the last full
    // sub-block are still to be written.
    if (fillCount_ > 1) hasPending_ = true;
    return count;
}

void TGIFWriter::Close() {
    if (hasPending_) FlushSubBlock();
}
