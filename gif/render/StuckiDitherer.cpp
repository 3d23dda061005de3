/*
 * Hands the shared five-by-three ditherer a fixed kernel; its weights add up to kDivisor, 42, so
 * the whole error is shared out.
 */
#include "gif/render/StuckiDitherer.h"

namespace {
constexpr T5by3Ditherer::Kernel kKernel{{8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}};
}  // namespace

TStuckiDitherer::TStuckiDitherer(int width, TColorLookup* lookup) : T5by3Ditherer(width, lookup, kDivisor) {}

void TStuckiDitherer::SpreadError(int32_t* current, int32_t* next, int32_t* afterNext, int32_t error) {
    SpreadKernel(kKernel, current, next, afterNext, error);
}
