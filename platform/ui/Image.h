// A picture control: shows its picture's graphic, drawn by the graphic itself
// through our GDI onto a bitmap of the control's size, then put on screen with
// cairo. Without a picture its Canvas is that of a bitmap it makes at its size.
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

    void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) override;

private:
    TRect DestRect();
    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);

    std::unique_ptr<TPicture> picture_;
    TBitmap frame_;  // reused between paints
    bool stretch_ = false;
    bool center_ = false;
};

// Copies a 32-bit bitmap into a new cairo surface (caller owns it).
cairo_surface_t* SurfaceFromBitmap(TBitmap& bitmap);
