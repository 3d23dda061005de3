// A window that comes back where the user left it: its place, size and
// maximised state are kept in a key file in the program's config folder
// whenever they change, and put back when the window is next made, provided
// the place is still on one of the monitors; otherwise the window opens where
// it would have opened anyway.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/GtkPtr.h"

// The file in $XDG_CONFIG_HOME/korvane-training.
inline constexpr const char* kWindowGeometryFile = "window.ini";

struct TWindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
};

// The geometry kept under name in file; none when there is none or it cannot
// be used (a damaged file, a file of something else, sizes out of range),
// with a warning on standard error for a file that is there but unusable.
std::optional<TWindowGeometry> ReadWindowGeometry(const std::string& file, const std::string& name);
// Keeps geometry under name in file (other groups in it are kept), through a
// new file that replaces the old one; a damaged file is moved aside to
// "<file>.damaged" first. False, with a warning on standard error, when it
// cannot be written.
bool WriteWindowGeometry(const std::string& file, const std::string& name, const TWindowGeometry& geometry);

// Whether geometry lies on a monitor of display, as far as the window can be
// found and moved there: its title area (the top of the window) within one.
bool OnSomeMonitor(GdkDisplay* display, const TWindowGeometry& geometry);

// The default file: $XDG_CONFIG_HOME/korvane-training/window.ini.
std::string WindowGeometryFile();

// Puts window back where name's geometry says (when on a monitor), and keeps
// its geometry from now on. Call it once the window has its usual place and
// size; answers whether a kept geometry was put back.
bool RememberWindowGeometry(GtkWindow* window, const std::string& name, const std::string& file = WindowGeometryFile());
