// Jarvis-Judice-Ninke error diffusion over five columns and three rows, divisor 48.
#pragma once

#include "gif/render/5by3Ditherer.h"

class TJaJuNiDitherer : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int width, TColorLookup* lookup);

    std::string ClassName() const override { return "TJaJuNiDitherer"; }

    static constexpr int32_t kDivisor = 48;

protected:
    void SpreadError(int32_t* current, int32_t* next, int32_t* afterNext, int32_t error) override;
};
