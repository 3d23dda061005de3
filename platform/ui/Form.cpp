#include "platform/ui/Form.h"

#include <atomic>
#include <utility>

#include "platform/ui/Application.h"
#include "platform/ui/ComponentRegistry.h"
#include "platform/ui/Layout.h"
#include "platform/ui/LayoutValues.h"
#include "platform/ui/WinUser.h"

using namespace korvane::win;

namespace {

constexpr std::array<std::pair<const char*, TPosition>, 5> kPositionNames = {{
    {"poDesigned", poDesigned},
    {"poDefault", poDefault},
    {"poScreenCenter", poScreenCenter},
    {"poDesktopCenter", poDesktopCenter},
    {"poMainFormCenter", poMainFormCenter},
}};

// The number keeps the names apart, because ApplyFont uses them as CSS ids in a provider installed
// for the whole screen.
std::string UniqueWidgetName() {
    static std::atomic<int> counter{0};
    return "korvane-form-" + std::to_string(++counter);
}

GdkMonitor* PrimaryMonitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    return monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0);
}

// The CSS colour of a colour of ours.
std::string CssColor(TColor color) {
    const COLORREF rgb = ColorToRGB(color);
    return Format("#%02x%02x%02x", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner), widgetName_(UniqueWidgetName()) {
    // Comes before SetWidget, which would show the window at once while visible_ still has its
    // default of true.
    TControl::SetVisible(false);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, widgetName_.c_str());
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroller), layout);
    gtk_container_add(GTK_CONTAINER(window), scroller);
    gtk_widget_show_all(scroller);
    SetContainer(layout);
    SetWidget(window);
    ConnectBackgroundPainter(layout);
    g_signal_connect(layout, "size-allocate", G_CALLBACK(OnLayoutAllocate), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), this);
    font_.OnChange = [this](TObject*) { ApplyFont(); };
    vertScrollBar_.OnPositionChange = [this](int32_t, int32_t position) { ScrollTo(position); };
    // Width 9 and height 28 leave a client area of 1 by 1. The widget must exist by now, since
    // Resized passes the size on to it.
    SetBounds(0, 0, kDesignFrameWidth + 1, kDesignFrameHeight + 1);
    ApplyFont();
}

TForm::~TForm() {
    if (OnDestroy) Application->Guard(this, [this] { OnDestroy(this); });
    if (handle_ != nullptr) UnregisterWindow(handle_);
    if (fontCss_ != nullptr) {
        gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(fontCss_));
        g_object_unref(fontCss_);
    }
    Application->FormDestroyed(this);
    // The controls go before the window that shows them.
    DestroyComponents();
}

void TForm::SetCaption(const std::string& value) {
    caption_ = value;
    gtk_window_set_title(Window(), caption_.c_str());
}

void TForm::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    TWinControl::SetBounds(left, top, width, height);
    if (placed_ || Visible()) gtk_window_move(Window(), Left(), Top());
}

void TForm::Resized() {
    // A size the window was given by the desktop is not asked for again: the
    // window manager keeps the size to go back to after maximising or
    // fullscreen, and a request of the maximised size would replace it.
    if (!followingWindow_) {
        const int32_t w = std::max(1, ClientWidth());
        const int32_t h = std::max(1, ClientHeight());
        gtk_window_set_default_size(Window(), w, h);
        gtk_window_resize(Window(), w, h);
    }
    TWinControl::Resized();
}

void TForm::SetAlign(TAlign value) {
    TWinControl::SetAlign(value);
    if (value == alClient && constructed_) FitToWorkArea();
}

// The work area is the monitor outside panels and task bars as the desktop
// reports it. The window then counts no frame of its own: the window manager's
// frame, if any, is inside the area it was given.
void TForm::FitToWorkArea() {
    GdkRectangle area{};
    gdk_monitor_get_workarea(PrimaryMonitor(), &area);
    // Cleared before SetBounds, because Resized takes the frame off: an area 1920 wide must give a
    // client width of 1920, not 1912. placed_ keeps a later showing from centring the form.
    frameWidth_ = 0;
    frameHeight_ = 0;
    placed_ = true;
    SetBounds(area.x, area.y, area.width, area.height);
    gtk_window_move(Window(), area.x, area.y);
}

void TForm::PlaceOnScreen() {
    if (placed_) return;
    placed_ = true;
    if (position_ == poScreenCenter || position_ == poDesktopCenter || position_ == poMainFormCenter) {
        GdkRectangle screen{};
        gdk_monitor_get_geometry(PrimaryMonitor(), &screen);
        // The monitor's own offset counts: at x = 1920 and 1280 wide, a form 408 wide gets 1920 +
        // 436 = 2356. The base SetBounds is called because the override would already move the
        // window, which is done once below.
        TControl::SetBounds(screen.x + (screen.width - Width()) / 2, screen.y + (screen.height - Height()) / 2,
                            Width(), Height());
    }
    if (position_ != poDefault) gtk_window_move(Window(), Left(), Top());
}

void TForm::SetVisible(bool value) {
    if (!constructed_) {
        // Reading the layout: shown after creation.
        TControl::SetVisible(false);
        visibleAfterCreate_ = value;
        return;
    }
    if (value) {
        // Placed before it is shown, so that it does not appear elsewhere and jump. Presenting
        // also raises a form that is already visible.
        PlaceOnScreen();
        TControl::SetVisible(true);
        gtk_window_present(Window());
    } else {
        TControl::SetVisible(false);
    }
}

void TForm::Close() {
    SetVisible(false);
    if (Application->MainForm() == this) Application->Terminate();
}

gboolean TForm::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* form = static_cast<TForm*>(self);
    Application->Guard(form, [form] {
        bool canClose = true;
        if (form->OnCloseQuery) form->OnCloseQuery(form, canClose);
        if (canClose) form->Close();
    });
    return TRUE;  // the form decides; its window stays until the form is released
}

HWND TForm::Handle() {
    if (handle_ == nullptr) handle_ = RegisterFormWindow(this);
    return handle_;
}

void TForm::AfterConstruction() {
    // Set before OnCreate, so that a SetVisible in the handler acts at once instead of being
    // recorded.
    constructed_ = true;
    if (OnCreate) Application->Guard(this, [this] { OnCreate(this); });
    if (visibleAfterCreate_) SetVisible(true);
}

// Children of a scrolled form keep their positions in the scrolled view: the
// layout's own coordinates are those plus the scroll position.
void TForm::PlaceChild(TControl* child) {
    GtkWidget* w = child->Widget();
    if (w == nullptr) return;
    gtk_widget_set_size_request(w, child->Width(), child->Height());
    // With Top 30 and scroll position 100 the child goes to y = 130, which the view shows at 30.
    gtk_layout_move(GTK_LAYOUT(Container()), w, child->Left(), child->Top() + vertScrollBar_.Position());
    // The scrollable height reaches the lowest child, and the view's bottom at the scroll position.
    int32_t bottom = ClientHeight() + vertScrollBar_.Position();
    int32_t right = ClientWidth();
    for (int32_t i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c->Align() != alNone) continue;
        bottom = std::max(bottom, c->Top() + c->Height() + vertScrollBar_.Position());
        right = std::max(right, c->Left() + c->Width());
    }
    // At least 1, since a negative extent would turn into a huge unsigned size.
    gtk_layout_set_size(GTK_LAYOUT(Container()), static_cast<guint>(std::max(1, right)),
                        static_cast<guint>(std::max(1, bottom)));
}

void TForm::ScrollTo(int32_t position) {
    // PlaceChild reads the position from vertScrollBar_, so the bar must hold the new one before
    // it fires OnPositionChange. The children go first because placing them can grow the layout,
    // and GTK clamps the adjustment to the height it knows.
    for (int32_t i = 0; i < ControlCount(); ++i) PlaceChild(Controls(i));
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(Container()));
    if (adjustment != nullptr) gtk_adjustment_set_value(adjustment, position);
}

// Follows the client size the window really got (the first showing, a user's
// or window manager's resize, maximising, fullscreen) in the same layout pass:
// the aligned children get their new places and sizes before anything is
// drawn, so a page inside never sees the size of the window before. The
// scroll position, which GTK may only apply once the layout has its size, is
// kept.
void TForm::OnLayoutAllocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
    auto* form = static_cast<TForm*>(self);
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(widget));
    if (adjustment != nullptr && static_cast<int32_t>(gtk_adjustment_get_value(adjustment)) !=
                                     form->vertScrollBar_.Position())
        gtk_adjustment_set_value(adjustment, form->vertScrollBar_.Position());
    if (!gtk_widget_get_mapped(form->Widget())) return;
    if (allocation->width != form->ClientWidth() || allocation->height != form->ClientHeight()) {
        const bool before = std::exchange(form->followingWindow_, true);
        form->TWinControl::SetBounds(form->Left(), form->Top(), allocation->width + form->frameWidth_,
                                     allocation->height + form->frameHeight_);
        form->followingWindow_ = before;
    }
    // GtkLayout placed its children at the sizes they asked for before this
    // handler ran; the sizes just set apply from its next pass, which GTK
    // only makes after a resize started during this one. The children get
    // them now.
    for (int32_t i = 0; i < form->ControlCount(); ++i) {
        TControl* child = form->Controls(i);
        GtkWidget* w = child->Widget();
        if (w == nullptr || !child->Visible() || gtk_widget_get_parent(w) != widget) continue;
        GtkAllocation current{};
        gtk_widget_get_allocation(w, &current);
        GtkAllocation wanted{child->Left(), child->Top() + form->vertScrollBar_.Position(), child->Width(),
                             child->Height()};
        if (current.x == wanted.x && current.y == wanted.y && current.width == wanted.width &&
            current.height == wanted.height)
            continue;
        GtkRequisition minimum{};
        gtk_widget_get_preferred_size(w, &minimum, nullptr);
        gtk_widget_size_allocate(w, &wanted);
    }
}

void TForm::ApplyFont() {
    GdkScreen* screen = gdk_screen_get_default();
    // The provider is installed once per form; later calls replace its text, so the rule has to
    // carry the full set of font attributes each time.
    if (fontCss_ == nullptr) {
        fontCss_ = gtk_css_provider_new();
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(fontCss_),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    const std::string css = Format(
        "#%s, #%s * { font-family: \"%s\", sans-serif; font-size: %dpx; font-weight: %s; font-style: %s; "
        "color: %s; }",
        widgetName_.c_str(), widgetName_.c_str(), font_.Name().c_str(), font_.PixelHeight(),
        font_.Bold() ? "bold" : "normal", font_.Italic() ? "italic" : "normal", CssColor(font_.Color()).c_str());
    gtk_css_provider_load_from_data(fontCss_, css.c_str(), -1, nullptr);
}

void TForm::SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) {
    if (name == "Caption") {
        SetCaption(value.AsString(*this, name));
    } else if (name == "Position") {
        const std::string& id = value.AsIdentifier(*this, name);
        for (const auto& [n, p] : kPositionNames)
            if (id == n) {
                position_ = p;
                return;
            }
        InvalidPropertyValue(name);
    } else if (name == "PixelsPerInch") {
        pixelsPerInch_ = value.AsInteger(*this, name);
        font_.SetPixelsPerInch(pixelsPerInch_);
    } else if (name == "ClientWidth") {
        SetWidth(value.AsInteger(*this, name) + frameWidth_);
    } else if (name == "ClientHeight") {
        SetHeight(value.AsInteger(*this, name) + frameHeight_);
    } else if (name == "VertScrollBar.Position") {
        vertScrollBar_.SetPosition(value.AsInteger(*this, name));
    } else if (name == "Font.Name") {
        font_.SetName(value.AsString(*this, name));
    } else if (name == "Font.Height") {
        font_.SetHeight(value.AsInteger(*this, name));
    } else if (name == "Font.Charset") {
        if (value.IsInteger()) {
            font_.SetCharset(static_cast<uint8_t>(value.AsInteger(*this, name)));
        } else if (value.AsIdentifier(*this, name) == "DEFAULT_CHARSET") {
            font_.SetCharset(DEFAULT_CHARSET);
        } else {
            InvalidPropertyValue(name);
        }
    } else if (name == "Font.Color") {
        font_.SetColor(ColorFromLayout(*this, name, value));
    } else if (name == "Font.Style") {
        // Both start as false, so the set replaces the old style and an empty one clears it.
        // Underline and strike-out are accepted without effect.
        bool bold = false;
        bool italic = false;
        for (const std::string& m : value.AsSet(*this, name).members) {
            if (m == "fsBold") bold = true;
            else if (m == "fsItalic") italic = true;
            else if (m != "fsUnderline" && m != "fsStrikeOut") InvalidPropertyValue(name);
        }
        font_.SetStyle(bold, italic);
    } else if (name == "OldCreateOrder" || name == "TextHeight" || name == "Scaled") {
        // Stored by the designer; nothing to apply.
    } else if (name == "OnCreate") {
        OnCreate = BindNotifyEvent(*this, name, value, form);
    } else if (name == "OnDestroy") {
        OnDestroy = BindNotifyEvent(*this, name, value, form);
    } else {
        TWinControl::SetLayoutProperty(name, value, form);
    }
}

const TNotifyEvent* TForm::FindNotifyMethod(const std::string& name) const {
    auto it = methods_.find(name);
    // A name registered with the other kind of handler also gives null. The pointer leads into
    // methods_ and is valid only while the entry is.
    return it == methods_.end() ? nullptr : std::get_if<TNotifyEvent>(&it->second);
}

const TMouseMoveEvent* TForm::FindMouseMoveMethod(const std::string& name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : std::get_if<TMouseMoveEvent>(&it->second);
}

void TForm::ReadLayout(std::string_view text) {
    const std::unique_ptr<TLayoutObject> root = ParseLayout(text);
    // Checked before anything is applied, so a layout of another class leaves the form untouched.
    if (root->className != ClassName())
        throw EReadError(Format(SLayoutClassMismatch, root->className.c_str(), ClassName().c_str()));
    if (!root->name.empty()) SetName(root->name);
    ReadObject(*root, this);
    // Bound after the whole tree is read, since a field may name a component at any depth; a
    // missing one or one of the wrong class throws.
    for (const auto& [name, bind] : fields_) {
        TComponent* c = FindComponent(name);
        if (c == nullptr) FieldNotFound(name);
        bind(c);
    }
    Loaded();
}

void TForm::ReadObject(const TLayoutObject& object, TComponent* component) {
    // A component gets its own properties before its children are made, so they enter a parent
    // that already has its stored size.
    for (const TLayoutProperty& p : object.properties) component->SetLayoutProperty(p.name, p.value, this);
    for (const auto& child : object.children) {
        // The form owns the component at whatever depth it is nested; nesting decides only the
        // parent.
        TComponent* created = InsertComponent(CreateComponent(child->className, this));
        created->SetName(child->name);
        if (auto* control = dynamic_cast<TControl*>(created)) {
            auto* parent = dynamic_cast<TWinControl*>(component);
            // A control nested in something that cannot hold controls goes straight on the form.
            // The parent is set before the properties, so bounds and alignment reach it as they
            // are read.
            control->SetParent(parent != nullptr ? parent : this);
        }
        ReadObject(*child, created);
        // Loaded runs from the inside out: a button in a panel first, then the panel, and last the
        // form, from ReadLayout.
        created->Loaded();
    }
}

void TForm::FieldNotFound(const std::string& name) const {
    throw EReadError(Format(SFieldNotFound, name.c_str(), ClassName().c_str()));
}
