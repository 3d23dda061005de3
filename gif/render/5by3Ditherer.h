// Base of the ditherers whose kernel spans five columns and three rows (the
// current row and the two below): Stucki, Sierra and Jarvis-Judice-Ninke.
#pragma once

#include <array>

#include "gif/render/DitherEngine.h"
#include "gif/render/DitherErrorLines.h"

class T5by3Ditherer : public TDitherEngine {
public:
    T5by3Ditherer(int width, TColorLookup* lookup, int32_t divisor);

    std::string ClassName() const override { return "T5by3Ditherer"; }
    korvane::win::BYTE DitherPixel(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue,
                                   korvane::win::BYTE& outRed, korvane::win::BYTE& outGreen,
                                   korvane::win::BYTE& outBlue) override;
    void NextRow() override;

    int32_t Divisor() const { return divisor_; }

    // A kernel's weights: the current row at +D and +2D, then each of the two
    // rows below at -2D, -D, 0, +D and +2D (D is the walking direction).
    struct Kernel {
        std::array<int32_t, 2> current;
        std::array<int32_t, 5> next;
        std::array<int32_t, 5> afterNext;
    };

protected:
    // Adds multiples of error around the current pixel; the three pointers are
    // the entries of the current pixel's column in the current row, the next
    // row and the row after that. Offsets are taken in the walking direction.
    virtual void SpreadError(int32_t* current, int32_t* next, int32_t* afterNext, int32_t error) = 0;

    // The spreading the three kernels share. A zero error adds nothing; on
    // mixed pictures testing for it costs more than the additions.
    void SpreadKernel(const Kernel& kernel, int32_t* current, int32_t* next, int32_t* afterNext, int32_t error) const {
        const int d = direction_;
        const int dd = doubleDirection_;
        current[d] += kernel.current[0] * error;
        current[dd] += kernel.current[1] * error;
        // Written out: a loop over an offset table costs a store and a reload per tap.
        next[-dd] += kernel.next[0] * error;
        next[-d] += kernel.next[1] * error;
        next[0] += kernel.next[2] * error;
        next[d] += kernel.next[3] * error;
        next[dd] += kernel.next[4] * error;
        afterNext[-dd] += kernel.afterNext[0] * error;
        afterNext[-d] += kernel.afterNext[1] * error;
        afterNext[0] += kernel.afterNext[2] * error;
        afterNext[d] += kernel.afterNext[3] * error;
        afterNext[dd] += kernel.afterNext[4] * error;
    }

    int doubleDirection_ = 2;

private:
    int32_t Correction(int32_t sum) const;

    // Two spare entries at each end; the entry of column x is x + 2.
    static constexpr int kMargin = 2;
    static constexpr int kRows = 3;

    DitherErrorLines<kRows> lines_;
    int cursor_ = kMargin;
    int32_t divisor_;
};
