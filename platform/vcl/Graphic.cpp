/*
 * Supplies behaviour that graphics share: change notification, comparison by stored bytes, and
 * file loading and saving on top of the stream methods that derived classes provide. Saving goes
 * through one function pointer shared by all graphics, which must be installed before SaveToFile
 * can work.
 */
#include "platform/vcl/Graphic.h"

#include <cstring>

#include "platform/rtl/SysUtils.h"

using namespace korvane::win;

void TGraphic::Changed(TObject*) {
    // Set before OnChange, so a handler already sees Modified() as true; it receives this graphic,
    // not the sender argument.
    modified_ = true;
    if (OnChange) OnChange(this);
}

bool TGraphic::Equals(TGraphic* other) {
    if (other == this) return true;
    if (other == nullptr || other->GraphicClass() != GraphicClass()) return false;
    // Two empty graphics of one class are equal and an empty one never equals a filled one, so
    // neither is written out.
    if (GetEmpty() || other->GetEmpty()) return GetEmpty() && other->GetEmpty();
    TMemoryStream mine;
    TMemoryStream theirs;
    WriteData(&mine);
    other->WriteData(&theirs);
    return mine.Size() == theirs.Size() &&
           std::memcmp(mine.Memory(), theirs.Memory(), static_cast<size_t>(mine.Size())) == 0;
}

void TGraphic::SetTransparent(bool value) {
    if (value != transparent_) {
        transparent_ = value;
        Changed(this);
    }
}

void TGraphic::SetModified(bool value) {
    // Setting true notifies like a real change; clearing is silent.
    if (value)
        Changed(this);
    else
        modified_ = false;
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
    if (fileSaver_ == nullptr)
        throw EInvalidGraphicOperation(Format("Cannot save \"%s\": saving to files is not linked into this program "
                                              "(it was built with KORVANE_LINK_ONLY_CALLED)",
                                              fileName.c_str()));
    fileSaver_(*this, fileName);
}

// The pointer starts as a constant null, so an installer that runs during static initialisation is
// not overwritten later.
void TGraphic::InstallFileSaver(TFileSaver saver) { fileSaver_ = saver; }

void TGraphic::Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow,
                        const TRect& rect, const std::string& message) {
    if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, rect, message);
}

void TGraphic::LoadFromClipboardFormat(WORD, HANDLE, HPALETTE) {
    throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::SaveToClipboardFormat(WORD&, HANDLE&, HPALETTE&) {
    throw EInvalidGraphic("Unsupported clipboard format");
}
