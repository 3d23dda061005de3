// Base of every extension block, and the class descriptors by which the
// registries and the extension list pick the class for a block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gif/model/GIFItem.h"

class TGIFExtension;
class TGIFSubImage;

inline constexpr uint8_t kExtensionIntroducer = 0x21;
inline constexpr uint8_t kTrailerByte = 0x3B;

struct TGIFExtensionClassInfo;
// The class of an extension, as the registries hold it.
using TGIFExtensionClass = const TGIFExtensionClassInfo*;

struct TGIFExtensionClassInfo {
    const char* name;
    // Makes an object of the class for a frame; null for a class that cannot be made.
    std::unique_ptr<TGIFExtension> (*create)(TGIFSubImage* frame);
    // Refines the class to instantiate by looking further into the stream
    // (self is the asking class); answers self when it knows no better, null
    // when the block cannot be read.
    TGIFExtensionClass (*resolveClass)(TGIFExtensionClass self, TStream* stream);
};

// The resolution of the plain extension classes: nothing further to learn.
TGIFExtensionClass ResolveExtensionClassAsSelf(TGIFExtensionClass self, TStream* stream);

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* frame);
    ~TGIFExtension() override;

    std::string ClassName() const override { return "TGIFExtension"; }
    static TGIFExtensionClass ClassInfo();
    virtual TGIFExtensionClass ExtensionClass() const = 0;

    TGIFSubImage* OwnerFrame() const { return ownerFrame_; }

    FormatVersion RequiredVersion() override { return fv89a; }
    virtual uint8_t ExtensionLabel() const = 0;
    // Introducer and label; every subclass calls it first.
    void SaveToStream(TStream* stream) override;
    // Reads and checks introducer and label; every subclass calls it first.
    void LoadFromStream(TStream* stream) override;
    // Reads the two bytes 0x21, label and answers the label.
    static uint8_t ReadIntroducer(TStream* stream);
    // With the stream just after an introducer: the class for the block that
    // follows, or null. The stream is left where it was.
    static TGIFExtensionClass FindExtensionClass(TStream* stream);

private:
    TGIFSubImage* ownerFrame_;  // not owned: the frame's extension list owns this extension
};
