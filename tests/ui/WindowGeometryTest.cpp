// The main window's kept place: written as it moves, resizes and maximises,
// put back on a new window; a place on no monitor, a damaged file, a file of
// something else and sizes out of range leave the window where it opens, and
// a damaged file is moved aside when the place is next written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ui/WindowGeometry.h"
#include "tests/ui/LocalPageServer.h"
#include "tests/ui/UiTestSupport.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

GtkWindow* NewWindow(int x, int y, int w, int h) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, "geometry");
    gtk_window_set_default_size(window, w, h);
    gtk_window_move(window, x, y);
    return window;
}

bool Placed(GtkWindow* window, int x, int y, int w, int h) {
    return uitest::ProcessUntil([&] {
        int px = 0, py = 0, pw = 0, ph = 0;
        gtk_window_get_position(window, &px, &py);
        gtk_window_get_size(window, &pw, &ph);
        return px == x && py == y && pw == w && ph == h;
    });
}

TEST(WindowGeometry, KeptAsItChangesAndPutBackOnTheNextWindow) {
    TTempDir dir;
    const std::string file = (dir.Path() / "config" / "window.ini").string();
    GtkWindow* first = NewWindow(40, 30, 500, 400);
    gtk_widget_show(GTK_WIDGET(first));
    ASSERT_TRUE(uitest::ProcessUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(first)); }));
    EXPECT_FALSE(RememberWindowGeometry(first, "Main", file));
    gtk_window_move(first, 120, 90);
    gtk_window_resize(first, 640, 420);
    ASSERT_TRUE(Placed(first, 120, 90, 640, 420));
    ASSERT_TRUE(uitest::ProcessUntil([&] {
        const auto kept = ReadWindowGeometry(file, "Main");
        return kept && kept->x == 120 && kept->y == 90 && kept->width == 640 && kept->height == 420;
    }));
    gtk_window_maximize(first);
    ASSERT_TRUE(uitest::ProcessUntil([&] {
        const auto kept = ReadWindowGeometry(file, "Main");
        return kept && kept->maximized;
    }));
    // The size to go back to is the one before maximising.
    auto kept = ReadWindowGeometry(file, "Main");
    EXPECT_EQ(kept->width, 640);
    EXPECT_EQ(kept->height, 420);
    gtk_widget_destroy(GTK_WIDGET(first));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);

    // Put back on a window already shown (its move arrives after the call)
    // and on one shown after it: both come back maximised, and unmaximised
    // they go back to the kept place, which stays in the file.
    for (const bool shownFirst : {true, false}) {
        SCOPED_TRACE(shownFirst ? "shown before" : "shown after");
        GtkWindow* second = NewWindow(10, 10, 300, 200);
        if (shownFirst) {
            gtk_widget_show(GTK_WIDGET(second));
            ASSERT_TRUE(uitest::ProcessUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(second)); }));
        }
        EXPECT_TRUE(RememberWindowGeometry(second, "Main", file));
        if (!shownFirst) gtk_widget_show(GTK_WIDGET(second));
        EXPECT_TRUE(uitest::ProcessUntil([&] { return gtk_window_is_maximized(second); }, 10000));
        gtk_window_unmaximize(second);
        EXPECT_TRUE(Placed(second, 120, 90, 640, 420));
        // Written as it goes: unmaximised now, at the kept place.
        EXPECT_TRUE(uitest::ProcessUntil([&] {
            kept = ReadWindowGeometry(file, "Main");
            return kept && !kept->maximized;
        }));
        gtk_widget_destroy(GTK_WIDGET(second));
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->x, 120);
        EXPECT_EQ(kept->y, 90);
        EXPECT_EQ(kept->width, 640);
        EXPECT_EQ(kept->height, 420);
        ASSERT_TRUE(WriteWindowGeometry(file, "Main", TWindowGeometry{120, 90, 640, 420, true}));
    }
}

TEST(WindowGeometry, UnusableKeptPlacesLeaveTheWindowWhereItOpens) {
    TTempDir dir;
    const std::string file = (dir.Path() / "window.ini").string();
    GdkRectangle screen{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"off every monitor", "[Main]\nX=" + std::to_string(screen.x + screen.width + 50) +
                                  "\nY=10\nWidth=400\nHeight=300\nMaximized=false\n"},
        {"above the screen", "[Main]\nX=10\nY=-500\nWidth=400\nHeight=300\nMaximized=false\n"},
        {"a damaged file", std::string("\x7f\x45\x4c\x46\x02\x01 not text [at all\n", 24)},
        {"not a place", "[Main]\nX=left\nY=10\nWidth=400\nHeight=300\nMaximized=false\n"},
        {"a size out of range", "[Main]\nX=10\nY=10\nWidth=0\nHeight=99999999\nMaximized=false\n"},
        {"another program's group", "[Colours]\nX=10\n"},
    };
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::trunc) << c.content;
        GtkWindow* window = NewWindow(30, 40, 320, 240);
        gtk_widget_show(GTK_WIDGET(window));
        ASSERT_TRUE(Placed(window, 30, 40, 320, 240)) << c.what;
        EXPECT_FALSE(RememberWindowGeometry(window, "Main", file)) << c.what;
        uitest::ProcessFor(200);
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_get_size(window, &w, &h);
        EXPECT_EQ(x, 30) << c.what;
        EXPECT_EQ(y, 40) << c.what;
        EXPECT_EQ(w, 320) << c.what;
        EXPECT_EQ(h, 240) << c.what;
        gtk_widget_destroy(GTK_WIDGET(window));
    }
    // A damaged file is kept aside when the place is written; another
    // program's groups stay in the file beside ours.
    std::ofstream(file, std::ios::trunc) << cases[2].content;
    ASSERT_TRUE(WriteWindowGeometry(file, "Main", TWindowGeometry{5, 6, 300, 200, false}));
    EXPECT_EQ(ReadFile(file + ".damaged"), cases[2].content);
    std::ofstream(file, std::ios::app) << "\n[Colours]\nTheme=dark\n";
    ASSERT_TRUE(WriteWindowGeometry(file, "Main", TWindowGeometry{7, 8, 300, 200, true}));
    EXPECT_NE(ReadFile(file).find("Theme=dark"), std::string::npos);
    const auto kept = ReadWindowGeometry(file, "Main");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->x, 7);
    EXPECT_TRUE(kept->maximized);
}

}  // namespace
