/*
 * Wraps a GTK button as a control. A click travels from GTK's "clicked" signal through the static
 * OnClicked to Click, under the application's Guard, so that no exception unwinds through GTK's C
 * code. Caption is the one layout property handled here; others go to TControl.
 */
#include "platform/ui/BitBtn.h"

#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"

namespace {
constexpr int32_t kDefaultWidth = 75;
constexpr int32_t kDefaultHeight = 25;
}  // namespace

TBitBtn::TBitBtn(TComponent* owner) : TControl(owner) {
    GtkWidget* button = gtk_button_new_with_label("");
    SetWidget(button);
    g_signal_connect(button, "clicked", G_CALLBACK(OnClicked), this);
    SetBounds(0, 0, kDefaultWidth, kDefaultHeight);
}

void TBitBtn::SetCaption(const std::string& value) {
    caption_ = value;
    gtk_button_set_label(GTK_BUTTON(Widget()), caption_.c_str());
}

void TBitBtn::OnClicked(GtkButton*, gpointer self) {
    auto* button = static_cast<TBitBtn*>(self);
    Application->Guard(button, [button] { button->Click(); });
}

void TBitBtn::SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) {
    if (name == "Caption")
        SetCaption(value.AsString(*this, name));
    else
        TControl::SetLayoutProperty(name, value, form);
}
