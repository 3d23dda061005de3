// The balloon caption: the tooltip each toolbar button shows while the mouse
// moves over it or jumps onto it, its icon clamp, a failing creation, and the
// balloon really on the screen while the main thread waits.
#include <gtest/gtest.h>

#include <array>

#include "app/UnitMainForm.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/ToolTipWindow.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/BalloonWatcher.h"

using namespace korvane::win;

namespace {

// The tooltip's body colour (clInfoBk) as the X server holds it.
constexpr uint32_t kBalloonBody = 0xFFFFE1;

// What the wait hook saw of a balloon while it was up.
struct TSeenBalloon {
    bool seen = false;
    int count = 0;  // balloons shown
    int duration = -1;
    std::string text;
    std::string title;
    WPARAM icon = 99;
    bool mapped = false;
    int x = -1;
    int y = -1;
    int width = 0;
    uint32_t body = 0;
    HWND tip = nullptr;
};

class BalloonTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::StartProgram();
        apptest::ShownMessages().clear();
        SetBalloonWaitHook([this](HWND tip, int duration) {
            TSeenBalloon& b = seen;
            b.seen = true;
            ++b.count;
            b.tip = tip;
            b.duration = duration;
            auto* window = dynamic_cast<TToolTipWindow*>(FindWindowObject(tip));
            if (window == nullptr) return;
            b.text = window->Text();
            b.title = window->Title();
            b.icon = window->Icon();
            GtkWidget* top = window->Toplevel();
            b.mapped = window->Active() && gtk_widget_get_mapped(top);
            gdk_window_get_origin(gtk_widget_get_window(top), &b.x, &b.y);
            b.width = gtk_widget_get_allocated_width(top);
            b.body = apptest::ScreenPixel(top, b.width - 4, gtk_widget_get_allocated_height(top) / 2);
        });
    }
    void TearDown() override {
        SetBalloonWaitHook({});
        SetCreateWindowHook({});
    }
    TSeenBalloon seen;
};

struct TCaptionCase {
    TImage* TMainForm::*field;
    const char* caption;  // as displayed
    int stemX;
};

TEST_F(BalloonTest, EachButtonShowsItsCaptionBelowItForHalfASecond) {
    const std::array<TCaptionCase, 5> cases = {{
        {&TMainForm::Image5, "培训系统", 10},
        {&TMainForm::Image4, "系统介绍", 58},
        {&TMainForm::Image3, "帮助中心", 106},
        {&TMainForm::Image2, "申请账号", 154},
        {&TMainForm::Image1, "联系我们", 202},
    }};
    constexpr int kStemY = 82;
    for (const TCaptionCase& c : cases) {
        SCOPED_TRACE(c.caption);
        seen = {};
        TImage* button = MainForm->*c.field;
        ASSERT_TRUE(button->OnMouseMove);
        // Shift state and pointer position play no part.
        button->OnMouseMove(button, TShiftState{ssLeft}, 17, 3);
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.duration, kBalloonDurationMs);
        EXPECT_EQ(seen.text, c.caption);
        EXPECT_EQ(seen.title, "");
        EXPECT_EQ(seen.icon, TTI_INFO);
        EXPECT_TRUE(seen.mapped);
        // The stem's tip is at the tracked point: the window's top there, its span across it.
        EXPECT_EQ(seen.y, kStemY);
        EXPECT_LT(seen.x, c.stemX);
        EXPECT_GT(seen.x + seen.width, c.stemX);
        EXPECT_EQ(seen.body, kBalloonBody) << std::hex << seen.body;
        EXPECT_FALSE(IsWindow(seen.tip));
    }
    EXPECT_TRUE(apptest::ShownMessages().empty());
}

// Puts the X server's pointer at a point of a control in one jump.
void WarpPointer(TControl* control, int x, int y) {
    int ox = 0;
    int oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(control->Widget()), &ox, &oy);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gdk_device_warp(pointer, gdk_screen_get_default(), ox + x, oy + y);
}

TEST_F(BalloonTest, APointerJumpingOntoAButtonShowsItsCaptionOnce) {
    constexpr int kInsideButton = 24;
    constexpr int kOverThePage = 300;
    WarpPointer(MainForm->wb, kOverThePage, kOverThePage);
    apptest::ProcessFor(100);
    seen = {};
    WarpPointer(MainForm->Image3, kInsideButton, kInsideButton);
    EXPECT_TRUE(apptest::ProcessUntil([&] { return seen.seen; }));
    apptest::ProcessFor(100);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.text, "帮助中心");
    EXPECT_TRUE(seen.mapped);
    // The pointer leaves the toolbar for the tests after this one.
    WarpPointer(MainForm->wb, kOverThePage, kOverThePage);
    apptest::ProcessFor(100);
}

TEST_F(BalloonTest, IconsOutsideZeroToThreeShowNone) {
    const std::array<std::pair<int, WPARAM>, 6> cases = {{
        {-1, TTI_NONE}, {0, TTI_NONE}, {1, TTI_INFO}, {2, TTI_WARNING}, {3, TTI_ERROR}, {4, TTI_NONE},
    }};
    for (const auto& [icon, shown] : cases) {
        SCOPED_TRACE(icon);
        seen = {};
        ShowBalloonTip(MainForm->Handle(), "tip", "Title", 300, 300, icon, 1);
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.icon, shown);
        EXPECT_EQ(seen.title, "Title");
        EXPECT_EQ(seen.duration, 1);
        EXPECT_FALSE(IsWindow(seen.tip));
    }
}

TEST_F(BalloonTest, AFailingTooltipCreationShowsNothingAndRaisesNothing) {
    std::vector<std::string> asked;
    SetCreateWindowHook([&asked](const char* className) {
        asked.emplace_back(className);
        return false;
    });
    EXPECT_NO_THROW(ShowBalloonTip(MainForm->Handle(), "tip", "", 10, 82, 1, kBalloonDurationMs));
    EXPECT_NO_THROW(MainForm->Image3->OnMouseMove(MainForm->Image3, TShiftState{}, 0, 0));
    EXPECT_EQ(asked, (std::vector<std::string>{TOOLTIPS_CLASS, TOOLTIPS_CLASS}));
    // No balloon to wait for.
    EXPECT_FALSE(seen.seen);
    EXPECT_TRUE(apptest::ShownMessages().empty());
}

TEST_F(BalloonTest, TheBalloonIsOnScreenWhileTheMainThreadWaitsAndGoneAfter) {
    SetBalloonWaitHook({});
    constexpr int kStemY = 82;
    TBalloonWatcher watcher(kStemY, kBalloonBody);
    MainForm->Image2->OnMouseMove(MainForm->Image2, TShiftState{}, 0, 0);
    const bool paintedDuringTheWait = watcher.SeenPainted();
    EXPECT_TRUE(paintedDuringTheWait);
    // Destroyed when the call returned: the server unmaps it.
    EXPECT_TRUE(apptest::ProcessUntil([&] { return !watcher.SeenNow(); }));
}

}  // namespace
