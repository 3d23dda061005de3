/*
 * Hands the shared five-by-three ditherer a fixed kernel; its twelve weights add up to kDivisor,
 * so the whole error is shared out.
 */
#include "gif/render/JaJuNiDitherer.h"

namespace {
constexpr T5by3Ditherer::Kernel kKernel{{7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}};
}  // namespace

TJaJuNiDitherer::TJaJuNiDitherer(int width, TColorLookup* lookup) : T5by3Ditherer(width, lookup, kDivisor) {}

void TJaJuNiDitherer::SpreadError(int32_t* current, int32_t* next, int32_t* afterNext, int32_t error) {
    SpreadKernel(kKernel, current, next, afterNext, error);
}
