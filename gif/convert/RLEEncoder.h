// Run-length coding in valid LZW codes. Right after a clear code, a pixel P
// followed by the codes FirstFreeCode, FirstFreeCode + 1, ... makes a decoder
// expand each code to the entry it is about to create: runs of P of length
// 2, 3, 4, ... So n codes cover n(n+1)/2 pixels, and the decoder's table then
// holds runs of P of every length up to the longest sent. No string table is
// kept here; where runs do not pay, pixels go out as literal codes, with clear
// codes often enough that the width never grows beyond what is planned.
#pragma once

#include <cstdint>

#include "gif/convert/GIFEncoder.h"

class TRLEEncoder final : public TGIFEncoder {
public:
    // Codes for a run of count pixels sent from a clear code, at most limit
    // codes between clears (the clears themselves not counted).
    static int32_t TriangleCodes(int32_t count, int32_t limit);
    // Integer part of the square root.
    static int32_t IntSqrt(int32_t value);

protected:
    void EmitClear() override;
    void EncodePixels() override;

private:
    void EmitPlain(int32_t code);
    void LiftClearLimit() { clearAt_ = codeBudget_; }
    void RestoreClearLimit();
    void FlushRun(int32_t count);
    void FlushRunFromClear(int32_t count);
    void FlushRunClearOrRepeat(int32_t count);
    void FlushRunWithTable(int32_t count);

    int32_t codeBudget_ = 0;
    int32_t widenAtInit_ = 0;
    int32_t clearAtInit_ = 0;
    int32_t runValue_ = -1;
    int32_t longestTableRun_ = 0;
    int32_t tableRunValue_ = 0;
    int32_t codesSinceClear_ = 0;
    int32_t clearAt_ = 0;
    int32_t widenAt_ = 0;
};
