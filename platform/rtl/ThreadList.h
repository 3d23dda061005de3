// A TList shared between threads behind a re-entrant lock.
#pragma once

#include <mutex>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

enum class TDuplicates { dupIgnore, dupAccept, dupError };
inline constexpr TDuplicates dupIgnore = TDuplicates::dupIgnore;
inline constexpr TDuplicates dupAccept = TDuplicates::dupAccept;
inline constexpr TDuplicates dupError = TDuplicates::dupError;

inline constexpr const char* SDuplicateItem = "List does not allow duplicates ($0%zx)";

// The thread that holds the lock may take it again (each LockList needs its
// UnlockList); other threads wait. Add, Remove and Clear take the lock
// themselves. Duplicates decides what Add does with an item already present:
// ignore it (the default), add it again, or raise EListError.
class TThreadList : public TObject {
public:
    std::string ClassName() const override { return "TThreadList"; }

    TList* LockList();
    void UnlockList();

    void Add(void* item);
    void Remove(void* item);
    void Clear();

    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }

    // Holds the lock for its lifetime.
    class Locked {
    public:
        explicit Locked(TThreadList& list) : list_(list), items_(list.LockList()) {}
        ~Locked() { list_.UnlockList(); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        TList* operator->() const { return items_; }
        TList& operator*() const { return *items_; }

    private:
        TThreadList& list_;  // not owned
        TList* items_;       // the locked list, owned by list_
    };

private:
    std::recursive_mutex mutex_;
    TList list_;
    TDuplicates duplicates_ = dupIgnore;
};
