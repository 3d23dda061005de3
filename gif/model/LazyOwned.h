// An owned object that is made when it is first asked for. Until then it costs
// one word, which holds what making it needs: the owner that the object is
// made for. For a frame that holds nothing but a few pixels, the objects it
// would otherwise make at once (an empty colour map, an empty extension list)
// are most of what the frame costs.
//
// Any thread may ask: two that ask at once get the same object, and the one
// made in vain goes again, told first (DetachFromOwner, where T has it) that
// its owner never took it.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>

template <typename T, typename Owner>
class TLazyOwned {
public:
    // T is made as T(owner); owner may be null.
    explicit TLazyOwned(Owner* owner) : word_(Unmade(owner)) {}
    ~TLazyOwned() { Destroy(); }
    TLazyOwned(const TLazyOwned&) = delete;
    TLazyOwned& operator=(const TLazyOwned&) = delete;

    // The object, made on the first call.
    T* get() const {
        uintptr_t word = word_.load(std::memory_order_acquire);
        if ((word & kUnmadeBit) == 0) return reinterpret_cast<T*>(word);
        auto made = std::make_unique<T>(reinterpret_cast<Owner*>(word & ~kUnmadeBit));
        if (word_.compare_exchange_strong(word, reinterpret_cast<uintptr_t>(made.get()), std::memory_order_acq_rel,
                                          std::memory_order_acquire))
            return made.release();
        if constexpr (requires { made->DetachFromOwner(); }) made->DetachFromOwner();
        return reinterpret_cast<T*>(word);
    }
    T* operator->() const { return get(); }

    // The object, or null while nobody has asked for it.
    T* Peek() const {
        const uintptr_t word = word_.load(std::memory_order_acquire);
        return (word & kUnmadeBit) != 0 ? nullptr : reinterpret_cast<T*>(word);
    }

    // Frees the object, for the owner's destruction: nothing may ask for it
    // afterwards.
    void Destroy() {
        const uintptr_t word = word_.exchange(Unmade(nullptr), std::memory_order_acq_rel);
        if ((word & kUnmadeBit) == 0) delete reinterpret_cast<T*>(word);
    }

private:
    // Objects and owners start on even addresses: the low bit tells an owner
    // (not made yet) from the object.
    static constexpr uintptr_t kUnmadeBit = 1;
    static uintptr_t Unmade(Owner* owner) {
        const auto word = reinterpret_cast<uintptr_t>(owner);
        assert((word & kUnmadeBit) == 0);
        return word | kUnmadeBit;
    }

    mutable std::atomic<uintptr_t> word_;  // the object (owned) or the owner with kUnmadeBit
};
