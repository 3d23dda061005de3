// Find in page: a small bar over the top right of a browser view with the text
// to find, the number of matches and buttons for the previous and next match.
// The search ignores case; it wraps around the page's end.
#pragma once

#include <string>

#include "platform/ui/GtkPtr.h"

#include <webkit2/webkit2.h>

inline constexpr const char* SFindPlaceholder = "在页面中查找 · Find in page";
inline constexpr const char* SFindNoMatches = "无匹配 · No matches";
// The match shown and the number of matches ("2 / 7").
inline constexpr const char* SFindPosition = "%u / %u";
inline constexpr const char* SFindPrevious = "上一个 · Previous (Shift+Enter)";
inline constexpr const char* SFindNext = "下一个 · Next (Enter)";
inline constexpr const char* SFindClose = "关闭 · Close (Esc)";

// The most matches counted; a page with more shows this many.
inline constexpr guint kFindMaxMatches = 1000;

class TBrowserFindBar {
public:
    explicit TBrowserFindBar(WebKitWebView* view);
    ~TBrowserFindBar();
    TBrowserFindBar(const TBrowserFindBar&) = delete;
    TBrowserFindBar& operator=(const TBrowserFindBar&) = delete;

    // The bar; an overlay over the view holds it.
    GtkWidget* Widget() const { return bar_; }

    // Shows the bar with the text field focused and its text selected; a
    // text already there is searched again.
    void Open();
    // Hides the bar, takes the highlighting off the page and gives the page the focus.
    void Close();
    bool IsOpen() const;
    // Whether the keyboard focus is in the bar.
    bool HasFocus() const;

    void SetText(const std::string& text);
    std::string Text() const;
    void Next();
    void Previous();

    // The number of matches of the text (0 when none or no text) and the
    // place of the one shown (1-based, 0 when none), as the bar shows them.
    guint MatchCount() const { return count_; }
    guint Current() const { return current_; }
    std::string Status() const;

    // The bar's keys: Ctrl+F opens it; F3 and Shift+F3 step to the next and
    // previous match (opening it); with the focus in the bar, Enter and
    // Shift+Enter step, Esc closes. False for any other key.
    bool HandleKey(const GdkEventKey& event);

private:
    static void OnChanged(GtkEditable* entry, gpointer self);
    static void OnCounted(WebKitFindController* finder, guint count, gpointer self);
    static void OnFailed(WebKitFindController* finder, gpointer self);
    static void OnFound(WebKitFindController* finder, guint count, gpointer self);
    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    void Search();
    void Show();
    // Gives the page's selection the current match's colour, or takes it off.
    void MarkCurrentMatch(bool mark);

    WebKitWebView* view_;            // not owned
    WebKitFindController* finder_;   // owned by the view
    GtkWidget* bar_;                 // a reference of ours beside the overlay's
    GtkWidget* entry_;
    GtkWidget* status_;
    guint count_ = 0;
    guint current_ = 0;
    WebKitUserStyleSheet* currentMatch_;
    bool marking_ = false;
};
