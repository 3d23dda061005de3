// The GIF preview window: picks a GIF file and shows it twice, drawn on a
// timer from an image object of its own onto Image1, and through Image2's
// own picture.
#pragma once

#include <memory>
#include <string>

#include "gif/GIFImage.h"
#include "platform/ui/BitBtn.h"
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
    // controls to it and restarts the timer at the image's speed.
    void BitBtn1Click(TObject* sender);
    // Draws PreviewImage onto Image1's canvas at (0, 0).
    void Timer1Timer(TObject* sender);

    // The image Timer1Timer draws; none until the button is first pressed.
    TGIFImage* PreviewImage() const { return previewImage_.get(); }

private:
    std::unique_ptr<TGIFImage> previewImage_;
};

extern TForm1* Form1;
