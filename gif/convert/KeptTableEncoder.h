// An LZW encoder that keeps its string table when it is full instead of
// starting it again: once every code up to 4094 is given, the strings found
// so far stay in use to the end of the frame, in 12-bit codes, without a
// clear code. Decoders follow it (a full table simply stops growing), and on
// frames whose later rows repeat the strings of their first ones it codes
// smaller than starting afresh. The codes before the table fills are those
// of the hash table encoder.
//
//   [LZW minimum code size: 1] [sub-blocks: clear, codes..., end] [00]
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "gif/convert/GIFEncoder.h"

class TKeptTableEncoder final : public TGIFEncoder {
public:
    // The code that a full table does not give: a decoder that also stops
    // short of it reads the same strings.
    static constexpr int32_t kTableFullCode = 4095;

protected:
    void EmitCode(int16_t code) override;
    void EncodePixels() override;

private:
    static constexpr int32_t kCodes = 4096;
    static constexpr int32_t kValues = 256;
    // The code of prefix followed by value, at prefix * kValues + value; -1
    // where the table holds no such string. A row holds something only once
    // rowFilled_ says so. Not owned: the rows of the encoding thread.
    int16_t* children_ = nullptr;
    std::array<bool, kCodes> rowFilled_{};
    int32_t nextCode_ = 0;
};
