// Plays a GIF animation in a GTK window of its own, as a host program that
// has its own GTK main loop would: the image's painter runs on a thread of its
// own and composes into the image's cached bitmap; every composed frame
// raises the image's OnChange, which asks GTK to redraw; the draw handler
// copies the image onto a bitmap and shows it with cairo.
//
//   play_gif_gtk FILE [FRAMES]
//
// Ends by itself after FRAMES painted frames (5 by default) with status 0;
// status 1 when the file cannot be loaded, there is no display, or no frame
// came within 20 seconds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The component comes first: GLib defines TRUE and FALSE as macros, which
// would break the platform's own constants of those names.
#include "gif/GIFImage.h"

#include <gtk/gtk.h>

using namespace korvane::win;

namespace {

constexpr int kDefaultFrames = 5;
constexpr guint kGiveUpMs = 20000;

struct TPlayer {
    TGIFImage image;
    TBitmap view;  // what the window shows, at the image's size
    GtkWidget* area = nullptr;
    int framesWanted = kDefaultFrames;
    int framesPainted = 0;
    bool gaveUp = false;
};

// Painter threads hand their steps to the main thread through a queue. The
// platform's application object would join that queue to its GTK loop; this
// host does it itself: whenever a step is queued (from any thread), an idle
// call makes the GTK loop run CheckSynchronize on the main thread.
gboolean RunHandOvers(gpointer) {
    CheckSynchronize(0);
    return G_SOURCE_REMOVE;
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* player = static_cast<TPlayer*>(data);
    const int width = player->view.GetWidth();
    const int height = player->view.GetHeight();
    // The first Draw starts the painter and waits for its first frame; later
    // ones copy the frame the painter composed last.
    player->image.Draw(player->view.Canvas(), Rect(0, 0, width, height));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // 32-bit rows hold blue, green, red and a spare byte, as cairo's RGB24 does.
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride), player->view.ScanLine(y),
                    static_cast<size_t>(width) * 4);
    cairo_surface_mark_dirty(surface);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    // A still picture is drawn at once, without a painter.
    if (player->image.FrameCount() < 2 && player->framesPainted == 0) {
        player->framesPainted = 1;
        gtk_main_quit();
    }
    return TRUE;
}

gboolean GiveUp(gpointer data) {
    static_cast<TPlayer*>(data)->gaveUp = true;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: play_gif_gtk FILE [FRAMES]\n");
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "play_gif_gtk: no display\n");
        return 1;
    }
    TPlayer player;
    if (argc == 3) player.framesWanted = std::atoi(argv[2]);
    try {
        player.image.LoadFromFile(argv[1]);
    } catch (const Exception& e) {
        std::fprintf(stderr, "play_gif_gtk: %s: %s\n", argv[1], e.what());
        return 1;
    }
    SetWakeMainThreadHook([] { g_idle_add(RunHandOvers, nullptr); });

    const int width = std::max(1, player.image.GetWidth());
    const int height = std::max(1, player.image.GetHeight());
    player.view.SetPixelFormat(pf32bit);
    player.view.SetSize(width, height);
    player.view.Canvas()->Brush()->SetColor(clWhite);
    player.view.Canvas()->FillRect(Rect(0, 0, width, height));

    // Both run on the main thread: OnChange when the painter composed a frame
    // into the cached bitmap, AfterFrameHandler after each frame.
    player.image.OnChange = [&](TObject*) {
        if (player.area != nullptr) gtk_widget_queue_draw(player.area);
    };
    player.image.AfterFrameHandler = [&](TObject*) {
        if (++player.framesPainted == player.framesWanted) gtk_main_quit();
    };

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    player.area = gtk_drawing_area_new();
    gtk_widget_set_size_request(player.area, width, height);
    gtk_container_add(GTK_CONTAINER(window), player.area);
    g_signal_connect(player.area, "draw", G_CALLBACK(OnDraw), &player);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_timeout_add(kGiveUpMs, GiveUp, &player);
    gtk_widget_show_all(window);
    gtk_main();

    // Stopping the painter (it may still be waiting for its next frame) runs
    // its last hand-overs; then the hook can go.
    player.image.StopAllPainters();
    SetWakeMainThreadHook({});
    std::printf("played %d frames of %d (%dx%d)\n", player.framesPainted, player.image.FrameCount(), width, height);
    return player.gaveUp ? 1 : 0;
}
