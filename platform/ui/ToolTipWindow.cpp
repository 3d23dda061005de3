/*
 * Shows a tracking tooltip as a balloon in a GTK popup window, driven by the Windows tooltip
 * messages. WindowProc stores what a message brings in fields; Update copies text, title, icon and
 * width limit into the widgets, and Activate moves the window to the tracked point and shows it.
 * While the balloon is active both go on to PaintNow, which cuts the window to shape and draws it
 * at once. TTM_TRACKACTIVATE is ignored until a tool has been added, so the tool comes first. The
 * window mask and the visible drawing share BalloonPath, which keeps their outlines equal.
 */
#include "platform/ui/ToolTipWindow.h"

#include <algorithm>

#include "platform/ui/AnsiText.h"
#include "platform/ui/Control.h"
#include "platform/vcl/Color.h"

using namespace korvane::win;

namespace {
constexpr int kStemHeight = 12;    // from the tracked point down to the balloon's body
constexpr int kStemOffset = 16;    // from the window's left edge to the stem's tip
constexpr int kStemBaseWidth = 14;
constexpr int kPadding = 8;
constexpr int kCornerRadius = 6;
constexpr int kRowSpacing = 4;
constexpr double kBorderWidth = 1.0;
constexpr double kHalfPixel = 0.5;
// 16 + 14 + 6 = 36 pixels: even with a very short text the body reaches past the stem's base by a
// corner radius.
constexpr int kMinBodyWidth = kStemOffset + kStemBaseWidth + kCornerRadius;
constexpr int kAverageCharWidth = 7;  // for turning TTM_SETMAXTIPWIDTH pixels into label characters

const char* IconName(WPARAM icon) {
    switch (icon) {
        case TTI_INFO: return "dialog-information";
        case TTI_WARNING: return "dialog-warning";
        case TTI_ERROR: return "dialog-error";
        default: return nullptr;
    }
}

// The balloon: a rounded body with the stem on its top edge.
void BalloonPath(cairo_t* cr, double w, double h) {
    // Half-pixel coordinates put the one-pixel border on pixel centres, so straight edges stay
    // sharp. The body starts at 12.5, below the stem.
    const double top = kStemHeight + kHalfPixel;
    const double left = kHalfPixel;
    const double right = w - kHalfPixel;
    const double bottom = h - kHalfPixel;
    const double r = kCornerRadius;
    cairo_new_path(cr);
    cairo_move_to(cr, left + r, top);
    // The stem is a right triangle: straight up from (16.5, 12.5) to the tip at (16.5, 0.5), then
    // slanting down to (30.5, 12.5).
    cairo_line_to(cr, kStemOffset + kHalfPixel, top);
    cairo_line_to(cr, kStemOffset + kHalfPixel, kHalfPixel);
    cairo_line_to(cr, kStemOffset + kStemBaseWidth + kHalfPixel, top);
    // cairo_arc first draws a line from the current point to the start of the arc, so the four
    // corners also produce the straight sides between them.
    cairo_arc(cr, right - r, top + r, r, -G_PI / 2, 0);
    cairo_arc(cr, right - r, bottom - r, r, 0, G_PI / 2);
    cairo_arc(cr, left + r, bottom - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, left + r, top + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}
}  // namespace

TToolTipWindow::TToolTipWindow(DWORD style) : style_(style) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    window_ = TWidgetRef(window);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    // Keeps GTK from painting the theme's window background; OnDraw fills the balloon instead.
    gtk_widget_set_app_paintable(window, TRUE);
    // A window that cannot be resized follows the size its content asks for, so the balloon fits
    // its labels.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    g_signal_connect(window, "draw", G_CALLBACK(OnDraw), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kRowSpacing);
    // 12 + 8 = 20 pixels at the top keep the labels clear of the stem, which is part of the same
    // window.
    gtk_widget_set_margin_top(box, kStemHeight + kPadding);
    gtk_widget_set_margin_bottom(box, kPadding);
    gtk_widget_set_margin_start(box, kPadding);
    gtk_widget_set_margin_end(box, kPadding);
    titleRow_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kRowSpacing);
    iconImage_ = gtk_image_new();
    titleLabel_ = gtk_label_new("");
    textLabel_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(titleLabel_), 0);
    gtk_label_set_xalign(GTK_LABEL(textLabel_), 0);
    PangoAttrList* bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(titleLabel_), bold);
    pango_attr_list_unref(bold);
    gtk_box_pack_start(GTK_BOX(titleRow_), iconImage_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(titleRow_), titleLabel_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), titleRow_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), textLabel_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    // Shows the contents only; the popup itself stays hidden until it is activated.
    gtk_widget_show_all(box);
    gtk_widget_set_size_request(window, kMinBodyWidth, -1);
}

TToolTipWindow::~TToolTipWindow() = default;

bool TToolTipWindow::AcceptsRecord(LPARAM lParam) const {
    const auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
    // The size field tells which layout the caller's record has. The older one, without the last
    // field, is accepted too; another size is refused before the rest of the record is read.
    return info != nullptr && (info->cbSize == TTTOOLINFOA_V2_SIZE || info->cbSize == sizeof(TOOLINFOA));
}

LRESULT TToolTipWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case TTM_ADDTOOLA:
        // Adding and updating do the same: there is one tool at most, and a second add replaces
        // its text.
        case TTM_UPDATETIPTEXTA: {
            if (!AcceptsRecord(lParam)) return FALSE;
            const auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
            text_ = AnsiToUtf8(info->lpszText);
            hasTool_ = true;
            Update();
            return TRUE;
        }
        case TTM_DELTOOLA:
            hasTool_ = false;
            Activate(false);
            return 0;
        case TTM_GETTOOLCOUNT:
            return hasTool_ ? 1 : 0;
        case TTM_SETTITLEA:
            // An icon outside the known ones shows none.
            icon_ = wParam <= TTI_ERROR ? wParam : TTI_NONE;
            title_ = AnsiToUtf8(reinterpret_cast<const char*>(lParam));
            Update();
            return TRUE;
        case TTM_TRACKPOSITION:
            // Signed 16-bit screen coordinates.
            trackX_ = static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xFFFF);
            // For example, lParam 0x0064FFF6 gives x = -10 and y = 100. Without the signed casts,
            // a point left of or above the primary monitor would land far off to the right or
            // below.
            trackY_ = static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
            if (active_) gtk_window_move(GTK_WINDOW(Toplevel()), trackX_ - kStemOffset, trackY_);
            return 0;
        case TTM_TRACKACTIVATE:
            if (!AcceptsRecord(lParam) || !hasTool_) return 0;
            Activate(wParam != 0);
            return 0;
        case TTM_ACTIVATE:
            // Only switching off acts here; a nonzero wParam does not show the balloon, which
            // takes TTM_TRACKACTIVATE.
            if (wParam == 0) Activate(false);
            return 0;
        case TTM_SETMAXTIPWIDTH: {
            const int old = maxWidth_;
            // Keeps the low 32 bits as a signed number, so -1 stays -1, which Update takes as no
            // width limit.
            maxWidth_ = static_cast<int>(static_cast<int32_t>(lParam));
            Update();
            return old;
        }
        case TTM_GETMAXTIPWIDTH:
            return maxWidth_;
        default:
            return 0;
    }
}

void TToolTipWindow::Update() {
    gtk_label_set_text(GTK_LABEL(textLabel_), text_.c_str());
    gtk_label_set_text(GTK_LABEL(titleLabel_), title_.c_str());
    if (const char* icon = IconName(icon_))
        gtk_image_set_from_icon_name(GTK_IMAGE(iconImage_), icon, GTK_ICON_SIZE_SMALL_TOOLBAR);
    else
        gtk_image_clear(GTK_IMAGE(iconImage_));
    // The icon and the title hide separately, and the row goes when both are missing, so that no
    // empty line or spacing remains above the text.
    gtk_widget_set_visible(iconImage_, IconName(icon_) != nullptr);
    gtk_widget_set_visible(titleLabel_, !title_.empty());
    gtk_widget_set_visible(titleRow_, IconName(icon_) != nullptr || !title_.empty());
    const bool wrap = maxWidth_ > 0;
    gtk_label_set_line_wrap(GTK_LABEL(textLabel_), wrap);
    // The label counts characters, not pixels: 300 pixels become 300 / 7 = 42 characters. A width
    // below 7 would give 0 and is raised to 1; -1 lifts the limit.
    gtk_label_set_max_width_chars(GTK_LABEL(textLabel_), wrap ? std::max(1, maxWidth_ / kAverageCharWidth) : -1);
    if (active_) PaintNow();
}

void TToolTipWindow::Activate(bool on) {
    GtkWidget* window = Toplevel();
    active_ = on;
    if (!on) {
        gtk_widget_hide(window);
        return;
    }
    // Moving before showing avoids a flash at the previous place. The stem's tip lies 16 pixels
    // into the window at its top, so only x is shifted: a point at (100, 50) puts the window at
    // (84, 50).
    gtk_window_move(GTK_WINDOW(window), trackX_ - kStemOffset, trackY_);
    gtk_widget_show(window);
    PaintNow();
}

void TToolTipWindow::PaintNow() {
    GtkWidget* widget = Toplevel();
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    // There is nothing to draw on before the window is realized and mapped.
    if (gdkWindow == nullptr || !gtk_widget_get_mapped(widget)) return;
    const int w = gtk_widget_get_allocated_width(widget);
    const int h = gtk_widget_get_allocated_height(widget);
    ApplyShape(w, h);
    const cairo_rectangle_int_t all{0, 0, w, h};
    cairo_region_t* region = cairo_region_create_rectangle(&all);
    // Draws the whole window within this call and flushes it to the display, so the balloon does
    // not wait for the main loop to reach its next frame.
    GdkDrawingContext* context = gdk_window_begin_draw_frame(gdkWindow, region);
    gtk_widget_draw(widget, gdk_drawing_context_get_cairo_context(context));
    gdk_window_end_draw_frame(gdkWindow, context);
    cairo_region_destroy(region);
    gdk_display_flush(gdk_window_get_display(gdkWindow));
}

// Without a compositor the window is cut to the balloon's outline.
void TToolTipWindow::ApplyShape(int width, int height) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
    cairo_t* cr = cairo_create(mask);
    BalloonPath(cr, width, height);
    cairo_set_line_width(cr, kBorderWidth);
    // The mask takes the fill and the stroke, because the outer half of the border lies outside
    // the filled path and would otherwise be cut off.
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_region_t* shape = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(Toplevel(), shape);
    cairo_region_destroy(shape);
    cairo_surface_destroy(mask);
}

gboolean TToolTipWindow::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
    const int w = gtk_widget_get_allocated_width(widget);
    const int h = gtk_widget_get_allocated_height(widget);
    BalloonPath(cr, w, h);
    SetCairoColor(cr, clInfoBk);
    cairo_fill_preserve(cr);
    SetCairoColor(cr, clInfoText);
    cairo_set_line_width(cr, kBorderWidth);
    cairo_stroke(cr);
    return FALSE;  // the labels draw next
}

BOOL TToolTipWindow::SetPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    GtkWindow* window = GTK_WINDOW(Toplevel());
    // Other values of insertAfter leave the stacking as it is.
    if (insertAfter == HWND_TOPMOST) gtk_window_set_keep_above(window, TRUE);
    if (insertAfter == HWND_NOTOPMOST) gtk_window_set_keep_above(window, FALSE);
    if (!(flags & SWP_NOMOVE)) gtk_window_move(window, x, y);
    // gtk_window_resize accepts only positive sizes, so zero and negative ones become 1.
    if (!(flags & SWP_NOSIZE)) gtk_window_resize(window, std::max(1, cx), std::max(1, cy));
    if (flags & SWP_SHOWWINDOW) gtk_widget_show(Toplevel());
    if (flags & SWP_HIDEWINDOW) gtk_widget_hide(Toplevel());
    return TRUE;
}
