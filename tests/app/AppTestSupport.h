// Helpers of the program's window tests: running the main loop until
// something happened, and the message boxes shown instead of dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/GtkPtr.h"

namespace apptest {

// Runs the main loop until done() holds or timeoutMs passed; answers done().
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the main loop for about ms milliseconds.
void ProcessFor(int ms);
// Creates the program's two windows as its start-up does, once per test
// process, and shows the main one as the message loop does when it starts.
void StartProgram();
// The 0x00RRGGBB colour of a pixel of a widget's window, as the X server holds it.
uint32_t ScreenPixel(GtkWidget* widget, int x, int y);
// Texts of the message boxes the application showed (the dialog is replaced).
std::vector<std::string>& ShownMessages();

}  // namespace apptest
