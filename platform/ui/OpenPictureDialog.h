// The open dialog for pictures: a GTK file chooser with the filter's patterns
// and a preview of the file under the cursor, drawn through the picture
// framework. An animation plays in the preview; a picture that cannot be
// drawn (one past the drawing memory budget) shows its message there instead.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Component.h"
#include "platform/ui/GtkPtr.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Picture.h"

class TOpenPictureDialog : public TComponent {
public:
    explicit TOpenPictureDialog(TComponent* owner);
    ~TOpenPictureDialog() override;
    std::string ClassName() const override { return "TOpenPictureDialog"; }

    // "Description|pattern;pattern|Description|pattern..."
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& value) { filter_ = value; }
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& value) { fileName_ = value; }
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value) { title_ = value; }

    // Shows the dialog modally; true when the user picked a file (FileName).
    bool Execute();
    // Runs while Execute shows the dialog, with the dialog as sender.
    TNotifyEvent OnShow;
    // The chooser while Execute runs, else null.
    GtkWidget* Chooser() const { return chooser_; }
    // The preview drawn for the file under the cursor: false when it is no
    // picture or cannot be drawn.
    bool PreviewValid() const { return previewValid_; }
    // The message shown in the preview's place when the picture loads but
    // cannot be drawn; empty otherwise.
    const std::string& PreviewMessage() const { return previewMessage_; }
    // The preview as last drawn (scaled into the preview square), repainted
    // at every frame while an animation plays; empty without a preview.
    TBitmap* PreviewBitmap() { return &previewBitmap_; }

    // The (description, patterns) pairs of a filter text.
    static std::vector<std::pair<std::string, std::vector<std::string>>> ParseFilter(const std::string& filter);

    void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) override;

private:
    static void OnUpdatePreview(GtkFileChooser* chooser, gpointer self);
    static gboolean OnShowIdle(gpointer self);
    void ShowPreview(const char* file);
    void RenderPreview();
    void ClearPreview();

    std::string filter_;
    std::string fileName_;
    std::string title_;
    GtkWidget* chooser_ = nullptr;  // lives only inside Execute
    GtkWidget* preview_ = nullptr;         // owned by the chooser: a box of the two below
    GtkWidget* previewImage_ = nullptr;    // owned by preview_
    GtkWidget* previewLabel_ = nullptr;    // owned by preview_
    // The picture under the cursor while the dialog shows it; its animation
    // repaints the preview.
    std::unique_ptr<TPicture> previewPicture_;
    TBitmap previewBitmap_;
    bool rendering_ = false;
    bool previewValid_ = false;
    std::string previewMessage_;
    guint showSource_ = 0;
};
