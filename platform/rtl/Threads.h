// Threads with a hand-over to the main thread.
//
// The main thread is the process's first thread. Other threads hand calls to it
// through a process-wide queue: Synchronize blocks until the main thread ran the
// call, Queue does not wait. The main thread runs queued calls in
// CheckSynchronize, in TThread::WaitFor, and whenever it looks at its message
// queue (PeekMessage, GetMessage). A UI main loop installs a wake hook so that
// it learns of new calls and runs CheckSynchronize.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/WinTypes.h"

class EThread : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EThread"; }
};

inline constexpr const char* SCheckSynchronizeError =
    "CheckSynchronize called from thread $%x, which is NOT the main thread";
inline constexpr const char* SThreadWaitForSelf = "A thread cannot wait for itself";
inline constexpr const char* SThreadWaitForFreeOnTerminate =
    "Cannot wait for a thread that frees itself on termination";
inline constexpr const char* SThreadSuspendOther = "Only a thread itself can suspend its running body";

// A call handed over to the main thread.
using TThreadMethod = std::function<void()>;

namespace korvane::win {
// Kernel id of the calling thread.
DWORD GetCurrentThreadId();
}  // namespace korvane::win

// Kernel id of the main thread (on Linux the process id).
korvane::win::DWORD MainThreadID();
// Whether the calling thread is the main thread.
bool IsMainThread();

// Runs the calls queued for the main thread at entry and answers whether it ran
// one. With a timeout it first waits up to timeout milliseconds for a call to
// arrive. Only the main thread may call it (EThread otherwise). A failing call
// queued without waiting (TThread::Queue) raises here, the remaining calls stay
// queued.
bool CheckSynchronize(korvane::win::DWORD timeout = 0);

// Called, from whichever thread queues it, each time something is queued for the
// main thread: a synchronize call or a posted message. A UI main loop installs
// one that wakes the loop so that it runs CheckSynchronize. Pass an empty
// function to remove it. The hook must not block.
using TWakeMainThreadHook = std::function<void()>;
void SetWakeMainThreadHook(TWakeMainThreadHook hook);

// Tells the main thread that work arrived for it: wakes its in-process waits and
// calls the wake hook. Message posting calls this for the main thread's queue.
void SignalMainThread();

// Waits on the main thread until a synchronize call is pending or ready()
// answers true, at most timeout milliseconds (INFINITE: no limit). ready() is
// evaluated under the hand-over lock; SignalMainThread re-evaluates it.
// Answers whether the wait ended before the timeout.
bool WaitForMainThreadWork(korvane::win::DWORD timeout, const std::function<bool()>& ready);

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
inline constexpr TThreadPriority tpIdle = TThreadPriority::tpIdle;
inline constexpr TThreadPriority tpLowest = TThreadPriority::tpLowest;
inline constexpr TThreadPriority tpLower = TThreadPriority::tpLower;
inline constexpr TThreadPriority tpNormal = TThreadPriority::tpNormal;
inline constexpr TThreadPriority tpHigher = TThreadPriority::tpHigher;
inline constexpr TThreadPriority tpHighest = TThreadPriority::tpHighest;
inline constexpr TThreadPriority tpTimeCritical = TThreadPriority::tpTimeCritical;

// A thread running the virtual Execute.
//
// The system thread is made when the thread is first let run (Resume), so a
// thread object that never runs costs no system thread: ThreadID is 0 until
// then, Handle is valid at once, and a priority set before is applied when
// the system thread starts.
// After Execute, OnTerminate runs on the main thread; a FreeOnTerminate thread
// is then deleted on the main thread, after OnTerminate, the next time the main
// thread runs its hand-overs. A thread that was
// terminated before it started skips Execute but still runs OnTerminate.
//
// A C++ constructor cannot start the body of a class that is still being built,
// so a thread created not suspended starts in AfterConstruction, which the
// creator calls once the object is complete (NewThread does both).
//
// A derived class whose Execute uses its own members must stop the thread
// (Terminate and WaitFor) in its destructor: the base destructor stops it too,
// but only after the derived members are gone.
class TThread : public TObject {
public:
    explicit TThread(bool createSuspended);
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    std::string ClassName() const override { return "TThread"; }

    // Starts a thread created not suspended; nothing for a suspended one.
    void AfterConstruction();

    // Lets a suspended thread run (starts Execute the first time).
    void Resume();
    void Start() { Resume(); }
    // Called by the thread itself, parks it until Resume. A thread that has not
    // started is suspended already. Other threads cannot stop a running body
    // safely on this platform: EThread.
    void Suspend();
    bool Suspended() const;
    // Whether Execute has been let run (it may have ended since).
    bool Started() const;

    // Asks Execute to end; Execute polls Terminated.
    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }
    bool Finished() const { return finished_.load(); }

    // Waits until the thread has ended, OnTerminate included, and answers its
    // ReturnValue. On the main thread the wait keeps running synchronize calls,
    // so a thread that synchronizes meanwhile cannot deadlock.
    korvane::win::DWORD WaitFor();

    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_.store(value); }

    // Runs on the main thread after Execute, with the thread as sender.
    // Set it before the thread starts.
    TNotifyEvent OnTerminate;

    // Stored and applied to the system thread as a nice value where the
    // process may; a refusal leaves the scheduling as it is.
    TThreadPriority Priority() const { return priority_.load(); }
    void SetPriority(TThreadPriority priority);

    int32_t ReturnValue() const { return returnValue_.load(); }
    korvane::win::DWORD ThreadID() const { return threadId_; }
    // Waitable handle, signalled once the thread has ended.
    korvane::win::HANDLE Handle() const { return handle_; }
    // The exception that escaped Execute, if any.
    std::exception_ptr FatalException() const;

    // Runs method on the main thread and blocks until it ran; an exception of
    // the call is raised again here. On the main thread it runs at once.
    void Synchronize(const TThreadMethod& method);
    // Hands method to the main thread without waiting; on the main thread it
    // runs at once.
    static void Queue(const TThreadMethod& method);

protected:
    virtual void Execute() = 0;
    // Runs OnTerminate on the main thread.
    virtual void DoTerminate();
    void SetReturnValue(int32_t value) { returnValue_.store(value); }

private:
    void ThreadProc();
    void ApplyPriority();
    void WaitUntilFinished();

    const bool createSuspended_;

    std::thread thread_;
    korvane::win::DWORD threadId_ = 0;
    korvane::win::HANDLE handle_ = nullptr;

    mutable std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    bool launched_ = false;     // the system thread has been made
    bool prioritySet_ = false;  // SetPriority was called: applied at the start
    bool idKnown_ = false;      // the system thread has reported its id
    bool started_ = false;      // Execute has been let run
    bool suspended_ = true;     // waiting in the start gate or parked by Suspend
    bool abandoned_ = false;    // destroyed before it ever started
    std::exception_ptr fatalException_;

    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<TThreadPriority> priority_{tpNormal};
    std::atomic<int32_t> returnValue_{0};
};

// Creates a thread object and starts it unless it was created suspended.
template <class T, class... Args>
T* NewThread(Args&&... args) {
    T* thread = new T(std::forward<Args>(args)...);
    thread->AfterConstruction();
    return thread;
}
