// A read-only stream over an input file. The file is read with plain reads
// into a buffer, not mapped: a mapped file that another process shortens while
// it is read ends the reader with SIGBUS, while a read only sees the file end
// sooner. A regular file is read a large block at a time at the stream's
// position (pread), never past the size it had when it was opened: a file that
// shrinks ends sooner (the reader then reports the data as cut short), one that
// grows gives no more, and no change of the file can end the process.
//
// A GIF file larger than reading could ever accept is refused before more
// than its signature is read: see MaxInputFileBytes. Other content is not
// bounded here (a video that gifkit convert takes a part of may be far
// larger; the other picture readers bound what they decode). Pipes,
// terminals and devices are read to their end into memory when opened,
// refused as soon as they pass the same bound.
//
// Opening fails like TFileStream's, with EFOpenError; a read that fails raises
// EReadError naming the file and the cause.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gif/model/GIFLimits.h"
#include "platform/rtl/Classes.h"

// The largest input file that gifkit reads: the largest GIF file that reading
// can accept (MaxGIFFileBytes, twice the image reading limit). The other
// pictures that gifkit reads decode to far less than the limit. The message of
// a refused file is the component's (kFileTooLarge).
int64_t MaxInputFileBytes();
inline constexpr const char* kInputTooLarge = kFileTooLarge;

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

    // Bytes of a regular file read at a time.
    static constexpr int64_t kBlockSize = 256 * 1024;

private:
    // Reads a pipe or a device to its end.
    void ReadAll(const std::string& fileName);
    // Reads want bytes at offset of a regular file into out; fewer where
    // the file ends sooner. Answers how many it read.
    int64_t ReadAt(uint8_t* out, int64_t want, int64_t offset);
    // Reads the block at position_ of a regular file; false at its end.
    bool ReadBlock();
    // Whether the regular file begins with the GIF signature.
    bool StartsAsGif() const;

    int fd_ = -1;                      // owned; open while a regular file is read
    std::string fileName_;             // for messages
    std::unique_ptr<uint8_t[]> data_;  // a block of the file, or all of a pipe
    int64_t dataStart_ = 0;            // the file offset of data_[0]
    int64_t dataLength_ = 0;           // bytes in data_
    int64_t size_ = 0;
    int64_t position_ = 0;
};
