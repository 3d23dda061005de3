#include "platform/vcl/Graphic.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/ReplacementFile.h"

void TGraphic::Changed(TObject*) {
    modified_ = true;
    if (OnChange) OnChange(this);
}

bool TGraphic::Equals(TGraphic* other) {
    if (other == this) return true;
    if (other == nullptr || other->GraphicClass() != GraphicClass()) return false;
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
    if (value)
        Changed(this);
    else
        modified_ = false;
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

// Saving never destroys the file it replaces: the graphic is written into a
// new file beside it, which takes the old file's place only once it is
// complete and on disk (TReplacementFile: private until then, and removed
// when the save fails or a signal ends the process).
void TGraphic::SaveToFile(const std::string& fileName) {
    struct stat info {};
    if (::stat(fileName.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            throw EFCreateError(Format(SFCreateError, fileName.c_str(), SysErrorMessage(EISDIR).c_str()));
        // A device or a pipe holds nothing to keep and cannot be renamed
        // over: it is written to.
        if (!S_ISREG(info.st_mode)) {
            TFileStream file(fileName, fmCreate);
            TBufferedWriteStream stream(file.Handle(), fileName);
            SaveToStream(&stream);
            stream.Flush();
            return;
        }
    }
    TReplacementFile file(fileName);
    SaveToStream(file.Stream());
    file.Commit();
}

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
