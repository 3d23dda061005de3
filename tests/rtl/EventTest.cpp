/*
 * Exercises the platform layer's event objects and millisecond clocks with real sleeps and
 * threads. A table of scripts covers single-threaded resets and timeouts; the later tests put
 * threads into waits and check how many are released, what a closed handle answers and how handles
 * opened under one name share state. Sleeps give a thread time to reach its wait, so the order of
 * sleep, set and close matters. A name keeps its event while a handle to it is open, so the tests
 * close what they open.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Timing.h"

using namespace korvane::win;

namespace {

// Owns an event handle for the length of a test.
struct ScopedEvent {
    HANDLE handle;
    ScopedEvent(BOOL manualReset, BOOL initialState, const char* name = nullptr)
        : handle(CreateEvent(nullptr, manualReset, initialState, name)) {}
    ~ScopedEvent() { CloseHandle(handle); }
    // A copy would close the same handle a second time.
    ScopedEvent(const ScopedEvent&) = delete;
    ScopedEvent& operator=(const ScopedEvent&) = delete;
};

enum class Op { Set, Reset, Wait0, Wait30 };

TEST(Event, ResetModesAndTimeouts) {
    struct Case {
        const char* name;
        BOOL manualReset;
        BOOL initialState;
        std::vector<std::pair<Op, DWORD>> steps;  // operation and, for waits, the expected result
    };
    // In the third script two sets come before two waits: the first wait takes the release and the
    // second times out, because an auto event holds one signal and not a count.
    const Case cases[] = {
        {"auto, initially set: one wait consumes it", FALSE, TRUE,
         {{Op::Wait0, WAIT_OBJECT_0}, {Op::Wait0, WAIT_TIMEOUT}}},
        {"auto, set later", FALSE, FALSE,
         {{Op::Wait30, WAIT_TIMEOUT}, {Op::Set, 0}, {Op::Wait30, WAIT_OBJECT_0}, {Op::Wait0, WAIT_TIMEOUT}}},
        {"auto, set twice is still one release", FALSE, FALSE,
         {{Op::Set, 0}, {Op::Set, 0}, {Op::Wait0, WAIT_OBJECT_0}, {Op::Wait0, WAIT_TIMEOUT}}},
        {"auto, reset before the wait", FALSE, TRUE, {{Op::Reset, 0}, {Op::Wait0, WAIT_TIMEOUT}}},
        {"manual stays set until reset", TRUE, TRUE,
         {{Op::Wait0, WAIT_OBJECT_0}, {Op::Wait30, WAIT_OBJECT_0}, {Op::Reset, 0}, {Op::Wait30, WAIT_TIMEOUT}}},
        {"manual, set later", TRUE, FALSE,
         {{Op::Wait0, WAIT_TIMEOUT}, {Op::Set, 0}, {Op::Wait0, WAIT_OBJECT_0}, {Op::Wait0, WAIT_OBJECT_0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEvent event(c.manualReset, c.initialState);
        ASSERT_NE(event.handle, nullptr);
        // Only the waits use the expected value; the 0 beside Set and Reset is a filler.
        for (const auto& [op, expected] : c.steps) {
            switch (op) {
                case Op::Set: EXPECT_EQ(SetEvent(event.handle), TRUE); break;
                case Op::Reset: EXPECT_EQ(ResetEvent(event.handle), TRUE); break;
                case Op::Wait0: EXPECT_EQ(WaitForSingleObject(event.handle, 0), expected); break;
                case Op::Wait30: EXPECT_EQ(WaitForSingleObject(event.handle, 30), expected); break;
            }
        }
    }
}

TEST(Event, TimedWaitLastsItsTimeout) {
    ScopedEvent event(FALSE, FALSE);
    const DWORD before = timeGetTime();
    EXPECT_EQ(WaitForSingleObject(event.handle, 60), WAIT_TIMEOUT);
    // The bound lies 5 ms under the timeout, so rounding in the clock does not fail the test.
    EXPECT_GE(timeGetTime() - before, 55u);
}

TEST(Event, SetReleasesOneWaiterOfAnAutoEventAndAllOfAManualOne) {
    struct Case {
        BOOL manualReset;
        int releasedByFirstSet;
    };
    constexpr int kWaiters = 3;
    for (const Case& c : {Case{FALSE, 1}, Case{TRUE, kWaiters}}) {
        SCOPED_TRACE(c.manualReset ? "manual" : "auto");
        ScopedEvent event(c.manualReset, FALSE);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < kWaiters; ++i)
            waiters.emplace_back([&] {
                // The wait has no timeout, so each thread ends only when a set reaches it.
                if (WaitForSingleObject(event.handle, INFINITE) == WAIT_OBJECT_0) ++released;
            });
        Sleep(30);
        EXPECT_EQ(released.load(), 0);
        SetEvent(event.handle);
        // Give every waiter the chance to (wrongly) pass.
        for (int spin = 0; spin < 100 && released.load() < c.releasedByFirstSet; ++spin) Sleep(5);
        // The loop above stops as soon as the expected count is reached; this pause lets a surplus
        // waiter be counted too.
        Sleep(30);
        EXPECT_EQ(released.load(), c.releasedByFirstSet);
        // Two auto waiters are still blocked here and need a set each. Sets that come before a
        // waiter wakes merge into one, so the loop goes by the count of released threads.
        while (released.load() < kWaiters) {
            SetEvent(event.handle);
            Sleep(1);
        }
        for (auto& waiter : waiters) waiter.join();
    }
}

TEST(Event, ClosedAndBogusHandlesFailWithoutHarm) {
    // The event is set when it closes, so a wait that still reached it would answer WAIT_OBJECT_0
    // and not WAIT_FAILED.
    const HANDLE event = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    ASSERT_EQ(CloseHandle(event), TRUE);
    const HANDLE bogus[] = {event, nullptr, reinterpret_cast<HANDLE>(0x1234567), reinterpret_cast<HANDLE>(-1)};
    for (HANDLE handle : bogus) {
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
        // Even an endless wait has to return at once here, or the test would hang.
        EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_FAILED);
        EXPECT_EQ(SetEvent(handle), FALSE);
        EXPECT_EQ(ResetEvent(handle), FALSE);
        EXPECT_EQ(CloseHandle(handle), FALSE);
    }
    // Handles are not reused, so the closed one stays invalid after new ones appear.
    ScopedEvent later(TRUE, TRUE);
    EXPECT_NE(later.handle, event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

TEST(Event, WaitInProgressSurvivesCloseOfItsHandle) {
    const HANDLE second = CreateEvent(nullptr, FALSE, FALSE, "korvane-test-survivor");
    const HANDLE shared = CreateEvent(nullptr, FALSE, FALSE, "korvane-test-survivor");
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] { result = WaitForSingleObject(second, INFINITE); });
    // The waiter must be inside its wait before the close; a wait begun afterwards would find an
    // invalid handle.
    Sleep(20);
    CloseHandle(second);
    SetEvent(shared);  // the same named event, through its other handle
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    CloseHandle(shared);
}

TEST(Event, NamedEventsShareOneObjectUntilTheLastHandleCloses) {
    const HANDLE first = CreateEvent(nullptr, TRUE, FALSE, "korvane-test-named");
    const HANDLE again = CreateEvent(nullptr, FALSE, TRUE, "korvane-test-named");  // mode and state ignored
    ASSERT_NE(first, again);
    // The timeout shows that the initial state TRUE of the second creation had no effect.
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);  // manual reset, from the first creation
    CloseHandle(first);
    CloseHandle(again);
    // The old event was left set, so a timeout below proves that this is a new one.
    ScopedEvent fresh(FALSE, FALSE, "korvane-test-named");
    EXPECT_EQ(WaitForSingleObject(fresh.handle, 0), WAIT_TIMEOUT);
}

TEST(Timing, ClocksAdvanceWithSleep) {
    const DWORD time0 = timeGetTime();
    const DWORD tick0 = GetTickCount();
    Sleep(0);
    Sleep(25);
    EXPECT_GE(timeGetTime() - time0, 24u);
    EXPECT_GE(GetTickCount() - tick0, 24u);
    // The subtraction is unsigned: from 0xFFFFFFF0 to 9 it gives 25, while a clock that stepped
    // back by 1 ms would give 4294967295 and fail.
    EXPECT_LT(timeGetTime() - time0, 60000u);  // wrapping difference stays small and positive
}

}  // namespace
