// The open dialog for pictures: a GTK file chooser with the filter's patterns
// and a preview of the file under the cursor, drawn through the picture framework.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Component.h"
#include "platform/ui/GtkPtr.h"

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
    // The preview drawn for the file under the cursor: false when it is no picture.
    bool PreviewValid() const { return previewValid_; }

    // The (description, patterns) pairs of a filter text.
    static std::vector<std::pair<std::string, std::vector<std::string>>> ParseFilter(const std::string& filter);

    void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) override;

private:
    static void OnUpdatePreview(GtkFileChooser* chooser, gpointer self);
    static gboolean OnShowIdle(gpointer self);

    std::string filter_;
    std::string fileName_;
    std::string title_;
    GtkWidget* chooser_ = nullptr;  // lives only inside Execute
    GtkWidget* preview_ = nullptr;  // owned by the chooser
    bool previewValid_ = false;
    guint showSource_ = 0;
};
