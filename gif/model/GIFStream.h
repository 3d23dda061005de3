// Byte-level stream operations shared by every reader and writer of the model.
#pragma once

#include <cstdint>

#include "platform/rtl/Classes.h"

// Little-endian 16- and 32-bit numbers inside block buffers.
inline uint16_t LoadWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void StoreWord(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>(value >> 8);
}
inline uint32_t LoadDWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreDWord(uint8_t* p, uint32_t value) {
    StoreWord(p, static_cast<uint16_t>(value & 0xFFFF));
    StoreWord(p + 2, static_cast<uint16_t>(value >> 16));
}

// Writes one byte; the stream raises when it cannot.
void PutByte(TStream* stream, uint8_t value);
// Reads one byte. Past the end of the stream the result is 0; callers that can
// meet the end use ReadExact or test what Read answers.
uint8_t GetByte(TStream* stream);
// Reads exactly count bytes or raises GIFException "Premature end of data".
void ReadExact(TStream* stream, void* destination, int32_t count);

// Data sub-blocks: a size byte of 1 to 255, that many bytes; a zero size byte
// ends a sequence.
inline constexpr int32_t kMaxSubBlockSize = 255;
inline constexpr uint8_t kBlockTerminator = 0x00;

// Writes each line as one or more sub-blocks of at most 255 bytes (nothing for
// an empty line), then the block terminator. Line breaks are not stored.
void WriteTextBlocks(TStream* stream, const TStrings& lines);
// Clears lines, then appends every sub-block up to the terminator (or the end
// of the stream) as one line; a zero byte inside a sub-block ends its line.
void ReadTextBlocks(TStream* stream, TStrings& lines);
