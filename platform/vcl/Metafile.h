// The metafile graphic: a recorded drawing, replayed scaled into any
// rectangle. It is drawn by a TMetafileCanvas and stored in a small format of
// its own; it reads no file format of other programs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vcl/Graphic.h"

inline constexpr const char* SInvalidMetafile = "Metafile is not valid";
inline constexpr const char* SInvalidMetafileSize = "Invalid metafile size";
inline constexpr const char* SMetafileTooDeep = "Metafiles nest too deeply";

// The largest width and height of a metafile.
inline constexpr int32_t kMaxMetafileExtent = 1 << 15;
// How many metafiles may lie inside one another, the outermost counted.
inline constexpr int32_t kMaxMetafileNesting = 16;

class TMetafileCanvas;

class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;

    static const TGraphicClassInfo ClassInfo;  // stored name "TMetafile"
    std::string ClassName() const override { return "TMetafile"; }
    TGraphicClass GraphicClass() const override { return &ClassInfo; }

    // Copies another metafile's bounds and records, each graphic in them
    // copied too (null empties this one).
    void Assign(TPersistent* source) override;
    // Replays every record onto the canvas's device context, mapping (0, 0,
    // Width, Height) onto the rectangle (drawn upright whatever the order of
    // its corners) and clipped to it. Pixels that no record covers keep
    // exactly what they had.
    void Draw(TCanvas* canvas, const TRect& rect) override;
    // Empty without records, or with a width or height of 0.
    bool GetEmpty() const override;
    int32_t GetHeight() const override { return height_; }
    int32_t GetWidth() const override { return width_; }
    // The bounds in pixels, 0 to kMaxMetafileExtent; other values raise
    // EInvalidGraphicOperation "Invalid metafile size". Records outside the
    // bounds are kept, and clipped when drawn.
    void SetHeight(int32_t value) override;
    void SetWidth(int32_t value) override;

    // Bad data raises EInvalidGraphic "Metafile is not valid" and leaves the
    // metafile as it was; a stream already at its end gives an empty metafile.
    void LoadFromStream(TStream* stream) override;
    // Writes nothing for a metafile without records or bounds.
    void SaveToStream(TStream* stream) override;

    int32_t RecordCount() const { return static_cast<int32_t>(records_.size()); }
    // Drops every record and sets the bounds to 0 x 0.
    void Clear();
    // 1 for a metafile holding no metafile, else one more than the deepest it holds.
    int32_t Nesting() const;

private:
    friend class TMetafileCanvas;

    enum class RecordKind : uint8_t { kFillRect = 1, kEllipse = 2, kPolygon = 3, kPixel = 4, kGraphic = 5 };

    // One drawing step, in the metafile's own pixels.
    struct Record {
        RecordKind kind = RecordKind::kFillRect;
        // Fills, ellipses and graphics: their rectangle; a pixel: (x, y, x + 1, y + 1).
        TRect rect;
        korvane::win::COLORREF color = 0;
        std::vector<TPoint> points;         // polygons
        std::unique_ptr<TGraphic> graphic;  // graphics: a copy of their own
    };

    // Adds a record made by the canvas and grows the bounds to take it in.
    void Append(Record record);
    void ReadRecords(TStream* stream, int32_t depth);
    static Record Copy(const Record& record);

    std::vector<Record> records_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};
