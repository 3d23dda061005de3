// A picture control: shows its picture's graphic, drawn by the graphic itself
// through our GDI onto a bitmap, then put on screen with cairo. A repaint
// draws only the part of the control that the window shows and asks for, so
// its cost follows that part, not the control's size. Without a picture its
// Canvas is that of a bitmap it makes at its size.
#pragma once

#include <memory>

#include "platform/ui/Control.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/Picture.h"

inline constexpr const char* SImageCanvasNeedsBitmap = "Can only modify an image if it contains a bitmap";

class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;
    std::string ClassName() const override { return "TImage"; }

    TPicture* Picture() { return picture_.get(); }
    // The canvas of the picture's bitmap; makes a bitmap of the control's size
    // when the picture is empty. EInvalidOperation for other graphics.
    TCanvas* Canvas();

    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    bool Center() const { return center_; }
    void SetCenter(bool value);

    // Draws what the control shows (its parent's colour, then the graphic) onto
    // target, a 32-bit bitmap that is resized to the control. The painting of
    // the widget goes through here.
    void PaintTo(TBitmap& target);
    // The same for the control's area (control coordinates, cut to the
    // control): target is resized to the area and shows what PaintTo's
    // bitmap shows there.
    void PaintAreaTo(TBitmap& target, const TRect& area);

    void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) override;

private:
    TRect DestRect();
    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);

    // Paints area onto frame_ and brings it into surface_.
    void Repaint(const TRect& area);

    std::unique_ptr<TPicture> picture_;
    TBitmap frame_;  // reused between paints; its canvas is the graphic's target
    // What frame_ shows, in the form cairo paints; kept between paints and
    // remade only when the painted area changes size. Owned.
    cairo_surface_t* surface_ = nullptr;
    // The graphic last drawn and its size: a graphic new to the control is
    // drawn once over the whole control (see Repaint).
    const TGraphic* drawnGraphic_ = nullptr;
    int32_t drawnWidth_ = 0;
    int32_t drawnHeight_ = 0;
    bool stretch_ = false;
    bool center_ = false;
};

// Copies a 32-bit bitmap into a new cairo surface (caller owns it).
cairo_surface_t* SurfaceFromBitmap(TBitmap& bitmap);
// Copies a 32-bit bitmap into an RGB24 image surface, as much of it as fits.
void CopyBitmapToSurface(TBitmap& bitmap, cairo_surface_t* surface);
