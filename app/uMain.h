// The GIF preview window: picks a GIF file and shows it twice, drawn on a
// timer from an image object of its own onto Image1, and through Image2's
// own picture. Ctrl+C copies the shown image to the desktop clipboard, Ctrl+V
// shows the picture on it.
#pragma once

#include <memory>
#include <string>

#include "gif/GIFImage.h"
#include "platform/ui/BitBtn.h"
#include "platform/ui/ClipboardBridge.h"
#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/ui/OpenPictureDialog.h"
#include "platform/ui/Timer.h"

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner);
    ~TForm1() override;
    std::string ClassName() const override { return "TForm1"; }

    TImage* Image1 = nullptr;
    TImage* Image2 = nullptr;
    TBitBtn* BitBtn1 = nullptr;
    TTimer* Timer1 = nullptr;
    TOpenPictureDialog* OpenPictureDialog1 = nullptr;

    // Replaces PreviewImage by a new image (also when the dialog is then
    // cancelled), loads the picked file into it and into Image2, sizes both
    // controls to it and restarts the timer at the image's speed. A file
    // that does not load, or whose drawing would pass the drawing memory
    // budget, raises its message and leaves the controls and the timer as
    // they were (PreviewImage then empty).
    void BitBtn1Click(TObject* sender);
    // Draws PreviewImage onto Image1's canvas at (0, 0) when it has changed
    // (a new image, a frame its painter composed) since the last tick.
    void Timer1Timer(TObject* sender);

    // Ctrl+C: puts the image Image2 shows on the clipboard, as its GIF stream
    // and its composed first frame, and offers both to other programs.
    // Nothing to copy does nothing.
    void CopyToClipboard();
    // Ctrl+V: reads the desktop clipboard and shows its picture as an opened
    // file is shown; a GIF keeps its frames, other pictures become one frame.
    // What cannot be pasted, or would pass the drawing memory budget, raises,
    // and the window stays as it was.
    void PasteFromClipboard();

    // The image Timer1Timer draws; none until the button is first pressed or a
    // picture is pasted.
    TGIFImage* PreviewImage() const { return previewImage_.get(); }

private:
    // Image1 at the size of PreviewImage, the timer restarted at its speed.
    void ShowPreviewImage();
    // Notes every change of a new PreviewImage, so that the timer draws it.
    void WatchPreviewImage();

    std::unique_ptr<TGIFImage> previewImage_;
    // PreviewImage has changed since the timer last drew it.
    bool previewChanged_ = false;
    std::unique_ptr<TClipboardBridge> clipboardBridge_;
    gulong keyHandler_ = 0;
};

extern TForm1* Form1;
