// Controls that contain other controls and place the aligned ones.
#pragma once

#include <vector>

#include "platform/ui/Control.h"

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    std::string ClassName() const override { return "TWinControl"; }

    int32_t ControlCount() const { return static_cast<int32_t>(controls_.size()); }
    TControl* Controls(int32_t index) const { return controls_.at(static_cast<size_t>(index)); }

    // Places the aligned children the way the framework does: top ones from the
    // top down in their order, then bottom ones, left, right, and the client one
    // in what is left of the client rectangle.
    void AlignControls();

    void SetColor(TColor value) override;

protected:
    // The GTK container children are put into: a GtkFixed unless the derived
    // class gives another (then it also overrides PlaceChild).
    GtkWidget* Container() const { return container_; }
    void SetContainer(GtkWidget* container) { container_ = container; }
    // Moves and sizes the child's widget to its bounds.
    virtual void PlaceChild(TControl* child);
    void Resized() override;
    void ParentColorChanged() override;
    // Paints the background colour behind the children.
    void ConnectBackgroundPainter(GtkWidget* widget);

private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void ChildBoundsChanged(TControl* child);
    static gboolean OnDrawBackground(GtkWidget* widget, cairo_t* cr, gpointer self);

    std::vector<TControl*> controls_;  // not owned; the owner component owns them
    GtkWidget* container_ = nullptr;    // owned by the control's widget tree
    bool aligning_ = false;
};
