// The dialogs that pages ask the engine for (alert, confirm, prompt, the
// leave-page question, HTTP and proxy authentication, a file input's file
// chooser) as windows of the
// program's own: each over the page's window, centred on it and modal to it,
// worked with the keyboard (Return answers with the default button, Esc
// cancels), its own texts in Chinese and English. The user can always close
// the page's window while one shows, and a page that keeps opening dialogs can
// be told to stop. Closing a window first lets its page's beforeunload ask.
#pragma once

#include <functional>
#include <vector>

#include <webkit2/webkit2.h>

// The dialogs' own texts.
inline constexpr const char* SDialogOk = "确定 · _OK";
inline constexpr const char* SDialogCancel = "取消 · _Cancel";
inline constexpr const char* SDialogFromPage = "%s 上的网页 · The page at %s";
inline constexpr const char* SDialogMute = "禁止此页再显示对话框 · _Don't let this page show more dialogs";
inline constexpr const char* SLeaveTitle = "离开此页？ · Leave this page?";
inline constexpr const char* SLeaveText =
    "此页要求您留下：您输入的内容可能尚未保存。\nThis page asks you to stay: what you entered may not be saved.";
inline constexpr const char* SLeaveButton = "离开 · _Leave";
inline constexpr const char* SStayButton = "留下 · _Stay";
inline constexpr const char* SAuthTitle = "需要登录 · Sign in";
inline constexpr const char* SAuthServer = "%s 要求提供用户名和密码。\n%s asks for a user name and password.";
inline constexpr const char* SAuthProxy =
    "代理服务器 %s 要求提供用户名和密码。\nThe proxy server %s asks for a user name and password.";
inline constexpr const char* SAuthRealm = "领域 · Realm: %s";
inline constexpr const char* SAuthRetry =
    "用户名或密码未被接受，请重试。\nThe user name or password was not accepted; try again.";
inline constexpr const char* SAuthUser = "用户名 · _User name";
inline constexpr const char* SAuthPassword = "密码 · _Password";
inline constexpr const char* SAuthRemember = "记住密码 · _Remember the password";
inline constexpr const char* SAuthSignIn = "登录 · _Sign in";
inline constexpr const char* SChooseFileTitle = "选择文件 · Choose a file";
inline constexpr const char* SChooseFilesTitle = "选择文件 · Choose files";
inline constexpr const char* SChooseButton = "选择 · C_hoose";

// Shows the script dialogs and authentication requests of view's pages as the
// program's dialogs. A password goes to the engine for the one request only,
// unless the user ticks "remember"; it is never written anywhere else.
void ShowBrowserDialogsIn(WebKitWebView* view);

// The user closes view's window: the page's beforeunload may ask first. close
// runs once the page lets the window go, at once when it has no handler, and
// not at all when the user chooses to stay (empty: the view's own "close"
// signal does the closing). A close asked again while the question shows, or
// while the page has not answered yet, closes at once.
void CloseAskingThePage(WebKitWebView* view, std::function<void()> close);

// The dialogs of view open now, the first opened first.
std::vector<GtkWindow*> BrowserDialogsOf(WebKitWebView* view);

// For the program's other dialogs over a page's window (the permission asks):
// the toplevel window of view, or null while it has none.
GtkWindow* WindowOfView(WebKitWebView* view);
// A dialog over window begins (+1) or ends (-1). While any shows, the page
// dialogs' and the others' together, the window takes no input, and when the
// last ends its focused widget gets the focus back.
void BlockWindowForDialog(GtkWindow* window, int change);
// Tells the window manager that dialog is modal, once it is realised.
void MarkModalForWindowManager(GtkWidget* dialog);
