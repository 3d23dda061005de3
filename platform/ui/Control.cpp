/*
 * Keeps a component's place, colour, visibility and mouse input, and mirrors them to a GTK widget
 * that a derived class hands over through SetWidget. Changes of bounds, alignment or visibility
 * are stored first and then reported to the parent, which does the arranging, while a colour
 * change only asks for a repaint. GTK's pointer signals arrive in static handlers with the control
 * as user data; these call the virtual Click and MouseMove inside Application->Guard.
 * SetLayoutProperty applies stored values by name and passes unknown names to the base class.
 */
#include "platform/ui/Control.h"

#include <utility>

#include "platform/ui/Application.h"
#include "platform/ui/LayoutValues.h"
#include "platform/ui/Layout.h"
#include "platform/ui/WinControl.h"

using namespace korvane::win;

namespace {
constexpr guint kPrimaryButton = 1;
// A double, so that dividing an integer channel by it keeps the fraction.
constexpr double kChannelMax = 255.0;
}  // namespace

TControl::TControl(TComponent* owner) : TComponent(owner) {}

// The parent lists its controls without owning them through that list, so the control has to leave
// it before its memory goes.
TControl::~TControl() {
    if (parent_ != nullptr) parent_->RemoveControl(this);
}

// GTK creates widgets hidden, so a control that is already meant to be visible shows its widget
// here; otherwise SetVisible does it later.
void TControl::SetWidget(GtkWidget* widget) {
    widget_ = TWidgetRef(widget);
    if (visible_) gtk_widget_show(widget);
}

// Negative sizes become 0: a width of -3 is stored as 0. The parent is told on every call, even
// for a pure move, but Resized runs only when the clamped size differs from the old one, and after
// the parent has reacted.
void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    const bool resized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (parent_ != nullptr) parent_->ChildBoundsChanged(this);
    if (resized) Resized();
}

void TControl::SetAlign(TAlign value) {
    align_ = value;
    if (parent_ != nullptr) parent_->AlignControls();
}

// parent_ is still null while InsertControl runs and is set before ChildBoundsChanged, so the
// parent sees a complete link when it arranges the control. A null parent only detaches. The
// colour is refreshed because EffectiveColor may now come from another parent.
void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent_ != nullptr) parent_->RemoveControl(this);
    parent_ = nullptr;
    if (parent != nullptr) {
        parent->InsertControl(this);
        parent_ = parent;
        parent->ChildBoundsChanged(this);
        ParentColorChanged();
    }
}

void TControl::SetVisible(bool value) {
    visible_ = value;
    if (Widget() != nullptr) gtk_widget_set_visible(Widget(), value);
    if (parent_ != nullptr) parent_->AlignControls();
}

// An explicit colour ends ParentColor. In a layout the later of the two therefore wins: Color
// after ParentColor switches the parent's colour off again.
void TControl::SetColor(TColor value) {
    color_ = value;
    parentColor_ = false;
    Invalidate();
}

// Climbs from parent to parent until one has ParentColor off or has no parent, and takes that
// one's own colour.
TColor TControl::EffectiveColor() const {
    if (parentColor_ && parent_ != nullptr) return parent_->EffectiveColor();
    return color_;
}

void TControl::ParentColorChanged() { Invalidate(); }

void TControl::Invalidate() {
    if (Widget() != nullptr) gtk_widget_queue_draw(Widget());
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

// Needs the widget, so SetWidget must come first. The event mask is widened because GDK delivers
// only the event kinds a widget has asked for.
void TControl::ConnectMouseEvents() {
    GtkWidget* w = Widget();
    gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                 GDK_ENTER_NOTIFY_MASK);
    g_signal_connect(w, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(w, "button-release-event", G_CALLBACK(OnButtonRelease), this);
    g_signal_connect(w, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(w, "enter-notify-event", G_CALLBACK(OnEnter), this);
}

gboolean TControl::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
    // A double click also sends GDK_2BUTTON_PRESS after its second ordinary press; only the
    // ordinary presses count here.
    if (event->button == kPrimaryButton && event->type == GDK_BUTTON_PRESS)
        static_cast<TControl*>(self)->pressed_ = true;
    return FALSE;
}

// A click is a press and release of the primary button over the control.
gboolean TControl::OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
    // GTK sends the release to the widget that got the press even when the pointer has left it,
    // hence the bounds test. In a control 80 wide, x = 79.5 still clicks and x = 80 does not.
    // pressed_ is cleared before Click runs, and the control is not touched afterwards.
    auto* control = static_cast<TControl*>(self);
    if (event->button != kPrimaryButton || !control->pressed_) return FALSE;
    control->pressed_ = false;
    const bool inside = event->x >= 0 && event->y >= 0 && event->x < control->width_ && event->y < control->height_;
    if (inside) Application->Guard(control, [control] { control->Click(); });
    return FALSE;
}

// A pointer that moves into the control gets an entry and then a motion at
// the same place from X, for the one move; the entry already delivered it.
gboolean TControl::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
    auto* control = static_cast<TControl*>(self);
    const TPoint at = Point(static_cast<int32_t>(event->x), static_cast<int32_t>(event->y));
    // Taking the entry position also clears it, so only the first motion after an entry can be
    // dropped as its repeat.
    const std::optional<TPoint> entry = std::exchange(control->entryMove_, std::nullopt);
    if (entry && entry->x == at.x && entry->y == at.y) return FALSE;
    control->DeliverMouseMove(event->state, at);
    return FALSE;
}

// The control gets the mouse move of the entry position as the pointer enters
// it, also when it jumps there and moves no further (a warp, a tap).
gboolean TControl::OnEnter(GtkWidget*, GdkEventCrossing* event, gpointer self) {
    // The pointer went on into a child: it is not over this control itself.
    if (event->detail == GDK_NOTIFY_VIRTUAL || event->detail == GDK_NOTIFY_NONLINEAR_VIRTUAL) return FALSE;
    auto* control = static_cast<TControl*>(self);
    const TPoint at = Point(static_cast<int32_t>(event->x), static_cast<int32_t>(event->y));
    // Stored before delivery, so a motion handled while MouseMove is still running already finds
    // it.
    control->entryMove_ = at;
    control->DeliverMouseMove(event->state, at);
    return FALSE;
}

void TControl::DeliverMouseMove(guint state, TPoint at) {
    const TShiftState shift = ShiftStateFromGdk(state);
    Application->Guard(this, [this, shift, at] { MouseMove(shift, at.x, at.y); });
}

void TControl::SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) {
    if (name == "Left") {
        SetLeft(value.AsInteger(*this, name));
    } else if (name == "Top") {
        SetTop(value.AsInteger(*this, name));
    } else if (name == "Width") {
        SetWidth(value.AsInteger(*this, name));
    } else if (name == "Height") {
        SetHeight(value.AsInteger(*this, name));
    } else if (name == "Align") {
        SetAlign(AlignFromName(*this, name, value));
    } else if (name == "Visible") {
        SetVisible(value.AsBoolean(*this, name));
    } else if (name == "Color") {
        SetColor(ColorFromLayout(*this, name, value));
    } else if (name == "ParentColor") {
        // Sets the flag directly and keeps color_, which counts again once ParentColor is off.
        parentColor_ = value.AsBoolean(*this, name);
        Invalidate();
    } else if (name == "Hint") {
        SetHint(value.AsString(*this, name));
    } else if (name == "TabOrder") {
        tabOrder_ = value.AsInteger(*this, name);
    } else if (name == "OnClick") {
        OnClick = BindNotifyEvent(*this, name, value, form);
    } else if (name == "OnMouseMove") {
        OnMouseMove = BindMouseMoveEvent(*this, name, value, form);
    } else {
        TComponent::SetLayoutProperty(name, value, form);
    }
}

// Tests each bit on its own, so dragging with Ctrl and the left button gives both ssCtrl and
// ssLeft. Other bits, such as Caps Lock, are dropped.
TShiftState ShiftStateFromGdk(guint state) {
    TShiftState shift;
    if (state & GDK_SHIFT_MASK) shift.Include(ssShift);
    if (state & GDK_CONTROL_MASK) shift.Include(ssCtrl);
    if (state & GDK_MOD1_MASK) shift.Include(ssAlt);
    if (state & GDK_BUTTON1_MASK) shift.Include(ssLeft);
    if (state & GDK_BUTTON2_MASK) shift.Include(ssMiddle);
    if (state & GDK_BUTTON3_MASK) shift.Include(ssRight);
    return shift;
}

// Cairo wants channels from 0 to 1: a red of 51 becomes 0.2. ColorToRGB comes first, since a
// TColor can name a system colour instead of holding channels.
void SetCairoColor(cairo_t* cr, TColor color) {
    const COLORREF rgb = ColorToRGB(color);
    cairo_set_source_rgb(cr, GetRValue(rgb) / kChannelMax, GetGValue(rgb) / kChannelMax,
                         GetBValue(rgb) / kChannelMax);
}
