/*
 * Maps a dither kind to a newly allocated ditherer, handing the same width and lookup to whichever
 * class is chosen; dkNearestColor gets the base engine itself, which spreads no error.
 */
#include "gif/render/DitherKind.h"

#include "gif/render/BurkesDitherer.h"
#include "gif/render/FloydSteinbergDitherer.h"
#include "gif/render/JaJuNiDitherer.h"
#include "gif/render/SierraDitherer.h"
#include "gif/render/SteveArcheDitherer.h"
#include "gif/render/StuckiDitherer.h"

std::unique_ptr<TDitherEngine> CreateDitherer(DitherKind kind, int width, TColorLookup* lookup) {
    switch (kind) {
        case dkNearestColor: return std::make_unique<TDitherEngine>(width, lookup);
        case dkFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
        case dkStucki: return std::make_unique<TStuckiDitherer>(width, lookup);
        case dkSierra: return std::make_unique<TSierraDitherer>(width, lookup);
        case dkJarvisJudiceNinke: return std::make_unique<TJaJuNiDitherer>(width, lookup);
        case dkStevensonArce: return std::make_unique<TSteveArcheDitherer>(width, lookup);
        case dkBurkes: return std::make_unique<TBurkesDitherer>(width, lookup);
    }
    // A cast value such as 7 matches no case and ends here, so callers must test for null.
    return nullptr;
}
