// Byte-level stream operations shared by every reader and writer of the model.
#pragma once

#include <cstdint>

#include "platform/rtl/Classes.h"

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
