// The ditherers by kind, as the image's dither setting names them.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/render/DitherEngine.h"

enum DitherKind : uint8_t {
    dkNearestColor = 0,
    dkFloydSteinberg = 1,
    dkStucki = 2,
    dkSierra = 3,
    dkJarvisJudiceNinke = 4,
    dkStevensonArce = 5,
    dkBurkes = 6,
};
inline constexpr DitherKind kLastDitherKind = dkBurkes;

// A new ditherer of the kind for rows of the given width, or null for a value
// outside the enumeration. The lookup is not owned and must outlive it.
std::unique_ptr<TDitherEngine> CreateDitherer(DitherKind kind, int width, TColorLookup* lookup);
