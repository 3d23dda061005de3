/*
 * Maps a file when the stream is built and serves reads by copying out of that mapping. The
 * constructor gathers any failure in one error code, closes the descriptor and only then throws.
 * Read and Seek share the position, which may lie past the end.
 */
#include "tools/gifkit/MappedFileStream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/SysUtils.h"

TMappedFileStream::TMappedFileStream(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (info.st_size > 0) {
        // The whole file at once: its pages are mapped from the page cache
        // ahead of the reads instead of faulting one by one.
        void* mapped = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (mapped == MAP_FAILED) {
            error = errno;
        } else {
            data_ = static_cast<const uint8_t*>(mapped);
            size_ = info.st_size;
        }
    }
    // The mapping outlives its descriptor. Closing has to come before the throw, since no
    // destructor runs for an object whose constructor threw.
    if (fd >= 0) ::close(fd);
    if (error != 0) throw EFOpenError(Format(SFOpenError, fileName.c_str(), SysErrorMessage(error).c_str()));
}

TMappedFileStream::~TMappedFileStream() {
    if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
}

int32_t TMappedFileStream::Read(void* buffer, int32_t count) {
    // Also covers an empty file, which has no mapping to copy from, and a position that Seek left
    // beyond the end.
    if (count <= 0 || position_ >= size_) return 0;
    const int64_t n = std::min<int64_t>(count, size_ - position_);
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
}

int32_t TMappedFileStream::Write(const void*, int32_t) { return 0; }

int64_t TMappedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case soBeginning: position_ = offset; break;
        case soCurrent: position_ += offset; break;
        case soEnd: position_ = size_ + offset; break;
    }
    // Seeking before the start stops at 0, so Read cannot address bytes ahead of the mapping.
    if (position_ < 0) position_ = 0;
    return position_;
}
