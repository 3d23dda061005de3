/*
 * Keeps one process-wide registry of graphic classes and uses it to build, load, store and copy
 * the single graphic a picture holds. Loading from a file, a clipboard handle or a stream follows
 * one path: look up a class, create a new graphic, fill it, then pass it to Adopt, which replaces
 * the held graphic, connects its events and reports the change. Because Adopt comes last, a lookup
 * or load that throws leaves the previous graphic in place. A class must therefore be registered
 * before the load that needs it.
 */
#include "platform/vcl/Picture.h"

#include <algorithm>
#include <mutex>

namespace {
struct ClipboardFormatEntry {
    WORD format;
    TGraphicClass graphicClass;
};

// The mutex guards all three lists and is not recursive, so a function that holds it must not call
// another one that locks.
struct Registry {
    std::mutex mutex;
    std::vector<TPicture::FileFormat> fileFormats;
    std::vector<ClipboardFormatEntry> clipboardFormats;
    // Holds a class once, in the order of first registration. FindClassByName searches only this
    // list, which is why both format registrations add to it as well.
    std::vector<TGraphicClass> classes;
};

// The registry is built on the first call, so other units can register classes during static
// initialisation, whatever order that runs in.
Registry& Reg() {
    static Registry registry;
    return registry;
}

// The caller must already hold the mutex. Classes are compared by pointer, so one class registered
// for two extensions is added once.
void AddClass(Registry& r, TGraphicClass graphicClass) {
    if (std::find(r.classes.begin(), r.classes.end(), graphicClass) == r.classes.end())
        r.classes.push_back(graphicClass);
}

// Only a dot after the last slash counts: "a.b/c" gives an empty string, "a.b/c.gif" gives "gif"
// and "x.tar.gz" gives "gz".
std::string ExtensionOf(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return fileName.substr(dot + 1);
}
}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicClass graphicClass) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    // Stored in upper case because FindFileFormat upper-cases its key before comparing for
    // equality.
    r.fileFormats.push_back({UpperCase(extension), description, graphicClass});
    AddClass(r, graphicClass);
}

void TPicture::RegisterClipboardFormat(WORD format, TGraphicClass graphicClass) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    r.clipboardFormats.push_back({format, graphicClass});
    AddClass(r, graphicClass);
}

void TPicture::RegisterClass(TGraphicClass graphicClass) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    AddClass(r, graphicClass);
}

// Where the class had overridden an earlier registration for an extension or clipboard format,
// lookups fall back to that earlier one afterwards.
void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.fileFormats, [&](const FileFormat& f) { return f.graphicClass == graphicClass; });
    std::erase_if(r.clipboardFormats,
                  [&](const ClipboardFormatEntry& f) { return f.graphicClass == graphicClass; });
    std::erase(r.classes, graphicClass);
}

bool TPicture::SupportsClipboardFormat(WORD format) { return FindClipboardFormat(format) != nullptr; }

TGraphicClass TPicture::FindFileFormat(const std::string& extension) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    const std::string key = UpperCase(extension);
    // The latest registration for an extension wins.
    for (auto it = r.fileFormats.rbegin(); it != r.fileFormats.rend(); ++it)
        if (it->extension == key) return it->graphicClass;
    return nullptr;
}

TGraphicClass TPicture::FindClipboardFormat(WORD format) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    // Searched from the end, so a later registration for the same format takes precedence.
    for (auto it = r.clipboardFormats.rbegin(); it != r.clipboardFormats.rend(); ++it)
        if (it->format == format) return it->graphicClass;
    return nullptr;
}

TGraphicClass TPicture::FindClassByName(const std::string& name) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    // Searched from the front, unlike the format lookups: of two classes whose names differ only
    // in case, the one registered first is found.
    for (TGraphicClass c : r.classes)
        if (UpperCase(c->name) == UpperCase(name)) return c;
    return nullptr;
}

// The copy is made under the lock, so a caller can walk it while other threads register formats.
std::vector<TPicture::FileFormat> TPicture::FileFormats() {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    return r.fileFormats;
}

// Formats "GIF" described as "G" and "BMP" described as "B" give "All (*.gif;*.bmp)|*.gif;*.bmp|G
// (*.gif)|*.gif|B (*.bmp)|*.bmp". A null class takes in every format, and no match gives an empty
// string.
std::string TPicture::GraphicFilter(TGraphicClass graphicClass) {
    std::string all;
    std::string each;
    for (const FileFormat& f : FileFormats()) {
        if (graphicClass != nullptr && f.graphicClass != graphicClass) continue;
        std::string lower = f.extension;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string mask = "*." + lower;
        all += (all.empty() ? "" : ";") + mask;
        each += "|" + f.description + " (" + mask + ")|" + mask;
    }
    if (all.empty()) return "";
    return "All (" + all + ")|" + all + each;
}

void TPicture::Changed(TObject* sender) {
    if (OnChange) OnChange(sender != nullptr ? sender : this);
}

// The previous graphic is destroyed by the move, so pointers got earlier from Graphic() are
// invalid afterwards. Clearing with null also reports a change.
void TPicture::Adopt(std::unique_ptr<TGraphic> graphic) {
    graphic_ = std::move(graphic);
    if (graphic_) {
        graphic_->OnChange = [this](TObject* sender) { Changed(sender); };
        // The picture's handler is looked up at each call, so one set after the graphic was
        // adopted is still reached.
        graphic_->OnProgress = [this](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw,
                                      const TRect& rect, const std::string& message) {
            if (OnProgress) OnProgress(sender, stage, percent, redraw, rect, message);
        };
    }
    Changed(this);
}

void TPicture::SetGraphic(TGraphic* graphic) {
    if (graphic == nullptr) {
        Adopt(nullptr);
        return;
    }
    // The copy is complete before Adopt drops the old graphic, so passing the picture's own
    // graphic works.
    std::unique_ptr<TGraphic> copy = graphic->GraphicClass()->create();
    copy->Assign(graphic);
    Adopt(std::move(copy));
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) { Adopt(std::move(graphic)); }

void TPicture::LoadFromFile(const std::string& fileName) {
    const std::string extension = ExtensionOf(fileName);
    TGraphicClass graphicClass = FindFileFormat(extension);
    if (graphicClass == nullptr) throw EInvalidGraphic(Format(SUnknownExtension, extension.c_str()));
    std::unique_ptr<TGraphic> graphic = graphicClass->create();
    // Adopt connects the events only after loading, so the handler is handed over here to get
    // progress during the load.
    graphic->OnProgress = OnProgress;
    graphic->LoadFromFile(fileName);
    Adopt(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& fileName) {
    if (graphic_) graphic_->SaveToFile(fileName);
}

void TPicture::LoadFromClipboardFormat(WORD format, HANDLE data, HPALETTE palette) {
    TGraphicClass graphicClass = FindClipboardFormat(format);
    if (graphicClass == nullptr) throw EInvalidGraphic(SUnknownClipboardFormat);
    std::unique_ptr<TGraphic> graphic = graphicClass->create();
    graphic->LoadFromClipboardFormat(format, data, palette);
    Adopt(std::move(graphic));
}

// Without a graphic the three output arguments keep the values the caller gave them.
void TPicture::SaveToClipboardFormat(WORD& format, HANDLE& data, HPALETTE& palette) {
    if (graphic_) graphic_->SaveToClipboardFormat(format, data, palette);
}

void TPicture::ReadData(TStream* stream) {
    uint8_t length = 0;
    stream->ReadBuffer(&length, 1);
    std::string name(length, '\0');
    if (length > 0) stream->ReadBuffer(name.data(), length);
    if (name.empty()) {
        Adopt(nullptr);
        return;
    }
    TGraphicClass graphicClass = FindClassByName(name);
    if (graphicClass == nullptr) throw EClassNotFound(Format(SClassNotFound, name.c_str()));
    std::unique_ptr<TGraphic> graphic = graphicClass->create();
    graphic->ReadData(stream);
    Adopt(std::move(graphic));
}

void TPicture::WriteData(TStream* stream) {
    const std::string name = graphic_ ? std::string(graphic_->GraphicClass()->name) : std::string();
    // The length is stored in one byte, so at most 255 characters of the name are written. Without
    // a graphic that byte is 0 and nothing follows, which ReadData takes as a cleared picture.
    const auto length = static_cast<uint8_t>(std::min<size_t>(name.size(), 255));
    stream->WriteBuffer(&length, 1);
    if (length > 0) stream->WriteBuffer(name.data(), length);
    if (graphic_) graphic_->WriteData(stream);
}

void TPicture::Assign(TPersistent* source) {
    if (source == nullptr) {
        SetGraphic(static_cast<TGraphic*>(nullptr));
    } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
        SetGraphic(picture->Graphic());
    } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(source);
    }
}

void TPicture::AssignTo(TPersistent* dest) {
    // A picture copies into a graphic of its own graphic's class.
    auto* graphic = dynamic_cast<TGraphic*>(dest);
    // The classes must be identical; a derived or related class goes to the base implementation.
    if (graphic_ && graphic != nullptr && graphic->GraphicClass() == graphic_->GraphicClass()) {
        graphic->Assign(graphic_.get());
        return;
    }
    TPersistent::AssignTo(dest);
}
