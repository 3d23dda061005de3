#include "platform/ui/Font.h"

using namespace korvane::win;

void TFont::Changed() {
    if (OnChange) OnChange(this);
}

void TFont::SetName(const std::string& value) {
    name_ = value;
    Changed();
}

void TFont::SetHeight(int32_t value) {
    height_ = value;
    Changed();
}

// At 96 pixels per inch a height of -11 gives 8 points, and SetSize(8) gives -11 again.
int32_t TFont::Size() const { return -MulDiv(height_, kPointsPerInch, pixelsPerInch_); }

void TFont::SetSize(int32_t points) { SetHeight(-MulDiv(points, pixelsPerInch_, kPointsPerInch)); }

void TFont::SetCharset(uint8_t value) {
    charset_ = value;
    Changed();
}

void TFont::SetColor(TColor value) {
    color_ = value;
    Changed();
}

void TFont::SetStyle(bool bold, bool italic) {
    bold_ = bold;
    italic_ = italic;
    Changed();
}

// Fires no OnChange: the stored height is in pixels already.
void TFont::SetPixelsPerInch(int32_t value) {
    if (value > 0) pixelsPerInch_ = value;
}
