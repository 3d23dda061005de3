/*
 * Presents a WebKitGTK view as a control of this toolkit. The constructor builds the widget tree
 * and connects the error pages, dialogs, fullscreen handling, downloads and popups to that one
 * view. Navigation and address reads pass through an interface object made on first use, which
 * answers with HRESULT codes that the control's own methods hand to OleCheck. Text is UTF-16 at
 * that interface and UTF-8 towards WebKit, so both converters sit on the path. Reload, history,
 * zoom, print and key handling go straight to shared browser functions with the view as argument.
 */
#include "platform/ui/WebBrowser.h"

#include "platform/ui/BrowserCommands.h"
#include "platform/ui/BrowserDialogs.h"
#include "platform/ui/BrowserErrorPage.h"
#include "platform/ui/BrowserFullscreen.h"
#include "platform/ui/BrowserPageArea.h"
#include "platform/ui/BrowserSession.h"
#include "platform/ui/Layout.h"
#include "platform/ui/WinControl.h"

using namespace korvane::win;

namespace {
constexpr int32_t kDefaultWidth = 300;
constexpr int32_t kDefaultHeight = 150;
constexpr const char* kDefaultScheme = "http://";

// The scheme is detected by syntax alone, without checking that it is a known one. A plain name
// such as "intranet" has none and gets the default prefix; "about:blank" has one and passes
// unchanged.
std::string WithScheme(const std::string& address) {
    if (g_uri_peek_scheme(address.c_str()) != nullptr) return address;
    // A bare host name, as typed into an address bar.
    return kDefaultScheme + address;
}

// An optional argument: omitted or empty is the default; anything else is not
// offered by this browser.
HRESULT CheckOptional(const OleVariant* v, VARTYPE expected) {
    // The order of the tests decides the error. For an argument expected as VT_I4, VT_EMPTY gives
    // S_OK, a VT_BSTR gives DISP_E_TYPEMISMATCH, and a real VT_I4 gives E_NOTIMPL.
    if (v == nullptr || IsOmitted(*v) || v->vt == VT_EMPTY) return S_OK;
    if (v->vt != expected) return DISP_E_TYPEMISMATCH;
    return E_NOTIMPL;
}
}  // namespace

std::string Utf16ToUtf8(const std::u16string& text) {
    glong written = 0;
    gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()), static_cast<glong>(text.size()),
                                  nullptr, &written, nullptr);
    // GLib returns null for malformed input such as an unpaired surrogate. The result is then
    // empty, which Navigate relies on to reject such an address.
    if (utf8 == nullptr) return {};
    std::string out(utf8, static_cast<size_t>(written));
    g_free(utf8);
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    // Counts 16-bit units, not characters: one outside the basic plane adds two. That is the
    // length u16string needs.
    glong written = 0;
    gunichar2* utf16 = g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &written, nullptr);
    if (utf16 == nullptr) return {};
    std::u16string out(reinterpret_cast<const char16_t*>(utf16), static_cast<size_t>(written));
    g_free(utf16);
    return out;
}

class TWebBrowser::TBrowserInterface : public IWebBrowser2 {
public:
    // Keeps the bare view pointer for its whole life, so it must not be used once the view is
    // gone.
    explicit TBrowserInterface(WebKitWebView* view) : view_(view) {}

    HRESULT Navigate(const std::u16string& url, const OleVariant* flags, const OleVariant* targetFrameName,
                     const OleVariant* postData, const OleVariant* headers) override {
        // The optional arguments are checked before the address and in this order, so the first
        // one that fails determines the result even when the address is bad too.
        for (auto [arg, type] : {std::pair{flags, VT_I4}, std::pair{targetFrameName, VT_BSTR},
                                 std::pair{postData, VT_BSTR}, std::pair{headers, VT_BSTR}}) {
            const HRESULT hr = CheckOptional(arg, type);
            if (FAILED(hr)) return hr;
        }
        std::string address = Utf16ToUtf8(url);
        if (url.empty() || address.empty()) return E_INVALIDARG;
        address = WithScheme(address);
        if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr)) return E_INVALIDARG;
        // Loading is asynchronous, so S_OK means only that it was started. A page that fails to
        // load does not show up in this result.
        webkit_web_view_load_uri(view_, address.c_str());
        return S_OK;
    }

    HRESULT get_LocationURL(std::u16string* url) override {
        if (url == nullptr) return E_POINTER;
        // WebKit gives null while the view has no address yet; the caller then gets an empty
        // string and S_OK.
        const gchar* uri = webkit_web_view_get_uri(view_);
        *url = Utf8ToUtf16(uri != nullptr ? uri : "");
        return S_OK;
    }

private:
    WebKitWebView* view_;  // not owned; the control owns the view
};

TWebBrowser::TWebBrowser(TComponent* owner) : TControl(owner) {
    // One session for all views: a login made in one lasts in the others and
    // in the next run of the program.
    GtkWidget* view = webkit_web_view_new_with_context(SharedWebContext());
    view_ = WEBKIT_WEB_VIEW(view);
    // The GPU where the display offers GL, software drawing where it does not.
    ApplyBrowserAcceleration(view_);
    downloads_ = std::make_unique<TDownloadBar>();
    downloads_->Attach(view_);
    GtkWidget* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The page area expands into all spare height, while the download bar, packed without
    // expansion, takes only the height it asks for at the bottom.
    gtk_box_pack_start(GTK_BOX(area), MakeBrowserPageArea(view_), TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(area), downloads_->Widget(), FALSE, FALSE, 0);
    gtk_widget_show(view);
    SetWidget(area);
    SetBounds(0, 0, kDefaultWidth, kDefaultHeight);
    ShowErrorPagesIn(view_);
    ShowBrowserDialogsIn(view_);
    ShowPageAloneInFullscreen(view_, downloads_->Widget(), [this](bool entering) { ShowPageAlone(entering); });
    popups_ = std::make_unique<TBrowserPopups>(view_);
}

TWebBrowser::~TWebBrowser() = default;

IWebBrowser2* TWebBrowser::DefaultInterface() {
    // Made once and kept, so callers share one object that belongs to the control and must not
    // delete it.
    if (!interface_) interface_ = std::make_unique<TBrowserInterface>(View());
    return interface_.get();
}

void TWebBrowser::Navigate(const std::u16string& url) {
    // One empty value can serve all four arguments because they are passed by pointer and
    // CheckOptional accepts it for either type.
    const OleVariant empty = EmptyParam();
    OleCheck(DefaultInterface()->Navigate(url, &empty, &empty, &empty, &empty));
}

std::string TWebBrowser::LocationURL() {
    std::u16string url;
    OleCheck(DefaultInterface()->get_LocationURL(&url));
    return Utf16ToUtf8(url);
}

// In fullscreen the page fills the window alone: the other controls of its
// window (the toolbar) are hidden and come back as they were.
void TWebBrowser::ShowPageAlone(bool alone) {
    if (alone) {
        hiddenForFullscreen_.clear();
        if (Parent() != nullptr)
            for (int32_t i = 0; i < Parent()->ControlCount(); ++i) {
                TControl* c = Parent()->Controls(i);
                // Only siblings visible now are remembered, so a control that was already hidden
                // stays hidden after fullscreen ends.
                if (c != this && c->Visible()) hiddenForFullscreen_.push_back(c);
            }
        alignBeforeFullscreen_ = Align();
        // Hiding comes before the switch to alClient because the parent's layout pass skips
        // invisible controls. The page then gets the whole client rectangle instead of what the
        // toolbar leaves.
        for (TControl* c : hiddenForFullscreen_) c->Hide();
        SetAlign(alClient);
    } else {
        SetAlign(alignBeforeFullscreen_);
        // A sibling that has meanwhile moved to another parent is not shown again here.
        for (TControl* c : hiddenForFullscreen_)
            if (Parent() != nullptr && c->Parent() == Parent()) c->Show();
        hiddenForFullscreen_.clear();
    }
}

void TWebBrowser::Reload() { BrowserReload(View()); }
void TWebBrowser::GoBack() { BrowserGoBack(View()); }
void TWebBrowser::GoForward() { BrowserGoForward(View()); }
double TWebBrowser::ZoomLevel() const { return webkit_web_view_get_zoom_level(View()); }
void TWebBrowser::ZoomIn() { BrowserZoomIn(View()); }
void TWebBrowser::ZoomOut() { BrowserZoomOut(View()); }
void TWebBrowser::ResetZoom() { BrowserResetZoom(View()); }
void TWebBrowser::Print() { BrowserPrint(View()); }
bool TWebBrowser::HandleKey(const GdkEventKey& event) { return HandleBrowserKey(View(), event); }

void TWebBrowser::SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) {
    if (name == "ControlData") {
        // The control's persisted state; a new view starts in its default state.
        value.AsBinary(*this, name);
    } else {
        TControl::SetLayoutProperty(name, value, form);
    }
}
