// The application object: start-up of the GTK display, the forms, the main
// loop and its hand-over to the runtime's threads and messages, and the default
// handling of exceptions that escape event handlers.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Component.h"

class TForm;

inline constexpr const char* SNoDisplay = "Cannot open the display \"%s\": the program needs a graphical session";
inline constexpr const char* SUnknownException = "Unknown exception";
inline constexpr const char* SStartupError = "Exception %s in module %s.\n%s";
inline constexpr const char* SStartupErrorCaption = "Application Error";
inline constexpr int kStartupErrorExitCode = 1;

using TExceptionEvent = std::function<void(TObject* sender, const Exception& e)>;
// Shows a message box; the default one is a modal GTK dialog.
using TMessageBoxHook = std::function<void(const std::string& text, const std::string& caption)>;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    std::string ClassName() const override { return "TApplication"; }

    // Opens the display (EOSError when there is none), tells the GDI the real
    // screen's format and joins the main loop to the runtime: calls handed to
    // the main thread wake the loop and run there, and the message functions
    // run iterations of the loop. Calling it again does nothing.
    void Initialize();
    bool Initialized() const { return initialized_; }

    // Creates a form owned by the application, sets reference to it before its
    // OnCreate runs, and makes the first form created the main form.
    template <class T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>(this);
        reference = form.get();
        AddForm(std::move(form));
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and runs the main loop until Terminate (the main
    // form's closing calls it).
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Runs what is pending: hand-overs from threads and the loop's ready events.
    void ProcessMessages();

    // The default handling: OnException when set, else ShowException. EAbort is silent.
    void HandleException(TObject* sender);
    void ShowException(const Exception& e);
    TExceptionEvent OnException;

    // Runs an event handler; what it raises goes to HandleException.
    template <class F>
    void Guard(TObject* sender, F&& handler) {
        try {
            handler();
        } catch (...) {
            HandleException(sender);
        }
    }

    // The framework's report of an exception that ended start-up; answers the
    // exit code. Call it from a catch block around the start-up.
    int ReportStartupError();

    void MessageBox(const std::string& text, const std::string& caption);
    // Replaces the modal dialog of MessageBox (empty: back to the dialog).
    void SetMessageBoxHook(TMessageBoxHook hook) { messageBoxHook_ = std::move(hook); }

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value) { title_ = value; }

    // A form tells it is going away.
    void FormDestroyed(TForm* form);

private:
    void AddForm(std::unique_ptr<TForm> form);
    void DrainThreadMessages();

    bool initialized_ = false;
    bool running_ = false;
    bool terminated_ = false;
    TForm* mainForm_ = nullptr;  // not owned; the application owns its forms as components
    std::string title_;
    TMessageBoxHook messageBoxHook_;
};

extern TApplication* Application;
