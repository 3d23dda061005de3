// The picture control's repaint of a part of itself: the pixels of any area
// are those of the whole control's painting, and a graphic that keeps what
// its first drawing found sees the whole control's look, also where the
// window shows it only after scrolling.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/vcl/Canvas.h"
#include "tests/ui/UiTestSupport.h"

using namespace korvane::win;

namespace {

constexpr int32_t kPictureWidth = 7;
constexpr int32_t kPictureHeight = 5;

// A 7 x 5 bitmap whose every pixel has a colour of its own, so that a
// sample taken from the wrong column or row shows.
std::unique_ptr<TBitmap> DistinctPixels(bool transparent) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(kPictureWidth, kPictureHeight);
    for (int32_t y = 0; y < kPictureHeight; ++y)
        for (int32_t x = 0; x < kPictureWidth; ++x) bitmap->Canvas()->SetPixels(x, y, RGB(30 * x + 5, 50 * y + 3, 77));
    if (transparent) {
        // The bottom-left pixel's colour is the transparent one: make a band of it.
        for (int32_t x = 0; x < kPictureWidth; ++x) bitmap->Canvas()->SetPixels(x, 2, RGB(5, 203, 77));
        bitmap->SetTransparent(true);
    }
    return bitmap;
}

uint32_t PixelAt(TBitmap& bitmap, int32_t x, int32_t y) {
    const auto* row = static_cast<const uint8_t*>(bitmap.ScanLine(y));
    const uint8_t* p = row + static_cast<ptrdiff_t>(x) * 4;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm>(nullptr);
        form->AfterConstruction();
        form->SetColor(clYellow);
        image = form->Add(std::make_unique<TImage>(form.get()));
        image->SetParent(form.get());
    }
    std::unique_ptr<TForm> form;
    TImage* image = nullptr;
};

TEST_F(ImageTest, AnAreaShowsWhatTheWholeControlShowsThere) {
    const struct {
        const char* name;
        int32_t width, height;
        bool stretch, center, transparent;
    } setups[] = {
        {"at its size", 20, 11, false, false, false},
        {"stretched by odd factors", 50, 37, true, false, false},
        {"shrunk", 4, 3, true, false, false},
        {"centred in a larger control", 22, 14, false, true, false},
        {"centred in a smaller control", 4, 2, false, true, false},
        {"transparent, stretched", 31, 17, true, false, true},
    };
    for (const auto& s : setups) {
        SCOPED_TRACE(s.name);
        image->Picture()->SetGraphic(DistinctPixels(s.transparent));
        image->SetWidth(s.width);
        image->SetHeight(s.height);
        image->SetStretch(s.stretch);
        image->SetCenter(s.center);
        TBitmap whole;
        image->PaintTo(whole);
        ASSERT_EQ(whole.Width(), s.width);
        const TRect areas[] = {Rect(0, 0, s.width, s.height), Rect(1, 1, s.width - 1, s.height - 1),
                               Rect(s.width / 2, s.height / 3, s.width, s.height), Rect(-5, -3, 3, 2),
                               Rect(s.width - 1, 0, s.width + 9, s.height), Rect(2, 1, 3, 2)};
        for (const TRect& area : areas) {
            TBitmap part;
            image->PaintAreaTo(part, area);
            const int32_t left = std::max<int32_t>(area.left, 0);
            const int32_t top = std::max<int32_t>(area.top, 0);
            const int32_t right = std::min<int32_t>(area.right, s.width);
            const int32_t bottom = std::min<int32_t>(area.bottom, s.height);
            ASSERT_EQ(part.Width(), std::max(right - left, 0));
            ASSERT_EQ(part.Height(), std::max(bottom - top, 0));
            for (int32_t y = top; y < bottom; ++y)
                for (int32_t x = left; x < right; ++x)
                    ASSERT_EQ(PixelAt(part, x - left, y - top), PixelAt(whole, x, y))
                        << "pixel " << x << "," << y << " of the area " << area.left << "," << area.top << ","
                        << area.right << "," << area.bottom;
        }
    }
}

// Keeps the rectangle of the canvas as it finds it at its first drawing and
// draws that back every time, with red marks at the left corners: the way an
// animation keeps the destination's look as its background.
class TKeepingGraphic : public TGraphic {
public:
    static const TGraphicClassInfo Info;
    TGraphicClass GraphicClass() const override { return &Info; }
    void Draw(TCanvas* canvas, const TRect& rect) override {
        if (kept_.Empty()) {
            kept_.SetPixelFormat(pf32bit);
            kept_.SetSize(rect.right - rect.left, rect.bottom - rect.top);
            kept_.Canvas()->CopyRect(Rect(0, 0, kept_.Width(), kept_.Height()), canvas, rect);
        }
        canvas->StretchDraw(rect, &kept_);
        canvas->Brush()->SetColor(clRed);
        canvas->FillRect(Rect(rect.left, rect.top, rect.left + 4, rect.top + 4));
        canvas->FillRect(Rect(rect.left, rect.bottom - 4, rect.left + 4, rect.bottom));
    }
    bool GetEmpty() const override { return false; }
    int32_t GetHeight() const override { return kHeight; }
    int32_t GetWidth() const override { return kWidth; }
    void SetHeight(int32_t) override {}
    void SetWidth(int32_t) override {}
    void LoadFromStream(TStream*) override {}
    void SaveToStream(TStream*) override {}

    static constexpr int32_t kWidth = 300;
    static constexpr int32_t kHeight = 3000;

private:
    TBitmap kept_;
};
const TGraphicClassInfo TKeepingGraphic::Info{"TKeepingGraphic", [] { return std::unique_ptr<TGraphic>(); }};

TEST_F(ImageTest, AGraphicFirstDrawnOnAPartSeesTheWholeControlsLook) {
    image->Picture()->SetGraphic(std::make_unique<TKeepingGraphic>());
    form->SetBounds(0, 0, 400, 300);
    image->SetBounds(0, 0, TKeepingGraphic::kWidth, TKeepingGraphic::kHeight);
    form->Show();
    ASSERT_TRUE(uitest::ProcessUntil([&] { return gtk_widget_get_mapped(image->Widget()); }));
    GtkWidget* widget = image->Widget();
    constexpr uint32_t kRedRgb = 0xFF0000;
    constexpr uint32_t kYellowRgb = 0xFFFF00;
    EXPECT_TRUE(uitest::ProcessUntil([&] { return uitest::WidgetPixel(widget, 1, 1) == kRedRgb; }, 2000));
    EXPECT_EQ(uitest::WidgetPixel(widget, 20, 20), kYellowRgb);

    // Far below what the window first showed, the kept look is the parent's colour too.
    constexpr int32_t kBottom = TKeepingGraphic::kHeight - 1;
    // Scrolled as the user does, by the view's scroll bar.
    GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(gtk_widget_get_parent(widget)));
    ASSERT_NE(scroll, nullptr);
    gtk_adjustment_set_value(scroll, kBottom - 100);
    EXPECT_TRUE(uitest::ProcessUntil([&] { return uitest::WidgetPixel(widget, 1, kBottom) == kRedRgb; }, 2000));
    EXPECT_EQ(uitest::WidgetPixel(widget, 20, kBottom), kYellowRgb);
}

}  // namespace
