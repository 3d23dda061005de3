#include "platform/ui/Panel.h"

#include "platform/ui/Layout.h"

using namespace korvane::win;

namespace {
constexpr int32_t kDefaultWidth = 185;
constexpr int32_t kDefaultHeight = 41;
}  // namespace

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
    GtkWidget* fixed = gtk_fixed_new();
    // A window of its own, so that the panel clips its children and receives pointer events.
    gtk_widget_set_has_window(fixed, TRUE);
    SetContainer(fixed);
    SetWidget(fixed);
    ConnectBackgroundPainter(fixed);
    ConnectMouseEvents();
    SetBounds(0, 0, kDefaultWidth, kDefaultHeight);
}

void TPanel::SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) {
    if (name == "Caption") {
        SetCaption(value.AsString(*this, name));
    } else if (name == "BevelOuter" || name == "BevelInner" || name == "BorderStyle") {
        value.AsIdentifier(*this, name);  // drawn flat on this platform
    } else {
        TWinControl::SetLayoutProperty(name, value, form);
    }
}
