// Millisecond clocks and sleeping.
#pragma once

#include "platform/rtl/WinTypes.h"

namespace korvane::win {

// Suspends the calling thread for ms milliseconds; 0 only yields the processor
// to another thread that is ready to run.
void Sleep(DWORD ms);

// Milliseconds since an arbitrary start (the machine's boot), from a monotonic
// clock. The count is 32 bits wide and wraps after about 49.7 days, so callers
// compare times by unsigned difference, never by order.
DWORD timeGetTime();

// The same clock as timeGetTime.
DWORD GetTickCount();

}  // namespace korvane::win
