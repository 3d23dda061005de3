// The sub-block writer: a write-only stream that cuts the bytes an encoder
// produces into GIF data sub-blocks.
//
//   sub-block:  [n: 1..255] [n data bytes]
//
// Every sub-block but the last carries 255 bytes. The writer never writes the
// block terminator (a zero byte); the encoder writes it after the writer is gone.
#pragma once

#include <array>
#include <cstdint>

#include "platform/rtl/Classes.h"

inline constexpr const char* kInvalidStreamOperation = "Invalid stream operation";

// Owns the sub-block buffer and refuses every stream operation.
class TGIFStream : public TStream {
public:
    // destination is not owned.
    explicit TGIFStream(TStream* destination);

    std::string ClassName() const override { return "TGIFStream"; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Sizing a write-only stream of sub-blocks means nothing.
    void SetSize(int64_t) override {}

    // Writes the collected bytes as one sub-block, if there are any.
    void FlushSubBlock();

    // Byte 0 is the size of the sub-block being collected, bytes 1..255 its data.
    static constexpr int32_t kBufferSize = 256;
    int32_t FillCount() const { return fillCount_; }

protected:
    virtual void AfterFlush() {}

    TStream* destination_;  // not owned
    std::array<uint8_t, kBufferSize> blockBuffer_{};
    // Bytes of blockBuffer_ in use, the size byte included: 1 when empty.
    int32_t fillCount_ = 1;
};

// The stream the encoders feed: buffers and forwards whole sub-blocks.
class TGIFWriter final : public TGIFStream {
public:
    explicit TGIFWriter(TStream* destination);
    // Writes a last, partly filled sub-block. A failure here cannot leave a
    // destructor: callers that need to see it call Close first.
    ~TGIFWriter() override;
    TGIFWriter(const TGIFWriter&) = delete;
    TGIFWriter& operator=(const TGIFWriter&) = delete;

    std::string ClassName() const override { return "TGIFWriter"; }
    // Takes all count bytes; returns count.
    int32_t Write(const void* buffer, int32_t count) override;
    void WriteOneByte(uint8_t value) {
        // The common case stays inline: room in the buffer for one more byte.
        hasPending_ = true;
        blockBuffer_[static_cast<size_t>(fillCount_++)] = value;
        if (fillCount_ == kBufferSize) FlushSubBlock();
    }
    // Writes the pending sub-block now, where a failure can be raised; the
    // destructor then has nothing left to write.
    void Close();
    bool HasPending() const { return hasPending_; }

private:
    void AfterFlush() override { hasPending_ = false; }

    bool hasPending_ = false;
};
