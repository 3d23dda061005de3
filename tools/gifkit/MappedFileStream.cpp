/*
 * Offers a file, pipe or device as a seekable read-only stream. The constructor chooses between
 * two ways: a regular file keeps its descriptor open and is read on demand with pread, while other
 * input is drained into memory by ReadAll and its descriptor closed. Both share one window,
 * dataLength_ bytes in data_ that begin at offset dataStart_, and Read copies out of it, refilling
 * it through ReadBlock for a regular file. Seek only moves position_, and size_ stays fixed once
 * the constructor is done.
 */
#include "tools/gifkit/MappedFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/SysUtils.h"

namespace {

// What every GIF begins with, before its version.
constexpr char kGifSignature[] = "GIF8";
// What a pipe is read in at first; the buffer doubles as it fills.
constexpr int64_t kFirstPipeChunk = 64 * 1024;

[[noreturn]] void OpenError(const std::string& fileName, const std::string& reason) {
    throw EFOpenError(Format(SFOpenError, fileName.c_str(), reason.c_str()));
}

[[noreturn]] void ReadError(const std::string& fileName, int error) {
    throw EReadError(Format("Cannot read file \"%s\". %s", fileName.c_str(), SysErrorMessage(error).c_str()));
}

}  // namespace

int64_t MaxInputFileBytes() { return MaxGIFFileBytes(); }

TMappedFileStream::TMappedFileStream(const std::string& fileName) : fileName_(fileName) {
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) OpenError(fileName, SysErrorMessage(errno));
    // The destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed here on failure.
    try {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) OpenError(fileName, SysErrorMessage(errno));
        // Opening a directory for reading succeeds, so it has to be refused explicitly.
        if (S_ISDIR(info.st_mode)) OpenError(fileName, SysErrorMessage(EISDIR));
        if (S_ISREG(info.st_mode)) {
            // The size is compared first, so the signature is read only from files over the limit.
            if (info.st_size > MaxInputFileBytes() && StartsAsGif()) OpenError(fileName, kInputTooLarge);
            size_ = static_cast<int64_t>(info.st_size);
            return;
        }
        ReadAll(fileName);
    } catch (...) {
        ::close(fd_);
        throw;
    }
    ::close(fd_);
    // Marks the descriptor as gone, so that the destructor does not close that number again.
    fd_ = -1;
}

TMappedFileStream::~TMappedFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

void TMappedFileStream::ReadAll(const std::string& fileName) {
    const int64_t most = MaxInputFileBytes();
    int64_t capacity = kFirstPipeChunk;
    data_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
    for (;;) {
        // A full buffer must grow before the next read: asked for 0 bytes, read would answer 0,
        // which looks like the end of the input. The capacity goes from 65,536 to 131,072 and so
        // on, capped at the limit.
        if (dataLength_ == capacity) {
            if (capacity >= most) OpenError(fileName, kInputTooLarge);
            const int64_t grown = std::min(capacity * 2, most);
            auto larger = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(grown));
            std::memcpy(larger.get(), data_.get(), static_cast<size_t>(dataLength_));
            data_ = std::move(larger);
            capacity = grown;
        }
        const ssize_t n = ::read(fd_, data_.get() + dataLength_, static_cast<size_t>(capacity - dataLength_));
        // A signal interrupted the call before any data came; nothing is lost by asking again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ReadError(fileName, errno);
        if (n == 0) break;
        dataLength_ += n;
    }
    size_ = dataLength_;
}

// A read that fails or falls short answers false, so such a file is not refused for its size.
// pread leaves the descriptor's own offset alone.
bool TMappedFileStream::StartsAsGif() const {
    char head[sizeof kGifSignature - 1] = {};
    return ::pread(fd_, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           std::memcmp(head, kGifSignature, sizeof head) == 0;
}

// One pread may give less than asked, so it is repeated until want is reached or the file ends.
int64_t TMappedFileStream::ReadAt(uint8_t* out, int64_t want, int64_t offset) {
    int64_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd_, out + got, static_cast<size_t>(want - got), static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ReadError(fileName_, errno);
        if (n == 0) break;  // the file shrank since it was opened
        got += n;
    }
    return got;
}

// Needs position_ below size_. The buffer is allocated once and fits every later block: for a file
// of 300,000 bytes it has 262,144, and the block at 262,144 takes the remaining 37,856.
bool TMappedFileStream::ReadBlock() {
    // A file smaller than a block gets a buffer of its own size.
    if (!data_) data_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::min(kBlockSize, size_)));
    dataStart_ = position_;
    dataLength_ = ReadAt(data_.get(), std::min(kBlockSize, size_ - position_), position_);
    return dataLength_ > 0;
}

// Each round copies what the window still holds. With a window of 0 to 262,144, a read of 500
// bytes at 262,000 copies 144, loads the next block and copies 356. At the end of the data the
// count is short, or 0.
int32_t TMappedFileStream::Read(void* buffer, int32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    while (total < count && position_ < size_) {
        if (position_ < dataStart_ || position_ >= dataStart_ + dataLength_) {
            if (fd_ < 0) break;
            if (count - total >= kBlockSize) {
                // A block or more goes straight where it is asked for, not
                // through the buffer.
                const int64_t n = ReadAt(out + total, std::min<int64_t>(count - total, size_ - position_), position_);
                if (n == 0) break;
                position_ += n;
                total += static_cast<int32_t>(n);
                continue;
            }
            if (!ReadBlock()) break;
        }
        const int64_t n = std::min<int64_t>(count - total, dataStart_ + dataLength_ - position_);
        std::memcpy(out + total, data_.get() + (position_ - dataStart_), static_cast<size_t>(n));
        position_ += n;
        total += static_cast<int32_t>(n);
    }
    return total;
}

int32_t TMappedFileStream::Write(const void*, int32_t) { return 0; }

// A position before the start becomes 0; one past the end is kept, and Read then gives 0 bytes.
// The offset from the end is added, so -4 in a stream of 1,000 bytes leads to 996.
int64_t TMappedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case soBeginning: position_ = offset; break;
        case soCurrent: position_ += offset; break;
        case soEnd: position_ = size_ + offset; break;
    }
    if (position_ < 0) position_ = 0;
    return position_;
}
