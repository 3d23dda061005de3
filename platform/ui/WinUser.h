// Windows by handle: creation by class name, placement, messages, destruction.
// The window classes are those this layer offers ("Tooltips_Class32"); forms
// have handles too, for the functions that take a window.
#pragma once

#include <functional>
#include <memory>

#include "platform/gdi/Windows.h"
#include "platform/rtl/Messages.h"
#include "platform/ui/GtkPtr.h"

class TForm;

namespace korvane::win {

// The program's module instance.
extern const HINSTANCE HInstance;

inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<intptr_t>(1));
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;

inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_NO_DISPLAY = 1459;  // "This operation requires an interactive window station"

// A window behind a handle.
class TWindowObject {
public:
    virtual ~TWindowObject() = default;
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual BOOL SetPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) = 0;
    // Whether DestroyWindow may release it (a form's window goes with its form).
    virtual bool DestroyableByHandle() const { return true; }
    // The GTK window, for tests and for placement.
    virtual GtkWidget* Toplevel() const = 0;
};

// Creates a window of the class. Fails (null, GetLastError set) for a class
// that does not exist, without a display, or when the creation hook refuses.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HANDLE menu, HINSTANCE instance, void* param);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Calls the window's procedure at once; 0 for a handle that is no window.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// The window object behind a handle, or null.
TWindowObject* FindWindowObject(HWND hwnd);

// A hook asked before each creation; answering false makes the creation fail
// as when the system is out of window resources. Empty: always create.
using TCreateWindowHook = std::function<bool(const char* className)>;
void SetCreateWindowHook(TCreateWindowHook hook);

// For forms: a handle for the form's window, released by UnregisterWindow.
HWND RegisterFormWindow(TForm* form);
void UnregisterWindow(HWND hwnd);

}  // namespace korvane::win
