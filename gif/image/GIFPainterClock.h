// The time source of animation painters: the millisecond clock, sleeping and
// the wait on a painter's wake event. Painters reach real time only through
// the installed clock, so frame timing can be driven by a substitute.
#pragma once

#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/WinTypes.h"

class TPainterClock {
public:
    TPainterClock() = default;
    virtual ~TPainterClock() = default;
    TPainterClock(const TPainterClock&) = delete;
    TPainterClock& operator=(const TPainterClock&) = delete;

    // Milliseconds on a wrapping 32-bit count (timeGetTime).
    virtual korvane::win::DWORD Now() = 0;
    // Sleep of a painter without its own thread; 0 only yields.
    virtual void Sleep(korvane::win::DWORD ms) = 0;
    // Wait of a threaded painter on its wake event, with the result of
    // WaitForSingleObject (WAIT_TIMEOUT when the time ran out).
    virtual korvane::win::DWORD WaitForWake(korvane::win::HANDLE event, korvane::win::DWORD ms) = 0;
};

// The clock new painters take; the system's unless another one is installed.
TPainterClock* PainterClock();
// Installs a clock for painters created from now on (not owned; it must
// outlive them). Null returns to the system's clock.
void SetPainterClock(TPainterClock* clock);

// A clock on which waiting takes no time: painters play their frames as fast
// as they can compose them, whatever the delays say (tools, benchmarks).
class TInstantPainterClock final : public TPainterClock {
public:
    korvane::win::DWORD Now() override { return now_; }
    void Sleep(korvane::win::DWORD ms) override { now_ += ms; }
    korvane::win::DWORD WaitForWake(korvane::win::HANDLE, korvane::win::DWORD ms) override {
        now_ += ms == korvane::win::INFINITE ? 0 : ms;
        return korvane::win::WAIT_TIMEOUT;
    }

private:
    korvane::win::DWORD now_ = 0;
};

// Installs a clock for the painters made while it lives and returns to the
// system's clock on every way out.
class TPainterClockInstallation {
public:
    explicit TPainterClockInstallation(TPainterClock* clock) { SetPainterClock(clock); }
    ~TPainterClockInstallation() { SetPainterClock(nullptr); }
    TPainterClockInstallation(const TPainterClockInstallation&) = delete;
    TPainterClockInstallation& operator=(const TPainterClockInstallation&) = delete;
};
