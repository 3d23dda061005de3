// The main window: the service's pages in the browser under a toolbar of five
// picture buttons, each sending the browser to its page and showing its
// caption in a balloon while the mouse moves over it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/ui/Panel.h"
#include "platform/ui/WebBrowser.h"
#include "platform/ui/WinUser.h"

// The service's deployment: the training system, the maker's site and the help centre.
inline constexpr const char16_t* HomePageAddress = u"https://training.korvane.example";
inline constexpr const char16_t* SiteAddress = u"https://www.korvane.example";
inline constexpr const char16_t* HelpCentreAddress = u"https://help.korvane.example";

inline constexpr const char16_t* kIntroductionPath = u"/lms_18_3.html";
inline constexpr const char16_t* kAccountApplicationPath = u"/experience_9.html";
inline constexpr const char16_t* kContactPath = u"/about_us_9_2_0.html";

// How long a button's caption stays.
inline constexpr int kBalloonDurationMs = 500;
// From a button's place in the toolbar to the balloon's stem.
inline constexpr int32_t kBalloonOffsetX = 10;
inline constexpr int32_t kBalloonOffsetY = 80;

// Shows text (and title, both 8-bit texts of the ANSI code page) in a
// balloon tooltip whose stem points at (x, y) on the screen, for duration
// milliseconds, then destroys it. The calling thread waits the whole time.
// icon is a title icon (0 none, 1 information, 2 warning, 3 error; other
// values are none). window is not used. A tooltip that cannot be created
// shows nothing.
void ShowBalloonTip(korvane::win::HWND window, const std::string& text, const std::string& title, int x, int y,
                    int icon, int duration);

// Replaces the wait of ShowBalloonTip (empty: back to Sleep); the hook gets
// the balloon while it is on screen and the duration to wait. For tests.
using TBalloonWaitHook = std::function<void(korvane::win::HWND tip, int duration)>;
void SetBalloonWaitHook(TBalloonWaitHook hook);

class TMainForm : public TForm {
public:
    explicit TMainForm(TComponent* owner);
    ~TMainForm() override;
    std::string ClassName() const override { return "TMainForm"; }

    TPanel* Panel1 = nullptr;
    TWebBrowser* wb = nullptr;
    TImage* Image5 = nullptr;
    TImage* Image4 = nullptr;
    TImage* Image3 = nullptr;
    TImage* Image2 = nullptr;
    TImage* Image1 = nullptr;

    void FormCreate(TObject* sender);
    // The user closes the window: the page may ask to stay first.
    void FormCloseQuery(TObject* sender, bool& canClose);
    void Image5Click(TObject* sender);
    void Image4Click(TObject* sender);
    void Image3Click(TObject* sender);
    void Image2Click(TObject* sender);
    void Image1Click(TObject* sender);
    void Image5MouseMove(TObject* sender, TShiftState shift, int32_t x, int32_t y);
    void Image4MouseMove(TObject* sender, TShiftState shift, int32_t x, int32_t y);
    void Image3MouseMove(TObject* sender, TShiftState shift, int32_t x, int32_t y);
    void Image2MouseMove(TObject* sender, TShiftState shift, int32_t x, int32_t y);
    void Image1MouseMove(TObject* sender, TShiftState shift, int32_t x, int32_t y);

    // Ctrl+Shift+G shows the GIF preview window, which nothing else shows.
    static constexpr guint kPreviewShortcutKey = GDK_KEY_g;
    static constexpr GdkModifierType kPreviewShortcutModifiers =
        static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

private:
    void Navigate(const std::u16string& address);
    // The button's caption in a balloon below it.
    void ShowCaption(TImage* button, const std::string& caption);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);

    gulong keyHandler_ = 0;
};

extern TMainForm* MainForm;
