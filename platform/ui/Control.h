// Controls: components with a place and size inside a parent, shown by a GTK widget.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Component.h"
#include "platform/ui/GtkPtr.h"
#include "platform/ui/UiTypes.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Graphic.h"

class TWinControl;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    std::string ClassName() const override { return "TControl"; }

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void SetLeft(int32_t value) { SetBounds(value, top_, width_, height_); }
    void SetTop(int32_t value) { SetBounds(left_, value, width_, height_); }
    void SetWidth(int32_t value) { SetBounds(left_, top_, value, height_); }
    void SetHeight(int32_t value) { SetBounds(left_, top_, width_, value); }
    virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    TRect BoundsRect() const { return korvane::win::Rect(left_, top_, left_ + width_, top_ + height_); }
    // The drawing area inside the control, from (0, 0).
    virtual TRect ClientRect() const { return korvane::win::Rect(0, 0, width_, height_); }

    TAlign Align() const { return align_; }
    virtual void SetAlign(TAlign value);

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    TColor Color() const { return color_; }
    virtual void SetColor(TColor value);
    bool ParentColor() const { return parentColor_; }

    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value) { hint_ = value; }
    int32_t TabOrder() const { return tabOrder_; }

    // Fires OnClick as a click of the user does.
    virtual void Click();
    TNotifyEvent OnClick;
    TMouseMoveEvent OnMouseMove;

    // The GTK widget showing the control.
    GtkWidget* Widget() const { return widget_.Get(); }
    // Asks GTK to repaint the control.
    void Invalidate();

    void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) override;

protected:
    // Derived classes give the widget in their constructor.
    void SetWidget(GtkWidget* widget);
    // Connects GTK's pointer events of the widget to OnClick and OnMouseMove
    // (a move on entering the control and on each motion over it).
    void ConnectMouseEvents();
    virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
    // Called after the size changed.
    virtual void Resized() {}
    // The colour the control paints its background with (the parent's with ParentColor).
    TColor EffectiveColor() const;
    virtual void ParentColorChanged();
    friend class TWinControl;

private:
    static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean OnEnter(GtkWidget*, GdkEventCrossing* event, gpointer self);
    void DeliverMouseMove(guint state, TPoint at);

    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    TAlign align_ = alNone;
    bool visible_ = true;
    TColor color_ = clBtnFace;
    bool parentColor_ = false;
    std::string hint_;
    int32_t tabOrder_ = -1;
    bool pressed_ = false;
    std::optional<TPoint> entryMove_;  // delivered on entry, until the next motion
    TWinControl* parent_ = nullptr;  // not owned; the parent lists this control
    TWidgetRef widget_;
};

// The GDK pointer state as the shift state of mouse events.
TShiftState ShiftStateFromGdk(guint state);
// A colour of ours as cairo's source colour.
void SetCairoColor(cairo_t* cr, TColor color);
