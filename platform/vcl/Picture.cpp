#include "platform/vcl/Picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/Metafile.h"
#include "platform/vcl/PngImage.h"
#include "platform/vcl/WebPImage.h"

namespace {
struct ClipboardFormatEntry {
    WORD format;
    TGraphicClass graphicClass;
};

struct ContentFormatEntry {
    TPicture::TContentMatcher matches;
    TGraphicClass graphicClass;
};

struct Registry {
    std::mutex mutex;
    std::vector<ContentFormatEntry> contentFormats;
    std::vector<TPicture::FileFormat> fileFormats;
    std::vector<ClipboardFormatEntry> clipboardFormats;
    std::vector<TGraphicClass> classes;
    // The layer's own formats join at the first look-up (below), ahead of
    // every class registered before it; classes unregistered until then stay
    // out.
    bool standardFormatsAdded = false;
    std::vector<TGraphicClass> unregistered;
};

Registry& Reg() {
    static Registry registry;
    return registry;
}

void AddClass(Registry& r, TGraphicClass graphicClass) {
    if (std::find(r.classes.begin(), r.classes.end(), graphicClass) == r.classes.end())
        r.classes.push_back(graphicClass);
    std::erase(r.unregistered, graphicClass);
}

bool IsBmp(const uint8_t* head, size_t size) { return size >= 2 && head[0] == 'B' && head[1] == 'M'; }
// ICONDIR: reserved 0, type 1 (icon).
bool IsIco(const uint8_t* head, size_t size) {
    return size >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0;
}

// The layer's own formats: BMP, ICO, PNG, JPEG and WebP by extension and
// content, the metafile by stored name. They are registered by the first
// look-up rather than at start-up, so that a program that registers classes
// but never looks one up (a program that only loads GIF images) links none
// of their readers and writers. Called with r's lock held.
void AddStandardFormats(Registry& r) {
    if (r.standardFormatsAdded) return;
    r.standardFormatsAdded = true;
    auto kept = [&](TGraphicClass c) {
        return std::find(r.unregistered.begin(), r.unregistered.end(), c) == r.unregistered.end();
    };
    const TPicture::FileFormat files[] = {
        {"BMP", "Bitmaps", &TBitmap::ClassInfo},        {"ICO", "Icon", &TIcon::ClassInfo},
        {"PNG", "Portable Network Graphics", &TPngImage::ClassInfo},
        {"JPG", "JPEG Image", &TJpegImage::ClassInfo}, {"JPEG", "JPEG Image", &TJpegImage::ClassInfo},
        {"WEBP", "WebP Image", &TWebPImage::ClassInfo},
    };
    const ContentFormatEntry contents[] = {
        {&TPngImage::HasSignature, &TPngImage::ClassInfo}, {&TJpegImage::HasSignature, &TJpegImage::ClassInfo},
        {&TWebPImage::HasSignature, &TWebPImage::ClassInfo}, {&IsBmp, &TBitmap::ClassInfo},
        {&IsIco, &TIcon::ClassInfo},
    };
    const TGraphicClass classes[] = {&TBitmap::ClassInfo, &TIcon::ClassInfo, &TMetafile::ClassInfo,
                                     &TPngImage::ClassInfo, &TJpegImage::ClassInfo, &TWebPImage::ClassInfo};
    std::vector<TPicture::FileFormat> fileFormats;
    for (const auto& f : files)
        if (kept(f.graphicClass)) fileFormats.push_back(f);
    r.fileFormats.insert(r.fileFormats.begin(), fileFormats.begin(), fileFormats.end());
    std::vector<ContentFormatEntry> contentFormats;
    for (const auto& f : contents)
        if (kept(f.graphicClass)) contentFormats.push_back(f);
    r.contentFormats.insert(r.contentFormats.begin(), contentFormats.begin(), contentFormats.end());
    std::vector<TGraphicClass> standard;
    for (TGraphicClass c : classes)
        if (kept(c) && std::find(r.classes.begin(), r.classes.end(), c) == r.classes.end()) standard.push_back(c);
    r.classes.insert(r.classes.begin(), standard.begin(), standard.end());
}

// The registry for a look-up, the layer's own formats in it.
Registry& LookUpReg() {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    AddStandardFormats(r);
    return r;
}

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
    r.fileFormats.push_back({UpperCase(extension), description, graphicClass});
    AddClass(r, graphicClass);
}

void TPicture::RegisterClipboardFormat(WORD format, TGraphicClass graphicClass) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    r.clipboardFormats.push_back({format, graphicClass});
    AddClass(r, graphicClass);
}

void TPicture::RegisterContentFormat(TContentMatcher matches, TGraphicClass graphicClass) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    r.contentFormats.push_back({matches, graphicClass});
    AddClass(r, graphicClass);
}

TGraphicClass TPicture::FindContentFormat(const uint8_t* head, size_t size) {
    Registry& r = LookUpReg();
    std::lock_guard lock(r.mutex);
    for (auto it = r.contentFormats.rbegin(); it != r.contentFormats.rend(); ++it)
        if (it->matches(head, size)) return it->graphicClass;
    return nullptr;
}

void TPicture::RegisterClass(TGraphicClass graphicClass) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    AddClass(r, graphicClass);
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.fileFormats, [&](const FileFormat& f) { return f.graphicClass == graphicClass; });
    std::erase_if(r.clipboardFormats,
                  [&](const ClipboardFormatEntry& f) { return f.graphicClass == graphicClass; });
    std::erase_if(r.contentFormats, [&](const ContentFormatEntry& f) { return f.graphicClass == graphicClass; });
    std::erase(r.classes, graphicClass);
    if (!r.standardFormatsAdded && std::find(r.unregistered.begin(), r.unregistered.end(), graphicClass) ==
                                        r.unregistered.end())
        r.unregistered.push_back(graphicClass);
}

bool TPicture::SupportsClipboardFormat(WORD format) { return FindClipboardFormat(format) != nullptr; }

TGraphicClass TPicture::FindFileFormat(const std::string& extension) {
    Registry& r = LookUpReg();
    std::lock_guard lock(r.mutex);
    const std::string key = UpperCase(extension);
    // The latest registration for an extension wins.
    for (auto it = r.fileFormats.rbegin(); it != r.fileFormats.rend(); ++it)
        if (it->extension == key) return it->graphicClass;
    return nullptr;
}

TGraphicClass TPicture::FindClipboardFormat(WORD format) {
    Registry& r = LookUpReg();
    std::lock_guard lock(r.mutex);
    for (auto it = r.clipboardFormats.rbegin(); it != r.clipboardFormats.rend(); ++it)
        if (it->format == format) return it->graphicClass;
    return nullptr;
}

TGraphicClass TPicture::FindClassByName(const std::string& name) {
    Registry& r = LookUpReg();
    std::lock_guard lock(r.mutex);
    for (TGraphicClass c : r.classes)
        if (UpperCase(c->name) == UpperCase(name)) return c;
    return nullptr;
}

std::vector<TPicture::FileFormat> TPicture::FileFormats() {
    Registry& r = LookUpReg();
    std::lock_guard lock(r.mutex);
    return r.fileFormats;
}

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

void TPicture::Adopt(std::unique_ptr<TGraphic> graphic) {
    graphic_ = std::move(graphic);
    if (graphic_) {
        graphic_->OnChange = [this](TObject* sender) { Changed(sender); };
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
    std::unique_ptr<TGraphic> copy = graphic->GraphicClass()->create();
    copy->Assign(graphic);
    Adopt(std::move(copy));
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) { Adopt(std::move(graphic)); }

void TPicture::LoadFromFile(const std::string& fileName) {
    const std::string extension = ExtensionOf(fileName);
    std::array<uint8_t, kContentHeadBytes> head{};
    size_t got = 0;
    {
        std::ifstream file(fileName, std::ios::binary);
        if (file) {
            file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
            got = static_cast<size_t>(file.gcount());
        }
    }
    TGraphicClass graphicClass = FindContentFormat(head.data(), got);
    if (graphicClass == nullptr) graphicClass = FindFileFormat(extension);
    if (graphicClass == nullptr) throw EInvalidGraphic(Format(SUnknownExtension, extension.c_str()));
    std::unique_ptr<TGraphic> graphic = graphicClass->create();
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
    if (graphic_ && graphic != nullptr && graphic->GraphicClass() == graphic_->GraphicClass()) {
        graphic->Assign(graphic_.get());
        return;
    }
    TPersistent::AssignTo(dest);
}
