// The preview window playing an animation of three small frames on a large
// logical screen (1000^2, 4096^2, 8192^2 by default): how long a key event
// and an idle callback wait to be served while it plays, how busy the main
// thread is, the time of one repaint of each picture control as the window
// asks for it (its visible part) and of one tick of the window's timer, and
// the memory of the process. Run it on an X display
// (scripts/run-with-display.sh); it picks each file through the window's own
// open dialog, as a user does.
//
//   bench_preview [--seconds S] [SIDE ...]
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "app/uMain.h"
#include "gif/GIFImage.h"
#include "platform/ui/Application.h"

using namespace korvane::win;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A side x side screen with three 2 x 2 frames (keep, 10 cs each) at its
// top-left corner, at (100, 100) and at its bottom-right corner, looping.
std::vector<uint8_t> SmallFramesOnScreen(int side) {
    const auto lo = [](int v) { return static_cast<uint8_t>(v & 0xFF); };
    const auto hi = [](int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); };
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', lo(side), hi(side), lo(side), hi(side),
                                0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00};
    const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                            0x03, 0x01, 0x00, 0x00, 0x00};
    gif.insert(gif.end(), std::begin(loop), std::end(loop));
    // LZW (minimum code size 2) of four pixels of index 1, and of index 0.
    const std::vector<uint8_t> red = {0x02, 0x04, 0x8C, 0x31, 0xC6, 0x0A, 0x00};
    const std::vector<uint8_t> black = {0x02, 0x04, 0x04, 0x21, 0x84, 0x0A, 0x00};
    const int corner = side - 2;
    const struct {
        int x, y;
        const std::vector<uint8_t>* data;
    } frames[] = {{0, 0, &red}, {100, 100, &black}, {corner, corner, &red}};
    for (const auto& f : frames) {
        const uint8_t control[] = {0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00};
        gif.insert(gif.end(), std::begin(control), std::end(control));
        const uint8_t descriptor[] = {0x2C, lo(f.x), hi(f.x), lo(f.y), hi(f.y), 0x02, 0x00, 0x02, 0x00, 0x00};
        gif.insert(gif.end(), std::begin(descriptor), std::end(descriptor));
        gif.insert(gif.end(), f.data->begin(), f.data->end());
    }
    gif.push_back(0x3B);
    return gif;
}

void ProcessFor(double ms) {
    const auto start = Clock::now();
    while (MsSince(start) < ms) g_main_context_iteration(nullptr, FALSE) || (g_usleep(500), true);
}

// Presses the window's button and picks path in its dialog.
void PressAndPick(const std::string& path) {
    TOpenPictureDialog* dialog = Form1->OpenPictureDialog1;
    dialog->SetFileName(path);
    dialog->OnShow = [dialog, path](TObject*) {
        GtkWidget* chooser = dialog->Chooser();
        const auto start = Clock::now();
        while (MsSince(start) < 10000) {
            gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            const bool ready = chosen != nullptr && path == chosen;
            g_free(chosen);
            if (ready) break;
            g_main_context_iteration(nullptr, TRUE);
        }
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    };
    gtk_button_clicked(GTK_BUTTON(Form1->BitBtn1->Widget()));
    dialog->OnShow = nullptr;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

double ThreadCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

long ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10) / 1024;
    return -1;
}

// Probes the main loop: every 20 ms a key event (not one the window acts
// on) is put into the event queue and an idle callback is added, each
// noting how long it waited. Idle callbacks run below repaints, so their
// waits and the share of them served show what repainting leaves of the
// main loop; the waits of those never served are not in the percentiles.
struct TProbe {
    std::vector<double> keyWaits;
    std::vector<double> idleWaits;
    Clock::time_point keySent;
    bool keyPending = false;
    gulong keyHandler = 0;

    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
        auto* probe = static_cast<TProbe*>(self);
        if (event->keyval == GDK_KEY_F24 && probe->keyPending) {
            probe->keyWaits.push_back(MsSince(probe->keySent));
            probe->keyPending = false;
        }
        return FALSE;
    }
    // Idle callbacks of one priority run in the order they were added.
    // Waits are noted of the callbacks added since this time.
    std::deque<Clock::time_point> idlesAdded;
    Clock::time_point since;
    static gboolean OnIdle(gpointer self) {
        auto* probe = static_cast<TProbe*>(self);
        if (probe->idlesAdded.front() >= probe->since) probe->idleWaits.push_back(MsSince(probe->idlesAdded.front()));
        probe->idlesAdded.pop_front();
        return G_SOURCE_REMOVE;
    }
    void Send() {
        idlesAdded.push_back(Clock::now());
        g_idle_add(OnIdle, this);
        if (keyPending) return;
        GdkWindow* window = gtk_widget_get_window(Form1->Widget());
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.keyval = GDK_KEY_F24;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        keySent = Clock::now();
        keyPending = true;
        gdk_event_put(event);
        gdk_event_free(event);
    }
};

// The time of one repaint of the control as the window asks for it: its
// part inside the window's client area.
double RepaintMs(TImage* image) {
    GtkWidget* widget = image->Widget();
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    const int width = std::min(image->Width(), gtk_widget_get_allocated_width(top) - x);
    const int height = std::min(image->Height(), gtk_widget_get_allocated_height(top) - y);
    if (width <= 0 || height <= 0) return 0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    std::vector<double> times;
    for (int i = 0; i < 11; ++i) {
        const auto start = Clock::now();
        gtk_widget_draw(widget, cr);
        times.push_back(MsSince(start));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return Percentile(times, 0.5);
}

// One tick of the window's timer when the image has changed: its drawing
// onto Image1's canvas.
double TickMs() {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        Form1->Image1->Canvas()->Draw(0, 0, Form1->PreviewImage());
        times.push_back(MsSince(start));
        ProcessFor(5);
    }
    return Percentile(times, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    std::vector<int> sides;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            sides.push_back(std::atoi(argv[i]));
        }
    }
    if (sides.empty()) sides = {1000, 4096, 8192};

    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
    InitializeGIFUnit();
    Application->Initialize();
    Application->SetMessageBoxHook([](const std::string& text, const std::string&) {
        std::fprintf(stderr, "bench_preview: message: %s\n", text.c_str());
    });
    Application->CreateForm(Form1);
    Form1->Show();
    ProcessFor(300);

    char dir[] = "/tmp/korvane-preview-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    TProbe probe;
    probe.keyHandler = g_signal_connect(Form1->Widget(), "key-press-event", G_CALLBACK(TProbe::OnKey), &probe);

    std::printf("%-6s %9s %9s %9s %9s %9s %9s %7s %10s %10s %8s %8s\n", "side", "key p50", "key p95", "key max",
                "idle p95", "idle max", "idle ok%", "main %", "Image1 ms", "Image2 ms", "tick ms", "RSS MiB");
    for (const int side : sides) {
        const std::string path = std::string(dir) + "/screen-" + std::to_string(side) + ".gif";
        const std::vector<uint8_t> gif = SmallFramesOnScreen(side);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()),
                                                    static_cast<std::streamsize>(gif.size()));
        PressAndPick(path);
        // Playing: both controls' painters and the timer.
        ProcessFor(1000);

        probe.keyWaits.clear();
        probe.idleWaits.clear();
        probe.since = Clock::now();
        double sent = 0;
        const double cpuStart = ThreadCpuMs();
        const auto start = Clock::now();
        auto next = start;
        while (MsSince(start) < seconds * 1000) {
            if (Clock::now() >= next) {
                probe.Send();
                ++sent;
                next += std::chrono::milliseconds(20);
            }
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
        }
        const double busy = 100.0 * (ThreadCpuMs() - cpuStart) / MsSince(start);
        ProcessFor(200);
        const double image1 = RepaintMs(Form1->Image1);
        const double image2 = RepaintMs(Form1->Image2);
        const double tick = TickMs();
        std::printf("%-6d %9.2f %9.2f %9.2f %9.2f %9.2f %9.1f %7.1f %10.2f %10.2f %8.2f %8ld\n", side,
                    Percentile(probe.keyWaits, 0.5), Percentile(probe.keyWaits, 0.95),
                    Percentile(probe.keyWaits, 1.0), Percentile(probe.idleWaits, 0.95),
                    Percentile(probe.idleWaits, 1.0), 100.0 * static_cast<double>(probe.idleWaits.size()) / sent, busy, image1, image2, tick, ResidentMiB());
        std::fflush(stdout);
        std::remove(path.c_str());
    }
    rmdir(dir);
    g_signal_handler_disconnect(Form1->Widget(), probe.keyHandler);
    Application->DestroyComponents();
    return 0;
}
