#include "platform/ui/Image.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"
#include "platform/ui/WinControl.h"

using namespace korvane::win;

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

TImage::~TImage() {
    picture_->OnChange = nullptr;
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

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
void TImage::PaintTo(TBitmap& target) { PaintAreaTo(target, Rect(0, 0, Width(), Height())); }

// The graphic draws into its rectangle moved by the area's corner: blits
// sample by the step from the rectangle's corner, so every pixel of the area
// comes out as it does on a bitmap of the whole control, and the blits only
// walk the pixels that land on the area.
void TImage::PaintAreaTo(TBitmap& target, const TRect& area) {
    const int32_t left = std::clamp(area.left, 0, std::max(Width(), 0));
    const int32_t top = std::clamp(area.top, 0, std::max(Height(), 0));
    const int32_t right = std::clamp(area.right, left, std::max(Width(), 0));
    const int32_t bottom = std::clamp(area.bottom, top, std::max(Height(), 0));
    target.SetPixelFormat(pf32bit);
    target.SetSize(right - left, bottom - top);
    TCanvas* canvas = target.Canvas();
    canvas->Brush()->SetColor(Parent() != nullptr ? Parent()->Color() : Color());
    canvas->FillRect(Rect(0, 0, right - left, bottom - top));
    TGraphic* graphic = picture_->Graphic();
    if (graphic == nullptr || graphic->Empty()) return;
    const TRect dest = DestRect();
    canvas->StretchDraw(Rect(dest.left - left, dest.top - top, dest.right - left, dest.bottom - top), graphic);
}

cairo_surface_t* SurfaceFromBitmap(TBitmap& bitmap) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.Width(), bitmap.Height());
    CopyBitmapToSurface(bitmap, surface);
    return surface;
}

void CopyBitmapToSurface(TBitmap& bitmap, cairo_surface_t* surface) {
    const int32_t w = std::min(bitmap.Width(), cairo_image_surface_get_width(surface));
    const int32_t h = std::min(bitmap.Height(), cairo_image_surface_get_height(surface));
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Both are blue, green, red, unused per pixel in memory order.
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(data + static_cast<ptrdiff_t>(row) * stride, bitmap.ScanLine(row),
                    static_cast<size_t>(w) * kBytesPerPixel);
    cairo_surface_mark_dirty(surface);
}

// An animated graphic may keep what its first drawing found on the canvas
// (the GIF image takes it as the background of its animation). So that this
// is the control's whole look, as the window may later show any part of it,
// a graphic new to the control, or one that changed its size, is drawn once
// over the whole control; after that only the asked-for area is.
void TImage::Repaint(const TRect& area) {
    TGraphic* graphic = picture_->Graphic();
    const int32_t graphicWidth = graphic != nullptr ? graphic->Width() : 0;
    const int32_t graphicHeight = graphic != nullptr ? graphic->Height() : 0;
    const bool whole = graphic != drawnGraphic_ || graphicWidth != drawnWidth_ || graphicHeight != drawnHeight_;
    drawnGraphic_ = graphic;
    drawnWidth_ = graphicWidth;
    drawnHeight_ = graphicHeight;
    if (whole && graphic != nullptr) PaintTo(frame_);
    PaintAreaTo(frame_, area);

    const int32_t w = frame_.Width();
    const int32_t h = frame_.Height();
    if (surface_ == nullptr || cairo_image_surface_get_width(surface_) != w ||
        cairo_image_surface_get_height(surface_) != h) {
        if (surface_ != nullptr) cairo_surface_destroy(surface_);
        surface_ = nullptr;
        cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(made);
            throw EOutOfResources("Cannot make a drawing surface of " + std::to_string(w) + " x " +
                                  std::to_string(h) + " pixels");
        }
        surface_ = made;
    }
    CopyBitmapToSurface(frame_, surface_);
}

gboolean TImage::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* image = static_cast<TImage*>(self);
    if (image->Width() <= 0 || image->Height() <= 0) return TRUE;
    // The part of the control this draw asks for: the window's damage, cut
    // to what the scrolled view shows.
    GdkRectangle clip{};
    if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return TRUE;
    const TRect area = Rect(std::max(clip.x, 0), std::max(clip.y, 0), std::min(clip.x + clip.width, image->Width()),
                            std::min(clip.y + clip.height, image->Height()));
    if (area.right <= area.left || area.bottom <= area.top) return TRUE;
    Application->Guard(image, [image, cr, area] {
        image->Repaint(area);
        cairo_set_source_surface(cr, image->surface_, area.left, area.top);
        cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
        cairo_fill(cr);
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
