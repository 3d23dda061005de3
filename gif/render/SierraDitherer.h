// Sierra error diffusion over five columns and three rows, divisor 32.
#pragma once

#include "gif/render/5by3Ditherer.h"

class TSierraDitherer : public T5by3Ditherer {
public:
    TSierraDitherer(int width, TColorLookup* lookup);

    std::string ClassName() const override { return "TSierraDitherer"; }

    static constexpr int32_t kDivisor = 32;

protected:
    void SpreadError(int32_t* current, int32_t* next, int32_t* afterNext, int32_t error) override;
};
