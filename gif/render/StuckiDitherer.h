// Stucki error diffusion over five columns and three rows, divisor 42.
#pragma once

#include "gif/render/5by3Ditherer.h"

class TStuckiDitherer : public T5by3Ditherer {
public:
    TStuckiDitherer(int width, TColorLookup* lookup);

    std::string ClassName() const override { return "TStuckiDitherer"; }

    static constexpr int32_t kDivisor = 42;

protected:
    void SpreadError(int32_t* current, int32_t* next, int32_t* afterNext, int32_t error) override;
};
