// TGraphic::SaveToFile's way of saving, in a unit of its own: a program that
// never saves into files (and is built with KORVANE_LINK_ONLY_CALLED) links
// none of it.
#include <sys/stat.h>

#include <cerrno>

#include "platform/rtl/ReplacementFile.h"
#include "platform/vcl/Graphic.h"

extern "C" const char korvane_vcl_file_saving = 0;

namespace {

// Saving never destroys the file it replaces: the graphic is written into a
// new file beside it, which takes the old file's place only once it is
// complete and on disk (TReplacementFile: private until then, and removed
// when the save fails or a signal ends the process).
void SaveGraphicToFile(TGraphic& graphic, const std::string& fileName) {
    struct stat info {};
    if (::stat(fileName.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            throw EFCreateError(Format(SFCreateError, fileName.c_str(), SysErrorMessage(EISDIR).c_str()));
        // A device or a pipe holds nothing to keep and cannot be renamed
        // over: it is written to.
        if (!S_ISREG(info.st_mode)) {
            TFileStream file(fileName, fmCreate);
            TBufferedWriteStream stream(file.Handle(), fileName);
            graphic.SaveToStream(&stream);
            stream.Flush();
            return;
        }
    }
    TReplacementFile file(fileName);
    graphic.SaveToStream(file.Stream());
    file.Commit();
}

const bool installed = (TGraphic::InstallFileSaver(&SaveGraphicToFile), true);

}  // namespace
