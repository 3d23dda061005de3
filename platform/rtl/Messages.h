// Thread message queues and window procedures.
//
// Every thread has an in-process queue, made when the thread first uses one of
// these functions or registers a window procedure (the main thread's exists as soon as something is posted to
// it) and dropped when the thread ends. Retrieval takes posted messages first,
// in the order they were posted, then a pending quit (PostQuitMessage) as
// WM_QUIT, which therefore always comes after everything posted before or
// after it. On the main thread PeekMessage and GetMessage first run pending
// synchronize calls and one iteration of the program's real main loop, when
// the UI layer installed one as the pump hook.
#pragma once

#include <functional>

#include "platform/rtl/WinTypes.h"

namespace korvane::win {

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Virtual keys that TranslateMessage turns into characters.
inline constexpr WPARAM VK_BACK = 0x08;
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;

// PeekMessage: leave the message in the queue, or take it out.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

struct MSG {
    HWND hwnd = nullptr;  // nullptr for a thread message
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;  // timeGetTime when posted
    struct {
        LONG x = 0;
        LONG y = 0;
    } pt;  // pointer position; the in-process queue has none and leaves it 0
};
using LPMSG = MSG*;

// Filter value of PeekMessage/GetMessage that selects thread messages only.
inline const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// Looks for a message for hwnd (nullptr: any window of this thread and thread
// messages; kThreadMessagesOnly: only thread messages) in the range
// [filterMin, filterMax] (both 0: every message). WM_QUIT is found whatever the
// filter. Answers TRUE and fills msg when there was one; PM_REMOVE takes it out.
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
// Like PeekMessage with PM_REMOVE, but waits for a message. Answers FALSE for
// WM_QUIT, -1 without a message buffer, TRUE otherwise.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Turns a key-down message of a key that types a character into a character
// message (WM_CHAR, or WM_SYSCHAR for a system key), which is retrieved next.
// Without a keyboard state the letters come out lower-case. Answers TRUE for
// key messages, FALSE for all others.
BOOL TranslateMessage(const MSG* msg);
// Calls the window procedure registered for msg->hwnd and answers its result;
// 0 for a message without one.
LRESULT DispatchMessage(const MSG* msg);

// Posts to the queue of the thread that registered hwnd's window procedure; a
// window without one, and nullptr, post to the calling thread's queue.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE when the thread has no queue.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Asks the calling thread's message loop to end: WM_QUIT with exitCode as its
// wParam once the posted messages are taken.
void PostQuitMessage(int exitCode);

using TWindowProc = std::function<LRESULT(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)>;
// Registers (or replaces) the procedure of a window; the calling thread owns
// the window and receives the messages posted to it.
void RegisterWindowProc(HWND hwnd, TWindowProc proc);
void UnregisterWindowProc(HWND hwnd);

// One iteration of the program's real main loop, run by the main thread's
// PeekMessage (mayBlock false: handle what is ready and return) and, while
// waiting, by its GetMessage (mayBlock true: may wait for the next event; the
// wake hook of the thread layer interrupts that wait). Pass an empty function
// to remove it.
using TMessagePumpHook = std::function<void(bool mayBlock)>;
void SetMessagePumpHook(TMessagePumpHook hook);

}  // namespace korvane::win
