#include "app/UnitMainForm.h"

#include <algorithm>

#include "app/uMain.h"
#include "platform/rtl/Timing.h"
#include "platform/ui/Application.h"
#include "platform/ui/AnsiText.h"
#include "platform/ui/BrowserDialogs.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/LayoutResource.h"

using namespace korvane::win;

KORVANE_LAYOUT(kLayout_TMainForm);

TMainForm* MainForm = nullptr;

namespace {

TBalloonWaitHook balloonWaitHook;

// The buttons' captions, the same texts as their hints, held as 8-bit texts
// of code page 936 as the tooltip takes them.
struct TButtonCaptions {
    std::string training = Utf8ToAnsi("培训系统");
    std::string introduction = Utf8ToAnsi("系统介绍");
    std::string helpCentre = Utf8ToAnsi("帮助中心");
    std::string account = Utf8ToAnsi("申请账号");
    std::string contact = Utf8ToAnsi("联系我们");
};

const TButtonCaptions& Captions() {
    static const TButtonCaptions captions;
    return captions;
}

// Destroys the tooltip window on every way out of ShowBalloonTip.
class TToolTipHandle {
public:
    explicit TToolTipHandle(HWND hwnd) : hwnd_(hwnd) {}
    ~TToolTipHandle() {
        if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    }
    TToolTipHandle(const TToolTipHandle&) = delete;
    TToolTipHandle& operator=(const TToolTipHandle&) = delete;
    HWND Get() const { return hwnd_; }

private:
    HWND hwnd_;
};

}  // namespace

void SetBalloonWaitHook(TBalloonWaitHook hook) { balloonWaitHook = std::move(hook); }

void ShowBalloonTip(HWND /*window*/, const std::string& text, const std::string& title, int x, int y, int icon,
                    int duration) {
    const TToolTipHandle tip(CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, TTS_BALLOON, 0, 0, 0, 0, nullptr, nullptr,
                                            HInstance, nullptr));
    if (tip.Get() == nullptr) return;
    SetWindowPos(tip.Get(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);

    // The tool record points at the text; the tooltip copies it when the tool is added.
    std::string body = text;
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.uFlags = TTF_TRACK | TTF_IDISHWND;
    ti.hinst = HInstance;
    ti.lpszText = body.data();
    SendMessage(tip.Get(), TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));

    // Only none, information, warning and error are title icons.
    if (icon < static_cast<int>(TTI_NONE) || icon > static_cast<int>(TTI_ERROR)) icon = static_cast<int>(TTI_NONE);
    SendMessage(tip.Get(), TTM_SETTITLEA, static_cast<WPARAM>(icon), reinterpret_cast<LPARAM>(title.c_str()));
    SendMessage(tip.Get(), TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
    SendMessage(tip.Get(), TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));

    // A negative duration waits not at all (as an unsigned count it would be weeks).
    if (balloonWaitHook)
        balloonWaitHook(tip.Get(), duration);
    else
        Sleep(static_cast<DWORD>(std::max(0, duration)));
}

TMainForm::TMainForm(TComponent* owner) : TForm(owner) {
    RegisterField("Panel1", Panel1);
    RegisterField("wb", wb);
    RegisterField("Image5", Image5);
    RegisterField("Image4", Image4);
    RegisterField("Image3", Image3);
    RegisterField("Image2", Image2);
    RegisterField("Image1", Image1);
    RegisterMethod("FormCreate", TNotifyEvent([this](TObject* s) { FormCreate(s); }));
    RegisterMethod("Image5Click", TNotifyEvent([this](TObject* s) { Image5Click(s); }));
    RegisterMethod("Image4Click", TNotifyEvent([this](TObject* s) { Image4Click(s); }));
    RegisterMethod("Image3Click", TNotifyEvent([this](TObject* s) { Image3Click(s); }));
    RegisterMethod("Image2Click", TNotifyEvent([this](TObject* s) { Image2Click(s); }));
    RegisterMethod("Image1Click", TNotifyEvent([this](TObject* s) { Image1Click(s); }));
    RegisterMethod("Image5MouseMove", TMouseMoveEvent([this](TObject* s, TShiftState sh, int32_t x, int32_t y) {
                       Image5MouseMove(s, sh, x, y);
                   }));
    RegisterMethod("Image4MouseMove", TMouseMoveEvent([this](TObject* s, TShiftState sh, int32_t x, int32_t y) {
                       Image4MouseMove(s, sh, x, y);
                   }));
    RegisterMethod("Image3MouseMove", TMouseMoveEvent([this](TObject* s, TShiftState sh, int32_t x, int32_t y) {
                       Image3MouseMove(s, sh, x, y);
                   }));
    RegisterMethod("Image2MouseMove", TMouseMoveEvent([this](TObject* s, TShiftState sh, int32_t x, int32_t y) {
                       Image2MouseMove(s, sh, x, y);
                   }));
    RegisterMethod("Image1MouseMove", TMouseMoveEvent([this](TObject* s, TShiftState sh, int32_t x, int32_t y) {
                       Image1MouseMove(s, sh, x, y);
                   }));
    ReadLayout(kLayout_TMainForm);
    OnCloseQuery = [this](TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
    keyHandler_ = g_signal_connect(Widget(), "key-press-event", G_CALLBACK(OnKeyPress), this);
}

TMainForm::~TMainForm() {
    if (keyHandler_ != 0) g_signal_handler_disconnect(Widget(), keyHandler_);
    if (MainForm == this) MainForm = nullptr;
}

// Fitting the window to the work area replaces its stored size and centred place.
void TMainForm::FormCreate(TObject*) {
    SetAlign(alClient);
    Navigate(HomePageAddress);
}

// The window closes once the page lets it go (at once without a beforeunload
// handler; a second close while the page asks closes too), and the program
// ends as the main window's closing ends it.
void TMainForm::FormCloseQuery(TObject*, bool& canClose) {
    canClose = false;
    CloseAskingThePage(wb->View(), [this] { Application->Guard(this, [this] { Close(); }); });
}

void TMainForm::Navigate(const std::u16string& address) { wb->Navigate(address); }

void TMainForm::Image5Click(TObject*) { Navigate(HomePageAddress); }
void TMainForm::Image4Click(TObject*) { Navigate(std::u16string(SiteAddress) + kIntroductionPath); }
void TMainForm::Image3Click(TObject*) { Navigate(HelpCentreAddress); }
void TMainForm::Image2Click(TObject*) { Navigate(std::u16string(SiteAddress) + kAccountApplicationPath); }
void TMainForm::Image1Click(TObject*) { Navigate(std::u16string(SiteAddress) + kContactPath); }

// The button's place in the toolbar goes to the tooltip as a screen position:
// with the window at the work area's top-left corner the stem is just below
// the button.
void TMainForm::ShowCaption(TImage* button, const std::string& caption) {
    ShowBalloonTip(Handle(), caption, "", button->Left() + kBalloonOffsetX, button->Top() + kBalloonOffsetY,
                   static_cast<int>(TTI_INFO), kBalloonDurationMs);
}

void TMainForm::Image5MouseMove(TObject*, TShiftState, int32_t, int32_t) { ShowCaption(Image5, Captions().training); }
void TMainForm::Image4MouseMove(TObject*, TShiftState, int32_t, int32_t) {
    ShowCaption(Image4, Captions().introduction);
}
void TMainForm::Image3MouseMove(TObject*, TShiftState, int32_t, int32_t) { ShowCaption(Image3, Captions().helpCentre); }
void TMainForm::Image2MouseMove(TObject*, TShiftState, int32_t, int32_t) { ShowCaption(Image2, Captions().account); }
void TMainForm::Image1MouseMove(TObject*, TShiftState, int32_t, int32_t) { ShowCaption(Image1, Captions().contact); }

// Runs before the window hands the key to the focused browser, so the
// shortcuts and the browser's command keys work wherever the focus is; every
// other key goes on to the page.
gboolean TMainForm::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* form = static_cast<TMainForm*>(self);
    const auto held = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    if (gdk_keyval_to_lower(event->keyval) == kPreviewShortcutKey && held == kPreviewShortcutModifiers) {
        if (Form1 != nullptr) Application->Guard(Form1, [] { Form1->Show(); });
        return TRUE;
    }
    bool handled = false;
    if (form->wb != nullptr) Application->Guard(form->wb, [&] { handled = form->wb->HandleKey(*event); });
    return handled ? TRUE : FALSE;
}
