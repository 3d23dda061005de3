/*
 * Hands out the clock set by SetPainterClock, or a built-in one over timeGetTime, ::Sleep and
 * WaitForSingleObject while none is set.
 */
#include "gif/image/GIFPainterClock.h"

#include <atomic>

#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Timing.h"

using namespace korvane::win;

namespace {
class TSystemPainterClock final : public TPainterClock {
public:
    DWORD Now() override { return timeGetTime(); }
    void Sleep(DWORD ms) override { ::Sleep(ms); }
    DWORD WaitForWake(HANDLE event, DWORD ms) override { return WaitForSingleObject(event, ms); }
};

TSystemPainterClock gSystemClock;
std::atomic<TPainterClock*> gInstalledClock{nullptr};  // not owned
}  // namespace

TPainterClock* PainterClock() {
    // A single load keeps the null test and the returned pointer in agreement when another thread
    // swaps clocks meanwhile.
    TPainterClock* clock = gInstalledClock.load();
    return clock != nullptr ? clock : &gSystemClock;
}

void SetPainterClock(TPainterClock* clock) { gInstalledClock.store(clock); }
