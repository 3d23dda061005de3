/*
 * Tests the thread class and the locked list that goes with it, above all how work is handed to
 * the main thread. Synchronize waits for its call to be run there and Queue does not; the calls
 * run when the main thread enters CheckSynchronize or WaitFor. A main thread that blocks in any
 * other way while a worker synchronizes would hold that worker up, so the tests pump or use
 * WaitFor before they end. Bodies capture the test's locals by reference, which is why each
 * started thread has to finish before those locals go.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/ThreadList.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Timing.h"

using namespace korvane::win;

namespace {

// Generous bound for anything that must merely happen eventually.
constexpr auto kEventually = std::chrono::seconds(10);

// Thread whose body is a function given by the test.
class TFunctionThread : public TThread {
public:
    // With createSuspended false, the thread has to be made through NewThread, which starts it
    // once the object is complete; body_ is initialized only after the base class.
    explicit TFunctionThread(std::function<void(TFunctionThread&)> body, bool createSuspended = true)
        : TThread(createSuspended), body_(std::move(body)) {}
    // A thread that never started has no body running and needs no wait.
    ~TFunctionThread() override {
        // The body uses body_: stop before it goes.
        if (Started() && !Finished()) {
            Terminate();
            // A body parked in Suspend cannot notice Terminate until it is resumed, and WaitFor
            // would then not return.
            Resume();
            WaitFor();
        }
    }
    using TThread::SetReturnValue;
    using TThread::Synchronize;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(TFunctionThread&)> body_;
};

// Runs the main thread's hand-overs until done() or the generous bound.
bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Waits up to 10 ms for a call, so the loop does not spin. An exception raised by a queued
        // call leaves through here.
        CheckSynchronize(10);
    }
    return true;
}

TEST(Thread, SynchronizeRunsOnMainThreadAndRaisesTheCallsExceptionInTheCaller) {
    DWORD ranOn = 0;
    std::string caughtClass, caughtMessage;
    TFunctionThread thread([&](TFunctionThread& self) {
        // The main thread runs this while it is inside WaitFor below. Synchronize returns only
        // afterwards, so ranOn needs no lock.
        self.Synchronize([&] { ranOn = GetCurrentThreadId(); });
        try {
            self.Synchronize([] { throw EConvertError("bad value"); });
        } catch (const Exception& e) {
            caughtClass = e.ClassName();
            caughtMessage = e.Message();
        }
    });
    // Before Resume the id is still 0, so it cannot equal the main thread's.
    EXPECT_NE(thread.ThreadID(), MainThreadID());
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(ranOn, MainThreadID());
    EXPECT_EQ(caughtClass, "EConvertError");
    EXPECT_EQ(caughtMessage, "bad value");
    // The exception was caught inside the body; only one that escapes Execute is kept here.
    EXPECT_FALSE(thread.FatalException());
}

TEST(Thread, SynchronizeOnTheMainThreadRunsAtOnce) {
    TFunctionThread thread([](TFunctionThread&) {});
    bool ran = false;
    thread.Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    // The call ran directly, so nothing was left in the queue.
    EXPECT_FALSE(CheckSynchronize(0));
}

TEST(Thread, CheckSynchronizeAnswersWhetherItRanACallAndTimesOut) {
    EXPECT_FALSE(CheckSynchronize(0));

    const DWORD before = timeGetTime();
    EXPECT_FALSE(CheckSynchronize(50));
    // Unsigned subtraction gives the right interval even if the millisecond counter wraps in
    // between.
    EXPECT_GE(timeGetTime() - before, 45u);  // it waited, allowing for the clock's granularity

    std::atomic<bool> ran{false};
    TFunctionThread late([&](TFunctionThread& self) {
        Sleep(30);
        self.Synchronize([&] { ran = true; });
    });
    late.Resume();
    EXPECT_TRUE(CheckSynchronize(10000));  // returns when the call arrives, well before the timeout
    EXPECT_TRUE(ran);
    late.WaitFor();
    EXPECT_FALSE(CheckSynchronize(0));
}

TEST(Thread, CheckSynchronizeRefusesOtherThreads) {
    std::string message;
    std::thread other([&] {
        try {
            CheckSynchronize(0);
        } catch (const EThread& e) {
            message = e.Message();
        }
    });
    other.join();
    EXPECT_NE(message.find("NOT the main thread"), std::string::npos) << message;
}

TEST(Thread, QueuedCallThatFailsRaisesInCheckSynchronizeAndLeavesTheRestQueued) {
    std::vector<int> order;
    std::thread other([&] {
        // Queue returns without waiting for the main thread. That lets this thread be joined while
        // its three calls are still pending; with Synchronize the join would never return.
        TThread::Queue([&] { order.push_back(1); });
        TThread::Queue([] { throw EAbort("queued failure"); });
        TThread::Queue([&] { order.push_back(3); });
    });
    other.join();
    // Call 1 runs, call 2 throws and is used up, and call 3 stays for the next CheckSynchronize.
    EXPECT_THROW(CheckSynchronize(0), EAbort);
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_TRUE(CheckSynchronize(0));
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(Thread, WaitForOnTheMainThreadKeepsSynchronizeFlowing) {
    int calls = 0;
    TFunctionThread thread([&](TFunctionThread& self) {
        // Each call needs the main thread, which is already in WaitFor. Were WaitFor to block
        // without running hand-overs, the two would wait for each other for ever.
        for (int i = 0; i < 3; ++i) self.Synchronize([&] { ++calls; });
        self.SetReturnValue(42);
    });
    thread.Resume();
    EXPECT_EQ(thread.WaitFor(), 42u);
    EXPECT_EQ(calls, 3);
    // The handle stays signalled once the thread has ended, so a wait of 0 succeeds.
    EXPECT_EQ(WaitForSingleObject(thread.Handle(), 0), WAIT_OBJECT_0);
}

TEST(Thread, FreeOnTerminateDeletesOnTheMainThreadAfterOnTerminate) {
    // Steps are added on the worker and on the main thread, and read while the worker may still
    // run, so each access takes the mutex.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> steps;
        void Add(const std::string& step) {
            std::lock_guard<std::mutex> lock(mutex);
            // The suffix records the thread that took the step, which lets one comparison check
            // both order and place.
            steps.push_back(step + (IsMainThread() ? "@main" : "@thread"));
        }
        std::vector<std::string> Steps() {
            std::lock_guard<std::mutex> lock(mutex);
            return steps;
        }
    } log;
    class TLoggingThread : public TThread {
    public:
        explicit TLoggingThread(Log& log) : TThread(true), log_(log) {}
        ~TLoggingThread() override { log_.Add("destroy"); }

    protected:
        void Execute() override { log_.Add("execute"); }

    private:
        Log& log_;  // not owned
    };
    // Created with new and never deleted here: after the end of Execute the object deletes itself,
    // so the pointer must not be used once the thread may have finished.
    auto* thread = new TLoggingThread(log);
    thread->SetFreeOnTerminate(true);
    thread->OnTerminate = [&](TObject* sender) {
        EXPECT_EQ(sender, thread);
        log.Add("terminate");
    };
    // The object could be deleted during the wait, so WaitFor refuses a thread that frees itself.
    // The thread is still suspended at this point, so the pointer is valid.
    EXPECT_THROW(thread->WaitFor(), EThread);
    thread->Resume();
    // OnTerminate and the deletion both need the main thread, so it has to pump until all three
    // steps are logged.
    ASSERT_TRUE(PumpUntil([&] { return log.Steps().size() == 3; }));
    EXPECT_EQ(log.Steps(), (std::vector<std::string>{"execute@thread", "terminate@main", "destroy@main"}));
}

TEST(Thread, SuspendedCreationAndTerminationBeforeTheStart) {
    struct Case {
        const char* name;
        bool terminateFirst;
        bool expectExecute;
    };
    const Case cases[] = {{"resumed", false, true}, {"terminated before resume", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> executed{false};
        bool terminated = false;
        TFunctionThread thread([&](TFunctionThread&) { executed = true; });
        thread.OnTerminate = [&](TObject*) { terminated = true; };
        // Gives a thread that wrongly started at once the time to show it.
        Sleep(20);
        EXPECT_FALSE(executed);
        EXPECT_TRUE(thread.Suspended());
        EXPECT_EQ(WaitForSingleObject(thread.Handle(), 0), WAIT_TIMEOUT);
        // Terminate before the start makes the thread skip Execute, yet it still has to be resumed
        // to finish: WaitFor returns and OnTerminate runs as usual.
        if (c.terminateFirst) thread.Terminate();
        thread.Resume();
        thread.WaitFor();
        EXPECT_EQ(executed.load(), c.expectExecute);
        EXPECT_TRUE(terminated);  // OnTerminate runs either way
    }
}

TEST(Thread, NotSuspendedCreationStartsAfterConstruction) {
    std::atomic<bool> executed{false};
    std::unique_ptr<TFunctionThread> thread(
        NewThread<TFunctionThread>([&](TFunctionThread&) { executed = true; }, false));
    thread->WaitFor();
    EXPECT_TRUE(executed);
}

TEST(Thread, DestroyingAThreadThatNeverStartedRunsNothing) {
    bool executed = false, terminated = false;
    {
        // Leaves the inner scope without Resume, so the destructor meets a thread that was never
        // started.
        TFunctionThread thread([&](TFunctionThread&) { executed = true; });
        thread.OnTerminate = [&](TObject*) { terminated = true; };
    }
    EXPECT_FALSE(executed);
    EXPECT_FALSE(terminated);
}

TEST(Thread, TerminatedBodyEndsAndEscapedExceptionIsKept) {
    TFunctionThread polling([](TFunctionThread& self) {
        while (!self.Terminated()) Sleep(1);
        // Escapes Execute on purpose. It neither ends the process nor comes out of WaitFor, but is
        // kept as an exception pointer that can be rethrown.
        throw EInvalidOperation("after stop");
    });
    polling.Resume();
    Sleep(10);
    polling.Terminate();
    polling.WaitFor();
    ASSERT_TRUE(polling.FatalException());
    try {
        std::rethrow_exception(polling.FatalException());
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "after stop");
    }
}

TEST(Thread, SelfSuspendParksUntilResume) {
    std::atomic<int> stage{0};
    TFunctionThread thread([&](TFunctionThread& self) {
        stage = 1;
        self.Suspend();
        stage = 2;
    });
    thread.Resume();
    // Both conditions are needed: Suspended() is also true before the start, and stage becomes 1
    // shortly before the body parks itself.
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    while (!(stage == 1 && thread.Suspended()) && std::chrono::steady_clock::now() < deadline) Sleep(1);
    ASSERT_TRUE(thread.Suspended());
    EXPECT_THROW(thread.Suspend(), EThread);  // a running body is only parked by itself
    Sleep(10);
    EXPECT_EQ(stage.load(), 1);
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(stage.load(), 2);
}

// Lowering is always permitted, so it must show in the kernel's view: set
// before the system thread exists, it is applied when the thread starts; set
// while it runs, at once.
TEST(Thread, PriorityIsStoredAndLoweringIsApplied) {
    for (const bool beforeStart : {true, false}) {
        SCOPED_TRACE(beforeStart ? "set before the start" : "set while running");
        const HANDLE checked = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        // The body waits so that the system thread still exists when its priority is read. The
        // event is manual reset and captured by value.
        TFunctionThread thread([checked](TFunctionThread&) { WaitForSingleObject(checked, INFINITE); });
        for (TThreadPriority p : {tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical}) {
            thread.SetPriority(p);
            EXPECT_EQ(thread.Priority(), p);
        }
        // The loop above ended at tpTimeCritical, so a known level is set before the start. In the
        // second case the change to tpLower then comes while the thread runs.
        thread.SetPriority(beforeStart ? tpLower : tpNormal);
        thread.Resume();
        if (!beforeStart) thread.SetPriority(tpLower);
        // getpriority may return -1 as a valid value, so only errno tells an error, and it must be
        // cleared first.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread.ThreadID()));
        EXPECT_EQ(errno, 0);
        // A higher nice value means a lower priority; normal is usually 0.
        EXPECT_GE(nice, 5);
        // Must come before WaitFor, since the body ends only when this event is set.
        SetEvent(checked);
        thread.WaitFor();
        CloseHandle(checked);
    }
}

TEST(Thread, AThreadThatNeverRunsHasNoSystemThread) {
    TFunctionThread thread([](TFunctionThread&) {});
    EXPECT_EQ(thread.ThreadID(), 0u);
    EXPECT_TRUE(thread.Suspended());
    EXPECT_FALSE(thread.Started());
    EXPECT_EQ(WaitForSingleObject(thread.Handle(), 0), WAIT_TIMEOUT);
}

TEST(Thread, WakeHookFiresAfterTheCallIsQueued) {
    // As a UI loop uses it: woken by the hook, the main thread finds the call.
    const HANDLE woken = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    SetWakeMainThreadHook([woken] { SetEvent(woken); });
    bool ran = false;
    TFunctionThread thread([&](TFunctionThread& self) { self.Synchronize([&] { ran = true; }); });
    thread.Resume();
    EXPECT_EQ(WaitForSingleObject(woken, 10000), WAIT_OBJECT_0);
    // A timeout of 0 leaves no time for a late arrival: the call has to be in the queue already
    // when the hook fires.
    EXPECT_TRUE(CheckSynchronize(0));
    EXPECT_TRUE(ran);
    thread.WaitFor();
    // The hook is shared by the whole program, so it is removed before the handle it signals is
    // closed.
    SetWakeMainThreadHook(nullptr);
    CloseHandle(woken);
}

TEST(ThreadList, LockIsReentrantForItsHolderAndExcludesOthers) {
    TThreadList list;
    int item = 0;
    TList* locked = list.LockList();
    // The second lock raises a count, and each LockList needs its own UnlockList. After the first
    // unlock the other thread is therefore still kept out of Add.
    EXPECT_EQ(list.LockList(), locked);  // the holder may lock again
    std::atomic<bool> added{false};
    std::thread other([&] {
        list.Add(&item);
        added = true;
    });
    Sleep(30);
    EXPECT_FALSE(added);
    list.UnlockList();
    Sleep(30);
    EXPECT_FALSE(added);  // still held once
    EXPECT_EQ(locked->Count(), 0);
    list.UnlockList();
    other.join();
    // Holds the lock until the end of the scope, so no UnlockList is needed.
    TThreadList::Locked guard(list);
    EXPECT_EQ(guard->Count(), 1);
    EXPECT_EQ(guard->Get(0), &item);
}

TEST(ThreadList, HolderOnTheMainThreadRunsAFinishingStepThatTakesTheSameLock) {
    // A drawing call holds the painters' list while it waits; the painter's
    // finishing step, handed to the main thread, removes it from that list.
    TThreadList painters;
    // Declared before the painter and set by its destructor, so it must outlive the thread object.
    std::atomic<bool> destroyed{false};
    class TPainterLike : public TThread {
    public:
        explicit TPainterLike(std::atomic<bool>& destroyed) : TThread(true), destroyed_(destroyed) {}
        ~TPainterLike() override { destroyed_ = true; }

    protected:
        void Execute() override {
            while (!Terminated()) Synchronize([] {});
        }

    private:
        std::atomic<bool>& destroyed_;  // not owned
    };
    auto* painter = new TPainterLike(destroyed);
    painter->SetFreeOnTerminate(true);
    // Runs on the main thread, which already holds this list's lock in the loop below. It gets
    // through only because the lock may be taken again by its holder.
    painter->OnTerminate = [&](TObject* sender) { painters.Remove(sender); };
    painters.Add(painter);
    {
        TThreadList::Locked guard(painters);
        painter->Resume();
        EXPECT_TRUE(CheckSynchronize(10000));  // it is running and handing calls over
        painter->Terminate();
        const auto deadline = std::chrono::steady_clock::now() + kEventually;
        // Keeps pumping with the lock held: the painter may be waiting in Synchronize, and its
        // OnTerminate, which empties the list, also needs this thread.
        while (guard->Count() > 0 && std::chrono::steady_clock::now() < deadline)
            if (!CheckSynchronize(0)) Sleep(0);
        EXPECT_EQ(guard->Count(), 0);
    }
    // Leaving the list and being deleted are separate steps, so the deletion may still need
    // pumping after the guard is gone.
    EXPECT_TRUE(PumpUntil([&] { return destroyed.load(); }));
}

TEST(ThreadList, DuplicatesPolicy) {
    struct Case {
        TDuplicates duplicates;
        int32_t countAfterTwoAdds;
        bool raises;
    };
    // The same pointer is added twice. dupIgnore drops the second add silently, dupAccept keeps
    // both, and dupError raises and leaves the count at 1.
    const Case cases[] = {{dupIgnore, 1, false}, {dupAccept, 2, false}, {dupError, 1, true}};
    for (const Case& c : cases) {
        TThreadList list;
        list.SetDuplicates(c.duplicates);
        int item = 0;
        list.Add(&item);
        if (c.raises)
            EXPECT_THROW(list.Add(&item), EListError);
        else
            list.Add(&item);
        // The temporary guard holds the lock to the end of this statement, so the list is free
        // again for Remove.
        EXPECT_EQ(TThreadList::Locked(list)->Count(), c.countAfterTwoAdds);
        list.Remove(&item);
        list.Clear();
        EXPECT_EQ(TThreadList::Locked(list)->Count(), 0);
    }
}

}  // namespace
