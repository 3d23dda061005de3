/*
 * Hands the shared five-by-three ditherer a fixed kernel; its weights add up to kDivisor, 32, so
 * the whole error is shared out.
 */
#include "gif/render/SierraDitherer.h"

namespace {
constexpr T5by3Ditherer::Kernel kKernel{{5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}};
}  // namespace

TSierraDitherer::TSierraDitherer(int width, TColorLookup* lookup) : T5by3Ditherer(width, lookup, kDivisor) {}

void TSierraDitherer::SpreadError(int32_t* current, int32_t* next, int32_t* afterNext, int32_t error) {
    SpreadKernel(kKernel, current, next, afterNext, error);
}
