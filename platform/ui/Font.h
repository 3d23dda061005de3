// The font of a form and its controls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Color.h"

inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr int32_t kPointsPerInch = 72;

class TFont : public TPersistent {
public:
    std::string ClassName() const override { return "TFont"; }

    const std::string& Name() const { return name_; }
    void SetName(const std::string& value);
    // Negative: the character height in pixels; positive: the cell height.
    int32_t Height() const { return height_; }
    void SetHeight(int32_t value);
    // Points, from the height at pixelsPerInch.
    int32_t Size() const;
    void SetSize(int32_t points);
    uint8_t Charset() const { return charset_; }
    void SetCharset(uint8_t value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    bool Bold() const { return bold_; }
    bool Italic() const { return italic_; }
    void SetStyle(bool bold, bool italic);
    int32_t PixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(int32_t value);

    // The height in pixels that text of this font takes.
    int32_t PixelHeight() const { return height_ < 0 ? -height_ : height_; }

    TNotifyEvent OnChange;

private:
    void Changed();
    std::string name_ = "MS Sans Serif";
    int32_t height_ = -11;
    uint8_t charset_ = DEFAULT_CHARSET;
    TColor color_ = clWindowText;
    bool bold_ = false;
    bool italic_ = false;
    int32_t pixelsPerInch_ = 96;
};
