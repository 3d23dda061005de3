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
