// The window of the tooltip class: a GTK popup that shows one tracked tool's
// text in a balloon with a stem pointing at the tracked position, and an
// optional title with an icon.
#pragma once

#include <string>

#include "platform/ui/CommCtrl.h"
#include "platform/ui/GtkPtr.h"

class TToolTipWindow : public korvane::win::TWindowObject {
public:
    explicit TToolTipWindow(korvane::win::DWORD style);
    ~TToolTipWindow() override;

    korvane::win::LRESULT WindowProc(korvane::win::UINT message, korvane::win::WPARAM wParam,
                                     korvane::win::LPARAM lParam) override;
    korvane::win::BOOL SetPos(korvane::win::HWND insertAfter, int x, int y, int cx, int cy,
                              korvane::win::UINT flags) override;
    GtkWidget* Toplevel() const override { return window_.Get(); }

    // What the balloon shows, as UTF-8.
    const std::string& Text() const { return text_; }
    const std::string& Title() const { return title_; }
    korvane::win::WPARAM Icon() const { return icon_; }
    bool Active() const { return active_; }

private:
    bool AcceptsRecord(korvane::win::LPARAM lParam) const;
    void Update();
    void Activate(bool on);
    // Paints the window's widgets straight onto its X window, without waiting
    // for the main loop, so that the balloon is on screen even when the caller
    // then blocks.
    void PaintNow();
    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    void ApplyShape(int width, int height);

    korvane::win::DWORD style_;
    bool hasTool_ = false;
    bool active_ = false;
    std::string text_;
    std::string title_;
    korvane::win::WPARAM icon_ = korvane::win::TTI_NONE;
    int trackX_ = 0;
    int trackY_ = 0;
    int maxWidth_ = -1;
    TWidgetRef window_;
    GtkWidget* titleRow_ = nullptr;   // owned by window_
    GtkWidget* iconImage_ = nullptr;  // owned by window_
    GtkWidget* titleLabel_ = nullptr; // owned by window_
    GtkWidget* textLabel_ = nullptr;  // owned by window_
};
