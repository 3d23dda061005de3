/*
 * Drives the GTK main loop and feeds main-thread work into it. Initialize installs two hooks: one
 * turns a wake-up from another thread into an idle call that runs CheckSynchronize, the other lets
 * the message functions turn the loop. Run alternates a blocking loop iteration with draining
 * posted messages until terminated_ is set. Exceptions from hand-overs and dispatched messages
 * pass through Guard to HandleException, which reports them by handler, hook, stderr or dialog.
 */
#include "platform/ui/Application.h"

#include <atomic>
#include <cstdio>

#include "platform/gdi/Windows.h"
#include "platform/rtl/Messages.h"
#include "platform/rtl/Threads.h"
#include "platform/ui/Form.h"

using namespace korvane::win;

namespace {

constexpr int kDeviceBitsPerPixel = 32;
// Bounds ProcessMessages, so sources that are always ready cannot hold it forever.
constexpr int kMaxIterationsPerProcess = 10000;

// Set while the main loop's idle call runs the hand-overs and posted messages,
// so that the message functions it calls do not spin the loop inside itself.
bool insideMainLoopCall = false;
std::atomic<bool> wakePending{false};

gboolean RunMainThreadWork(gpointer) {
    // Cleared before the calls run: one queued meanwhile then schedules a new idle call instead of
    // relying on this one.
    wakePending.store(false);
    insideMainLoopCall = true;
    // Guard keeps exceptions from unwinding through GLib's C frames.
    Application->Guard(Application, [] { CheckSynchronize(0); });
    insideMainLoopCall = false;
    return G_SOURCE_REMOVE;
}

// May run on any thread: queues one idle call, which also wakes a waiting loop.
void WakeMainLoop() {
    // Three wake-ups before the idle call runs add one source, not three. Default priority puts it
    // ahead of GTK's redraws.
    if (!wakePending.exchange(true)) g_idle_add_full(G_PRIORITY_DEFAULT, RunMainThreadWork, nullptr, nullptr);
}

void PumpMainLoop(bool mayBlock) {
    if (insideMainLoopCall) return;
    g_main_context_iteration(nullptr, mayBlock ? TRUE : FALSE);
}

std::string ExceptionClassName(const std::exception& e) {
    if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->ClassName();
    return "Exception";
}

TApplication applicationObject;

}  // namespace

TApplication* Application = &applicationObject;

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    if (initialized_) {
        SetWakeMainThreadHook({});
        SetMessagePumpHook({});
    }
}

void TApplication::Initialize() {
    if (initialized_) return;
    // Reports failure, where gtk_init would end the program.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        throw EOSError(Format(SNoDisplay, display != nullptr ? display : ""));
    }
    initialized_ = true;
    if (title_.empty() && g_get_prgname() != nullptr) title_ = g_get_prgname();

    GdkScreen* screen = gdk_screen_get_default();
    ScreenFormat format = GetScreenFormat();
    GdkVisual* visual = gdk_screen_get_system_visual(screen);
    // True-colour visuals of 24 or 32 bits are a 32-bit device to the GDI.
    const int depth = gdk_visual_get_depth(visual);
    // A depth of 24 gives 32, while 16 stays 16.
    format.bitsPerPixel = depth > 16 ? kDeviceBitsPerPixel : depth;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
    // Some displays name no primary monitor, so the first one serves. With no monitor at all the
    // format keeps its earlier size.
    if (monitor == nullptr) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    if (monitor != nullptr) {
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        format.width = geometry.width;
        format.height = geometry.height;
    }
    SetScreenFormat(format);

    // Installed last, so a failed start leaves no hook pointing at an unopened display.
    SetWakeMainThreadHook(WakeMainLoop);
    SetMessagePumpHook(PumpMainLoop);
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    TForm* raw = Add(std::move(form));
    // Set before AfterConstruction, so code run from there already finds the main form.
    if (mainForm_ == nullptr) mainForm_ = raw;
    raw->AfterConstruction();
}

void TApplication::FormDestroyed(TForm* form) {
    // The pointer does not own the form; clearing it keeps Run and MessageBox from using a
    // destroyed one.
    if (mainForm_ == form) mainForm_ = nullptr;
}

void TApplication::Run() {
    if (mainForm_ == nullptr) return;
    mainForm_->SetVisible(true);
    running_ = true;
    while (!terminated_) {
        // Blocks until something is ready; thread hand-overs end the wait through the idle call.
        g_main_context_iteration(nullptr, TRUE);
        DrainThreadMessages();
    }
    running_ = false;
}

// Messages posted to the main thread go to their window procedures; a quit
// message ends the loop.
void TApplication::DrainThreadMessages() {
    MSG msg;
    // Makes PumpMainLoop return at once, so PeekMessage does not turn the loop from inside the
    // drain.
    insideMainLoopCall = true;
    while (!terminated_ && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            terminated_ = true;
            break;
        }
        TranslateMessage(&msg);
        // Guarded one by one, so a failing message does not stop those after it.
        Guard(this, [&msg] { DispatchMessage(&msg); });
    }
    insideMainLoopCall = false;
}

void TApplication::Terminate() {
    terminated_ = true;
    // Run may be blocked in an iteration; the wake-up lets it return and test terminated_, which
    // is set first.
    if (initialized_) g_main_context_wakeup(nullptr);
}

void TApplication::ProcessMessages() {
    CheckSynchronize(0);
    if (!initialized_) return;
    for (int i = 0; i < kMaxIterationsPerProcess && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    // Outside Run posted messages stay queued, a quit message among them.
    if (running_) DrainThreadMessages();
}

// Must be called while an exception is being handled; otherwise it returns without effect. It
// rethrows to sort by type, and the first matching clause wins, so EAbort stands ahead of the
// wider types.
void TApplication::HandleException(TObject* sender) {
    const std::exception_ptr current = std::current_exception();
    if (!current) return;
    try {
        std::rethrow_exception(current);
    } catch (const EAbort&) {
        // The silent exception.
    } catch (const Exception& e) {
        if (OnException)
            OnException(sender, e);
        else
            ShowException(e);
    } catch (const std::exception& e) {
        // OnException takes an Exception, so foreign types are wrapped; the wrapper lives just for
        // this call.
        const Exception wrapped(e.what());
        if (OnException)
            OnException(sender, wrapped);
        else
            ShowException(wrapped);
    } catch (...) {
        const Exception unknown(SUnknownException);
        if (OnException)
            OnException(sender, unknown);
        else
            ShowException(unknown);
    }
}

// The message as the framework shows it: ending with a full stop.
void TApplication::ShowException(const Exception& e) {
    std::string text = e.Message();
    // "Disk full" is shown as "Disk full."; an empty text stays empty.
    if (!text.empty() && text.back() != '.') text += '.';
    MessageBox(text, title_);
}

void TApplication::MessageBox(const std::string& text, const std::string& caption) {
    if (messageBoxHook_) {
        messageBoxHook_(text, caption);
        return;
    }
    if (!initialized_) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    GtkWindow* parent = mainForm_ != nullptr ? mainForm_->Window() : nullptr;
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                               text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

int TApplication::ReportStartupError() {
    std::string className = "Exception";
    std::string message = SUnknownException;
    try {
        // Rethrows the exception being handled; with none active this ends the process.
        throw;
    } catch (const std::exception& e) {
        className = ExceptionClassName(e);
        message = e.what();
    } catch (...) {
    }
    if (!message.empty() && message.back() != '.') message += '.';
    const std::string text = Format(SStartupError, className.c_str(), title_.c_str(), message.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
    // Without a display or hook MessageBox would print the same text to stderr again.
    if (initialized_ || messageBoxHook_) MessageBox(text, SStartupErrorCaption);
    return kStartupErrorExitCode;
}
