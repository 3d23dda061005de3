// The windows that pages of a browser control open (links with a target of
// their own, window.open): each a top-level window of the program around a
// view related to the one that asked, so it shares the session and settings.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/GtkPtr.h"

#include <webkit2/webkit2.h>

// A new window's size when the page asks for none.
inline constexpr int kPopupDefaultWidth = 1024;
inline constexpr int kPopupDefaultHeight = 768;

// The pop-ups opened from one view and, in turn, from theirs. A window lives
// until its page calls window.close(), the user closes it or this list goes,
// which closes every window still open.
class TBrowserPopups {
public:
    explicit TBrowserPopups(WebKitWebView* opener);
    ~TBrowserPopups();
    TBrowserPopups(const TBrowserPopups&) = delete;
    TBrowserPopups& operator=(const TBrowserPopups&) = delete;

    // The windows open now, the first opened first.
    std::vector<GtkWindow*> Windows() const;

private:
    struct TPopup;
    static GtkWidget* OnCreate(WebKitWebView* requester, WebKitNavigationAction* action, gpointer self);
    static void OnReadyToShow(WebKitWebView* view, gpointer popup);
    static void OnTitleChanged(WebKitWebView* view, GParamSpec* property, gpointer popup);
    static void OnClose(WebKitWebView* view, gpointer popup);
    static void OnWindowDestroyed(GtkWidget* window, gpointer popup);

    void Watch(WebKitWebView* view);
    GtkWidget* Open(WebKitWebView* requester);
    void Forget(TPopup* popup);

    WebKitWebView* opener_;  // not owned; the browser control owns it
    std::vector<std::unique_ptr<TPopup>> popups_;
};
