/*
 * Builds waitable events from a mutex, a condition variable and a flag, and reaches them through a
 * process-wide table of integer handles. Setting, resetting and waiting first look the handle up
 * under the table's lock, then work under the event's own lock, so a blocked wait does not hold up
 * calls on other handles. The name map holds weak references, so a name alone does not keep its
 * event alive.
 */
#include "platform/rtl/SyncObjs.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvane::win {

namespace {

class EventObject {
public:
    EventObject(bool manualReset, bool initialState) : manualReset_(manualReset), signalled_(initialState) {}

    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Changed under the mutex, so that a waiter cannot test the flag, miss this change and
            // then sleep through the notification.
            signalled_ = true;
        }
        // An auto-reset event releases one waiter; the others keep waiting.
        if (manualReset_)
            changed_.notify_all();
        else
            changed_.notify_one();
    }

    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = false;
    }

    bool Wait(DWORD timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto isSet = [this] { return signalled_; };
        if (timeout == INFINITE) {
            // The predicate is tested before sleeping and after each wake-up, so an event already
            // set returns at once and a spurious wake-up goes back to waiting.
            changed_.wait(lock, isSet);
        } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout), isSet)) {
            return false;
        }
        // Consumed under the lock that saw the flag set, so no second waiter can take the same
        // signal. Signals are not counted: two Set calls before the first wait release one wait,
        // and the next one blocks.
        if (!manualReset_) signalled_ = false;
        return true;
    }

private:
    const bool manualReset_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;
};

// First handle value and the distance between two; handles are never reused.
constexpr uintptr_t kFirstHandle = 0x1000;
constexpr uintptr_t kHandleStep = 4;

class HandleTable {
public:
    static HandleTable& Instance() {
        static HandleTable table;
        return table;
    }

    HANDLE Create(bool manualReset, bool initialState, const char* name) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::shared_ptr<EventObject> object;
        if (name != nullptr) {
            auto found = names_.find(name);
            // An expired entry gives null here, so the name gets a fresh event below that
            // overwrites the entry.
            if (found != names_.end()) object = found->second.lock();
        }
        if (!object) {
            object = std::make_shared<EventObject>(manualReset, initialState);
            if (name != nullptr) names_[name] = object;
        }
        // Values run 0x1000, 0x1004, 0x1008; starting above zero keeps them apart from nullptr.
        // Opening an existing name also takes a new value, so each handle needs its own close.
        const uintptr_t value = next_;
        next_ += kHandleStep;
        objects_.emplace(value, std::move(object));
        return reinterpret_cast<HANDLE>(value);
    }

    std::shared_ptr<EventObject> Find(HANDLE handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = objects_.find(reinterpret_cast<uintptr_t>(handle));
        if (found == objects_.end()) return nullptr;
        return found->second;
    }

    bool Close(HANDLE handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Erasing drops the table's reference first, so the sweep below already finds the name
        // expired if this was the last handle and no wait holds the event.
        if (objects_.erase(reinterpret_cast<uintptr_t>(handle)) == 0) return false;
        // Drop names whose event has no handle and no waiter left.
        for (auto it = names_.begin(); it != names_.end();) {
            if (it->second.expired())
                it = names_.erase(it);
            else
                ++it;
        }
        return true;
    }

private:
    std::mutex mutex_;
    uintptr_t next_ = kFirstHandle;
    std::unordered_map<uintptr_t, std::shared_ptr<EventObject>> objects_;
    std::unordered_map<std::string, std::weak_ptr<EventObject>> names_;
};

}  // namespace

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES /*security*/, BOOL manualReset, BOOL initialState, const char* name) {
    return HandleTable::Instance().Create(manualReset != FALSE, initialState != FALSE, name);
}

BOOL SetEvent(HANDLE event) {
    const auto object = HandleTable::Instance().Find(event);
    if (!object) return FALSE;
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    const auto object = HandleTable::Instance().Find(event);
    if (!object) return FALSE;
    object->Reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout) {
    // The shared pointer keeps the object alive while this wait runs, even if
    // another thread closes the handle meanwhile.
    const auto object = HandleTable::Instance().Find(handle);
    if (!object) return WAIT_FAILED;
    return object->Wait(timeout) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE handle) { return HandleTable::Instance().Close(handle) ? TRUE : FALSE; }

}  // namespace korvane::win
