// Only Xlib here: its macros and type names collide with the GDI's.
#include "tests/app/BalloonWatcher.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// Keeps the low 24 bits of the pixel, so that any bits above them do not spoil the comparison.
constexpr unsigned long kRgbMask = 0xFFFFFF;
constexpr int kBodyInset = 4;  // from the right edge, clear of the rounded corner
}  // namespace

// The thread starts in the initialiser list; thread_ is the last member declared, so the flags it
// uses are already set up.
TBalloonWatcher::TBalloonWatcher(int top, uint32_t bodyColor)
    : top_(top), bodyColor_(bodyColor), thread_([this] { Run(); }) {}

// The loop sees the flag after its current round and sleep; joining keeps the members alive until
// then.
TBalloonWatcher::~TBalloonWatcher() {
    stop_ = true;
    thread_.join();
}

void TBalloonWatcher::Run() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    while (!stop_) {
        bool now = false;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(display, children[i], &a) == 0) continue;
                if (a.map_state != IsViewable || !a.override_redirect || a.y != top_) continue;
                now = true;
                XImage* image =
                    XGetImage(display, children[i], a.width - kBodyInset, a.height / 2, 1, 1, AllPlanes, ZPixmap);
                if (image != nullptr) {
                    // This flag stays set once a match is found, while seenNow_ is replaced after
                    // each round.
                    if ((XGetPixel(image, 0, 0) & kRgbMask) == bodyColor_) seenPainted_ = true;
                    XDestroyImage(image);
                }
            }
            if (children != nullptr) XFree(children);
        }
        seenNow_ = now;
        std::this_thread::sleep_for(kPollInterval);
    }
    XCloseDisplay(display);
}
