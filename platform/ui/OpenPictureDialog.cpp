#include "platform/ui/OpenPictureDialog.h"

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layout.h"

using namespace korvane::win;

namespace {
constexpr int kPreviewSize = 160;
// The width a message in the preview's place wraps at.
constexpr int kPreviewMessageChars = 24;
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

TOpenPictureDialog::~TOpenPictureDialog() { previewPicture_.reset(); }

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
    gchar* file = gtk_file_chooser_get_preview_filename(chooser);
    dialog->ShowPreview(file);
    g_free(file);
    gtk_file_chooser_set_preview_widget_active(chooser, dialog->previewValid_ || !dialog->previewMessage_.empty());
}

void TOpenPictureDialog::ClearPreview() {
    // The picture goes first: its painters stop before the bitmap they
    // repaint goes.
    previewPicture_.reset();
    previewBitmap_.SetSize(0, 0);
    previewValid_ = false;
    previewMessage_.clear();
    if (previewImage_ != nullptr) gtk_image_clear(GTK_IMAGE(previewImage_));
    if (previewLabel_ != nullptr) {
        gtk_label_set_text(GTK_LABEL(previewLabel_), "");
        gtk_widget_hide(previewLabel_);
    }
}

void TOpenPictureDialog::ShowPreview(const char* file) {
    ClearPreview();
    if (file == nullptr) return;
    auto picture = std::make_unique<TPicture>();
    try {
        picture->LoadFromFile(file);
    } catch (const std::exception&) {
        // Not a picture this program reads: no preview.
        return;
    }
    const int32_t w = picture->Width();
    const int32_t h = picture->Height();
    if (w <= 0 || h <= 0) return;
    const double scale =
        std::min(1.0, std::min(static_cast<double>(kPreviewSize) / w, static_cast<double>(kPreviewSize) / h));
    previewBitmap_.SetPixelFormat(pf32bit);
    previewBitmap_.SetSize(std::max(1, static_cast<int>(w * scale)), std::max(1, static_cast<int>(h * scale)));
    previewPicture_ = std::move(picture);
    // Each frame an animation composes changes the picture: the preview is
    // drawn again, which copies the frame. The first drawing starts it.
    previewPicture_->OnChange = [this](TObject*) { RenderPreview(); };
    try {
        RenderPreview();
        previewValid_ = true;
    } catch (const std::exception& error) {
        // It loads but cannot be drawn (for one, a file past the drawing
        // memory budget): its message takes the preview's place.
        const std::string message = error.what();
        ClearPreview();
        previewMessage_ = message;
        if (previewLabel_ != nullptr) {
            gtk_label_set_text(GTK_LABEL(previewLabel_), previewMessage_.c_str());
            gtk_widget_show(previewLabel_);
        }
    }
}

// Draws the picture into the preview bitmap and shows it. Failures of the
// first drawing reach ShowPreview; those of an animation's later frames,
// which come from the main loop, leave the last frame shown.
void TOpenPictureDialog::RenderPreview() {
    if (rendering_ || !previewPicture_ || previewImage_ == nullptr) return;
    struct TRenderingMark {
        bool& mark;
        explicit TRenderingMark(bool& m) : mark(m) { mark = true; }
        ~TRenderingMark() { mark = false; }
    } marking(rendering_);
    const TRect area = Rect(0, 0, previewBitmap_.Width(), previewBitmap_.Height());
    previewBitmap_.Canvas()->Brush()->SetColor(clBtnFace);
    previewBitmap_.Canvas()->FillRect(area);
    previewBitmap_.Canvas()->StretchDraw(area, previewPicture_->Graphic());
    cairo_surface_t* surface = SurfaceFromBitmap(previewBitmap_);
    gtk_image_set_from_surface(GTK_IMAGE(previewImage_), surface);
    cairo_surface_destroy(surface);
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
    preview_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(preview_, kPreviewSize, kPreviewSize);
    previewImage_ = gtk_image_new();
    previewLabel_ = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(previewLabel_), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(previewLabel_), kPreviewMessageChars);
    gtk_box_pack_start(GTK_BOX(preview_), previewImage_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(preview_), previewLabel_, TRUE, TRUE, 0);
    gtk_widget_show(previewImage_);
    gtk_widget_show(preview_);
    gtk_file_chooser_set_preview_widget(fc, preview_);
    g_signal_connect(fc, "update-preview", G_CALLBACK(OnUpdatePreview), this);
    if (!fileName_.empty()) gtk_file_chooser_set_filename(fc, fileName_.c_str());

    chooser_ = chooser.Get();
    showSource_ = g_idle_add(OnShowIdle, this);
    const gint response = gtk_dialog_run(GTK_DIALOG(chooser_));
    if (showSource_ != 0) g_source_remove(showSource_);
    showSource_ = 0;
    chooser_ = nullptr;
    bool picked = false;
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar* file = gtk_file_chooser_get_filename(fc);
        if (file != nullptr) {
            fileName_ = file;
            g_free(file);
            picked = true;
        }
    }
    // The chooser destroys the widgets when it goes.
    ClearPreview();
    preview_ = nullptr;
    previewImage_ = nullptr;
    previewLabel_ = nullptr;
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
