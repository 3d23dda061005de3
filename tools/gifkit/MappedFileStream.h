// A read-only stream over a whole file mapped into memory: reading it costs no
// copy of the file and no fresh memory, which for a file of megabytes is a
// good part of what a load costs. Opening fails like TFileStream's, with
// EFOpenError.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"

class TMappedFileStream : public TStream {
public:
    explicit TMappedFileStream(const std::string& fileName);
    ~TMappedFileStream() override;
    TMappedFileStream(const TMappedFileStream&) = delete;
    TMappedFileStream& operator=(const TMappedFileStream&) = delete;

    std::string ClassName() const override { return "TMappedFileStream"; }
    int32_t Read(void* buffer, int32_t count) override;
    // The stream is read-only: nothing is written.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }

private:
    const uint8_t* data_ = nullptr;  // the mapping, owned; none for an empty file
    int64_t size_ = 0;
    int64_t position_ = 0;
};
