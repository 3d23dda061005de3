// The embedded web browser: a WebKit view driven through the browser's
// automation interface.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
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
    virtual HRESULT Navigate(const std::u16string& url, const OleVariant* flags, const OleVariant* targetFrameName,
                             const OleVariant* postData, const OleVariant* headers) = 0;
    virtual HRESULT get_LocationURL(std::u16string* url) = 0;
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

    WebKitWebView* View() const { return WEBKIT_WEB_VIEW(Widget()); }

    void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) override;

private:
    class TBrowserInterface;
    std::unique_ptr<TBrowserInterface> interface_;
};

std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);
