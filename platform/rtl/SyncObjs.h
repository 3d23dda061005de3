// Kernel-style event objects and waits on them.
//
// Handles name objects in a process-wide table; each handle is issued once and
// never reused, so a closed or made-up handle is recognised and makes the call
// fail instead of touching freed memory. Several handles may name one object
// (named events); the object lives until its last handle is closed and the
// last wait on it has returned.
#pragma once

#include "platform/rtl/WinTypes.h"

namespace korvane::win {

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Timeout of a wait that never ends by itself.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Results of WaitForSingleObject.
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Creates an event. A manual-reset event stays set until ResetEvent and
// releases every waiter; an auto-reset event releases exactly one waiter and
// is reset by that release. A name shared by two calls yields two handles of
// one event (the second call's reset mode and initial state are ignored).
// Security attributes are accepted and ignored. Answers nullptr on failure.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, const char* name);

// Answer FALSE for a handle that does not name an event.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits up to timeout milliseconds (INFINITE: without end, 0: only tests) for
// the object to be signalled. WAIT_FAILED for a handle that is not open.
DWORD WaitForSingleObject(HANDLE handle, DWORD timeout);

// Closes the handle; FALSE when it was not open. Waits already in progress on
// the object go on.
BOOL CloseHandle(HANDLE handle);

}  // namespace korvane::win
