// The two registries that choose the class of an extension block: by label,
// and for application extensions by identifier and authentication code.
// Each is made on first use and released at the unit's shut-down.
#pragma once

#include <vector>

#include "gif/model/GIFApplicationExtension.h"

class TExtensionList : public TObject {
public:
    TExtensionList();
    std::string ClassName() const override { return "TExtensionList"; }
    void RegisterLabel(uint8_t label, TGIFExtensionClass cls);
    // The latest registration of the label wins; null when none.
    TGIFExtensionClass LookupLabel(uint8_t label) const;

private:
    struct Entry {
        TGIFExtensionClass cls;
        uint8_t label;
    };
    std::vector<Entry> entries_;
};

class TAppExtensionList : public TObject {
public:
    TAppExtensionList();
    std::string ClassName() const override { return "TAppExtensionList"; }
    void RegisterIdentifier(const TAppSignature& signature, TGIFExtensionClass cls);
    // All 11 bytes compared exactly; the latest registration wins; null when none.
    TGIFExtensionClass LookupIdentifier(const TAppSignature& signature) const;

private:
    struct Entry {
        TGIFExtensionClass cls;
        TAppSignature signature;
    };
    std::vector<Entry> entries_;
};

// The registries of the unit, made on first use. A class registered here is
// chosen by the readers of every image read afterwards.
TExtensionList& LabelRegistry();
TAppExtensionList& AppRegistry();
// The unit's shut-down releases both; a later use makes them again.
void ReleaseExtensionRegistries();
