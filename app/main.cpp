// korvane-training: the desktop client of the Korvane online training service.
// It reads no command line.
#include "app/UnitMainForm.h"
#include "app/uMain.h"
#include "gif/GIFImage.h"
#include "platform/ui/Application.h"

int main() {
    try {
        // The toolbar pictures are read with the main window's layout: the GIF
        // class must be registered with the picture framework before it.
        InitializeGIFUnit();
        Application->Initialize();
        Application->CreateForm(MainForm);
        Application->CreateForm(Form1);
        Application->Run();
    } catch (...) {
        return Application->ReportStartupError();
    }
    return 0;
}
