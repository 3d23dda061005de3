// The plain ditherer (nearest palette colour, no diffusion) and the walking
// protocol every ditherer shares.
//
// Callers walk each row from the ditherer's current Column() while it lies in
// 0 .. width - 1, storing DitherPixel's answer (or calling StepColumn to skip a
// pixel) at that column and moving by Direction(); then they call NextRow. Rows
// alternate left-to-right and right-to-left (serpentine order).
#pragma once

#include <algorithm>
#include <cstdint>

#include "gif/render/ColorLookup.h"

class TDitherEngine : public TObject {
public:
    // The lookup is not owned; it must outlive the ditherer.
    TDitherEngine(int width, TColorLookup* lookup);
    ~TDitherEngine() override = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    std::string ClassName() const override { return "TDitherEngine"; }

    // Quantises the pixel at the current column, steps the column and reports
    // the palette colour chosen.
    virtual korvane::win::BYTE DitherPixel(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue,
                                           korvane::win::BYTE& outRed, korvane::win::BYTE& outGreen,
                                           korvane::win::BYTE& outBlue);
    // Ends a row and reverses the walking direction.
    virtual void NextRow();
    // Skips the current pixel: it receives no error and passes none on.
    void StepColumn() { column_ += direction_; }

    int Direction() const { return direction_; }
    int Column() const { return column_; }
    int Width() const { return width_; }

protected:
    static constexpr int kChannels = 3;
    static constexpr int32_t kChannelMax = 255;

    // The plain step that the diffusing ditherers call with their adjusted colour.
    korvane::win::BYTE MatchAndStep(korvane::win::BYTE red, korvane::win::BYTE green, korvane::win::BYTE blue,
                                    korvane::win::BYTE& outRed, korvane::win::BYTE& outGreen,
                                    korvane::win::BYTE& outBlue) {
        const korvane::win::BYTE index = lookup_->MatchColor(red, green, blue, outRed, outGreen, outBlue);
        StepColumn();
        return index;
    }
    static korvane::win::BYTE ClampChannel(int32_t value) {
        return static_cast<korvane::win::BYTE>(std::clamp<int32_t>(value, 0, kChannelMax));
    }

    int direction_ = 1;
    int column_ = 0;
    TColorLookup* lookup_;  // not owned
    int width_;
};
