/*
 * Keeps one message queue per thread and a process-wide table of window procedures with their
 * owning threads. Posting picks a thread's queue, appends under that queue's mutex and then wakes
 * its reader; retrieval scans the calling thread's own queue through a filter and reports a
 * pending quit only when no posted message matches. Dispatch looks up the window and runs its
 * procedure on the calling thread. The main thread also runs synchronized calls and the pump hook
 * before it scans, and it waits in that hook or in WaitForMainThreadWork instead of on the queue's
 * condition variable.
 */
#include "platform/rtl/Messages.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Timing.h"

namespace korvane::win {

namespace {

struct MessageQueue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<MSG> messages;
    // Kept beside the deque rather than in it, so posted messages can still go first. A second
    // quit before retrieval only replaces the code, and one WM_QUIT results.
    bool quitPending = false;
    int quitCode = 0;
};

struct Filter {
    HWND hwnd;
    UINT min;
    UINT max;

    bool Matches(const MSG& msg) const {
        // Tested before the ordinary handles: the marker is not null, so the branch below would
        // compare it as a window and reject real thread messages.
        if (hwnd == kThreadMessagesOnly) {
            if (msg.hwnd != nullptr) return false;
        } else if (hwnd != nullptr && msg.hwnd != hwnd) {
            return false;
        }
        // Only two zeros switch the range off. With 0x0100 to 0x0106, WM_CHAR (0x0102) passes and
        // WM_TIMER (0x0113) does not.
        if (min == 0 && max == 0) return true;
        return msg.message >= min && msg.message <= max;
    }
};

class QueueRegistry {
public:
    static QueueRegistry& Instance() {
        static QueueRegistry registry;
        return registry;
    }

    std::shared_ptr<MessageQueue> GetOrCreate(DWORD threadId) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& queue = queues_[threadId];
        if (!queue) queue = std::make_shared<MessageQueue>();
        return queue;
    }

    std::shared_ptr<MessageQueue> Find(DWORD threadId) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = queues_.find(threadId);
        return found == queues_.end() ? nullptr : found->second;
    }

    void Remove(DWORD threadId, const std::shared_ptr<MessageQueue>& queue) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = queues_.find(threadId);
        // The pointer is compared as well as the id, so a different queue registered under the
        // same id stays.
        if (found != queues_.end() && found->second == queue) queues_.erase(found);
    }

private:
    std::mutex mutex_;
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues_;
};

// Drops the thread's queue from the registry when the thread ends, so that a
// later thread with the same kernel id starts with an empty one.
struct QueueHolder {
    std::shared_ptr<MessageQueue> queue;
    DWORD threadId = 0;
    ~QueueHolder() {
        if (queue) QueueRegistry::Instance().Remove(threadId, queue);
    }
};

// The registry is locked only on a thread's first call; later calls use the thread's own holder.
// The reference stays valid until the thread ends.
const std::shared_ptr<MessageQueue>& CurrentQueuePtr() {
    thread_local QueueHolder holder;
    if (!holder.queue) {
        holder.threadId = GetCurrentThreadId();
        holder.queue = QueueRegistry::Instance().GetOrCreate(holder.threadId);
    }
    return holder.queue;
}

MessageQueue& CurrentQueue() { return *CurrentQueuePtr(); }

// The queue of a thread, or nullptr for a thread that has none.
std::shared_ptr<MessageQueue> QueueOf(DWORD threadId) {
    // Goes through the holder, whose destructor later removes the registry entry; a plain
    // GetOrCreate would leave none to do so.
    if (threadId == GetCurrentThreadId()) return CurrentQueuePtr();
    // The main thread takes posts before it ever looked at its queue.
    if (threadId == MainThreadID()) return QueueRegistry::Instance().GetOrCreate(threadId);
    return QueueRegistry::Instance().Find(threadId);
}

// A main thread waiting in GetMessage does not wait on the condition variable, so it needs its own
// signal.
void WakeReader(MessageQueue& queue, DWORD threadId) {
    queue.posted.notify_all();
    if (threadId == MainThreadID()) SignalMainThread();
}

BOOL Post(DWORD threadId, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // This shared pointer keeps the queue alive if the target thread ends during the post. TRUE
    // therefore means queued, not that the message will be retrieved.
    const auto queue = QueueOf(threadId);
    if (!queue) return FALSE;
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = timeGetTime();
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->messages.push_back(msg);
    }
    WakeReader(*queue, threadId);
    return TRUE;
}

// Locks the queue itself, so the caller must not hold its mutex. A pending quit counts whatever
// the filter, as it does in PeekMessage.
bool HasMessage(MessageQueue& queue, const Filter& filter) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.quitPending) return true;
    for (const MSG& msg : queue.messages)
        if (filter.Matches(msg)) return true;
    return false;
}

struct WindowEntry {
    TWindowProc proc;
    DWORD owner = 0;
};

class WindowRegistry {
public:
    static WindowRegistry& Instance() {
        static WindowRegistry registry;
        return registry;
    }

    void Register(HWND hwnd, TWindowProc proc) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Registering a known window again replaces its owner too, so later posts go to the new
        // thread's queue.
        windows_[hwnd] = WindowEntry{std::move(proc), GetCurrentThreadId()};
    }

    void Unregister(HWND hwnd) {
        std::lock_guard<std::mutex> lock(mutex_);
        windows_.erase(hwnd);
    }

    bool Find(HWND hwnd, WindowEntry& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = windows_.find(hwnd);
        if (found == windows_.end()) return false;
        // Copied out so that the procedure runs without this lock and may itself register or
        // remove windows.
        entry = found->second;
        return true;
    }

private:
    std::mutex mutex_;
    std::unordered_map<HWND, WindowEntry> windows_;
};

class PumpHook {
public:
    static PumpHook& Instance() {
        static PumpHook hook;
        return hook;
    }

    void Set(TMessagePumpHook hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }

    TMessagePumpHook Get() {
        std::lock_guard<std::mutex> lock(mutex_);
        return hook_;
    }

private:
    std::mutex mutex_;
    TMessagePumpHook hook_;
};

// The character a key types without modifier keys, or 0.
WPARAM CharacterOfKey(WPARAM key) {
    // Shifts upper case to lower case: 'C' (0x43) becomes 0x43 - 0x41 + 0x61 = 0x63, 'c'.
    if (key >= 'A' && key <= 'Z') return key - 'A' + 'a';
    if (key >= '0' && key <= '9') return key;
    switch (key) {
        case VK_SPACE:
        case VK_RETURN:
        case VK_BACK:
        case VK_TAB:
        case VK_ESCAPE:
            return key;
        default:
            return 0;
    }
}

}  // namespace

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (msg == nullptr) return FALSE;
    // Done before the queue's mutex is taken, since these calls may post to this same queue and a
    // std::mutex cannot be locked twice by one thread. The scan below sees what they post.
    if (IsMainThread()) {
        // Calls handed over by other threads are delivered here as the
        // platform delivers messages sent from other threads.
        CheckSynchronize(0);
        if (const TMessagePumpHook hook = PumpHook::Instance().Get()) hook(false);
    }
    MessageQueue& queue = CurrentQueue();
    const Filter filter{hwnd, filterMin, filterMax};
    const bool remove = (removeMsg & PM_REMOVE) != 0;
    std::lock_guard<std::mutex> lock(queue.mutex);
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (!filter.Matches(*it)) continue;
        *msg = *it;
        if (remove) queue.messages.erase(it);
        return TRUE;
    }
    // Reached when nothing matched, so a narrow filter can yield WM_QUIT while other messages are
    // still queued. Without PM_REMOVE the flag stays set and the next call finds the quit again.
    if (queue.quitPending) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(queue.quitCode);
        msg->time = timeGetTime();
        if (remove) queue.quitPending = false;
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    // This value is nonzero, so a loop that tests only for nonzero would not stop on it.
    if (msg == nullptr) return -1;
    MessageQueue& queue = CurrentQueue();
    const Filter filter{hwnd, filterMin, filterMax};
    for (;;) {
        // The test is on the message number, so a WM_QUIT sent through PostMessage also gives
        // FALSE.
        if (PeekMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
        // Returning from any of these waits promises no message; the loop simply looks again.
        if (IsMainThread()) {
            if (const TMessagePumpHook hook = PumpHook::Instance().Get())
                hook(true);
            else
                WaitForMainThreadWork(INFINITE, [&] { return HasMessage(queue, filter); });
        } else {
            std::unique_lock<std::mutex> lock(queue.mutex);
            // Repeats the test of HasMessage because the lock is already held here, and calling it
            // would lock the mutex twice.
            queue.posted.wait(lock, [&] {
                if (queue.quitPending) return true;
                for (const MSG& m : queue.messages)
                    if (filter.Matches(m)) return true;
                return false;
            });
        }
    }
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr) return FALSE;
    switch (msg->message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            return TRUE;
        default:
            return FALSE;
    }
    const WPARAM character = CharacterOfKey(msg->wParam);
    // TRUE only says that this was a key message; no character is queued for a key such as an
    // arrow.
    if (character == 0) return TRUE;
    MSG typed = *msg;
    typed.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    typed.wParam = character;
    MessageQueue& queue = CurrentQueue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        // Put at the front so the character overtakes messages already waiting. No wake is needed,
        // because the queue belongs to the calling thread.
        queue.messages.push_front(typed);
    }
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr || msg->hwnd == nullptr) return 0;
    WindowEntry entry;
    // An empty procedure is caught here, since calling an empty std::function throws.
    if (!WindowRegistry::Instance().Find(msg->hwnd, entry) || !entry.proc) return 0;
    return entry.proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD threadId = GetCurrentThreadId();
    WindowEntry entry;
    if (hwnd != nullptr && WindowRegistry::Instance().Find(hwnd, entry)) threadId = entry.owner;
    return Post(threadId, hwnd, message, wParam, lParam);
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a window the message matches kThreadMessagesOnly, and DispatchMessage answers 0 for
    // it.
    return Post(threadId, nullptr, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    MessageQueue& queue = CurrentQueue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.quitPending = true;
        queue.quitCode = exitCode;
    }
    WakeReader(queue, GetCurrentThreadId());
}

void RegisterWindowProc(HWND hwnd, TWindowProc proc) {
    // The owner of a window has a queue from then on, so posts to the window
    // arrive even before the owner first looks at its messages.
    CurrentQueuePtr();
    WindowRegistry::Instance().Register(hwnd, std::move(proc));
}

// Messages already queued for the window stay and can still be retrieved, but DispatchMessage then
// finds no procedure and answers 0.
void UnregisterWindowProc(HWND hwnd) { WindowRegistry::Instance().Unregister(hwnd); }

void SetMessagePumpHook(TMessagePumpHook hook) { PumpHook::Instance().Set(std::move(hook)); }

}  // namespace korvane::win
