// The embedded web browser: a WebKit view driven through the browser's
// automation interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/BrowserCommands.h"
#include "platform/ui/BrowserPopup.h"
#include "platform/ui/Control.h"
#include "platform/ui/DownloadBar.h"
#include "platform/ui/OleTypes.h"

#include <webkit2/webkit2.h>

// The browser's automation interface, as far as the program drives it.
class IWebBrowser2 {
public:
    virtual ~IWebBrowser2() = default;
    // Starts loading url (UTF-16); returns at once. Flags, TargetFrameName,
    // PostData and Headers may each be omitted (EmptyParam) or VT_EMPTY; given
    // values are not supported (E_NOTIMPL) and wrongly typed ones fail with
    // DISP_E_TYPEMISMATCH. An address that cannot be a web address is E_INVALIDARG.
    virtual korvane::win::HRESULT Navigate(const std::u16string& url, const OleVariant* flags,
                                           const OleVariant* targetFrameName, const OleVariant* postData,
                                           const OleVariant* headers) = 0;
    virtual korvane::win::HRESULT get_LocationURL(std::u16string* url) = 0;
};

class TWebBrowser : public TControl {
public:
    explicit TWebBrowser(TComponent* owner);
    ~TWebBrowser() override;
    std::string ClassName() const override { return "TWebBrowser"; }

    // Navigates with every optional argument omitted; a failing result raises EOleSysError.
    void Navigate(const std::u16string& url);
    // The interface, fetched on first use and kept.
    IWebBrowser2* DefaultInterface();
    // The address of the page shown or being loaded, as UTF-8.
    std::string LocationURL();

    // The page view; the control's widget holds it above the download bar.
    WebKitWebView* View() const { return view_; }
    // The downloads of the view's pages, and of windows they opened that
    // showed nothing but a download.
    TDownloadBar& Downloads() const { return *downloads_; }

    // The browser's own commands, as its keys give them.
    void Reload();
    void GoBack();     // no step when the history has none
    void GoForward();
    // Zooming by steps within bounds, as BrowserZoomIn and BrowserZoomOut do.
    void ZoomIn();
    void ZoomOut();
    void ResetZoom();
    double ZoomLevel() const;  // 1.0 is 100%
    // Shows the desktop's print dialog for the page, over the browser's
    // window; returns when the dialog closes, the printing going on after.
    void Print();

    // Runs the browser command the key stands for (F5, Alt+Left, Alt+Right,
    // Ctrl with + = - 0 or their keypad keys, Ctrl+P); false for any other
    // key, which is left to the page.
    bool HandleKey(const GdkEventKey& event);

    static constexpr int kZoomStepPercent = kBrowserZoomStepPercent;
    static constexpr int kMinZoomPercent = kBrowserMinZoomPercent;
    static constexpr int kMaxZoomPercent = kBrowserMaxZoomPercent;

    // The windows the pages opened (links to a new window, window.open),
    // also from pages of those windows; they close with the control.
    std::vector<GtkWindow*> PopupWindows() const { return popups_->Windows(); }

    void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) override;

private:
    class TBrowserInterface;
    void ShowPageAlone(bool alone);
    std::vector<TControl*> hiddenForFullscreen_;  // not owned; siblings hidden while the page is fullscreen
    TAlign alignBeforeFullscreen_ = alNone;
    std::unique_ptr<TBrowserInterface> interface_;
    WebKitWebView* view_;  // owned by the control's widget
    std::unique_ptr<TDownloadBar> downloads_;
    std::unique_ptr<TBrowserPopups> popups_;
};

std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);
