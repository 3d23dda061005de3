/*
 * Picks the class descriptor for a block from its label byte or from an application signature. The
 * constructors enter the built-in classes and later Register calls append to them; a lookup walks
 * from the newest entry back, so a new entry shadows an older one without removing it. The two
 * accessors fill a shared slot on demand, and the release function empties both slots.
 */
#include "gif/model/GIFExtensionRegistry.h"

#include <cstring>

#include "gif/model/GIFAppExtNSLoop.h"
#include "gif/model/GIFCommentExtension.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFTextExtension.h"

namespace {
// The slots live in a function-local static, so that they are made before
// the first registry and outlive whoever releases the registries at exit.
struct TRegistrySlots {
    std::unique_ptr<TExtensionList> labels;
    std::unique_ptr<TAppExtensionList> apps;
};
TRegistrySlots& Slots() {
    static TRegistrySlots slots;
    return slots;
}

// Copies kAppSignatureSize bytes and looks for no terminator, so text must hold at least that many
// characters: "NETSCAPE2.0" has 8 of identifier and 3 of code.
TAppSignature SignatureOf(const char* text) {
    TAppSignature signature{};
    std::memcpy(signature.data(), text, kAppSignatureSize);
    return signature;
}
}  // namespace

TExtensionList::TExtensionList() {
    RegisterLabel(kPlainTextLabel, TGIFTextExtension::ClassInfo());
    RegisterLabel(kGraphicControlLabel, TGIFGraphicControlExtension::ClassInfo());
    RegisterLabel(kCommentLabel, TGIFCommentExtension::ClassInfo());
    RegisterLabel(kApplicationLabel, TGIFApplicationExtension::ClassInfo());
}

void TExtensionList::RegisterLabel(uint8_t label, TGIFExtensionClass cls) { entries_.push_back(Entry{cls, label}); }

TGIFExtensionClass TExtensionList::LookupLabel(uint8_t label) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->label == label) return it->cls;
    return nullptr;
}

TAppExtensionList::TAppExtensionList() {
    RegisterIdentifier(SignatureOf("NETSCAPE2.0"), TGIFAppExtNSLoop::ClassInfo());
    RegisterIdentifier(SignatureOf("ANIMEXTS1.0"), TGIFAppExtNSLoop::ClassInfo());
}

void TAppExtensionList::RegisterIdentifier(const TAppSignature& signature, TGIFExtensionClass cls) {
    entries_.push_back(Entry{cls, signature});
}

TGIFExtensionClass TAppExtensionList::LookupIdentifier(const TAppSignature& signature) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->signature == signature) return it->cls;
    return nullptr;
}

// The reference holds until ReleaseExtensionRegistries. A call after that builds a new registry
// with just the built-in labels, so classes added by hand have to be registered again.
TExtensionList& LabelRegistry() {
    TRegistrySlots& slots = Slots();
    if (!slots.labels) slots.labels = std::make_unique<TExtensionList>();
    return *slots.labels;
}

TAppExtensionList& AppRegistry() {
    TRegistrySlots& slots = Slots();
    if (!slots.apps) slots.apps = std::make_unique<TAppExtensionList>();
    return *slots.apps;
}

// Resetting an empty slot does nothing, so this may run before either registry was made, or twice.
void ReleaseExtensionRegistries() {
    TRegistrySlots& slots = Slots();
    slots.labels.reset();
    slots.apps.reset();
}
