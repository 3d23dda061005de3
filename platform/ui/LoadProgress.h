// The thin line under the toolbar that shows how far the page of a browser
// view has loaded: it appears when a load starts, grows with the engine's
// estimate and goes when the load ends, fails or is stopped.
#pragma once

#include "platform/ui/GtkPtr.h"

#include <webkit2/webkit2.h>

// The line's height in pixels.
inline constexpr int kLoadProgressHeight = 3;

class TLoadProgress {
public:
    explicit TLoadProgress(WebKitWebView* view);
    ~TLoadProgress();
    TLoadProgress(const TLoadProgress&) = delete;
    TLoadProgress& operator=(const TLoadProgress&) = delete;

    // The line; an overlay over the top edge of the view holds it.
    GtkWidget* Widget() const { return bar_; }
    // Whether the line shows, and how far (0 to 1).
    bool Showing() const;
    double Fraction() const;

private:
    static void OnProgress(WebKitWebView* view, GParamSpec*, gpointer self);
    void Follow();

    WebKitWebView* view_;  // not owned; the view outlives this within its page area
    GtkWidget* bar_;       // a reference of ours beside the overlay's
};

// Stops view's load when one is under way; false when none is.
bool StopLoad(WebKitWebView* view);
