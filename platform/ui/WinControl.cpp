/*
 * Keeps the list of child controls, mirrors it in a GTK container and lays out the aligned
 * children. A change of a child's bounds either moves that one widget or starts a full layout
 * pass, depending on its alignment. The pass carves strips off the client rectangle and is guarded
 * by a flag, since it changes bounds itself. Colour changes travel down the same list, to children
 * that take their parent's colour.
 */
#include "platform/ui/WinControl.h"

#include <algorithm>

using namespace korvane::win;

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    // The children are not owned and may outlive this control, so their back pointers are cleared.
    for (TControl* c : controls_) c->parent_ = nullptr;
}

void TWinControl::InsertControl(TControl* control) {
    controls_.push_back(control);
    // Without a container or a widget the child is only listed. SetContainer does not add children
    // listed earlier, so the container should be set before children arrive.
    if (container_ != nullptr && control->Widget() != nullptr) {
        if (GTK_IS_LAYOUT(container_))
            gtk_layout_put(GTK_LAYOUT(container_), control->Widget(), control->Left(), control->Top());
        else
            gtk_fixed_put(GTK_FIXED(container_), control->Widget(), control->Left(), control->Top());
    }
}

void TWinControl::RemoveControl(TControl* control) {
    auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it == controls_.end()) return;
    controls_.erase(it);
    control->parent_ = nullptr;
    // The widget may sit elsewhere or nowhere, and GTK accepts a removal only from the actual
    // parent container.
    if (container_ != nullptr && control->Widget() != nullptr &&
        gtk_widget_get_parent(control->Widget()) == container_)
        gtk_container_remove(GTK_CONTAINER(container_), control->Widget());
    AlignControls();
}

void TWinControl::ChildBoundsChanged(TControl* child) {
    // A change that arrives during a layout pass must not start another; only the widget is moved
    // then.
    if (child->Align() != alNone && !aligning_) {
        AlignControls();
        return;
    }
    PlaceChild(child);
}

void TWinControl::PlaceChild(TControl* child) {
    GtkWidget* w = child->Widget();
    if (w == nullptr || container_ == nullptr) return;
    // The size request is a minimum in GTK, so a widget whose content needs more room can come out
    // larger than these bounds.
    gtk_widget_set_size_request(w, child->Width(), child->Height());
    if (GTK_IS_LAYOUT(container_))
        gtk_layout_move(GTK_LAYOUT(container_), w, child->Left(), child->Top());
    else
        gtk_fixed_move(GTK_FIXED(container_), w, child->Left(), child->Top());
}

void TWinControl::Resized() { AlignControls(); }

// Example: in a 400 by 300 client area at 0,0, a top child 30 high, a bottom child 20 high and a
// left child 100 wide leave the client child SetBounds(100, 30, 300, 250).
void TWinControl::AlignControls() {
    if (aligning_) return;
    aligning_ = true;
    TRect rest = ClientRect();
    auto place = [&](TAlign align) {
        std::vector<TControl*> group;
        for (TControl* c : controls_)
            if (c->Align() == align && c->Visible()) group.push_back(c);
        // Stable by position so that the stored order of equal ones is kept.
        std::stable_sort(group.begin(), group.end(), [align](TControl* a, TControl* b) {
            switch (align) {
                case alTop: return a->Top() < b->Top();
                // The lowest bottom edge goes first, since the first child placed gets the
                // outermost strip; alRight does the same with right edges.
                case alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
                case alLeft: return a->Left() < b->Left();
                case alRight: return a->Left() + a->Width() > b->Left() + b->Width();
                default: return false;
            }
        });
        for (TControl* c : group) {
            // Strips can use up more than there is. With left at 120 and right at 100 the width
            // would be -20, and is held at 0.
            const int32_t w = std::max<int32_t>(0, rest.right - rest.left);
            const int32_t h = std::max<int32_t>(0, rest.bottom - rest.top);
            switch (align) {
                case alTop:
                    c->SetBounds(rest.left, rest.top, w, c->Height());
                    // The height is read again after SetBounds, so the strip taken matches what
                    // the child really holds.
                    rest.top += c->Height();
                    break;
                case alBottom:
                    c->SetBounds(rest.left, rest.bottom - c->Height(), w, c->Height());
                    rest.bottom -= c->Height();
                    break;
                case alLeft:
                    c->SetBounds(rest.left, rest.top, c->Width(), h);
                    rest.left += c->Width();
                    break;
                case alRight:
                    c->SetBounds(rest.right - c->Width(), rest.top, c->Width(), h);
                    rest.right -= c->Width();
                    break;
                case alClient:
                    // The rectangle is not reduced here, so several client children get the same
                    // area and overlap.
                    c->SetBounds(rest.left, rest.top, w, h);
                    break;
                case alNone:
                    break;
            }
            PlaceChild(c);
        }
    };
    // This order gives top and bottom children the full width, and left and right ones only the
    // height between them.
    for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) place(a);
    aligning_ = false;
}

void TWinControl::SetColor(TColor value) {
    TControl::SetColor(value);
    ParentColorChanged();
}

// The walk stops at a child with a colour of its own, as nothing beneath it inherits from here.
void TWinControl::ParentColorChanged() {
    Invalidate();
    for (TControl* c : controls_)
        if (c->ParentColor()) c->ParentColorChanged();
}

void TWinControl::ConnectBackgroundPainter(GtkWidget* widget) {
    // Handlers connected this way run before the widget's own draw handler, which puts the fill
    // underneath the children.
    g_signal_connect(widget, "draw", G_CALLBACK(OnDrawBackground), this);
}

gboolean TWinControl::OnDrawBackground(GtkWidget* widget, cairo_t* cr, gpointer self) {
    auto* control = static_cast<TWinControl*>(self);
    SetCairoColor(cr, control->EffectiveColor());
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    cairo_fill(cr);
    return FALSE;  // the children draw next
}
