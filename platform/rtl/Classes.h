// Persistent objects, pointer lists, string lists and streams of the runtime layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"

// Event with the object that fired it as its only argument.
using TNotifyEvent = std::function<void(TObject* sender)>;

// Objects that can copy themselves from and to other objects.
// Assign asks the source to AssignTo this object; a pair that nobody
// understands raises EConvertError "Cannot assign a <source> to a <dest>".
class TPersistent : public TObject {
public:
    std::string ClassName() const override { return "TPersistent"; }
    virtual void Assign(TPersistent* source);

protected:
    virtual void AssignTo(TPersistent* dest);
    [[noreturn]] void AssignError(TPersistent* source);
};

// Ordered list of untyped pointers; the list owns nothing.
class TList : public TObject {
public:
    std::string ClassName() const override { return "TList"; }

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    void* Get(int32_t index) const;
    void Put(int32_t index, void* item);
    void* operator[](int32_t index) const { return Get(index); }
    int32_t Add(void* item);
    void Insert(int32_t index, void* item);
    void Delete(int32_t index);
    // Removes the first occurrence; answers its former index or -1.
    int32_t Remove(void* item);
    // Removes the first occurrence without freeing anything; answers the item or nullptr.
    void* Extract(void* item);
    int32_t IndexOf(void* item) const;
    void Exchange(int32_t a, int32_t b);
    void Move(int32_t from, int32_t to);
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }
    virtual void Clear() { items_.clear(); }
    int32_t Capacity() const { return static_cast<int32_t>(items_.capacity()); }
    void SetCapacity(int32_t capacity);

private:
    [[noreturn]] static void IndexError(int32_t index);
    void CheckIndex(int32_t index) const;
    std::vector<void*> items_;
};

// Abstract list of strings.
class TStrings : public TPersistent {
public:
    std::string ClassName() const override { return "TStrings"; }
    virtual int32_t Count() const = 0;
    virtual std::string Get(int32_t index) const = 0;
    virtual void Put(int32_t index, const std::string& s) = 0;
    virtual void Insert(int32_t index, const std::string& s) = 0;
    virtual void Delete(int32_t index) = 0;
    virtual void Clear() = 0;
    int32_t Add(const std::string& s) {
        Insert(Count(), s);
        return Count() - 1;
    }
    void AddStrings(const TStrings& other);
    int32_t IndexOf(const std::string& s) const;
    std::string operator[](int32_t index) const { return Get(index); }
    // The lines joined, each followed by a line break.
    std::string Text() const;
    // Replaces the lines by those of text, split at CR, LF or CR LF.
    void SetText(const std::string& text);
    void Assign(TPersistent* source) override;
};

class TStringList : public TStrings {
public:
    std::string ClassName() const override { return "TStringList"; }
    int32_t Count() const override { return static_cast<int32_t>(lines_.size()); }
    std::string Get(int32_t index) const override;
    void Put(int32_t index, const std::string& s) override;
    void Insert(int32_t index, const std::string& s) override;
    void Delete(int32_t index) override;
    void Clear() override { lines_.clear(); }

private:
    void CheckIndex(int32_t index) const;
    std::vector<std::string> lines_;
};

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };
inline constexpr TSeekOrigin soBeginning = TSeekOrigin::soBeginning;
inline constexpr TSeekOrigin soCurrent = TSeekOrigin::soCurrent;
inline constexpr TSeekOrigin soEnd = TSeekOrigin::soEnd;

// Byte stream with a position. Read and Write move as many bytes as they can
// and answer the count; ReadBuffer and WriteBuffer raise when they fall short.
class TStream : public TObject {
public:
    std::string ClassName() const override { return "TStream"; }
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t size);

    void ReadBuffer(void* buffer, int32_t count);
    // Raises EWriteError with WriteErrorMessage when Write falls short.
    void WriteBuffer(const void* buffer, int32_t count);
    // Copies count bytes from source (all of it from its start when count is 0).
    int64_t CopyFrom(TStream* source, int64_t count);

protected:
    // What a write that fell short says: "Stream write error", and why when
    // the stream knows it ("No space left on device").
    virtual std::string WriteErrorMessage() const { return SWriteError; }
};

// Stream over a growable block of memory.
class TMemoryStream : public TStream {
public:
    std::string ClassName() const override { return "TMemoryStream"; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override;

    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    void Clear();
    void LoadFromStream(TStream* source);
    void SaveToStream(TStream* dest);
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

// File open modes: an access mode or fmCreate, combined with a sharing mode.
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
inline constexpr uint16_t fmCreate = 0xFF00;

// Stream over an open file descriptor, which it does not own: whoever opened
// the descriptor closes it.
//
// Reads from a regular file go through a read buffer: a GIF is read a byte or
// a sub-block at a time with seeks of a byte back and forth, and each of those
// would otherwise be a system call. Seeks that stay inside the buffered bytes
// cost nothing; a write or a change of size first drops what was read ahead,
// and is written straight to the descriptor. Position and Size are exact
// whatever the buffer holds. While bytes are read ahead the descriptor's own
// offset stands past Position; the stream puts it back at Position when it is
// destroyed. Pipes, terminals and other descriptors that cannot seek are read
// and written unbuffered.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle) : handle_(handle) {}
    ~THandleStream() override;
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;

    std::string ClassName() const override { return "THandleStream"; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    int Handle() const { return handle_; }
    // The system's error number of the last write that fell short, 0 when
    // none did or the system gave no reason.
    int WriteError() const { return writeError_; }

    // Bytes read ahead at a time.
    static constexpr int32_t kReadBufferSize = 64 * 1024;

protected:
    // For an opener that knows the descriptor to be a regular file standing at
    // offset: reads are buffered from the start, without asking the system.
    void BufferRegularFile(int64_t offset);
    // Drops the bytes read ahead and puts the descriptor's offset at Position,
    // for work on the descriptor itself.
    void DiscardReadBuffer();
    std::string WriteErrorMessage() const override;

    int handle_ = -1;

private:
    enum class TBuffering : uint8_t { bfUndecided, bfBuffered, bfDirect };
    // Decides at the first read whether the descriptor is a regular file.
    bool Buffered();
    int32_t ReadDirect(uint8_t* out, int32_t count);

    TBuffering buffering_ = TBuffering::bfUndecided;
    std::unique_ptr<uint8_t[]> buffer_;  // kReadBufferSize bytes from the first read on
    // While buffered: the descriptor's offset is bufferStart_ + bufferLength_,
    // Position is bufferStart_ + bufferCursor_, with bufferCursor_ <= bufferLength_.
    int64_t bufferStart_ = 0;
    int32_t bufferLength_ = 0;
    int32_t bufferCursor_ = 0;
    int writeError_ = 0;
};

// Stream over a file. Failing to open raises EFOpenError, failing to create EFCreateError.
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::string ClassName() const override { return "TFileStream"; }
    void SetSize(int64_t size) override;
    const std::string& FileName() const { return fileName_; }

protected:
    // Names the file: "Cannot write file "x.gif". No space left on device".
    std::string WriteErrorMessage() const override;

private:
    std::string fileName_;
};

// A write-only stream that gathers what is written to a descriptor into large
// blocks: a GIF or a bitmap is written a sub-block or a row at a time, and each
// would otherwise be a system call. Flush writes what is gathered and raises
// EWriteError naming the file and the cause; a write that fills the buffer
// writes it too, and answers a short count when that fails. Seek, Size and Read
// flush first and then work on the descriptor itself. The stream does not own
// the descriptor, and what is still gathered when it is destroyed is dropped:
// whoever wants the bytes calls Flush. The buffer starts at the size of the
// first write (a small file never needs the whole block) and grows to the
// block as more is gathered; a write of a block or more with nothing gathered
// goes straight to the descriptor.
class TBufferedWriteStream : public TStream {
public:
    // fileName is only for messages.
    TBufferedWriteStream(int handle, std::string fileName);
    TBufferedWriteStream(const TBufferedWriteStream&) = delete;
    TBufferedWriteStream& operator=(const TBufferedWriteStream&) = delete;

    std::string ClassName() const override { return "TBufferedWriteStream"; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

    void Flush();
    // Forgets what is gathered, for a file that is about to be thrown away.
    void Discard() { length_ = 0; }
    // True once a write fell short: the file misses bytes.
    bool Failed() const { return error_ != 0; }
    int Handle() const { return handle_; }

    static constexpr int32_t kWriteBufferSize = 256 * 1024;

protected:
    std::string WriteErrorMessage() const override;

private:
    // Writes the gathered bytes; false (error_ set) when the system refused.
    bool WriteGathered();
    // Writes count bytes straight to the descriptor; answers how many went.
    int32_t WriteStraight(const uint8_t* bytes, int32_t count);
    // Makes the buffer hold at least wanted bytes, up to kWriteBufferSize.
    void GrowBuffer(int32_t wanted);

    // The first buffer: a page, or the first write rounded up to pages.
    static constexpr int32_t kFirstBufferSize = 4096;

    int handle_;
    std::string fileName_;
    std::unique_ptr<uint8_t[]> buffer_;  // capacity_ bytes from the first gathered write on
    int32_t capacity_ = 0;
    int32_t length_ = 0;                 // bytes gathered
    int64_t offset_ = -1;                // the descriptor's offset once known
    int error_ = 0;                      // errno of the write that failed, EIO without one
};
