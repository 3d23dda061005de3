// The GTK main loop joined to the runtime: hand-overs from threads wake it, and
// the message functions run it.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/rtl/Messages.h"
#include "platform/rtl/Threads.h"
#include "platform/ui/Timer.h"
#include "tests/ui/UiTestSupport.h"

using namespace korvane::win;

namespace {

class TSyncThread : public TThread {
public:
    TSyncThread() : TThread(true) {}
    std::atomic<bool> ranOnMainThread{false};

protected:
    void Execute() override {
        Synchronize([this] { ranOnMainThread = IsMainThread(); });
    }
};

TEST(MainLoop, AHandOverWakesTheBlockedLoopAndRunsOnTheMainThread) {
    TSyncThread thread;
    thread.Resume();
    // Only blocking iterations of the GTK loop: nothing else runs the call.
    const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!thread.ranOnMainThread && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(thread.ranOnMainThread);
    thread.WaitFor();
}

TEST(MainLoop, PeekMessageRunsTheLoopSoTimersFire) {
    TTimer timer(nullptr);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    timer.SetInterval(10);
    MSG msg;
    const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (ticks < 2 && g_get_monotonic_time() < end) {
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        g_usleep(1000);
    }
    EXPECT_GE(ticks, 2);
}

}  // namespace
