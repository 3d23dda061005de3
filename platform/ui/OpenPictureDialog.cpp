/*
 * Runs the GTK file chooser as a modal dialog for picking a picture, with a preview beside the
 * file list. Execute builds the chooser from the title, filter and file name, runs it, and stores
 * the chosen file when the user accepts. While it runs, OnUpdatePreview and OnShowIdle are called
 * back from GTK's main loop; they reach the live widgets through preview_ and chooser_, which
 * Execute sets before the run and clears after it.
 */
#include "platform/ui/OpenPictureDialog.h"

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layout.h"

namespace {
constexpr int kPreviewSize = 160;
constexpr const char* kDefaultTitle = "Open";

// Keeps empty parts and returns at least one: "a;;b" gives a, an empty part and b, and an empty
// text gives a single empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}
}  // namespace

TOpenPictureDialog::TOpenPictureDialog(TComponent* owner) : TComponent(owner) {}

TOpenPictureDialog::~TOpenPictureDialog() = default;

// Descriptions and patterns alternate between the bars: "Images|*.bmp;*.png|All|*" gives Images
// with two patterns and All with one. Empty patterns, as from a trailing semicolon, are left out.
std::vector<std::pair<std::string, std::vector<std::string>>> TOpenPictureDialog::ParseFilter(
    const std::string& filter) {
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    if (filter.empty()) return result;
    const std::vector<std::string> parts = Split(filter, '|');
    // A description without patterns at the end is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::vector<std::string> patterns;
        for (const std::string& p : Split(parts[i + 1], ';'))
            if (!p.empty()) patterns.push_back(p);
        result.emplace_back(parts[i], std::move(patterns));
    }
    return result;
}

// The preview draws the file through the picture framework, scaled into the
// preview square with its proportions.
void TOpenPictureDialog::OnUpdatePreview(GtkFileChooser* chooser, gpointer self) {
    auto* dialog = static_cast<TOpenPictureDialog*>(self);
    // Assumed invalid until a picture has been drawn, so each way of failing ends in the clearing
    // below.
    dialog->previewValid_ = false;
    gchar* file = gtk_file_chooser_get_preview_filename(chooser);
    if (file != nullptr) {
        try {
            TPicture picture;
            picture.LoadFromFile(file);
            const int32_t w = picture.Width();
            const int32_t h = picture.Height();
            if (w > 0 && h > 0) {
                // The cap of 1.0 keeps small pictures at their own size. A picture of 320 by 80
                // gets the scale 0.5 and becomes 160 by 40. For 640 by 2 the height would truncate
                // to 0, so it is raised to 1.
                const double scale = std::min(1.0, std::min(static_cast<double>(kPreviewSize) / w,
                                                             static_cast<double>(kPreviewSize) / h));
                TBitmap bitmap;
                bitmap.SetPixelFormat(pf32bit);
                bitmap.SetSize(std::max(1, static_cast<int>(w * scale)), std::max(1, static_cast<int>(h * scale)));
                bitmap.Canvas()->Brush()->SetColor(clBtnFace);
                bitmap.Canvas()->FillRect(Rect(0, 0, bitmap.Width(), bitmap.Height()));
                bitmap.Canvas()->StretchDraw(Rect(0, 0, bitmap.Width(), bitmap.Height()), picture.Graphic());
                cairo_surface_t* surface = SurfaceFromBitmap(bitmap);
                gtk_image_set_from_surface(GTK_IMAGE(dialog->preview_), surface);
                // The image widget holds its own reference to the surface.
                cairo_surface_destroy(surface);
                dialog->previewValid_ = true;
            }
        } catch (const std::exception&) {
            // Not a picture this program reads: no preview.
        }
        // Placed after the try block, so the name is freed whether or not loading threw.
        g_free(file);
    }
    if (!dialog->previewValid_) gtk_image_clear(GTK_IMAGE(dialog->preview_));
    gtk_file_chooser_set_preview_widget_active(chooser, dialog->previewValid_);
}

gboolean TOpenPictureDialog::OnShowIdle(gpointer self) {
    auto* dialog = static_cast<TOpenPictureDialog*>(self);
    // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise Execute
    // would try to remove it a second time.
    dialog->showSource_ = 0;
    if (dialog->OnShow && dialog->chooser_ != nullptr) Application->Guard(dialog, [dialog] { dialog->OnShow(dialog); });
    return G_SOURCE_REMOVE;
}

bool TOpenPictureDialog::Execute() {
    GtkWindow* parent = nullptr;
    // With an owner that is not a form the dialog simply gets no parent window.
    if (auto* form = dynamic_cast<TForm*>(Owner())) parent = form->Window();
    TWidgetRef chooser(gtk_file_chooser_dialog_new(title_.empty() ? kDefaultTitle : title_.c_str(), parent,
                                                   GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                   "_Open", GTK_RESPONSE_ACCEPT, nullptr));
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser.Get());
    for (const auto& [description, patterns] : ParseFilter(filter_)) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, description.c_str());
        for (const std::string& p : patterns) gtk_file_filter_add_pattern(f, p.c_str());
        gtk_file_chooser_add_filter(fc, f);  // the chooser takes the filter's floating reference
    }
    preview_ = gtk_image_new();
    gtk_widget_set_size_request(preview_, kPreviewSize, kPreviewSize);
    gtk_file_chooser_set_preview_widget(fc, preview_);
    g_signal_connect(fc, "update-preview", G_CALLBACK(OnUpdatePreview), this);
    if (!fileName_.empty()) gtk_file_chooser_set_filename(fc, fileName_.c_str());

    chooser_ = chooser.Get();
    // gtk_dialog_run blocks, so OnShow cannot be called after it. The idle callback fires from the
    // loop inside that call, once the dialog has been shown.
    showSource_ = g_idle_add(OnShowIdle, this);
    const gint response = gtk_dialog_run(GTK_DIALOG(chooser_));
    // Still set if the dialog closed before the callback ran; left in place, it would fire later
    // with a pointer to this object.
    if (showSource_ != 0) g_source_remove(showSource_);
    showSource_ = 0;
    chooser_ = nullptr;
    bool picked = false;
    // Any other response, cancelling or closing the window, leaves fileName_ as it was.
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar* file = gtk_file_chooser_get_filename(fc);
        if (file != nullptr) {
            fileName_ = file;
            g_free(file);
            picked = true;
        }
    }
    // The widget belongs to the chooser, so the pointer is dropped here, not destroyed.
    preview_ = nullptr;
    return picked;
}

void TOpenPictureDialog::SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) {
    if (name == "Filter")
        SetFilter(value.AsString(*this, name));
    else if (name == "FileName")
        SetFileName(value.AsString(*this, name));
    else if (name == "Title")
        SetTitle(value.AsString(*this, name));
    else
        TComponent::SetLayoutProperty(name, value, form);
}
