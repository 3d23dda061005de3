// A picture holds one graphic of any registered class and knows which class
// handles which file extension, stored class name and clipboard format.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Graphic.h"

class EClassNotFound : public EFilerError {
public:
    using EFilerError::EFilerError;
    std::string ClassName() const override { return "EClassNotFound"; }
};

inline constexpr const char* SUnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* SUnknownClipboardFormat = "Unsupported clipboard format";
inline constexpr const char* SClassNotFound = "Class %s not found";

class TPicture : public TPersistent {
public:
    TPicture() = default;
    ~TPicture() override = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    std::string ClassName() const override { return "TPicture"; }

    TGraphic* Graphic() const { return graphic_.get(); }
    // Takes a copy of the graphic (by Assign), or clears the picture for null.
    void SetGraphic(TGraphic* graphic);
    // Takes ownership of the graphic.
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    int32_t Width() const { return graphic_ ? graphic_->Width() : 0; }
    int32_t Height() const { return graphic_ ? graphic_->Height() : 0; }

    // Makes a graphic of the class whose content signature the file's first
    // bytes match (PNG, JPEG, WebP, BMP, ICO and what else registered one),
    // else of the class registered for the file's extension, and loads the
    // file into it.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    void LoadFromClipboardFormat(korvane::win::WORD format, korvane::win::HANDLE data, korvane::win::HPALETTE palette);
    void SaveToClipboardFormat(korvane::win::WORD& format, korvane::win::HANDLE& data, korvane::win::HPALETTE& palette);

    // The stored picture record: the class name as a length-prefixed short
    // string, then the graphic's own data. An empty name means no graphic.
    void ReadData(TStream* stream);
    void WriteData(TStream* stream);

    void Assign(TPersistent* source) override;

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    // --- Registries ---
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicClass graphicClass);
    static void RegisterClipboardFormat(korvane::win::WORD format, TGraphicClass graphicClass);
    // The clipboard format registered under name (RegisterClipboardFormat of
    // the platform), registered when the registry is first looked up in, so
    // that a program that never looks one up links no clipboard code. name
    // must live as long as the program (a literal).
    static void RegisterNamedClipboardFormat(const char* name, TGraphicClass graphicClass);
    // A class that recognises its files by their first bytes: matches gets at
    // most kContentHeadBytes of them (fewer for a shorter file).
    using TContentMatcher = bool (*)(const uint8_t* head, size_t size);
    static constexpr size_t kContentHeadBytes = 16;
    static void RegisterContentFormat(TContentMatcher matches, TGraphicClass graphicClass);
    // The latest registered class whose matcher accepts head, or null.
    static TGraphicClass FindContentFormat(const uint8_t* head, size_t size);
    // Registers a class by stored name only.
    static void RegisterClass(TGraphicClass graphicClass);
    static void UnregisterGraphicClass(TGraphicClass graphicClass);
    static bool SupportsClipboardFormat(korvane::win::WORD format);
    // The class for an extension (without the dot, any case), or null.
    static TGraphicClass FindFileFormat(const std::string& extension);
    static TGraphicClass FindClipboardFormat(korvane::win::WORD format);
    static TGraphicClass FindClassByName(const std::string& name);
    // Filter text for open dialogs: "All (*.a;*.b)|*.a;*.b|Desc (*.a)|*.a|...".
    static std::string GraphicFilter(TGraphicClass graphicClass = nullptr);

    struct FileFormat {
        std::string extension;
        std::string description;
        TGraphicClass graphicClass;
    };
    static std::vector<FileFormat> FileFormats();

protected:
    void AssignTo(TPersistent* dest) override;

private:
    void Changed(TObject* sender);
    void Adopt(std::unique_ptr<TGraphic> graphic);
    std::unique_ptr<TGraphic> graphic_;
};
