/*
 * Starts system threads for TThread objects and carries calls from them to the main thread. A
 * worker puts a SyncRequest into the one SyncQueue; CheckSynchronize, or a main-thread wait for
 * another thread, takes it out and runs it, and a waiting caller then gets the outcome back. Two
 * kinds of lock are in play: the queue's mutex_ guards pending requests and their done flags,
 * while a thread's stateMutex_ guards its start, suspend and finish flags. ThreadProc publishes
 * its end through both sides, since the main thread sleeps on the queue and other threads sleep on
 * stateChanged_.
 */
#include "platform/rtl/Threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>

#include "platform/rtl/SyncObjs.h"

using namespace korvane::win;

namespace {

// One call handed to the main thread. A waiting request is completed by the
// main thread and read back by the thread that queued it.
struct SyncRequest {
    TThreadMethod method;
    // Decides where an exception of the call goes: true stores it in error for the waiting thread,
    // false lets it escape from RunPending on the main thread.
    bool waits = false;
    bool done = false;
    std::exception_ptr error;
};

// One mutex serves two conditions: arrived_ wakes the main thread for new work, completed_ wakes
// threads whose request is done. Calls run with the mutex released, so a call may itself queue or
// signal without deadlock.
class SyncQueue {
public:
    static SyncQueue& Instance() {
        static SyncQueue queue;
        return queue;
    }

    void Enqueue(std::shared_ptr<SyncRequest> request) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.push_back(std::move(request));
        }
        Signal();
    }

    void Signal() {
        // Taking the lock orders this wake-up after any state change that a
        // waiter's predicate reads, so no wake-up is lost.
        { std::lock_guard<std::mutex> lock(mutex_); }
        arrived_.notify_all();
        TWakeMainThreadHook hook;
        {
            std::lock_guard<std::mutex> lock(hookMutex_);
            // Copied under its own lock and called after both locks are released, so a hook that
            // uses the queue or replaces itself does not deadlock.
            hook = hook_;
        }
        if (hook) hook();
    }

    void SetHook(TWakeMainThreadHook hook) {
        std::lock_guard<std::mutex> lock(hookMutex_);
        hook_ = std::move(hook);
    }

    bool WaitForWork(DWORD timeout, const std::function<bool()>& ready) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Evaluated with mutex_ held, so ready must not call back into this queue.
        const auto workOrReady = [&] { return !pending_.empty() || (ready && ready()); };
        if (timeout == INFINITE) {
            arrived_.wait(lock, workOrReady);
            return true;
        }
        // The result is the predicate's value at the end, so work arriving just at the timeout
        // still counts. A timeout of 0 is a plain test.
        return arrived_.wait_for(lock, std::chrono::milliseconds(timeout), workOrReady);
    }

    // Runs the calls pending at entry; calls queued meanwhile wait for the next
    // round, so a call that queues another cannot keep the main thread here.
    bool RunPending(DWORD timeout) {
        size_t count = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto hasWork = [this] { return !pending_.empty(); };
            if (timeout == INFINITE)
                arrived_.wait(lock, hasWork);
            else if (timeout > 0)
                arrived_.wait_for(lock, std::chrono::milliseconds(timeout), hasWork);
            // The round's limit: with 3 calls pending, a fourth queued by the first one stays for
            // the next round.
            count = pending_.size();
        }
        bool ran = false;
        for (size_t i = 0; i < count; ++i) {
            std::shared_ptr<SyncRequest> request;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A call may run CheckSynchronize itself and empty the queue, so the count taken
                // at entry can be too high by now.
                if (pending_.empty()) break;
                request = std::move(pending_.front());
                pending_.pop_front();
            }
            ran = true;
            if (!request->waits) {
                // The request has already left the queue, so a call that throws here is not run a
                // second time.
                request->method();
                continue;
            }
            try {
                request->method();
            } catch (...) {
                request->error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Set under the mutex because WaitDone reads it there. The error is stored before
                // it, so a caller that sees done also sees the error.
                request->done = true;
                // Let go before the caller can wake: the caller then drops the
                // last reference, so the call's exception dies in the thread
                // that caught it.
                request.reset();
            }
            completed_.notify_all();
        }
        return ran;
    }

    // The caller must hold its own reference to the request during the wait. All waiters share
    // completed_, so each one wakes on any completion and tests its own flag.
    void WaitDone(const SyncRequest& request) {
        std::unique_lock<std::mutex> lock(mutex_);
        completed_.wait(lock, [&] { return request.done; });
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable completed_;
    std::deque<std::shared_ptr<SyncRequest>> pending_;
    std::mutex hookMutex_;
    TWakeMainThreadHook hook_;
};

// Queues even on the main thread, unlike TThread::Queue, and leaves waits false, so nobody is
// blocked and no result is read back.
void QueueRequest(const TThreadMethod& method) {
    auto request = std::make_shared<SyncRequest>();
    request->method = method;
    SyncQueue::Instance().Enqueue(std::move(request));
}

// Nice values for the priorities: the platform's seven steps spread over the
// range that setpriority offers.
int NiceValue(TThreadPriority priority) {
    switch (priority) {
        case tpIdle: return 19;
        case tpLowest: return 10;
        case tpLower: return 5;
        case tpNormal: return 0;
        case tpHigher: return -5;
        case tpHighest: return -10;
        case tpTimeCritical: return -20;
    }
    return 0;
}

}  // namespace

DWORD korvane::win::GetCurrentThreadId() {
    // Cached per thread, so the kernel is asked once for each thread.
    thread_local const DWORD id = static_cast<DWORD>(gettid());
    return id;
}

DWORD MainThreadID() { return static_cast<DWORD>(getpid()); }

bool IsMainThread() { return GetCurrentThreadId() == MainThreadID(); }

bool CheckSynchronize(DWORD timeout) {
    if (!IsMainThread()) throw EThread(Format(SCheckSynchronizeError, GetCurrentThreadId()));
    return SyncQueue::Instance().RunPending(timeout);
}

void SetWakeMainThreadHook(TWakeMainThreadHook hook) { SyncQueue::Instance().SetHook(std::move(hook)); }

void SignalMainThread() { SyncQueue::Instance().Signal(); }

bool WaitForMainThreadWork(DWORD timeout, const std::function<bool()>& ready) {
    return SyncQueue::Instance().WaitForWork(timeout, ready);
}

TThread::TThread(bool createSuspended) : createSuspended_(createSuspended) {
    // Manual reset and initially unsignalled: once set at the thread's end it stays set, so late
    // waiters pass too.
    handle_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

// A body that has started is asked to end and waited for; one that has not is turned away at the
// start gate in ThreadProc. Both sides decide under stateMutex_, so either started_ is seen here
// or abandoned_ is seen there.
TThread::~TThread() {
    const bool self = std::this_thread::get_id() == thread_.get_id();
    bool neverStarted = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!started_) {
            abandoned_ = true;
            neverStarted = true;
        }
    }
    stateChanged_.notify_all();
    if (!neverStarted && !self && !finished_.load()) {
        Terminate();
        // A body parked in Suspend could not notice Terminated, so it is let run first.
        Resume();
        // Must come before the join: on the main thread this wait runs synchronize calls, whereas
        // a bare join would deadlock with a body blocked in Synchronize.
        WaitUntilFinished();
    }
    // Destroying a joinable std::thread ends the process, and a thread cannot join itself. The
    // join also lets ThreadProc finish its SetEvent before the handle is closed.
    if (thread_.joinable()) {
        if (self)
            thread_.detach();
        else
            thread_.join();
    }
    CloseHandle(handle_);
}

void TThread::AfterConstruction() {
    if (!createSuspended_) Resume();
}

void TThread::Resume() {
    bool launch = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        suspended_ = false;
        // Decided under the lock, so repeated calls create one system thread and later ones just
        // lift the suspension.
        launch = !launched_;
        launched_ = true;
    }
    if (launch) {
        // Resume runs on the owner's side, as does the destructor that joins.
        thread_ = std::thread([this] { ThreadProc(); });
        std::unique_lock<std::mutex> lock(stateMutex_);
        // Holds the caller until the id is stored, so ThreadID is valid once the first Resume
        // returns.
        stateChanged_.wait(lock, [this] { return idKnown_; });
    }
    stateChanged_.notify_all();
}

void TThread::Suspend() {
    std::unique_lock<std::mutex> lock(stateMutex_);
    if (GetCurrentThreadId() == threadId_) {
        suspended_ = true;
        stateChanged_.wait(lock, [this] { return !suspended_; });
        return;
    }
    if (!started_) {
        // The gate in ThreadProc tests this flag, so a thread already launched but not yet started
        // is held there.
        suspended_ = true;
        return;
    }
    throw EThread(SThreadSuspendOther);
}

bool TThread::Suspended() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return suspended_;
}

bool TThread::Started() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return started_;
}

DWORD TThread::WaitFor() {
    if (GetCurrentThreadId() == threadId_) throw EThread(SThreadWaitForSelf);
    // Such an object may be deleted before ReturnValue is read.
    if (FreeOnTerminate()) throw EThread(SThreadWaitForFreeOnTerminate);
    WaitUntilFinished();
    // The signed value is reinterpreted: -1 is answered as 4294967295.
    return static_cast<DWORD>(ReturnValue());
}

void TThread::WaitUntilFinished() {
    if (IsMainThread()) {
        const auto finished = [this] { return finished_.load(); };
        while (!finished()) {
            // Sleeps only when no call was run. The sleep ends on a new call or when ThreadProc
            // signals after setting finished_, which is atomic because it is read here without
            // stateMutex_.
            if (!CheckSynchronize(0)) WaitForMainThreadWork(INFINITE, finished);
        }
        return;
    }
    std::unique_lock<std::mutex> lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return finished_.load(); });
}

void TThread::SetPriority(TThreadPriority priority) {
    priority_.store(priority);
    std::lock_guard<std::mutex> lock(stateMutex_);
    prioritySet_ = true;
    // finished_ is set under this same lock, so the id still belongs to this thread while the
    // priority is applied.
    if (idKnown_ && !finished_.load()) ApplyPriority();
}

void TThread::ApplyPriority() {
    // Raising a priority needs a privilege the process may lack; the stored
    // value stands either way.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(threadId_), NiceValue(priority_.load()));
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return fatalException_;
}

void TThread::Synchronize(const TThreadMethod& method) {
    // Waiting in the queue here would block the very thread that has to run the call.
    if (IsMainThread()) {
        method();
        return;
    }
    auto request = std::make_shared<SyncRequest>();
    request->method = method;
    request->waits = true;
    SyncQueue::Instance().Enqueue(request);
    SyncQueue::Instance().WaitDone(*request);
    if (request->error) std::rethrow_exception(request->error);
}

void TThread::Queue(const TThreadMethod& method) {
    if (IsMainThread()) {
        method();
        return;
    }
    QueueRequest(method);
}

void TThread::DoTerminate() {
    if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

// Reports the id, waits at the start gate, runs Execute and OnTerminate, then publishes the end.
// An abandoned thread leaves at the gate without OnTerminate and without signalling the handle.
void TThread::ThreadProc() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        threadId_ = GetCurrentThreadId();
        idKnown_ = true;
        if (prioritySet_) ApplyPriority();
    }
    stateChanged_.notify_all();
    {
        std::unique_lock<std::mutex> lock(stateMutex_);
        stateChanged_.wait(lock, [this] { return !suspended_ || abandoned_; });
        if (abandoned_) return;
        started_ = true;
    }
    if (!Terminated()) {
        try {
            Execute();
        } catch (...) {
            std::lock_guard<std::mutex> lock(stateMutex_);
            fatalException_ = std::current_exception();
        }
    }
    // Read before OnTerminate runs, so a change made in that handler has no effect on this thread.
    const bool freeThread = FreeOnTerminate();
    try {
        DoTerminate();
    } catch (...) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // An exception from Execute takes precedence over one from OnTerminate.
        if (!fatalException_) fatalException_ = std::current_exception();
    }
    // From here on only base members are touched: an owner waiting in WaitFor
    // may already be destroying the derived part.
    const HANDLE handle = handle_;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Stored under the lock so that a waiter cannot test the flag, miss the notification and
        // then sleep on.
        finished_.store(true);
    }
    stateChanged_.notify_all();
    SetEvent(handle);
    SignalMainThread();
    // The platform frees such a thread on the main thread, after OnTerminate.
    if (freeThread) QueueRequest([this] { delete this; });
}
