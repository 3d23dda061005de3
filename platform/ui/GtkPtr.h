// Ownership of GTK widgets by our controls.
#pragma once

// Our platform types first: GLib defines TRUE and FALSE as macros only when
// they are not defined yet, and our constants of those names must come first.
#include "platform/rtl/WinTypes.h"

#include <gtk/gtk.h>

// Holds a widget from creation on (the floating reference is taken over), so
// the widget lives exactly as long as the control whatever GTK containers do
// with it; destroys it on release.
class TWidgetRef {
public:
    TWidgetRef() = default;
    explicit TWidgetRef(GtkWidget* widget) : widget_(widget) {
        if (widget_ != nullptr) g_object_ref_sink(widget_);
    }
    ~TWidgetRef() { Reset(); }
    TWidgetRef(const TWidgetRef&) = delete;
    TWidgetRef& operator=(const TWidgetRef&) = delete;
    TWidgetRef& operator=(TWidgetRef&& other) noexcept {
        if (this != &other) {
            Reset();
            widget_ = other.widget_;
            other.widget_ = nullptr;
        }
        return *this;
    }

    GtkWidget* Get() const { return widget_; }
    void Reset() {
        if (widget_ == nullptr) return;
        GtkWidget* w = widget_;
        widget_ = nullptr;
        gtk_widget_destroy(w);
        g_object_unref(w);
    }

private:
    GtkWidget* widget_ = nullptr;
};
