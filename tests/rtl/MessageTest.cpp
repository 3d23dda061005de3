/*
 * Exercises a Win32-style message queue kept per thread: posting, peeking, blocking retrieval,
 * translation and dispatch to registered window procedures. Most tests run on the main thread and
 * share its one queue, so the fixture drains it before and after each test. The pump hook and the
 * table of window procedures also outlive a test, so what a test registers there must be taken out
 * again before the locals its lambdas capture go away. Worker threads get queues of their own,
 * which end with them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/rtl/Messages.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Timing.h"

using namespace korvane::win;

namespace {

// Window handles here are plain numbers that the tests pass on and compare. Messages and
// procedures are matched by the handle's value, so ids must differ within a test.
HWND FakeWindow(uintptr_t id) { return reinterpret_cast<HWND>(id); }

// Each test starts and ends with an empty queue on the main thread and no hooks.
class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override { Drain(); }
    void TearDown() override {
        // The hook goes first: Drain peeks on the main thread, and each such peek would call a
        // hook whose captured locals ended with the test body.
        SetMessagePumpHook(nullptr);
        Drain();
    }
    // Peeks until the queue reports nothing. With no filter this also takes a pending quit, which
    // would otherwise end a GetMessage loop in a later test.
    static void Drain() {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // The messages of the queue in retrieval order, taken out.
    static std::vector<UINT> Take(HWND hwnd = nullptr, UINT min = 0, UINT max = 0) {
        std::vector<UINT> taken;
        MSG msg;
        while (PeekMessage(&msg, hwnd, min, max, PM_REMOVE)) taken.push_back(msg.message);
        return taken;
    }
};

TEST_F(MessageQueueTest, QuitComesAfterEveryPostedMessageAndCarriesItsCode) {
    PostMessage(nullptr, WM_USER + 1, 0, 0);
    PostQuitMessage(7);
    PostMessage(nullptr, WM_USER + 2, 0, 0);  // posted after the quit, still retrieved before it

    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));  // found whatever the filter
    EXPECT_EQ(msg.message, WM_QUIT);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);  // no-remove leaves it first
    // The peeks above used PM_NOREMOVE, so all three are still there. The quit comes last although
    // it was posted second.
    EXPECT_EQ(Take(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT}));
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // taking the quit cleared it
}

TEST_F(MessageQueueTest, QuitTakenAndPostedAgainReachesTheOuterLoop) {
    // A loop pumping inside a drawing call meets the quit, puts it back and
    // stops; the application's own loop then ends with the original code.
    PostMessage(nullptr, WM_USER, 0, 0);
    PostQuitMessage(3);
    std::vector<UINT> innerSaw;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        innerSaw.push_back(msg.message);
        if (msg.message == WM_QUIT) {
            // Retrieving the quit cleared it, so without this second post the outer GetMessage
            // would have nothing to return and would wait. wParam holds the exit code, here 3, and
            // has to be handed on.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(innerSaw, (std::vector<UINT>{WM_USER, WM_QUIT}));
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(MessageQueueTest, FiltersByWindowAndRange) {
    const HWND a = FakeWindow(0x100), b = FakeWindow(0x200);
    struct Case {
        const char* name;
        HWND hwnd;
        UINT min, max;
        // The messages expected in posting order; whatever the filter passes over stays in the
        // queue.
        std::vector<UINT> found;
    };
    // Both range bounds are inclusive, as the WM_TIMER to WM_TIMER case shows, and 0 with 0 means
    // no range. The case "range" passes a null window, which accepts any window, so it finds the
    // thread message WM_USER and window a's WM_USER + 5. kThreadMessagesOnly instead limits the
    // result to messages posted without a window.
    const Case cases[] = {
        {"window a", a, 0, 0, {WM_TIMER, WM_USER + 5}},
        {"window b", b, 0, 0, {WM_PAINT}},
        {"thread messages", kThreadMessagesOnly, 0, 0, {WM_USER}},
        {"range", nullptr, WM_USER, WM_USER + 10, {WM_USER, WM_USER + 5}},
        {"window and range", a, WM_TIMER, WM_TIMER, {WM_TIMER}},
        {"nothing in range", nullptr, WM_KEYDOWN, WM_CHAR, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostMessage(a, WM_TIMER, 0, 0);
        PostMessage(b, WM_PAINT, 0, 0);
        PostMessage(nullptr, WM_USER, 0, 0);
        PostMessage(a, WM_USER + 5, 0, 0);
        EXPECT_EQ(Take(c.hwnd, c.min, c.max), c.found);
        // Removes what the filter left behind, so each case starts with just its own four
        // messages.
        Drain();
    }
}

TEST_F(MessageQueueTest, DispatchCallsTheRegisteredProcedureAndIgnoresOthers) {
    const HWND window = FakeWindow(0x300), stranger = FakeWindow(0x301);
    std::vector<std::pair<UINT, WPARAM>> seen;
    // The result is derived from lParam so that it can be traced back through DispatchMessage: 21
    // * 2 gives 42. The other two messages have no procedure and give 0.
    RegisterWindowProc(window, [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        EXPECT_EQ(hwnd, window);
        seen.emplace_back(message, wParam);
        return lParam * 2;
    });
    PostMessage(window, WM_USER + 1, 11, 21);
    PostMessage(stranger, WM_USER + 2, 12, 22);
    PostMessage(nullptr, WM_USER + 3, 13, 23);
    std::vector<LRESULT> results;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) results.push_back(DispatchMessage(&msg));
    EXPECT_EQ(results, (std::vector<LRESULT>{42, 0, 0}));
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 1, 11}}));

    // The procedure captures seen and window by reference, so it must be unregistered before they
    // go out of scope. The message posted next shows that dispatch then finds no procedure.
    UnregisterWindowProc(window);
    PostMessage(window, WM_USER + 4, 0, 1);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessage(&msg), 0);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(MessageQueueTest, PostsReachTheThreadThatOwnsTheWindow) {
    const HWND window = FakeWindow(0x400);
    // Manual reset and not signalled at first; it tells the main thread that the worker is ready.
    const HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> workerId{0}, procRanOn{0};
    std::atomic<WPARAM> received{0};
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        RegisterWindowProc(window, [&](HWND, UINT, WPARAM wParam, LPARAM) -> LRESULT {
            procRanOn = GetCurrentThreadId();
            received = wParam;
            return 0;
        });
        // Signalled only after the id is stored and the procedure registered. Registration ties
        // the window to this thread; a post made earlier could not be routed here.
        SetEvent(ready);
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
        UnregisterWindowProc(window);
    });
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(PostMessage(window, WM_USER, 99, 0), TRUE);
    // Sent after the window's message, so the worker dispatches that one first; then GetMessage
    // returns 0 for the quit and the loop ends.
    EXPECT_EQ(PostThreadMessage(workerId, WM_QUIT, 0, 0), TRUE);
    worker.join();
    EXPECT_EQ(procRanOn.load(), workerId.load());
    EXPECT_EQ(received.load(), 99u);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // nothing landed on the main thread
    // The thread is gone and so is its queue.
    EXPECT_EQ(PostThreadMessage(workerId, WM_USER, 0, 0), FALSE);
    CloseHandle(ready);
}

TEST_F(MessageQueueTest, MainThreadGetMessageWakesForPostsAndRunsHandOversMeanwhile) {
    bool synchronized = false;
    class TPoster : public TThread {
    public:
        explicit TPoster(bool& flag) : TThread(true), flag_(flag) {}

    protected:
        void Execute() override {
            Sleep(20);
            // Blocks until the main thread has run the call from inside its GetMessage. The flag
            // is therefore set before the message below is posted, and a plain bool is enough.
            Synchronize([this] { flag_ = true; });
            PostThreadMessage(MainThreadID(), WM_USER + 9, 5, 0);
        }

    private:
        bool& flag_;  // not owned
    } poster(synchronized);
    poster.Resume();
    MSG msg;
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 9u);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_TRUE(synchronized);
    // The thread may still be finishing after its post; wait before poster and the flag it refers
    // to are destroyed.
    poster.WaitFor();
}

TEST_F(MessageQueueTest, PumpHookRunsOneLoopIterationPerPeekAndMayBlockInGetMessage) {
    std::vector<bool> calls;
    SetMessagePumpHook([&](bool mayBlock) {
        calls.push_back(mayBlock);
        // The real loop dispatches its own events; here it delivers one message
        // on its first blocking iteration.
        if (mayBlock) PostMessage(nullptr, WM_USER + 7, 0, 0);
    });
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(calls, (std::vector<bool>{false}));
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 7u);
    // The first false is the earlier PeekMessage. GetMessage adds the other three: a non-blocking
    // iteration that finds nothing, a blocking one in which the hook posts, and a non-blocking one
    // after it.
    EXPECT_EQ(calls, (std::vector<bool>{false, false, true, false}));

    std::vector<bool> otherThreadCalls;
    std::thread other([&] {
        MSG m;
        PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
        // Copied after this thread's own peek, so an extra hook call would make the size 5.
        otherThreadCalls = calls;
    });
    other.join();
    EXPECT_EQ(otherThreadCalls.size(), 4u);  // only the main thread runs the real loop
}

TEST_F(MessageQueueTest, TranslateTurnsKeysIntoCharactersRetrievedNext) {
    struct Case {
        UINT message;
        WPARAM key;
        BOOL translated;
        UINT charMessage;  // WM_NULL: none
        WPARAM character;
    };
    // Letters come out in lower case because no shift key is down. F1 and a key release still
    // answer TRUE, although they produce no character: the result tells that the message was a key
    // message.
    const Case cases[] = {
        {WM_KEYDOWN, 'A', TRUE, WM_CHAR, 'a'},      {WM_KEYDOWN, '7', TRUE, WM_CHAR, '7'},
        {WM_KEYDOWN, VK_RETURN, TRUE, WM_CHAR, '\r'}, {WM_SYSKEYDOWN, 'F', TRUE, WM_SYSCHAR, 'f'},
        {WM_KEYDOWN, 0x70 /* F1 */, TRUE, WM_NULL, 0}, {WM_KEYUP, 'A', TRUE, WM_NULL, 0},
        {WM_TIMER, 'A', FALSE, WM_NULL, 0},
    };
    const HWND window = FakeWindow(0x500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        PostMessage(window, WM_USER, 0, 0);  // already waiting: the character still comes first
        MSG key;
        key.hwnd = window;
        key.message = c.message;
        key.wParam = c.key;
        // An arbitrary value that must reappear unchanged in the character message.
        key.lParam = 0x1E0001;
        EXPECT_EQ(TranslateMessage(&key), c.translated);
        MSG next;
        ASSERT_TRUE(PeekMessage(&next, nullptr, 0, 0, PM_REMOVE));
        if (c.charMessage != WM_NULL) {
            EXPECT_EQ(next.message, c.charMessage);
            EXPECT_EQ(next.wParam, c.character);
            EXPECT_EQ(next.hwnd, window);
            EXPECT_EQ(next.lParam, key.lParam);
            // The character was taken by the first peek, so a second one fetches the waiting
            // WM_USER. Without a character the first peek already returned it; either way the
            // queue is empty for the next case.
            ASSERT_TRUE(PeekMessage(&next, nullptr, 0, 0, PM_REMOVE));
        }
        EXPECT_EQ(next.message, WM_USER);
    }
}

TEST_F(MessageQueueTest, MissingBuffersAndQueuesFail) {
    EXPECT_EQ(PeekMessage(nullptr, nullptr, 0, 0, PM_REMOVE), FALSE);
    // An error is -1, which counts as true in a plain condition; a loop has to test for a result
    // above 0, as the worker's loop above does.
    EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(DispatchMessage(nullptr), 0);
    EXPECT_EQ(TranslateMessage(nullptr), FALSE);
    std::atomic<DWORD> goneId{0};
    std::thread gone([&] { goneId = GetCurrentThreadId(); });  // never made a queue
    gone.join();
    EXPECT_EQ(PostThreadMessage(goneId, WM_USER, 0, 0), FALSE);
}

}  // namespace
