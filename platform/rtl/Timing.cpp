#include "platform/rtl/Timing.h"

#include <chrono>
#include <thread>

namespace korvane::win {

void Sleep(DWORD ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DWORD timeGetTime() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Truncation to 32 bits is the wrap-around the callers expect.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

DWORD GetTickCount() { return timeGetTime(); }

}  // namespace korvane::win
