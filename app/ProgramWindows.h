// What every window of the program shares on the desktop: its name and class
// (the desktop entry's StartupWMClass), its icon in the sizes desktops ask
// for, and the main window's place kept from one run to the next.
#pragma once

#include <vector>

#include "platform/ui/GtkPtr.h"

// The program's name and window class, as the desktop entry names them.
inline constexpr const char* kProgramName = "korvane-training";
// The sizes of the icon, as in app/icons/hicolor.
inline constexpr int kProgramIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The name under which the main window's place is kept.
inline constexpr const char* kMainWindowGeometryName = "MainWindow";

// Names the program; call it before the display opens.
void NameProgram();
// The icon in every size, largest last; empty where a picture cannot be read
// (a warning says which). The caller owns the pixbufs.
std::vector<GdkPixbuf*> ProgramIcons();
// Gives every window made from now on the program's window class and icon;
// call it once the display is open (opening it sets a class of its own).
void UseProgramLook();
