/*
 * Offers Win32-style window calls on top of GTK. One process-wide table maps each handle to an
 * object that it owns: either a tooltip window or a thin adapter around a form. The calls look the
 * handle up and forward to the object's virtual methods, so callers never need to know which kind
 * they hold. Failed creation, placement, messages and destruction set the last error and return
 * null, FALSE or 0.
 */
#include "platform/ui/WinUser.h"

#include <map>
#include <strings.h>

#include "platform/ui/Form.h"
#include "platform/ui/ToolTipWindow.h"

namespace korvane::win {

namespace {

// The module instance has no meaning of its own here; it only has to be a
// value that is not null.
HINSTANCE__* const kModuleInstance = reinterpret_cast<HINSTANCE__*>(static_cast<intptr_t>(0x400000));

// A form's window under a handle; the form owns the window.
class TFormWindow : public TWindowObject {
public:
    // The adapter borrows the form, so the form has to unregister its handle before it goes away.
    explicit TFormWindow(TForm* form) : form_(form) {}
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
    BOOL SetPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) override {
        // Only the topmost pair changes the stacking; HWND_TOP and HWND_BOTTOM leave it as it is.
        if (insertAfter == HWND_TOPMOST) gtk_window_set_keep_above(form_->Window(), TRUE);
        if (insertAfter == HWND_NOTOPMOST) gtk_window_set_keep_above(form_->Window(), FALSE);
        // A part excluded by the flags is filled from the form's current bounds. SWP_NOMOVE with
        // 640 by 480 thus resizes in place, and with both flags SetBounds is not called at all.
        const int32_t w = (flags & SWP_NOSIZE) ? form_->Width() : cx;
        const int32_t h = (flags & SWP_NOSIZE) ? form_->Height() : cy;
        if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE))
            form_->SetBounds((flags & SWP_NOMOVE) ? form_->Left() : x, (flags & SWP_NOMOVE) ? form_->Top() : y, w, h);
        // Showing follows the new bounds, so the form appears in its new place. If both flags are
        // given, hiding comes last and wins.
        if (flags & SWP_SHOWWINDOW) form_->Show();
        if (flags & SWP_HIDEWINDOW) form_->Hide();
        return TRUE;
    }
    bool DestroyableByHandle() const override { return false; }
    GtkWidget* Toplevel() const override { return form_->Widget(); }

private:
    TForm* form_;  // not owned
};

struct WindowTable {
    std::map<HWND, std::unique_ptr<TWindowObject>> windows;
    uintptr_t next = 0x10000;
    TCreateWindowHook createHook;

    // Takes ownership of the window. With 8-byte pointers the first handle is 0x10008 and the next
    // 0x10010, well clear of null and the small special HWND values.
    HWND Add(std::unique_ptr<TWindowObject> window) {
        // Handles are word-aligned values that are never reused in a run.
        next += sizeof(void*);
        HWND hwnd = reinterpret_cast<HWND>(next);
        windows[hwnd] = std::move(window);
        return hwnd;
    }
};

// Built on first call, so it also works when used from another file's static initialisation.
WindowTable& Table() {
    static WindowTable table;
    return table;
}

}  // namespace

const HINSTANCE HInstance = kModuleInstance;

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HANDLE menu, HINSTANCE instance, void* param) {
    (void)windowName;
    (void)parent;
    (void)menu;
    (void)instance;
    (void)param;
    // Class names compare without regard to case. The null test must come first, as strcasecmp
    // needs a real string.
    if (className == nullptr || strcasecmp(className, TOOLTIPS_CLASS) != 0) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (gdk_display_get_default() == nullptr) {
        SetLastError(ERROR_NO_DISPLAY);
        return nullptr;
    }
    // The hook is asked only once the class and the display are known to be good, so its refusal
    // is the last possible failure before the window is built.
    if (Table().createHook && !Table().createHook(className)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto window = std::make_unique<TToolTipWindow>(style);
    // The two flags mark the zeros as no position and no size, leaving just the topmost request.
    if (exStyle & WS_EX_TOPMOST) window->SetPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // A tooltip sizes itself to its text; the given extent is its first place.
    if (x != 0 || y != 0) window->SetPos(HWND_TOP, x, y, width, height, SWP_NOSIZE);
    // The handle exists only from here on, which is why the placement above calls the object
    // directly instead of SetWindowPos.
    return Table().Add(std::move(window));
}

// The pointer is borrowed and ends with the table entry, so look it up again instead of storing
// it.
TWindowObject* FindWindowObject(HWND hwnd) {
    auto it = Table().windows.find(hwnd);
    return it == Table().windows.end() ? nullptr : it->second.get();
}

BOOL IsWindow(HWND hwnd) { return FindWindowObject(hwnd) != nullptr ? TRUE : FALSE; }

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    TWindowObject* window = FindWindowObject(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return window->SetPos(insertAfter, x, y, cx, cy, flags);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TWindowObject* window = FindWindowObject(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // 0 can also be the window's own answer, as it is for every message to a form; IsWindow tells
    // the cases apart.
    return window->WindowProc(message, wParam, lParam);
}

BOOL DestroyWindow(HWND hwnd) {
    auto it = Table().windows.find(hwnd);
    // A form's handle is refused with the same error as an unknown one.
    if (it == Table().windows.end() || !it->second->DestroyableByHandle()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Out of the table first: the window's destruction may run handlers that look it up.
    std::unique_ptr<TWindowObject> window = std::move(it->second);
    Table().windows.erase(it);
    window.reset();
    return TRUE;
}

void SetCreateWindowHook(TCreateWindowHook hook) { Table().createHook = std::move(hook); }

HWND RegisterFormWindow(TForm* form) { return Table().Add(std::make_unique<TFormWindow>(form)); }

// Skips the DestroyableByHandle test, since this is how a form gives its handle back. Only the
// adapter is deleted, not the form, and an unknown handle does nothing.
void UnregisterWindow(HWND hwnd) { Table().windows.erase(hwnd); }

}  // namespace korvane::win
