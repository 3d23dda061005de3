/*
 * Keeps one program-wide registry of graphic classes and lets each picture own a single graphic
 * chosen through it. Registering puts an entry on a locked queue; a look-up first moves the queue
 * into the registry, then searches the registry under its own lock. The loading methods share one
 * path: find a class, create an empty graphic, fill it, and hand it to Adopt last, so a failure on
 * the way leaves the old graphic in place. Adopt also routes the graphic's events through the
 * picture and reports the change.
 */
#include "platform/vcl/Picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/Metafile.h"
#include "platform/vcl/PngImage.h"
#include "platform/vcl/WebPImage.h"

using namespace korvane::win;

namespace {
struct ClipboardFormatEntry {
    WORD format;
    TGraphicClass graphicClass;
};

struct ContentFormatEntry {
    TPicture::TContentMatcher matches;
    TGraphicClass graphicClass;
};

// A registration or an unregistration as it was asked for. Asking only
// queues it: the registry itself (below) takes the queue in order at its next
// look-up, so that a program that registers classes and never looks one up
// (the GIF unit registers its image at start-up; a program that only loads
// GIF images never asks) links neither the registry nor the layer's own
// formats.
struct PendingRegistration {
    // Each kind fills its own fields: kFile the extension and description, kClipboard a format or
    // a formatName, kContent the matcher. kClass and kUnregister need graphicClass alone.
    enum class Kind { kFile, kClipboard, kContent, kClass, kUnregister };
    Kind kind = Kind::kClass;
    TGraphicClass graphicClass = nullptr;
    std::string extension;
    std::string description;
    WORD format = 0;
    const char* formatName = nullptr;  // not owned; kClipboard by name when set
    TPicture::TContentMatcher matches = nullptr;
    std::unique_ptr<PendingRegistration> next;
};

struct PendingQueue {
    std::mutex mutex;
    std::unique_ptr<PendingRegistration> first;
    PendingRegistration* last = nullptr;  // not owned: the end of first's chain
};

// The function-local static is built at the first call, so static initialisers in other source
// files can register classes whatever order they run in.
PendingQueue& Pending() {
    static PendingQueue queue;
    return queue;
}

std::unique_ptr<PendingRegistration> NewPending(PendingRegistration::Kind kind, TGraphicClass graphicClass) {
    auto registration = std::make_unique<PendingRegistration>();
    registration->kind = kind;
    registration->graphicClass = graphicClass;
    return registration;
}

// Appends at the tail, because order matters: an unregistration must follow the registrations it
// cancels. The chain owns its nodes through next, and last is null exactly when the queue is
// empty.
void Queue(std::unique_ptr<PendingRegistration> registration) {
    PendingQueue& q = Pending();
    std::lock_guard lock(q.mutex);
    PendingRegistration* added = registration.get();
    if (q.last == nullptr)
        q.first = std::move(registration);
    else
        q.last->next = std::move(registration);
    q.last = added;
}

struct Registry {
    std::mutex mutex;
    std::vector<ContentFormatEntry> contentFormats;
    std::vector<TPicture::FileFormat> fileFormats;
    std::vector<ClipboardFormatEntry> clipboardFormats;
    // Holds each class once, for look-up by stored name. The format lists may hold several entries
    // for the same class or the same extension.
    std::vector<TGraphicClass> classes;
    bool standardFormatsAdded = false;
};

void AddClass(Registry& r, TGraphicClass graphicClass) {
    if (std::find(r.classes.begin(), r.classes.end(), graphicClass) == r.classes.end())
        r.classes.push_back(graphicClass);
}

// Two bytes are a weak signature, but they are enough to tell BMP from the other built-in formats.
bool IsBmp(const uint8_t* head, size_t size) { return size >= 2 && head[0] == 'B' && head[1] == 'M'; }
// ICONDIR: reserved 0, type 1 (icon).
bool IsIco(const uint8_t* head, size_t size) {
    return size >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0;
}

// The layer's own formats, ahead of every class registered with the
// registry: BMP, ICO, PNG, JPEG and WebP by extension and content, the
// metafile by stored name.
void AddStandardFormats(Registry& r) {
    // These assignments replace whole lists, so they must run before the first queued entry is
    // applied; afterwards they would wipe out registrations. Extensions are in upper case because
    // FindFileFormat compares them with an upper-cased key.
    r.fileFormats = {
        {"BMP", "Bitmaps", &TBitmap::ClassInfo},        {"ICO", "Icon", &TIcon::ClassInfo},
        {"PNG", "Portable Network Graphics", &TPngImage::ClassInfo},
        {"JPG", "JPEG Image", &TJpegImage::ClassInfo}, {"JPEG", "JPEG Image", &TJpegImage::ClassInfo},
        {"WEBP", "WebP Image", &TWebPImage::ClassInfo},
    };
    r.contentFormats = {
        {&TPngImage::HasSignature, &TPngImage::ClassInfo}, {&TJpegImage::HasSignature, &TJpegImage::ClassInfo},
        {&TWebPImage::HasSignature, &TWebPImage::ClassInfo}, {&IsBmp, &TBitmap::ClassInfo},
        {&IsIco, &TIcon::ClassInfo},
    };
    r.classes = {&TBitmap::ClassInfo,   &TIcon::ClassInfo,      &TMetafile::ClassInfo,
                 &TPngImage::ClassInfo, &TJpegImage::ClassInfo, &TWebPImage::ClassInfo};
}

// Carries out one queued request; the caller holds the registry's lock. Every kind but kUnregister
// ends in AddClass, so a class registered for a file, clipboard or content format can also be
// found by its stored name.
void Apply(Registry& r, const PendingRegistration& p) {
    using Kind = PendingRegistration::Kind;
    switch (p.kind) {
        case Kind::kFile:
            r.fileFormats.push_back({UpperCase(p.extension), p.description, p.graphicClass});
            break;
        case Kind::kClipboard:
            // A named format gets its number from the platform here, when the entry is applied,
            // and not when it was queued.
            r.clipboardFormats.push_back(
                {p.formatName != nullptr ? static_cast<WORD>(::RegisterClipboardFormat(p.formatName)) : p.format,
                 p.graphicClass});
            break;
        case Kind::kContent:
            r.contentFormats.push_back({p.matches, p.graphicClass});
            break;
        case Kind::kClass:
            break;
        case Kind::kUnregister:
            // Removes the class from all four lists, including entries of the built-in formats. A
            // registration queued after this one adds the class again.
            std::erase_if(r.fileFormats,
                          [&](const TPicture::FileFormat& f) { return f.graphicClass == p.graphicClass; });
            std::erase_if(r.clipboardFormats,
                          [&](const ClipboardFormatEntry& f) { return f.graphicClass == p.graphicClass; });
            std::erase_if(r.contentFormats,
                          [&](const ContentFormatEntry& f) { return f.graphicClass == p.graphicClass; });
            std::erase(r.classes, p.graphicClass);
            // Leaving here skips AddClass below, which would put the class straight back.
            return;
    }
    AddClass(r, p.graphicClass);
}

// The registry for a look-up, with the layer's own formats and everything
// asked for until now; lock it before reading it.
Registry& LookUpReg() {
    static Registry registry;
    std::unique_ptr<PendingRegistration> pending;
    {
        // The whole chain is detached under the queue's lock, which is released before the
        // registry's lock is taken. Threads that register classes therefore do not wait while
        // entries are applied.
        PendingQueue& q = Pending();
        std::lock_guard lock(q.mutex);
        pending = std::move(q.first);
        // The nodes now belong to pending and are freed below, so a last left pointing at them
        // would make the next Queue write into freed memory.
        q.last = nullptr;
    }
    std::lock_guard lock(registry.mutex);
    if (!registry.standardFormatsAdded) {
        registry.standardFormatsAdded = true;
        AddStandardFormats(registry);
    }
    // One at a time, so that a long queue is not released recursively.
    while (pending) {
        Apply(registry, *pending);
        pending = std::move(pending->next);
    }
    // The registry's lock ends with this return, and callers take it again for their search.
    // std::mutex is not recursive, so it could not stay locked here for them.
    return registry;
}

// Gives the text after the last dot of the file's own name: "a/x.tar.gz" gives "gz", while "a.b/c"
// gives "" because its dot comes before the slash. A name ending in a dot gives "" as well.
std::string ExtensionOf(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return fileName.substr(dot + 1);
}
}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicClass graphicClass) {
    auto registration = NewPending(PendingRegistration::Kind::kFile, graphicClass);
    registration->extension = extension;
    registration->description = description;
    Queue(std::move(registration));
}

void TPicture::RegisterClipboardFormat(WORD format, TGraphicClass graphicClass) {
    auto registration = NewPending(PendingRegistration::Kind::kClipboard, graphicClass);
    registration->format = format;
    Queue(std::move(registration));
}

void TPicture::RegisterNamedClipboardFormat(const char* name, TGraphicClass graphicClass) {
    auto registration = NewPending(PendingRegistration::Kind::kClipboard, graphicClass);
    // Just the pointer is stored, and it is read at a later look-up, so a temporary string's
    // buffer would be gone by then.
    registration->formatName = name;
    Queue(std::move(registration));
}

void TPicture::RegisterContentFormat(TContentMatcher matches, TGraphicClass graphicClass) {
    auto registration = NewPending(PendingRegistration::Kind::kContent, graphicClass);
    registration->matches = matches;
    Queue(std::move(registration));
}

TGraphicClass TPicture::FindContentFormat(const uint8_t* head, size_t size) {
    Registry& r = LookUpReg();
    std::lock_guard lock(r.mutex);
    // Searching from the back lets a later registration override a built-in format. Matchers run
    // while the registry is locked, so a matcher must not call any of the look-up methods.
    for (auto it = r.contentFormats.rbegin(); it != r.contentFormats.rend(); ++it)
        if (it->matches(head, size)) return it->graphicClass;
    return nullptr;
}

void TPicture::RegisterClass(TGraphicClass graphicClass) {
    Queue(NewPending(PendingRegistration::Kind::kClass, graphicClass));
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
    Queue(NewPending(PendingRegistration::Kind::kUnregister, graphicClass));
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
    // Searches from the front, unlike the format look-ups, so of two classes with the same name
    // the earlier one wins. Letter case is ignored.
    for (TGraphicClass c : r.classes)
        if (UpperCase(c->name) == UpperCase(name)) return c;
    return nullptr;
}

std::vector<TPicture::FileFormat> TPicture::FileFormats() {
    Registry& r = LookUpReg();
    std::lock_guard lock(r.mutex);
    // Returns a copy, so the caller can walk the list without the lock and without seeing later
    // registrations.
    return r.fileFormats;
}

// Builds the joined mask list and the separate entries in one pass. For TJpegImage, with its two
// built-in extensions, the result is "All (*.jpg;*.jpeg)|*.jpg;*.jpeg|JPEG Image
// (*.jpg)|*.jpg|JPEG Image (*.jpeg)|*.jpeg". A class without a file extension gives an empty
// string.
std::string TPicture::GraphicFilter(TGraphicClass graphicClass) {
    std::string all;
    std::string each;
    for (const FileFormat& f : FileFormats()) {
        if (graphicClass != nullptr && f.graphicClass != graphicClass) continue;
        std::string lower = f.extension;
        // std::tolower is undefined for negative values, which a plain char above 127 can have,
        // hence the step through unsigned char.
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

// The one place that replaces graphic_. The previous graphic is destroyed by the assignment, so
// pointers obtained from Graphic() are invalid once OnChange runs. Null clears the picture and is
// reported as a change too.
void TPicture::Adopt(std::unique_ptr<TGraphic> graphic) {
    graphic_ = std::move(graphic);
    if (graphic_) {
        // Capturing this is sound because the picture owns the graphic and can be neither copied
        // nor moved. The picture's handlers are looked up at each event, so one set later still
        // takes effect.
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
    // The copy is complete before Adopt releases the old graphic, so the picture's own graphic may
    // be passed in, and a failing Assign changes nothing.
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
            // A file shorter than the buffer puts the stream in a failed state, but gcount still
            // tells how many bytes arrived. For a file that cannot be opened, got stays 0.
            got = static_cast<size_t>(file.gcount());
        }
    }
    // Content goes before the name: a file called photo.jpg that starts with the PNG signature is
    // loaded as a TPngImage. The extension decides when no matcher accepts the bytes.
    TGraphicClass graphicClass = FindContentFormat(head.data(), got);
    if (graphicClass == nullptr) graphicClass = FindFileFormat(extension);
    if (graphicClass == nullptr) throw EInvalidGraphic(Format(SUnknownExtension, extension.c_str()));
    std::unique_ptr<TGraphic> graphic = graphicClass->create();
    // Adopt has not connected the graphic yet, so it borrows a copy of the picture's handler to
    // report progress while loading. OnChange stays unset, which leaves Adopt to report the change
    // once the load has succeeded.
    graphic->OnProgress = OnProgress;
    graphic->LoadFromFile(fileName);
    Adopt(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& fileName) {
    // An empty picture writes no file and raises no error.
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
    // With no graphic, the three reference arguments keep the values the caller gave them.
    if (graphic_) graphic_->SaveToClipboardFormat(format, data, palette);
}

// Reads what WriteData wrote: for a PNG the byte 9, the nine letters "TPngImage", then the
// graphic's data. A zero length byte clears the picture. An unknown class name raises an error
// before any of the graphic's data is read, and the old graphic stays.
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
    // The count must fit in one byte, so a name longer than 255 characters is cut there. An empty
    // picture writes a single zero byte.
    const auto length = static_cast<uint8_t>(std::min<size_t>(name.size(), 255));
    stream->WriteBuffer(&length, 1);
    if (length > 0) stream->WriteBuffer(name.data(), length);
    if (graphic_) graphic_->WriteData(stream);
}

void TPicture::Assign(TPersistent* source) {
    if (source == nullptr) {
        SetGraphic(static_cast<TGraphic*>(nullptr));
    } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
        // The other picture's graphic is copied, not shared; if that picture is empty, this one is
        // cleared.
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
    // The classes are compared by the address of their class info, so a related class does not
    // count as equal. An empty picture takes the base class's path as well.
    if (graphic_ && graphic != nullptr && graphic->GraphicClass() == graphic_->GraphicClass()) {
        graphic->Assign(graphic_.get());
        return;
    }
    TPersistent::AssignTo(dest);
}
