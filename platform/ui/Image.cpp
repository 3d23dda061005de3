/*
 * Shows a picture's graphic in a GTK drawing area. A change to the picture, or to the stretch and
 * centre flags, calls Invalidate; on the widget's draw signal OnDraw has PaintTo compose the whole
 * control in frame_, copies that bitmap into a cairo surface and paints it. DestRect decides where
 * the graphic lands. PaintTo takes no cairo context, so it can draw into other bitmaps as well.
 */
#include "platform/ui/Image.h"

#include <cstring>

#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"
#include "platform/ui/WinControl.h"

namespace {
constexpr int32_t kDefaultSize = 105;
constexpr int kBytesPerPixel = 4;
}  // namespace

TImage::TImage(TComponent* owner) : TControl(owner), picture_(std::make_unique<TPicture>()) {
    GtkWidget* area = gtk_drawing_area_new();
    SetWidget(area);
    g_signal_connect(area, "draw", G_CALLBACK(OnDraw), this);
    ConnectMouseEvents();
    picture_->OnChange = [this](TObject*) { Invalidate(); };
    frame_.SetPixelFormat(pf32bit);
    SetBounds(0, 0, kDefaultSize, kDefaultSize);
}

// The change handler captured this. Dropping it first keeps a change reported during teardown from
// calling Invalidate on a half-destroyed control.
TImage::~TImage() { picture_->OnChange = nullptr; }

TCanvas* TImage::Canvas() {
    if (picture_->Graphic() == nullptr) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->SetSize(Width(), Height());
        picture_->SetGraphic(std::move(bitmap));
    }
    // Read back from the picture, because the local pointer was moved away above. The cast also
    // rejects a graphic of another kind that was loaded earlier.
    auto* bitmap = dynamic_cast<TBitmap*>(picture_->Graphic());
    if (bitmap == nullptr) throw EInvalidOperation(SImageCanvasNeedsBitmap);
    return bitmap->Canvas();
}

void TImage::SetStretch(bool value) {
    stretch_ = value;
    Invalidate();
}

void TImage::SetCenter(bool value) {
    center_ = value;
    Invalidate();
}

// Stretch wins over centring and ignores the proportions. Without stretch the graphic must not be
// null; PaintTo checks that first. Centred in a width of 105, a graphic 32 wide spans 36 to 68,
// and one 200 wide starts at -47, so both sides are cut off.
TRect TImage::DestRect() {
    TGraphic* g = picture_->Graphic();
    if (stretch_) return Rect(0, 0, Width(), Height());
    const int32_t w = g->Width();
    const int32_t h = g->Height();
    int32_t x = 0;
    int32_t y = 0;
    if (center_) {
        x = (Width() - w) / 2;
        y = (Height() - h) / 2;
    }
    return Rect(x, y, x + w, y + h);
}

// The control has no background of its own: what the graphic leaves
// (transparent pixels, the area beside it) shows the parent's colour.
void TImage::PaintTo(TBitmap& target) {
    target.SetPixelFormat(pf32bit);
    target.SetSize(Width(), Height());
    TCanvas* canvas = target.Canvas();
    canvas->Brush()->SetColor(Parent() != nullptr ? Parent()->Color() : Color());
    canvas->FillRect(Rect(0, 0, Width(), Height()));
    TGraphic* graphic = picture_->Graphic();
    if (graphic != nullptr && !graphic->Empty()) canvas->StretchDraw(DestRect(), graphic);
}

cairo_surface_t* SurfaceFromBitmap(TBitmap& bitmap) {
    const int32_t w = bitmap.Width();
    const int32_t h = bitmap.Height();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    // Cairo wants a flush before its pixels are touched directly and mark_dirty afterwards. Rows
    // are copied one by one because the surface has its own stride.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Both are blue, green, red, unused per pixel in memory order.
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(data + static_cast<ptrdiff_t>(row) * stride, bitmap.ScanLine(row),
                    static_cast<size_t>(w) * kBytesPerPixel);
    cairo_surface_mark_dirty(surface);
    return surface;
}

gboolean TImage::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* image = static_cast<TImage*>(self);
    if (image->Width() <= 0 || image->Height() <= 0) return TRUE;
    Application->Guard(image, [image, cr] {
        image->PaintTo(image->frame_);
        cairo_surface_t* surface = SurfaceFromBitmap(image->frame_);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        // The context holds its own reference to the source surface, so ours can go at once.
        cairo_surface_destroy(surface);
    });
    return TRUE;
}

void TImage::SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) {
    if (name == "Picture.Data") {
        const TLayoutBinary& data = value.AsBinary(*this, name);
        TMemoryStream stream;
        if (!data.empty()) stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
        // Writing left the position at the end; ReadData has to start at the first byte.
        stream.SetPosition(0);
        picture_->ReadData(&stream);
    } else if (name == "Stretch") {
        SetStretch(value.AsBoolean(*this, name));
    } else if (name == "Center") {
        SetCenter(value.AsBoolean(*this, name));
    } else if (name == "Transparent") {
        if (picture_->Graphic() != nullptr) picture_->Graphic()->SetTransparent(value.AsBoolean(*this, name));
    } else {
        TControl::SetLayoutProperty(name, value, form);
    }
}
