#include "app/uMain.h"

#include "platform/rtl/Classes.h"
#include "platform/ui/Application.h"
#include "platform/ui/LayoutResource.h"

using namespace korvane::win;

KORVANE_LAYOUT(kLayout_TForm1);

namespace {

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* form = static_cast<TForm1*>(self);
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
    switch (gdk_keyval_to_lower(event->keyval)) {
        case GDK_KEY_c:
            Application->Guard(form, [form] { form->CopyToClipboard(); });
            return TRUE;
        case GDK_KEY_v:
            Application->Guard(form, [form] { form->PasteFromClipboard(); });
            return TRUE;
        default:
            return FALSE;
    }
}

// The clipboard store, open by this thread until the scope ends.
class TOpenedClipboard {
public:
    TOpenedClipboard() {
        if (!OpenClipboard(nullptr)) throw EClipboardException(SCannotOpenClipboard);
    }
    ~TOpenedClipboard() { CloseClipboard(); }
    TOpenedClipboard(const TOpenedClipboard&) = delete;
    TOpenedClipboard& operator=(const TOpenedClipboard&) = delete;
};

// An image of its own with the same content, through the GIF stream: nothing
// draws it, so its composed first frame is not a painter's work in progress.
std::unique_ptr<TGIFImage> StreamCopy(TGIFImage* image) {
    TMemoryStream stream;
    image->SaveToStream(&stream);
    stream.SetPosition(0);
    auto copy = std::make_unique<TGIFImage>();
    copy->LoadFromStream(&stream);
    return copy;
}

}  // namespace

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
    clipboardBridge_ = std::make_unique<TClipboardBridge>();
    keyHandler_ = g_signal_connect(Widget(), "key-press-event", G_CALLBACK(OnKeyPress), this);
}

// The image's painters draw onto Image1's canvas: they stop, with the image,
// while the controls still exist.
TForm1::~TForm1() {
    if (keyHandler_ != 0) g_signal_handler_disconnect(Widget(), keyHandler_);
    Timer1->SetEnabled(false);
    // What was copied stays with a clipboard manager, where the desktop has one.
    clipboardBridge_.reset();
    previewImage_.reset();
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::BitBtn1Click(TObject*) {
    // The previous image stops its painters as it goes.
    previewImage_ = std::make_unique<TGIFImage>();
    WatchPreviewImage();
    if (!OpenPictureDialog1->Execute()) return;

    const std::string fileName = OpenPictureDialog1->FileName();
    previewImage_->ClearImage();
    previewImage_->LoadFromFile(fileName);
    // A file whose drawing would pass the drawing memory budget is refused
    // as a file that does not load is: its message shows, and the controls
    // and the timer keep their state, the timer drawing an empty image.
    try {
        previewImage_->CheckDrawingBudget();
    } catch (...) {
        previewImage_->ClearImage();
        throw;
    }

    ShowPreviewImage();

    Image2->Picture()->LoadFromFile(fileName);
    Image2->SetWidth(Image2->Picture()->Width());
    Image2->SetHeight(Image2->Picture()->Height());
}

void TForm1::ShowPreviewImage() {
    // What was loaded is new to the timer, whatever ticks ran meanwhile.
    previewChanged_ = true;
    Image1->Picture()->SetGraphic(static_cast<TGraphic*>(nullptr));
    Image1->SetWidth(previewImage_->Width());
    Image1->SetHeight(previewImage_->Height());

    Timer1->SetEnabled(false);
    Timer1->SetInterval(static_cast<uint32_t>(previewImage_->SpeedPercent));
    Timer1->SetEnabled(true);
}

void TForm1::CopyToClipboard() {
    // Image2 shows the image also when a cancelled dialog or a bad file has
    // replaced PreviewImage since.
    auto* shown = dynamic_cast<TGIFImage*>(Image2->Picture()->Graphic());
    if (shown == nullptr || shown->Empty()) return;
    std::unique_ptr<TGIFImage> image = StreamCopy(shown);
    {
        TOpenedClipboard clipboard;
        EmptyClipboard();
        WORD format = 0;
        HANDLE data = nullptr;
        HPALETTE palette = nullptr;
        // The image places its GIF stream itself and hands over the bitmap.
        image->SaveToClipboardFormat(format, data, palette);
        if (data != nullptr && SetClipboardData(format, data) == nullptr) DeleteObject(HandleCast<HGDIOBJ>(data));
        if (palette != nullptr && SetClipboardData(CF_PALETTE, palette) == nullptr) DeleteObject(palette);
    }
    clipboardBridge_->Publish();
}

void TForm1::PasteFromClipboard() {
    // A second Ctrl+V while the first waits for the clipboard's owner.
    if (clipboardBridge_->Busy()) return;
    clipboardBridge_->Import();
    // The queries need the store closed.
    const bool gif = IsClipboardFormatAvailable(GifClipboardFormat()) != FALSE;
    auto pasted = std::make_unique<TGIFImage>();
    {
        TOpenedClipboard clipboard;
        if (gif) {
            pasted->LoadFromClipboardFormat(static_cast<WORD>(GifClipboardFormat()), nullptr, nullptr);
        } else {
            const auto palette = HandleCast<HPALETTE>(GetClipboardData(CF_PALETTE));
            pasted->LoadFromClipboardFormat(CF_BITMAP, nullptr, palette);
        }
    }
    // Past the drawing memory budget the window stays as it was.
    pasted->CheckDrawingBudget();
    // Image2's picture is an image of its own, as when it loads a file.
    std::unique_ptr<TGIFImage> own = StreamCopy(pasted.get());

    // The previous image stops its painters as it goes.
    previewImage_ = std::move(pasted);
    WatchPreviewImage();
    ShowPreviewImage();
    Image2->Picture()->SetGraphic(std::unique_ptr<TGraphic>(std::move(own)));
    Image2->SetWidth(Image2->Picture()->Width());
    Image2->SetHeight(Image2->Picture()->Height());
}

void TForm1::WatchPreviewImage() {
    previewChanged_ = true;
    previewImage_->OnChange = [this](TObject*) { previewChanged_ = true; };
}

// Drawing an image that has not changed since the last tick gives the same
// pixels again, so such a tick draws nothing: each drawing copies the image's
// whole composed screen onto Image1's bitmap (tens of milliseconds at
// 8192 x 8192), though Image1 then repaints only the part the window shows.
void TForm1::Timer1Timer(TObject*) {
    if (!previewImage_ || !previewChanged_) return;
    previewChanged_ = false;
    Image1->Canvas()->Draw(0, 0, previewImage_.get());
}
