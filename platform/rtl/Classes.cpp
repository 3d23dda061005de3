/*
 * Implements object copying, pointer and string lists, and byte streams over memory and file
 * descriptors. Lists check an index before touching their vector and raise when it is out of
 * range. Stream subclasses supply Read, Write and Seek, which may answer short counts; the base
 * class builds size queries, exact transfers and stream-to-stream copies on them. Descriptor
 * streams keep offset bookkeeping beside their buffer so that the logical position can be worked
 * out while the kernel's offset stands elsewhere. On the gathering writer a Flush has to come
 * last, since that is what hands over the remaining bytes and reports an earlier failure.
 */
#include "platform/rtl/Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

// --- TPersistent ---------------------------------------------------------

void TPersistent::Assign(TPersistent* source) {
    // The destination hands the work to the source, so a class can support new destinations by
    // overriding AssignTo. A null source goes straight to the error, which names it "nil".
    if (source != nullptr)
        source->AssignTo(this);
    else
        AssignError(nullptr);
}

// Reached when no override knew the pair. The error is raised on dest, so that AssignError's own
// ClassName() is the destination and its argument the source.
void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* source) {
    const std::string sourceName = source != nullptr ? source->ClassName() : std::string("nil");
    throw EConvertError(Format(SAssignError, sourceName.c_str(), ClassName().c_str()));
}

// --- TList ---------------------------------------------------------------

void TList::IndexError(int32_t index) { throw EListError(Format(SListIndexError, index)); }

void TList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count()) IndexError(index);
}

void* TList::Get(int32_t index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)];
}

void TList::Put(int32_t index, void* item) {
    CheckIndex(index);
    items_[static_cast<size_t>(index)] = item;
}

int32_t TList::Add(void* item) {
    items_.push_back(item);
    return Count() - 1;
}

void TList::Insert(int32_t index, void* item) {
    // An index equal to Count() is allowed here, unlike in CheckIndex, and appends.
    if (index < 0 || index > Count()) IndexError(index);
    items_.insert(items_.begin() + index, item);
}

void TList::Delete(int32_t index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

int32_t TList::Remove(void* item) {
    const int32_t index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
}

void* TList::Extract(void* item) {
    // The first match is taken out. A nullptr answer means either that the item was absent or that
    // the item looked for was itself null.
    const int32_t index = IndexOf(item);
    if (index < 0) return nullptr;
    Delete(index);
    return item;
}

int32_t TList::IndexOf(void* item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TList::Exchange(int32_t a, int32_t b) {
    // Both indexes are checked before the swap, so a bad one leaves the list as it was.
    CheckIndex(a);
    CheckIndex(b);
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

void TList::Move(int32_t from, int32_t to) {
    if (from == to) return;
    CheckIndex(from);
    CheckIndex(to);
    void* item = items_[static_cast<size_t>(from)];
    items_.erase(items_.begin() + from);
    // The target index counts in the list after the removal, so the item ends up exactly at to.
    // With A B C D, Move(0, 2) first leaves B C D and then gives B C A D. As to is below the old
    // count, it is at most the end of the shortened list.
    items_.insert(items_.begin() + to, item);
}

void TList::SetCapacity(int32_t capacity) {
    // A capacity below the number of items raises instead of cutting items off. A value between
    // the count and the present capacity changes nothing, because reserve does not shrink a
    // vector.
    if (capacity < Count()) IndexError(capacity);
    items_.reserve(static_cast<size_t>(capacity));
}

// --- TStrings ------------------------------------------------------------

void TStrings::AddStrings(const TStrings& other) {
    for (int32_t i = 0; i < other.Count(); ++i) Add(other.Get(i));
}

int32_t TStrings::IndexOf(const std::string& s) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (Get(i) == s) return i;
    return -1;
}

std::string TStrings::Text() const {
    std::string result;
    for (int32_t i = 0; i < Count(); ++i) {
        result += Get(i);
        result += '\n';
    }
    return result;
}

// Each pass takes one line and then steps over one break, CR LF counting as one. "a\r\nb\n" gives
// "a" and "b": the second pass ends at the text's end, so a closing break adds no empty line.
// "a\n\nb" does give an empty line in the middle, and empty text leaves an empty list.
void TStrings::SetText(const std::string& text) {
    Clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        Add(text.substr(start, end - start));
        // CR is tested before LF so that the pair is consumed together. In the order LF CR the two
        // count as separate breaks.
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        start = end;
    }
}

void TStrings::Assign(TPersistent* source) {
    if (auto* strings = dynamic_cast<TStrings*>(source)) {
        // Without this return, Clear would empty the source before its lines were copied.
        if (strings == this) return;
        Clear();
        AddStrings(*strings);
        return;
    }
    // A source that is not a string list, or is null, takes the general route: it may still know
    // how to write itself into this list through AssignTo, and otherwise EConvertError is raised.
    TPersistent::Assign(source);
}

void TStringList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count()) throw EStringListError(Format(SListIndexError, index));
}

std::string TStringList::Get(int32_t index) const {
    CheckIndex(index);
    return lines_[static_cast<size_t>(index)];
}

void TStringList::Put(int32_t index, const std::string& s) {
    CheckIndex(index);
    lines_[static_cast<size_t>(index)] = s;
}

void TStringList::Insert(int32_t index, const std::string& s) {
    // The position just past the last line is valid, because Add inserts at Count().
    if (index < 0 || index > Count()) throw EStringListError(Format(SListIndexError, index));
    lines_.insert(lines_.begin() + index, s);
}

void TStringList::Delete(int32_t index) {
    CheckIndex(index);
    lines_.erase(lines_.begin() + index);
}

// --- TStream -------------------------------------------------------------

int64_t TStream::Size() {
    // The size is found by seeking to the end, so the old position is noted first and restored
    // afterwards. Subclasses that can learn their size without moving override this.
    const int64_t position = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int32_t count) {
    // A count of 0 passes without calling Read. When the read falls short, the bytes that did
    // arrive are already in the caller's buffer by the time the exception is raised.
    if (count != 0 && Read(buffer, count) != count) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    // The message comes from a virtual method, so a stream over a file can name the file and the
    // cause.
    if (count != 0 && Write(buffer, count) != count) throw EWriteError(WriteErrorMessage());
}

// A nonzero count copies from the source's current position, while 0 rewinds the source and takes
// its whole size. Copying 150000 bytes moves blocks of 65536, 65536 and 18928. A source that ends
// early raises from ReadBuffer, and the blocks copied until then stay in this stream.
int64_t TStream::CopyFrom(TStream* source, int64_t count) {
    if (count == 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    constexpr int32_t kChunk = 64 * 1024;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, kChunk)));
    int64_t remaining = count;
    while (remaining > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(remaining, kChunk));
        source->ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        remaining -= n;
    }
    return count;
}

// --- TMemoryStream -------------------------------------------------------

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    // Seek may have left the position past the end, so that case reads as end of data, just like
    // standing exactly at it.
    if (count <= 0 || position_ >= Size()) return 0;
    const int64_t n = std::min<int64_t>(count, Size() - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
}

// Overwrites from the position on and extends the data where needed. If the position lies past the
// end, resize fills the gap with zeros: with 4 bytes held and the position at 10, writing 2 bytes
// makes the size 12 and bytes 4 to 9 zero.
int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    const int64_t end = position_ + count;
    if (end > Size()) {
        // Geometric growth keeps byte-by-byte writers linear.
        if (static_cast<size_t>(end) > data_.capacity())
            data_.reserve(std::max(static_cast<size_t>(end), data_.capacity() * 2));
        data_.resize(static_cast<size_t>(end));
    }
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case soBeginning: position_ = offset; break;
        case soCurrent: position_ += offset; break;
        case soEnd: position_ = Size() + offset; break;
    }
    // Positions before the start are clamped to 0 instead of failing. Positions past the end are
    // kept, and the data grows only when something is written there.
    if (position_ < 0) position_ = 0;
    return position_;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) size = 0;
    data_.resize(static_cast<size_t>(size));
    // Shrinking pulls the position back to the new end; growing adds zero bytes and leaves the
    // position alone.
    if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
    data_.clear();
    // clear alone would keep the vector's capacity, so this asks for the memory to be given back.
    data_.shrink_to_fit();
    position_ = 0;
}

// Replaces the contents with the whole source, whatever position the source had, and ends at
// position 0 so that the next Read starts with the first byte. The data is resized before reading,
// so if the source falls short and raises, the old contents are already gone.
void TMemoryStream::LoadFromStream(TStream* source) {
    source->SetPosition(0);
    const int64_t size = source->Size();
    SetSize(size);
    if (size > 0) source->ReadBuffer(data_.data(), static_cast<int32_t>(size));
    position_ = 0;
}

// Writes the full contents regardless of position_, which stays unchanged. They land at dest's
// current position.
void TMemoryStream::SaveToStream(TStream* dest) {
    if (!data_.empty()) dest->WriteBuffer(data_.data(), static_cast<int32_t>(data_.size()));
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    // fmCreate empties an existing file, so nothing of a longer old version is left behind the new
    // bytes.
    TFileStream file(fileName, fmCreate);
    SaveToStream(&file);
}

// --- THandleStream -------------------------------------------------------

THandleStream::~THandleStream() {
    // The handle is -1 once a TFileStream has closed its file, and then no seek is made.
    if (handle_ >= 0 && buffering_ == TBuffering::bfBuffered) DiscardReadBuffer();
}

// Starts the buffered state with nothing read ahead, so offset is both Position and the
// descriptor's offset. The buffer's memory is left to Buffered, which only Read calls, so a file
// that is just written does not allocate it.
void THandleStream::BufferRegularFile(int64_t offset) {
    bufferStart_ = offset;
    bufferLength_ = 0;
    bufferCursor_ = 0;
    buffering_ = TBuffering::bfBuffered;
}

bool THandleStream::Buffered() {
    if (buffering_ == TBuffering::bfUndecided) {
        struct stat info {};
        // Direct is set before the checks, so a failing fstat, another kind of file or a failing
        // lseek all end unbuffered, and the question is not asked again.
        buffering_ = TBuffering::bfDirect;
        if (::fstat(handle_, &info) == 0 && S_ISREG(info.st_mode)) {
            const off_t offset = ::lseek(handle_, 0, SEEK_CUR);
            if (offset >= 0) BufferRegularFile(static_cast<int64_t>(offset));
        }
    }
    if (buffering_ != TBuffering::bfBuffered) return false;
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kReadBufferSize);
    return true;
}

// Reads until count bytes arrived, the file ended or reading failed.
int32_t THandleStream::ReadDirect(uint8_t* out, int32_t count) {
    int32_t total = 0;
    while (total < count) {
        const ssize_t n = ::read(handle_, out + total, static_cast<size_t>(count - total));
        // A signal interrupted the call before any byte arrived, so the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<int32_t>(n);
    }
    return total;
}

// Serves the request from the buffer first and refills when it runs dry. With 100 bytes left, a
// request for 1000 copies 100, refills and copies 900 more; a request for 70000 copies 100 and
// reads the other 69900 directly, since that is at least a full buffer.
int32_t THandleStream::Read(void* buffer, int32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    if (count <= 0) return 0;
    if (!Buffered()) return ReadDirect(out, count);
    int32_t total = 0;
    while (total < count) {
        if (bufferCursor_ < bufferLength_) {
            const int32_t n = std::min(count - total, bufferLength_ - bufferCursor_);
            std::memcpy(out + total, buffer_.get() + bufferCursor_, static_cast<size_t>(n));
            bufferCursor_ += n;
            total += n;
            continue;
        }
        // Everything read ahead is taken: the descriptor stands at Position.
        bufferStart_ += bufferLength_;
        bufferLength_ = 0;
        bufferCursor_ = 0;
        if (count - total >= kReadBufferSize) {
            // A large read goes straight into the caller's memory.
            const int32_t n = ReadDirect(out + total, count - total);
            bufferStart_ += n;
            return total + n;
        }
        ssize_t n = 0;
        do {
            n = ::read(handle_, buffer_.get(), static_cast<size_t>(kReadBufferSize));
        } while (n < 0 && errno == EINTR);
        // At the end of the file or on an error the buffer stays empty, so the position
        // bookkeeping still holds, and the count gathered so far is answered.
        if (n <= 0) break;
        bufferLength_ = static_cast<int32_t>(n);
    }
    return total;
}

void THandleStream::DiscardReadBuffer() {
    // With the cursor at the end of the buffer, the descriptor already stands at Position and
    // needs no seek.
    if (buffering_ != TBuffering::bfBuffered || bufferCursor_ == bufferLength_) return;
    const int64_t position = bufferStart_ + bufferCursor_;
    // On failure the fields stay untouched, leaving the cursor short of the length. Write
    // recognises the failure by exactly that.
    if (::lseek(handle_, static_cast<off_t>(position), SEEK_SET) < 0) return;
    bufferStart_ = position;
    bufferLength_ = 0;
    bufferCursor_ = 0;
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
    DiscardReadBuffer();
    if (buffering_ == TBuffering::bfBuffered && bufferCursor_ != bufferLength_) return 0;  // cannot get back
    // The written bytes are not read ahead: the buffer holds nothing now.
    int32_t total = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (total < count) {
        const ssize_t n = ::write(handle_, in + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that answers 0 sets no errno, so 0 is recorded and the message then gives no
            // cause.
            writeError_ = n < 0 ? errno : 0;
            break;
        }
        total += static_cast<int32_t>(n);
    }
    // After DiscardReadBuffer the descriptor stood at bufferStart_ + bufferLength_, and the write
    // moved it on by total. With start 100, a fully consumed buffer of 10 and 5 bytes written, the
    // new start is 115. This has to be computed before the length is reset.
    if (buffering_ == TBuffering::bfBuffered) bufferStart_ += bufferLength_ + total;
    bufferLength_ = 0;
    bufferCursor_ = 0;
    return total;
}

std::string THandleStream::WriteErrorMessage() const {
    if (writeError_ == 0) return SWriteError;
    return std::string(SWriteError) + ". " + SysErrorMessage(writeError_);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (buffering_ == TBuffering::bfBuffered && origin != soEnd) {
        int64_t target = offset;
        // The sum is checked because signed overflow would be undefined; an offset that does not
        // fit answers -1 and moves nothing.
        if (origin == soCurrent && __builtin_add_overflow(bufferStart_ + bufferCursor_, offset, &target)) return -1;
        // Inside the bytes read ahead, or at their end: no system call.
        if (target >= bufferStart_ && target <= bufferStart_ + bufferLength_) {
            // With the buffer starting at 1000, 500 bytes long and the cursor at 20, a seek of -1
            // from the current position has target 1019 and just sets the cursor to 19.
            bufferCursor_ = static_cast<int32_t>(target - bufferStart_);
            return target;
        }
        const off_t result = ::lseek(handle_, static_cast<off_t>(target), SEEK_SET);
        // A target the system refuses, such as a negative one, leaves the buffer and the position
        // as they were.
        if (result < 0) return -1;
        bufferStart_ = static_cast<int64_t>(result);
        bufferLength_ = 0;
        bufferCursor_ = 0;
        return bufferStart_;
    }
    // From the end (the descriptor's offset plays no part), or unbuffered.
    int whence = SEEK_SET;
    if (origin == soCurrent) whence = SEEK_CUR;
    if (origin == soEnd) whence = SEEK_END;
    const off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence);
    if (result < 0) return -1;
    // A stream still undecided has no bookkeeping to update: Buffered asks the descriptor for its
    // offset at the first read.
    if (buffering_ == TBuffering::bfBuffered) {
        bufferStart_ = static_cast<int64_t>(result);
        bufferLength_ = 0;
        bufferCursor_ = 0;
    }
    return static_cast<int64_t>(result);
}

int64_t THandleStream::Size() {
    // A regular file's size, however far the stream has read ahead of it.
    struct stat info {};
    // fstat moves nothing, so the bytes read ahead stay usable. The seeks in TStream::Size would
    // throw them away.
    if (buffering_ == TBuffering::bfBuffered && ::fstat(handle_, &info) == 0) return static_cast<int64_t>(info.st_size);
    return TStream::Size();
}

// --- TFileStream ---------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : THandleStream(-1), fileName_(fileName) {
    // Only the high byte decides, so fmCreate combined with a sharing mode still creates the file.
    if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
        handle_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (handle_ < 0) throw EFCreateError(Format(SFCreateError, fileName.c_str(), SysErrorMessage(errno).c_str()));
        return;
    }
    int flags = O_RDONLY;
    // The two low bits choose the access. fmOpenRead | fmShareDenyWrite is 0x0020, which masks to
    // 0 and opens read-only.
    switch (mode & 0x0003) {
        case fmOpenWrite: flags = O_WRONLY; break;
        case fmOpenReadWrite: flags = O_RDWR; break;
        default: break;
    }
    handle_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
    if (handle_ >= 0) {
        struct stat info {};
        const bool known = ::fstat(handle_, &info) == 0;
        // The system lets a directory be opened read-only, so it is turned away here. errno is set
        // after close, which may itself change it, and the throw below reads it.
        if (known && S_ISDIR(info.st_mode)) {
            ::close(handle_);
            handle_ = -1;
            errno = EISDIR;
        } else if (known && S_ISREG(info.st_mode)) {
            BufferRegularFile(0);  // a file just opened stands at its start
        }
    }
    if (handle_ < 0) throw EFOpenError(Format(SFOpenError, fileName.c_str(), SysErrorMessage(errno).c_str()));
}

TFileStream::~TFileStream() {
    // This runs before the base destructor, which would otherwise seek on a closed descriptor
    // number that may by then belong to another file.
    if (handle_ < 0) return;
    ::close(handle_);
    handle_ = -1;  // nothing for the descriptor stream to put back
}

void TFileStream::SetSize(int64_t size) {
    DiscardReadBuffer();
    if (::ftruncate(handle_, static_cast<off_t>(size)) != 0)
        throw EStreamError(Format("Cannot change the size of \"%s\". %s", fileName_.c_str(),
                                  SysErrorMessage(errno).c_str()));
    if (Position() > size) Seek(size, soBeginning);
}

std::string TFileStream::WriteErrorMessage() const {
    if (WriteError() == 0) return THandleStream::WriteErrorMessage();
    return Format(SFWriteError, fileName_.c_str(), SysErrorMessage(WriteError()).c_str());
}

// --- TBufferedWriteStream ------------------------------------------------

TBufferedWriteStream::TBufferedWriteStream(int handle, std::string fileName)
    : handle_(handle), fileName_(std::move(fileName)) {}

// Empties the buffer into the descriptor, going on after partial writes. If 4096 of 10000 bytes go
// out before a failure, the other 5904 move to the front and offset_ rises by 4096, so offset_ +
// length_ is unchanged.
bool TBufferedWriteStream::WriteGathered() {
    int32_t done = 0;
    while (done < length_) {
        const ssize_t n = ::write(handle_, buffer_.get() + done, static_cast<size_t>(length_ - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of nothing for something to write is a full device as
            // far as the caller can tell.
            error_ = n < 0 ? errno : ENOSPC;
            // What did get written is gone from the buffer; the rest stays, so
            // that the stream's position still counts every byte taken.
            std::memmove(buffer_.get(), buffer_.get() + done, static_cast<size_t>(length_ - done));
            length_ -= done;
            if (offset_ >= 0) offset_ += done;
            return false;
        }
        done += static_cast<int32_t>(n);
    }
    // An offset of -1 means unknown and must not be added to; Seek asks the system when it is
    // needed.
    if (offset_ >= 0) offset_ += length_;
    length_ = 0;
    return true;
}

// Valid only while nothing is gathered, as Write checks, because earlier bytes still in the buffer
// would otherwise reach the file after these.
int32_t TBufferedWriteStream::WriteStraight(const uint8_t* bytes, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle_, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<int32_t>(n);
    }
    if (offset_ >= 0) offset_ += done;
    return done;
}

// Doubles from 4096 until wanted fits: 10000 goes through 8192 to 16384. Gathered bytes are
// carried over, and a buffer already large enough is kept.
void TBufferedWriteStream::GrowBuffer(int32_t wanted) {
    int32_t capacity = capacity_ > 0 ? capacity_ : kFirstBufferSize;
    while (capacity < wanted && capacity < kWriteBufferSize) capacity = std::min(capacity * 2, kWriteBufferSize);
    if (capacity == capacity_) return;
    auto larger = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
    if (length_ > 0) std::memcpy(larger.get(), buffer_.get(), static_cast<size_t>(length_));
    buffer_ = std::move(larger);
    capacity_ = capacity;
}

int32_t TBufferedWriteStream::Write(const void* buffer, int32_t count) {
    // An error is permanent: after a failed write nothing more is accepted, so later bytes cannot
    // land behind a gap.
    if (count <= 0 || error_ != 0) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (length_ == 0 && count >= kWriteBufferSize) return WriteStraight(in, count);
    int32_t taken = 0;
    while (taken < count) {
        // The sum is taken in 64 bits because a count near the 32-bit limit plus the gathered
        // bytes would overflow.
        const int64_t wanted = int64_t{length_} + (count - taken);
        if (wanted > capacity_) GrowBuffer(static_cast<int32_t>(std::min<int64_t>(wanted, kWriteBufferSize)));
        // GrowBuffer has just run if there was room to grow, so a full buffer here has reached
        // kWriteBufferSize. With 262000 bytes gathered, a write of 1000 takes 144, sends the block
        // of 262144 and gathers the other 856. A buffer filled exactly by the last bytes waits for
        // the next call.
        if (length_ == capacity_ && !WriteGathered()) return taken;
        const int32_t n = std::min(count - taken, capacity_ - length_);
        std::memcpy(buffer_.get() + length_, in + taken, static_cast<size_t>(n));
        length_ += n;
        taken += n;
    }
    return taken;
}

void TBufferedWriteStream::Flush() {
    if (error_ == 0 && length_ > 0) WriteGathered();
    // Also raises for a failure from an earlier Write, Seek or Read, even if nothing is gathered
    // now.
    if (error_ != 0) throw EWriteError(WriteErrorMessage());
}

std::string TBufferedWriteStream::WriteErrorMessage() const {
    return Format(SFWriteError, fileName_.c_str(), SysErrorMessage(error_ != 0 ? error_ : EIO).c_str());
}

int32_t TBufferedWriteStream::Read(void* buffer, int32_t count) {
    // Gathered bytes go out first, so that the descriptor stands at the stream's position before
    // reading.
    if (count <= 0 || (length_ > 0 && !WriteGathered())) return 0;
    int32_t total = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (total < count) {
        const ssize_t n = ::read(handle_, out + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<int32_t>(n);
    }
    // The read moved the descriptor, so its offset is marked unknown and the next position query
    // asks the system.
    offset_ = -1;
    return total;
}

int64_t TBufferedWriteStream::Seek(int64_t offset, TSeekOrigin origin) {
    // Asking where the stream stands is common while writing and costs nothing.
    if (origin == soCurrent && offset == 0) {
        if (offset_ < 0) {
            const off_t here = ::lseek(handle_, 0, SEEK_CUR);
            if (here < 0) return -1;
            offset_ = static_cast<int64_t>(here);
        }
        // Gathered bytes count as written: 262144 on the descriptor plus 500 in the buffer is
        // position 262644.
        return offset_ + length_;
    }
    // The gathered bytes belong at the old offset and must be written before the descriptor moves.
    if (length_ > 0 && !WriteGathered()) return -1;
    int whence = SEEK_SET;
    if (origin == soCurrent) whence = SEEK_CUR;
    if (origin == soEnd) whence = SEEK_END;
    const off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence);
    offset_ = result < 0 ? -1 : static_cast<int64_t>(result);
    return offset_;
}

int64_t TBufferedWriteStream::Size() {
    struct stat info {};
    if (::fstat(handle_, &info) == 0 && S_ISREG(info.st_mode)) {
        const int64_t end = Seek(0, soCurrent);
        // fstat does not see gathered bytes. A file of 1000 bytes with 200 more gathered at its
        // end has size 1200, while rewriting the middle of a 5000-byte file keeps 5000.
        return std::max(static_cast<int64_t>(info.st_size), end);
    }
    return TStream::Size();
}
