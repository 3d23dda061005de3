// Base of the colour lookups: which palette entry stands for a colour, and what
// colour that entry really has (the ditherers need both to compute the error).
#pragma once

#include <cstdint>

#include "platform/gdi/Windows.h"
#include "platform/rtl/SysUtils.h"

class TColorLookup : public TObject {
public:
    // The lookup never owns the palette handle.
    explicit TColorLookup(korvane::win::HPALETTE palette);
    ~TColorLookup() override = default;
    TColorLookup(const TColorLookup&) = delete;
    TColorLookup& operator=(const TColorLookup&) = delete;

    std::string ClassName() const override { return "TColorLookup"; }

    // Answers the palette index for (red, green, blue) and writes that entry's
    // colour into the out-parameters.
    virtual korvane::win::BYTE MatchColor(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue,
                                          korvane::win::BYTE& outRed, korvane::win::BYTE& outGreen,
                                          korvane::win::BYTE& outBlue) = 0;

    // Number of entries the lookup can answer; 0 means the lookup is unusable.
    int ColorCount() const { return colorCount_; }

protected:
    int colorCount_ = 0;
};
