// The downloads of a browser window, in a bar at the bottom of its browser
// area: a row per download with its name and progress, then the saved file
// (to open it or its folder) or the error, in Chinese and English.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/BrowserDownload.h"
#include "platform/ui/GtkPtr.h"

#include <webkit2/webkit2.h>

class TDownloadBar;

class TDownloadRow {
public:
    TDownloadRow(TDownloadBar* bar, WebKitDownload* download);
    ~TDownloadRow();
    TDownloadRow(const TDownloadRow&) = delete;
    TDownloadRow& operator=(const TDownloadRow&) = delete;

    const TDownloadFile& File() const { return *file_; }
    GtkWidget* Widget() const { return row_.Get(); }

    // What the row shows.
    std::string NameText() const;
    std::string StatusText() const;
    GtkProgressBar* Progress() const { return GTK_PROGRESS_BAR(progress_); }
    GtkButton* OpenButton() const { return GTK_BUTTON(open_); }
    GtkButton* FolderButton() const { return GTK_BUTTON(folder_); }
    GtkButton* CancelButton() const { return GTK_BUTTON(cancel_); }
    GtkButton* CloseButton() const { return GTK_BUTTON(close_); }

private:
    static void OnOpen(GtkButton*, gpointer self);
    static void OnOpenFolder(GtkButton*, gpointer self);
    static void OnCancel(GtkButton*, gpointer self);
    static void OnClose(GtkButton*, gpointer self);
    void Update();
    void Launch(const std::string& path);

    TDownloadBar* bar_;  // not owned; the bar owns this row
    TWidgetRef row_;
    GtkWidget* name_;  // the widgets below are owned by row_
    GtkWidget* progress_;
    GtkWidget* status_;
    GtkWidget* open_;
    GtkWidget* folder_;
    GtkWidget* cancel_;
    GtkWidget* close_;
    std::string launchError_;
    std::unique_ptr<TDownloadFile> file_;  // last: its first call comes once the widgets exist
};

class TDownloadBar {
public:
    TDownloadBar();
    ~TDownloadBar();
    TDownloadBar(const TDownloadBar&) = delete;
    TDownloadBar& operator=(const TDownloadBar&) = delete;

    // The bar, shown while it has rows.
    GtkWidget* Widget() const { return bar_.Get(); }

    // Shows the downloads of view's pages in this bar, and has view download
    // what it cannot show and what the server sends as an attachment. A view
    // that opener's page opened and that has shown no page of its own, as when
    // a link to a new window gives a file, hands its download to opener's bar
    // and closes, as browsers do.
    void Attach(WebKitWebView* view, WebKitWebView* opener = nullptr);

    // The bar showing view's downloads; nullptr for a view not attached.
    static TDownloadBar* Of(WebKitWebView* view);

    // The rows, the first download first (the bar shows the newest on top).
    const std::vector<std::unique_ptr<TDownloadRow>>& Rows() const { return rows_; }
    void Add(WebKitDownload* download);
    void Remove(const TDownloadRow* row);
    // The rows' names, of one width.
    GtkSizeGroup* Column() const { return column_; }

private:
    TWidgetRef bar_;
    GtkWidget* list_;  // owned by bar_
    GtkSizeGroup* column_;  // one reference held
    std::vector<std::unique_ptr<TDownloadRow>> rows_;
};

// Replaces the desktop's opening of a saved file or folder (given as a file
// URI) by hook; empty: back to the desktop's default handler. For tests.
using TDownloadOpenHook = std::function<void(const std::string& uri)>;
void SetDownloadOpenHook(TDownloadOpenHook hook);
