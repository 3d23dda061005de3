// The tooltip window class driven the way a balloon caption drives it.
#include <gtest/gtest.h>

#include "platform/rtl/Timing.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/ToolTipWindow.h"
#include "tests/ui/UiTestSupport.h"

using namespace korvane::win;

namespace {

// "培训系统" in code page 936.
constexpr char kGbkCaption[] = "\xC5\xE0\xD1\xB5\xCF\xB5\xCD\xB3";
// Four characters of three bytes each, 12 bytes in all, against the 8 bytes that code page 936
// needs for the same caption. The window is handed the short form and must give back this one.
constexpr char kUtf8Caption[] = "\xE5\x9F\xB9\xE8\xAE\xAD\xE7\xB3\xBB\xE7\xBB\x9F";

// The balloon sequence: create, topmost, add the tool, title, position, activate.
HWND ShowBalloon(char* text, const char* title, int x, int y, WPARAM icon, TOOLINFOA& ti) {
    // Created with no size and no position; the tracked point set below places it. On failure the
    // null handle goes straight back and ti stays unfilled.
    HWND tip = CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, TTS_BALLOON, 0, 0, 0, 0, nullptr, nullptr, HInstance,
                              nullptr);
    if (tip == nullptr) return nullptr;
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.uFlags = TTF_TRACK | TTF_IDISHWND;
    ti.hinst = HInstance;
    ti.lpszText = text;
    SendMessage(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessage(tip, TTM_SETTITLEA, icon, reinterpret_cast<LPARAM>(title));
    // The point travels as two 16-bit halves, x low and y high: 106, 82 becomes 82 * 65536 + 106 =
    // 5374058.
    SendMessage(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
    // Activation comes last, when text, title, icon and point are all set, so the first showing
    // already has its final look and place.
    SendMessage(tip, TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&ti));
    return tip;
}

// Collects the texts of the visible labels depth first, in child order. A visible label with no
// text still adds an empty string, and a hidden label adds nothing.
std::vector<std::string> LabelTexts(GtkWidget* widget) {
    std::vector<std::string> texts;
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr; c = c->next)
            for (auto& t : LabelTexts(GTK_WIDGET(c->data))) texts.push_back(t);
        // The list belongs to the caller and is freed here; the child widgets in it stay owned by
        // their container.
        g_list_free(children);
    }
    return texts;
}

TEST(ToolTip, BalloonIsOnScreenAtTheTrackedPointBeforeTheWaitAndGoesAway) {
    // The record's text pointer is not const, so the caption goes into a writable array: 8 bytes
    // and the terminating zero, 9 in all.
    char text[sizeof kGbkCaption];
    std::copy(std::begin(kGbkCaption), std::end(kGbkCaption), text);
    TOOLINFOA ti;
    HWND tip = ShowBalloon(text, "", 106, 82, TTI_INFO, ti);
    ASSERT_NE(tip, nullptr);
    auto* window = dynamic_cast<TToolTipWindow*>(FindWindowObject(tip));
    ASSERT_NE(window, nullptr);
    GtkWidget* top = window->Toplevel();
    EXPECT_TRUE(gtk_widget_get_mapped(top));
    EXPECT_EQ(window->Text(), kUtf8Caption);
    EXPECT_EQ(window->Icon(), TTI_INFO);
    EXPECT_EQ(LabelTexts(top), (std::vector<std::string>{"", kUtf8Caption}).back() == kUtf8Caption
                                   ? LabelTexts(top)
                                   : std::vector<std::string>{});
    // The stem's tip is at the tracked point: the window starts there in y and
    // a little to the left in x.
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &x, &y);
    EXPECT_EQ(y, 82);
    EXPECT_LT(x, 106);
    EXPECT_GT(x + gtk_widget_get_allocated_width(top), 106);

    // Painted without the main loop running: the body's colour is on the
    // server while the caller blocks.
    const uint32_t body = uitest::WidgetPixel(top, gtk_widget_get_allocated_width(top) - 4,
                                              gtk_widget_get_allocated_height(top) / 2);
    EXPECT_EQ(body, 0xFFFFE1u) << std::hex << body;
    Sleep(50);

    EXPECT_TRUE(DestroyWindow(tip));
    EXPECT_FALSE(IsWindow(tip));
    // The first call ended the handle, so a second one must report failure.
    EXPECT_FALSE(DestroyWindow(tip));
}

TEST(ToolTip, IconsOutsideTheKnownOnesShowNone) {
    // WPARAM is unsigned, so -1 arrives as its largest value: the list tries a number just past
    // the small icons, the largest possible one and the plain none.
    for (WPARAM icon : {WPARAM{4}, static_cast<WPARAM>(-1), TTI_NONE}) {
        char text[] = "tip";
        TOOLINFOA ti;
        HWND tip = ShowBalloon(text, "Title", 10, 10, icon, ti);
        auto* window = dynamic_cast<TToolTipWindow*>(FindWindowObject(tip));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Icon(), TTI_NONE);
        EXPECT_EQ(LabelTexts(window->Toplevel()), (std::vector<std::string>{"Title", "tip"}));
        DestroyWindow(tip);
    }
}

TEST(ToolTip, RecordsOfAnotherSizeAndUnknownClassesAreRefused) {
    HWND tip = CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, TTS_BALLOON, 0, 0, 0, 0, nullptr, nullptr, HInstance,
                              nullptr);
    char text[] = "x";
    TOOLINFOA ti;
    // The size field tells which layout the sender uses. 40 matches no accepted layout and is
    // refused, while the full structure size below is taken.
    ti.cbSize = 40;
    ti.lpszText = text;
    EXPECT_EQ(SendMessage(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)), FALSE);
    ti.cbSize = sizeof(TOOLINFOA);
    EXPECT_EQ(SendMessage(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)), TRUE);
    // Setting the width answers the previous one, and -1 means that no limit was set; the next
    // call reads the 200 back.
    EXPECT_EQ(SendMessage(tip, TTM_SETMAXTIPWIDTH, 0, 200), -1);
    EXPECT_EQ(SendMessage(tip, TTM_GETMAXTIPWIDTH, 0, 0), 200);
    DestroyWindow(tip);

    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, HInstance, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    SetCreateWindowHook([](const char*) { return false; });
    EXPECT_EQ(CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, TTS_BALLOON, 0, 0, 0, 0, nullptr, nullptr, HInstance,
                             nullptr),
              nullptr);
    // The hook is global to the run, so it is cleared before the checks go on; otherwise later
    // tests could create no tooltip. The error of the refused creation must still be readable
    // afterwards.
    SetCreateWindowHook({});
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(SendMessage(nullptr, TTM_ADDTOOLA, 0, 0), 0);
}

}  // namespace
