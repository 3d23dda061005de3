/*
 * Sets the process name, then the window class and default icons that GTK windows take up. The
 * icon bytes are built into the program; UseProgramLook has ProgramIcons decode them and hands the
 * pixbufs to GTK, which main does before creating the first form.
 */
#include "app/ProgramWindows.h"

#include <cstdio>
#include <string_view>

#include "platform/ui/LayoutResource.h"

// The icon files, embedded at build time (app/CMakeLists.txt).
KORVANE_LAYOUT(kProgramIcon16);
KORVANE_LAYOUT(kProgramIcon22);
KORVANE_LAYOUT(kProgramIcon24);
KORVANE_LAYOUT(kProgramIcon32);
KORVANE_LAYOUT(kProgramIcon48);
KORVANE_LAYOUT(kProgramIcon64);
KORVANE_LAYOUT(kProgramIcon128);
KORVANE_LAYOUT(kProgramIcon256);

namespace {
// Same order as kProgramIconSizes: ProgramIcons uses one index for both, and the assertion below
// compares only the counts.
const std::string_view* const kIconFiles[] = {&kProgramIcon16, &kProgramIcon22, &kProgramIcon24, &kProgramIcon32,
                                              &kProgramIcon48, &kProgramIcon64, &kProgramIcon128, &kProgramIcon256};
static_assert(std::size(kIconFiles) == std::size(kProgramIconSizes));
}  // namespace

void NameProgram() { g_set_prgname(kProgramName); }

std::vector<GdkPixbuf*> ProgramIcons() {
    std::vector<GdkPixbuf*> icons;
    for (size_t i = 0; i < std::size(kIconFiles); ++i) {
        const std::string_view bytes = *kIconFiles[i];
        // The stream reads the embedded bytes in place; the null destroy function leaves them
        // unfreed.
        GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()),
                                                                   nullptr);
        GError* error = nullptr;
        GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
        g_object_unref(stream);
        if (icon == nullptr) {
            std::fprintf(stderr, "korvane-training: warning: the %dx%d icon cannot be read: %s\n",
                         kProgramIconSizes[i], kProgramIconSizes[i], error->message);
            g_error_free(error);
            // One bad picture costs only its own size, so the result can be shorter than
            // kProgramIconSizes and its positions need not match.
            continue;
        }
        icons.push_back(icon);
    }
    return icons;
}

void UseProgramLook() {
    // Both parts of WM_CLASS are the program's name, which the desktop entry's
    // StartupWMClass names, so the desktop puts the windows under its entry.
    gdk_set_program_class(kProgramName);
    std::vector<GdkPixbuf*> icons = ProgramIcons();
    GList* list = nullptr;
    // The first append turns the null list into a real one, so the returned head must be kept.
    for (GdkPixbuf* icon : icons) list = g_list_append(list, icon);
    gtk_window_set_default_icon_list(list);  // holds references of its own
    // Frees the list nodes only; the references from ProgramIcons are dropped next.
    g_list_free(list);
    for (GdkPixbuf* icon : icons) g_object_unref(icon);
}
