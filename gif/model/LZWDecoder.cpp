#include "gif/model/LZWDecoder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <exception>

#include "gif/model/GIFStream.h"
#include "gif/model/GIFTypes.h"

namespace {

// 2^w - 1 for every width the gathering step can be asked for.
constexpr int32_t kMaskCount = 16;
constexpr std::array<uint32_t, kMaskCount> kCodeMasks = [] {
    std::array<uint32_t, kMaskCount> masks{};
    for (int32_t w = 0; w < kMaskCount; ++w) masks[static_cast<size_t>(w)] = (1u << w) - 1u;
    return masks;
}();

// Codes are gathered with one little-endian load of four buffer bytes.
static_assert(std::endian::native == std::endian::little, "the bit reader loads buffer bytes little-endian");

constexpr int32_t kBitsPerByte = 8;
constexpr int32_t kByteBitsMask = kBitsPerByte - 1;

// Interlaced rows come in four passes: every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
constexpr int32_t kFirstInterlaceStep = 8;

// Strings are copied in chunks of this many bytes; the bytes a chunk writes
// past the string's end are overwritten by the strings that follow.
constexpr size_t kCopyChunk = 16;
constexpr size_t kShortString = 8;
// A table entry keeps its first pixels in one 64-bit word.
constexpr size_t kWordPixels = sizeof(uint64_t);
constexpr size_t kWordShiftMask = 63;
constexpr uint64_t kLowPixel = 0xFF;
constexpr uint64_t kEveryPixel = 0x0101010101010101;

// Copies count bytes from source to target, where source + count <= target,
// and may write up to kCopyChunk - 1 bytes beyond; the caller leaves that room.
// A chunk may read bytes at or after target: those lie beyond source + count
// and are never part of the string.
inline void CopyStringChunks(uint8_t* target, const uint8_t* source, size_t count) {
    if (count <= kShortString) {
        uint64_t word;
        std::memcpy(&word, source, sizeof word);
        std::memcpy(target, &word, sizeof word);
        return;
    }
    size_t done = 0;
    do {
        uint8_t chunk[kCopyChunk];
        std::memcpy(chunk, source + done, kCopyChunk);
        std::memcpy(target + done, chunk, kCopyChunk);
        done += kCopyChunk;
    } while (done < count);
}

// Stores count copies of pixel from target on, in chunks: a run needs no loads,
// so it never waits for the pixels that the string before it just wrote.
// May write up to kCopyChunk - 1 bytes beyond, like CopyStringChunks.
inline void FillRunChunks(uint8_t* target, uint8_t pixel, size_t count) {
    uint8_t chunk[kCopyChunk];
    std::memset(chunk, pixel, kCopyChunk);
    size_t done = 0;
    do {
        std::memcpy(target + done, chunk, kCopyChunk);
        done += kCopyChunk;
    } while (done < count);
}

// An entry's length with, in the top bit, whether its string is one pixel
// repeated (a run).
constexpr uint16_t kRunFlag = 0x8000;
constexpr uint16_t kLengthMask = 0x7FFF;

}  // namespace

void DecodeLZWPixels(TStream* stream, const TDecodeTarget& target, const TDecodeWarning& warn, TDecodeMethod method,
                     int64_t streamSize) {
    TLZWDecoder decoder(stream, warn, method, streamSize);
    decoder.Decode(target);
}

TLZWDecoder::TLZWDecoder(TStream* stream, const TDecodeWarning& warn, TDecodeMethod method, int64_t streamSize)
    : stream_(stream), warn_(&warn), method_(method), streamSize_(streamSize) {}

void TLZWDecoder::Decode(const TDecodeTarget& target) {
    const bool hasPixels = target.pixels != nullptr && target.width > 0 && target.height > 0;
    const size_t count = hasPixels ? static_cast<size_t>(target.width) * static_cast<size_t>(target.height) : 0;
    filled_ = 0;
    prefilled_ = target.prefilled;
    fill_ = target.prefilled && hasPixels ? target.pixels[0] : target.fill;
    // Whichever way decoding ends, the pixels it did not reach get the fill
    // value when the caller left them unwritten (and in a buffer filled
    // before, the bytes that the last string copy wrote past its string).
    struct TFillRest {
        TLZWDecoder* decoder;  // not owned: the decoder that runs this scope
        uint8_t* pixels;
        size_t count;
        ~TFillRest() { decoder->FillRest(pixels, count); }
    } fillRest{this, target.pixels, count};

    uint8_t minimumCodeSize = 0;
    if (stream_->Read(&minimumCodeSize, 1) != 1) return;  // no data: every pixel keeps the fill value
    if (minimumCodeSize > kMaxMinimumCodeSize) {
        // Such codes cannot index the table. Refusing the frame alone keeps the
        // rest of the image readable; the data are passed over so the block loop
        // finds the next block.
        (*warn_)(gifmsg::UnsupportedCodeSize);
        SkipDataBlocks();
        return;
    }
    StartDecoding(minimumCodeSize);
    try {
        FillPixels(target);
    } catch (...) {
        // The pixel after the frame is taken on every way out; whatever it
        // raises must not replace the error that got us here.
        try {
            NextPixel();
        } catch (...) {
        }
        throw;
    }
    // In a well-formed stream this reads the end code after the last pixel and
    // so passes over the remaining sub-blocks and the terminator.
    NextPixel();
}

void TLZWDecoder::StartDecoding(int32_t minimumCodeSize) {
    minimumCodeSize_ = minimumCodeSize;
    clearCode_ = 1 << minimumCodeSize;
    endCode_ = clearCode_ + 1;
    codeSize_ = minimumCodeSize + 1;
    nextFree_ = clearCode_ + 2;
    growLimit_ = 2 * clearCode_;
    stackTop_ = 0;
    pendingPixels_ = 0;
    bitPosition_ = 0;
    bitLimit_ = 0;
    byteCount_ = kCarryBytes;
    terminatorSeen_ = false;
    endCodeSeen_ = false;
    firstCall_ = true;
    // Bytes left in the stream, counted down by the decoder's own reads from
    // here on, so that a sub-block does not ask the stream where it stands.
    streamLeft_ = (streamSize_ != kUnknownStreamSize ? streamSize_ : stream_->Size()) - stream_->Position();
}

void TLZWDecoder::FillPixels(const TDecodeTarget& target) {
    if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return;
    const size_t count = static_cast<size_t>(target.width) * static_cast<size_t>(target.height);
    const bool fast = method_ == TDecodeMethod::dmFast && minimumCodeSize_ <= kMaxFastCodeSize;
    if (!target.interlaced) {
        if (fast)
            FillStraight(target.pixels, count);
        else
            FillStraightFrom(target.pixels, 0, count);
        return;
    }
    if (!fast) {
        // Rows stored pixel by pixel where the passes put them: the buffer is
        // filled first, and nothing is left to mend afterwards.
        if (!prefilled_) std::memset(target.pixels, fill_, count);
        filled_ = count;
        FillInterlaced(target);
        return;
    }
    // The rows are decoded as one straight run in stream order and then moved
    // to display order, also when decoding raises: the rows not reached are
    // the last ones of the run and end up where the passes would have left
    // them unfilled.
    struct TToDisplayOrder {
        TLZWDecoder* decoder;  // not owned: the decoder that runs this scope
        const TDecodeTarget& target;
        size_t count;
        ~TToDisplayOrder() {
            decoder->FillRest(target.pixels, count);
            decoder->Deinterlace(target.pixels, target.width, target.height);
        }
    } toDisplayOrder{this, target, count};
    FillStraight(target.pixels, count);
}

void TLZWDecoder::FillRest(uint8_t* pixels, size_t count) {
    if (filled_ >= count) return;
    const size_t end = prefilled_ ? std::min(count, filled_ + kCopyChunk) : count;
    std::memset(pixels + filled_, fill_, end - filled_);
    filled_ = count;
}

namespace {

// The display row of the row that comes index-th in an interlaced stream:
// passes of every 8th row from 0, every 8th from 4, every 4th from 2, every
// 2nd from 1; a pass without a row inside the frame has none.
int32_t DisplayRow(int32_t index, int32_t height) {
    const int32_t pass0 = (height + 7) / 8;
    const int32_t pass1 = (height + 3) / 8;
    const int32_t pass2 = (height + 1) / 4;
    if (index < pass0) return index * 8;
    index -= pass0;
    if (index < pass1) return 4 + index * 8;
    index -= pass1;
    if (index < pass2) return 2 + index * 4;
    return 1 + (index - pass2) * 2;
}

}  // namespace

// Moves each row from its place in the stream to its display row, in place:
// every cycle of the permutation is walked once, swapping its rows into place.
void TLZWDecoder::Deinterlace(uint8_t* pixels, int32_t width, int32_t height) {
    const auto rowBytes = static_cast<size_t>(width);
    const auto words = static_cast<size_t>((height + kBitsPerPlacedWord - 1) / kBitsPerPlacedWord);
    std::fill_n(rowsPlaced_.begin(), words, uint64_t{0});
    auto placed = [&](int32_t row) {
        return (rowsPlaced_[static_cast<size_t>(row) / kBitsPerPlacedWord] >> (row % kBitsPerPlacedWord)) & 1;
    };
    auto mark = [&](int32_t row) {
        rowsPlaced_[static_cast<size_t>(row) / kBitsPerPlacedWord] |= uint64_t{1} << (row % kBitsPerPlacedWord);
    };
    for (int32_t start = 0; start < height; ++start) {
        if (placed(start)) continue;
        mark(start);
        uint8_t* home = pixels + static_cast<size_t>(start) * rowBytes;
        for (int32_t row = DisplayRow(start, height); row != start; row = DisplayRow(row, height)) {
            uint8_t* other = pixels + static_cast<size_t>(row) * rowBytes;
            std::swap_ranges(home, home + rowBytes, other);
            mark(row);
        }
    }
}

// The pixel-by-pixel run from position on: each pixel from the pixel source.
void TLZWDecoder::FillStraightFrom(uint8_t* pixels, size_t position, size_t count) {
    size_t i = position;
    try {
        for (; i < count; ++i) {
            const int32_t pixel = NextPixel();
            if (pixel < 0) break;
            pixels[i] = static_cast<uint8_t>(pixel);
        }
    } catch (...) {
        filled_ = i;
        throw;
    }
    filled_ = i;
}

// The straight run, string by string. It gives exactly what the pixel source
// gives, with the same reads of the stream at the same moments: a code is read
// when the strings before it are stored and the frame wants more. While the
// codes are regular (a root after each clear, every data code at most next
// free), every table entry's string stands in the pixels already: it is the
// previous string plus the first pixel of the one after it. Each entry also
// keeps its first eight pixels in one word (zero above its length), so a short
// string is one 8-byte store and never waits for pixels just written; a longer
// one is copied in chunks from where it stands. Anything irregular (a code
// beyond next free, a clear or end code taken as a pixel) hands the state to
// the pixel source, which goes on from there.
void TLZWDecoder::FillStraight(uint8_t* pixels, size_t count) {
    uint8_t* const out = pixels;
    uint8_t* const outEnd = pixels + count;
    const int32_t clear = clearCode_;
    // What changes with every code lives in locals; the code size, the grow
    // limit and the bit limit change seldom and are used from the members.
    int32_t nextFree = nextFree_;
    int32_t bitPosition = bitPosition_;
    int32_t previousCode = previousCode_;
    uint64_t previousWord = 0;
    uint8_t* previousStart = out;
    uint8_t* target = out;

    for (int32_t k = 0; k < clear; ++k) {
        words_[static_cast<size_t>(k)] = static_cast<uint64_t>(k);
        length_[static_cast<size_t>(k)] = 1 | kRunFlag;
    }

    // Writes the locals back, so that the members are the pixel source's state
    // whenever it may take over, also by an exception.
    auto sync = [&]() __attribute__((always_inline)) {
        nextFree_ = nextFree;
        bitPosition_ = bitPosition;
        previousCode_ = previousCode;
        if (target != out) firstPixel_ = static_cast<uint8_t>(previousWord);
        filled_ = static_cast<size_t>(target - out);
    };
    // The next code of the current width, refilling the bit buffer first when
    // the code would reach its limit, on the run's locals.
    auto readCode = [&]() __attribute__((always_inline)) -> int32_t {
        const int32_t width = codeSize_;
        if (bitPosition + width >= bitLimit_) [[unlikely]] {
            sync();
            const bool more = Refill(width);
            bitPosition = bitPosition_;
            if (!more) return kEndOfData;
        }
        uint32_t bytes;
        std::memcpy(&bytes, buffer_.data() + (bitPosition >> 3), sizeof bytes);
        const auto code = static_cast<int32_t>((bytes >> (bitPosition & kByteBitsMask)) & ((1u << width) - 1));
        bitPosition += width;
        return code;
    };
    // Whether the string of code, of length pixels with word as its first
    // eight, is one pixel repeated: told by the word up to eight pixels, by the
    // entry's flag beyond (a string of its own code was added last, so its
    // entry is in the table by now).
    auto IsRun = [this](int32_t code, uint64_t word, size_t length) __attribute__((always_inline)) -> bool {
        if (length <= kWordPixels) {
            const uint64_t repeated = (word & kLowPixel) * kEveryPixel;
            const uint64_t used = length == kWordPixels ? ~uint64_t{0} : (uint64_t{1} << (length * kBitsPerByte)) - 1;
            return word == (repeated & used);
        }
        return (length_[static_cast<size_t>(code)] & kRunFlag) != 0;
    };
    // The word of a string of length pixels followed by pixel.
    auto append = [](uint64_t word, size_t length, uint8_t pixel) __attribute__((always_inline)) -> uint64_t {
        return length < kWordPixels ? word | (static_cast<uint64_t>(pixel) << ((length * kBitsPerByte) & kWordShiftMask))
                                    : word;
    };

    // Decoding starts as if a clear code had been read, whatever comes first.
    firstCall_ = false;
    int32_t code = clear;
    for (;;) {
        if (static_cast<uint32_t>(code - clear) <= 1 || code > nextFree) [[unlikely]] {
            if (code == endCode_) {
                sync();
                if (!terminatorSeen_) SkipDataBlocks();
                endCodeSeen_ = true;
                return;
            }
            if (code > nextFree) {
                sync();
                *target = static_cast<uint8_t>(ExpandDataCode(code));
                FillStraightFrom(out, static_cast<size_t>(target - out) + 1, count);
                return;
            }
            sync();
            ResetTable();
            nextFree = nextFree_;
            do {
                code = readCode();
            } while (code == clear);
            if (code < 0) break;
            // The code after a clear is taken as a pixel whatever it is.
            *target = static_cast<uint8_t>(code);
            previousCode = code;
            previousStart = target;
            ++target;
            if (code >= clear) {
                sync();
                firstPixel_ = code;
                FillStraightFrom(out, static_cast<size_t>(target - out), count);
                return;
            }
            previousWord = static_cast<uint64_t>(code);
        } else {
            // A root, an entry of the table, or the entry this very code adds:
            // the previous string followed by its own first pixel.
            const auto entry = static_cast<size_t>(code);
            const auto previousLength = static_cast<size_t>(target - previousStart);
            const bool selfReferent = code == nextFree;
            const uint64_t word = selfReferent ? append(previousWord, previousLength, static_cast<uint8_t>(previousWord))
                                               : words_[entry];
            const uint16_t lengthAndRun = length_[entry];
            const size_t length = selfReferent ? previousLength + 1 : (lengthAndRun & kLengthMask);
            const auto room = static_cast<size_t>(outEnd - target);
            if (length <= kWordPixels && room >= kWordPixels) [[likely]] {
                std::memcpy(target, &word, sizeof word);
            } else if ((selfReferent ? IsRun(previousCode, previousWord, previousLength) : (lengthAndRun & kRunFlag) != 0) &&
                       room >= length + kCopyChunk) {
                FillRunChunks(target, static_cast<uint8_t>(word), length);
            } else {
                const uint8_t* source = selfReferent ? previousStart : out + offset_[entry];
                const uint8_t last = selfReferent ? static_cast<uint8_t>(previousWord) : static_cast<uint8_t>(suffix_[entry]);
                if (room >= length + kCopyChunk) {
                    // A chunk that copies the entry being added reads its last
                    // byte before the first one is written: the last byte is
                    // stored on its own.
                    CopyStringChunks(target, source, length);
                    target[length - 1] = last;
                } else {
                    // The end of the frame: what fits, and the pixels that do
                    // not stay behind for the pixel after the frame.
                    const size_t fits = std::min(length, room);
                    auto pixelAt = [&](size_t i) -> uint8_t {
                        if (i < kWordPixels) return static_cast<uint8_t>(word >> (i * kBitsPerByte));
                        return i + 1 == length ? last : source[i];
                    };
                    for (size_t i = 0; i < fits; ++i) target[i] = pixelAt(i);
                    if (fits < length) {
                        pendingPixels_ = length - fits;
                        pendingPixel_ = pixelAt(fits);
                        previousCode = code;
                        previousWord = word;
                        previousStart = target;
                        target = outEnd;
                        break;
                    }
                }
            }
            const auto first = static_cast<uint8_t>(word);
            if (nextFree <= kLZWMaxCode) [[likely]] {
                const auto added = static_cast<size_t>(nextFree);
                prefix_[added] = static_cast<uint16_t>(previousCode);
                suffix_[added] = first;
                words_[added] = append(previousWord, previousLength, first);
                // Only a string longer than a word needs its flag: a shorter
                // one is always stored from its word.
                uint16_t addedLength = static_cast<uint16_t>(previousLength + 1);
                if (previousLength >= kWordPixels && first == static_cast<uint8_t>(previousWord) &&
                    IsRun(previousCode, previousWord, previousLength)) [[unlikely]]
                    addedLength |= kRunFlag;
                length_[added] = addedLength;
                offset_[added] = static_cast<uint32_t>(previousStart - out);
                ++nextFree;
                if (nextFree >= growLimit_ && growLimit_ <= kLZWMaxCode) [[unlikely]] {
                    growLimit_ *= 2;
                    ++codeSize_;
                }
            }
            previousCode = code;
            previousWord = word;
            previousStart = target;
            target += length;
        }
        if (target >= outEnd) break;
        code = readCode();
        if (code < 0) break;
    }
    sync();
}

void TLZWDecoder::FillInterlaced(const TDecodeTarget& target) {
    const auto width = static_cast<size_t>(target.width);
    const int32_t height = target.height;
    int32_t row = 0;
    int32_t step = kFirstInterlaceStep;
    int32_t pass = 0;
    for (int32_t filled = 0; filled < height; ++filled) {
        uint8_t* line = target.pixels + static_cast<size_t>(row) * width;
        for (size_t x = 0; x < width; ++x) {
            const int32_t pixel = NextPixel();
            if (pixel < 0) return;
            line[x] = static_cast<uint8_t>(pixel);
        }
        row += step;
        // The first two passes share the step of 8; each later pass halves it
        // and starts at half the new step. A pass without a row inside the
        // frame is passed over.
        while (row >= height && filled + 1 < height) {
            if (pass > 0) step /= 2;
            ++pass;
            row = step / 2;
        }
    }
}

// Sub-blocks after the end code: [n][n bytes] ... [00]. Passed over by seeking;
// the terminator is consumed. The end of the stream ends the walk.
void TLZWDecoder::SkipDataBlocks() {
    uint8_t size = 0;
    while (stream_->Read(&size, 1) == 1 && size != kBlockTerminator) stream_->Seek(size, soCurrent);
}

int32_t TLZWDecoder::NextString() {
    // Once the end code has been met the image data are behind us: the stream
    // already stands after them and must not be read again.
    if (endCodeSeen_) return kEndOfImage;
    int32_t code = ReadCode(codeSize_);
    if (code < 0) return code;
    if (code == clearCode_) {
        ResetTable();
        do {
            code = ReadCode(codeSize_);
        } while (code == clearCode_);
        // The code after a clear is taken as a pixel whatever it is, the end
        // code included.
        if (code >= 0) {
            firstPixel_ = code;
            previousCode_ = code;
        }
        return code;
    }
    if (code == endCode_) {
        if (!terminatorSeen_) SkipDataBlocks();
        endCodeSeen_ = true;
        return kEndOfImage;
    }
    return ExpandDataCode(code);
}

void TLZWDecoder::ResetTable() {
    if (!tableInitialised_) {
        for (int32_t k = 0; k < clearCode_; ++k) {
            prefix_[static_cast<size_t>(k)] = 0;
            suffix_[static_cast<size_t>(k)] = static_cast<uint16_t>(k);
        }
    }
    // Entries are added only at next free: since the last reset, only those
    // below it can have changed.
    const int32_t high = tableInitialised_ ? std::min(nextFree_, kLZWTableSize) : kLZWTableSize;
    tableInitialised_ = true;
    for (int32_t k = clearCode_; k < high; ++k) {
        prefix_[static_cast<size_t>(k)] = 0;
        suffix_[static_cast<size_t>(k)] = 0;
    }
    codeSize_ = minimumCodeSize_ + 1;
    growLimit_ = 2 * clearCode_;
    nextFree_ = clearCode_ + 2;
    stackTop_ = 0;
}

int32_t TLZWDecoder::ExpandDataCode(int32_t code) {
    const int32_t incoming = code;
    // Not yet in the table (the encoder's newest string, or beyond it): the
    // previous string followed by its own first pixel.
    if (code >= nextFree_) {
        pixelStack_[static_cast<size_t>(stackTop_++)] = static_cast<uint16_t>(firstPixel_);
        code = previousCode_;
    }
    // The stack is empty on entry; a valid chain never comes near its size, so
    // reaching it means entries that lead back to each other.
    while (code >= clearCode_) {
        if (stackTop_ >= kStackSize - 1) RaiseGIFError(gifmsg::CircularTableEntry);
        const auto entry = static_cast<size_t>(code);
        pixelStack_[static_cast<size_t>(stackTop_++)] = suffix_[entry];
        if (prefix_[entry] == code) RaiseGIFError(gifmsg::CircularTableEntry);
        code = prefix_[entry];
    }
    firstPixel_ = suffix_[static_cast<size_t>(code)];
    pixelStack_[static_cast<size_t>(stackTop_++)] = static_cast<uint16_t>(firstPixel_);
    if (nextFree_ <= kLZWMaxCode) {
        prefix_[static_cast<size_t>(nextFree_)] = static_cast<uint16_t>(previousCode_);
        suffix_[static_cast<size_t>(nextFree_)] = static_cast<uint16_t>(firstPixel_);
        ++nextFree_;
        if (nextFree_ >= growLimit_ && growLimit_ <= kLZWMaxCode) {
            growLimit_ *= 2;
            ++codeSize_;
        }
    }
    previousCode_ = incoming;
    return pixelStack_[static_cast<size_t>(--stackTop_)];
}

int32_t TLZWDecoder::ReadCode(int32_t width) {
    if (firstCall_) {
        // Decoding starts as if a clear code had been read, whatever comes first.
        firstCall_ = false;
        return clearCode_;
    }
    // Greater or equal: a code that would end exactly at the limit still
    // triggers the refill, which decides when the terminator is met.
    if (bitPosition_ + width >= bitLimit_ && !Refill(width)) return kEndOfData;
    uint32_t bytes;
    std::memcpy(&bytes, buffer_.data() + (bitPosition_ >> 3), sizeof bytes);
    const auto code = static_cast<int32_t>((bytes >> (bitPosition_ & kByteBitsMask)) & kCodeMasks[static_cast<size_t>(width)]);
    bitPosition_ += width;
    return code;
}

bool TLZWDecoder::Refill(int32_t width) {
    if (terminatorSeen_) {
        if (bitPosition_ >= bitLimit_) (*warn_)(gifmsg::BitBufferUnderrun);
        return false;
    }
    // Every unread bit lies in the last two bytes (a refill comes before fewer
    // than width <= 12 bits are left); they move to the front.
    buffer_[0] = buffer_[static_cast<size_t>(byteCount_ - 2)];
    buffer_[1] = buffer_[static_cast<size_t>(byteCount_ - 1)];
    const int32_t size = ReadSubBlock(kCarryBytes);
    if (size < 0) return false;
    byteCount_ = size + kCarryBytes;
    bitPosition_ = bitPosition_ - bitLimit_ + kCarryBytes * kBitsPerByte;
    bitLimit_ = byteCount_ * kBitsPerByte;
    // A code that begins in the carried bytes can outrun a 1-byte sub-block;
    // it is completed from the sub-blocks that follow. Without any more data
    // the unfinished code ends the data.
    while (bitPosition_ + width > bitLimit_) {
        if (terminatorSeen_) {
            // Its bits count as read, so the next request reports the under-run.
            bitPosition_ += width;
            return false;
        }
        assert(byteCount_ + kMaxSubBlockSize <= kBufferBytes);
        const int32_t more = ReadSubBlock(byteCount_);
        if (more < 0) return false;
        if (more == 0 && !terminatorSeen_) return false;  // the stream has no byte left
        byteCount_ += more;
        bitLimit_ = byteCount_ * kBitsPerByte;
    }
    return true;
}

// Sub-block: [n 1..255][n bytes], or [00] for the terminator. A size that runs
// past the end of the stream is cut to what is left, with a warning.
int32_t TLZWDecoder::ReadSubBlock(int32_t offset) {
    uint8_t sizeByte = 0;
    if (stream_->Read(&sizeByte, 1) != 1) return -1;
    --streamLeft_;
    int32_t size = sizeByte;
    if (size == 0) {
        terminatorSeen_ = true;
        return 0;
    }
    if (size > streamLeft_) {
        (*warn_)(gifmsg::PrematureEnd);
        size = static_cast<int32_t>(streamLeft_ < 0 ? 0 : streamLeft_);
    }
    if (size > 0) {
        ReadExact(stream_, buffer_.data() + offset, size);
        streamLeft_ -= size;
    }
    return size;
}
