/*
 * Carries out reload, history, zoom and print commands on whichever view is passed in, and maps
 * key presses to them through a table. A key press goes to the page area's handler first, and only
 * if that declines it is the table searched. Zoom commands read the level from the view itself as
 * a whole percentage, so no zoom state is kept here.
 */
#include "platform/ui/BrowserCommands.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/ui/BrowserPageArea.h"

namespace {
constexpr int kFullSizePercent = 100;

// A key of a browser command: the key and the modifiers held with it, exactly.
struct TBrowserKey {
    guint keyval;
    GdkModifierType modifiers;
    void (*command)(WebKitWebView*);
};

constexpr auto kNoModifier = static_cast<GdkModifierType>(0);
constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kAlt = GDK_MOD1_MASK;
// Plus is a shifted key on many layouts.
constexpr auto kCtrlShift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

// The size must match the rows: a spare slot would be zero-filled, with a null command.
constexpr std::array<TBrowserKey, 14> kBrowserKeys = {{
    {GDK_KEY_F5, kNoModifier, &BrowserReload},
    {GDK_KEY_Left, kAlt, &BrowserGoBack},
    {GDK_KEY_KP_Left, kAlt, &BrowserGoBack},
    {GDK_KEY_Right, kAlt, &BrowserGoForward},
    {GDK_KEY_KP_Right, kAlt, &BrowserGoForward},
    {GDK_KEY_plus, kCtrl, &BrowserZoomIn},
    {GDK_KEY_plus, kCtrlShift, &BrowserZoomIn},
    {GDK_KEY_equal, kCtrl, &BrowserZoomIn},
    {GDK_KEY_KP_Add, kCtrl, &BrowserZoomIn},
    {GDK_KEY_minus, kCtrl, &BrowserZoomOut},
    {GDK_KEY_KP_Subtract, kCtrl, &BrowserZoomOut},
    {GDK_KEY_0, kCtrl, &BrowserResetZoom},
    {GDK_KEY_KP_0, kCtrl, &BrowserResetZoom},
    {GDK_KEY_p, kCtrl, &BrowserPrint},
}};

// Rounds because the level is a binary fraction: 0.29 times 100 comes out just under 29, and
// truncating would give 28.
int ZoomPercent(WebKitWebView* view) {
    return static_cast<int>(std::lround(webkit_web_view_get_zoom_level(view) * kFullSizePercent));
}

// Zooming in at 300 asks for 310 and so stays at 300.
void SetZoomPercent(WebKitWebView* view, int percent) {
    const int bounded = std::clamp(percent, kBrowserMinZoomPercent, kBrowserMaxZoomPercent);
    webkit_web_view_set_zoom_level(view, static_cast<double>(bounded) / kFullSizePercent);
}

// The print operation lives until the printing it started has finished.
void ReleaseOperation(WebKitPrintOperation* operation, gpointer) { g_object_unref(operation); }
}  // namespace

void BrowserReload(WebKitWebView* view) { webkit_web_view_reload(view); }

void BrowserGoBack(WebKitWebView* view) {
    if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
}

void BrowserGoForward(WebKitWebView* view) {
    if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
}

// Integer division drops to the step at or below, then one step is added: 105 gives 110, and 110
// gives 120.
void BrowserZoomIn(WebKitWebView* view) {
    const int percent = ZoomPercent(view);
    SetZoomPercent(view, percent / kBrowserZoomStepPercent * kBrowserZoomStepPercent + kBrowserZoomStepPercent);
}

void BrowserZoomOut(WebKitWebView* view) {
    const int percent = ZoomPercent(view);
    // Rounds up before the step is taken off, so 105 becomes 110 and ends at 100, not 90; an exact
    // 110 also ends at 100.
    const int stepAtOrAbove = (percent + kBrowserZoomStepPercent - 1) / kBrowserZoomStepPercent * kBrowserZoomStepPercent;
    SetZoomPercent(view, stepAtOrAbove - kBrowserZoomStepPercent);
}

void BrowserResetZoom(WebKitWebView* view) { SetZoomPercent(view, kFullSizePercent); }

void BrowserPrint(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // The topmost widget is not a window when the view sits in none; the dialog then has no
    // parent.
    GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    if (webkit_print_operation_run_dialog(operation, parent) == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        g_signal_connect(operation, "finished", G_CALLBACK(ReleaseOperation), nullptr);
    } else {
        // No printing was started, so the reference is dropped here instead of on "finished".
        g_object_unref(operation);
    }
}

bool HandleBrowserKey(WebKitWebView* view, const GdkEventKey& event) {
    // Find in page and stopping a load.
    if (HandlePageAreaKey(view, event)) return true;
    // Masks out Caps Lock and Num Lock, which would otherwise defeat the exact comparison below.
    const auto held = static_cast<GdkModifierType>(event.state & gtk_accelerator_get_default_mod_mask());
    // With Caps Lock on, Ctrl+P arrives as a capital P.
    const guint key = gdk_keyval_to_lower(event.keyval);
    for (const TBrowserKey& entry : kBrowserKeys) {
        if (entry.keyval == key && entry.modifiers == held) {
            entry.command(view);
            // The key counts as handled even if the command did nothing, as Alt+Left with no
            // history.
            return true;
        }
    }
    return false;
}
