// The browser control: navigation through its automation interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/ui/Form.h"
#include "platform/ui/WebBrowser.h"
#include "tests/ui/UiTestSupport.h"

using namespace korvane::win;

namespace {

class BrowserTest : public ::testing::Test {
protected:
    // The form is not shown here; a test that needs it on the screen shows it itself. Add takes
    // over the browser, so the plain pointer is good only as long as the form lives.
    void SetUp() override {
        form = std::make_unique<TForm>(nullptr);
        browser = form->Add(std::make_unique<TWebBrowser>(form.get()));
        browser->SetParent(form.get());
        browser->SetAlign(alClient);
        form->AfterConstruction();
    }
    std::unique_ptr<TForm> form;
    TWebBrowser* browser = nullptr;
};

TEST_F(BrowserTest, NavigateLoadsALocalPage) {
    char dir[] = "/tmp/korvane-ui-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/page.html";
    std::ofstream(path) << "<html><head><title>Loaded</title></head><body>ok</body></html>";
    form->Show();
    const std::string url = "file://" + path;
    browser->Navigate(Utf8ToUtf16(url));
    // The main loop has not run since Navigate, so the address asked for must be answered before
    // the page has loaded, and again unchanged afterwards.
    EXPECT_EQ(browser->LocationURL(), url);
    EXPECT_TRUE(uitest::ProcessUntil([&] {
        const gchar* title = webkit_web_view_get_title(browser->View());
        return title != nullptr && std::string(title) == "Loaded";
    }, 20000));
    EXPECT_EQ(browser->LocationURL(), url);
    std::remove(path.c_str());
    rmdir(dir);
}

TEST_F(BrowserTest, FailingNavigationRaisesTheOleErrorWithItsResult) {
    // An empty address and one with an unclosed IPv6 bracket must fail alike.
    for (const std::u16string& bad : {std::u16string(), std::u16string(u"http://[::1/")}) {
        try {
            browser->Navigate(bad);
            // Reached only when Navigate returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.ErrorCode(), E_INVALIDARG);
            EXPECT_EQ(e.Message(), "The parameter is incorrect");
        }
    }
    // Given optional arguments are refused by their result, omitted ones are the defaults.
    IWebBrowser2* web = browser->DefaultInterface();
    EXPECT_EQ(web, browser->DefaultInterface());
    const OleVariant omitted = EmptyParam();
    OleVariant frame;
    frame.vt = VT_BSTR;
    frame.bstrVal = u"_blank";
    OleVariant wrong;
    wrong.vt = VT_I4;
    // A frame name of the right type is refused as not implemented, while a number in its place is
    // a type mismatch. The wrong variant's value is never set, as its type alone decides.
    EXPECT_EQ(web->Navigate(u"about:blank", &omitted, &frame, &omitted, &omitted), E_NOTIMPL);
    EXPECT_EQ(web->Navigate(u"about:blank", &omitted, &wrong, &omitted, &omitted), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(web->Navigate(u"about:blank", &omitted, &omitted, &omitted, &omitted), S_OK);
    // A null out pointer is answered with a result code, not an exception.
    EXPECT_EQ(web->get_LocationURL(nullptr), E_POINTER);
}

}  // namespace
