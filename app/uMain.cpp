#include "app/uMain.h"

#include "platform/ui/LayoutResource.h"

KORVANE_LAYOUT(kLayout_TForm1);

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* owner) : TForm(owner) {
    RegisterField("Image1", Image1);
    RegisterField("Image2", Image2);
    RegisterField("BitBtn1", BitBtn1);
    RegisterField("Timer1", Timer1);
    RegisterField("OpenPictureDialog1", OpenPictureDialog1);
    RegisterMethod("BitBtn1Click", TNotifyEvent([this](TObject* s) { BitBtn1Click(s); }));
    RegisterMethod("Timer1Timer", TNotifyEvent([this](TObject* s) { Timer1Timer(s); }));
    ReadLayout(kLayout_TForm1);
}

// The image's painters draw onto Image1's canvas: they stop, with the image,
// while the controls still exist.
TForm1::~TForm1() {
    Timer1->SetEnabled(false);
    previewImage_.reset();
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::BitBtn1Click(TObject*) {
    // The previous image stops its painters as it goes.
    previewImage_ = std::make_unique<TGIFImage>();
    if (!OpenPictureDialog1->Execute()) return;

    const std::string fileName = OpenPictureDialog1->FileName();
    previewImage_->ClearImage();
    previewImage_->LoadFromFile(fileName);

    Image1->Picture()->SetGraphic(static_cast<TGraphic*>(nullptr));
    Image1->SetWidth(previewImage_->Width());
    Image1->SetHeight(previewImage_->Height());

    Timer1->SetEnabled(false);
    Timer1->SetInterval(static_cast<uint32_t>(previewImage_->SpeedPercent));
    Timer1->SetEnabled(true);

    Image2->Picture()->LoadFromFile(fileName);
    Image2->SetWidth(Image2->Picture()->Width());
    Image2->SetHeight(Image2->Picture()->Height());
}

void TForm1::Timer1Timer(TObject*) {
    if (previewImage_) Image1->Canvas()->Draw(0, 0, previewImage_.get());
}
