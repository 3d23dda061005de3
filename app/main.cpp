// korvane-training: the desktop client of the Korvane online training service.
// It reads no command line.
#include "app/ProgramWindows.h"
#include "app/UnitMainForm.h"
#include "app/uMain.h"
#include "gif/GIFImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/WindowGeometry.h"

namespace {
// The application object outlives main; its forms must not: their pictures
// and bitmaps hold GDI objects whose tables go with the other statics.
struct TFormsRelease {
    TFormsRelease() = default;
    TFormsRelease(const TFormsRelease&) = delete;
    TFormsRelease& operator=(const TFormsRelease&) = delete;
    ~TFormsRelease() { Application->DestroyComponents(); }
};
}  // namespace

int main() {
    const TFormsRelease release;
    try {
        // The toolbar pictures are read with the main window's layout: the GIF
        // class must be registered with the picture framework before it.
        InitializeGIFUnit();
        NameProgram();
        Application->Initialize();
        UseProgramLook();
        Application->CreateForm(MainForm);
        // Back where the user left it, else filling the work area as it opened.
        RememberWindowGeometry(MainForm->Window(), kMainWindowGeometryName);
        Application->CreateForm(Form1);
        Application->Run();
    } catch (...) {
        return Application->ReportStartupError();
    }
    return 0;
}
