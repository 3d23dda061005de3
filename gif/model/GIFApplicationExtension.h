// Application Extension (label 0xFF): an 8-byte identifier, a 3-byte
// authentication code and application data in sub-blocks.
#pragma once

#include <array>

#include "gif/model/GIFExtension.h"

inline constexpr uint8_t kApplicationLabel = 0xFF;
inline constexpr int kAppIdentifierSize = 8;
inline constexpr int kAppAuthCodeSize = 3;
// Identifier and authentication code together, as the registry compares them.
inline constexpr int kAppSignatureSize = kAppIdentifierSize + kAppAuthCodeSize;
using TAppSignature = std::array<uint8_t, kAppSignatureSize>;

class TGIFApplicationExtension : public TGIFExtension {
public:
    explicit TGIFApplicationExtension(TGIFSubImage* frame);

    std::string ClassName() const override { return "TGIFApplicationExtension"; }
    static TGIFExtensionClass ClassInfo();
    uint8_t ExtensionLabel() const override { return kApplicationLabel; }

    // Shared by every application extension class.
    static TGIFExtensionClass ResolveClass(TGIFExtensionClass self, TStream* stream);

    const std::array<uint8_t, kAppIdentifierSize>& AppIdentifier() const { return identifier_; }
    const std::array<uint8_t, kAppAuthCodeSize>& AppAuthCode() const { return authCode_; }
    // The 11 bytes of identifier and authentication code.
    TAppSignature Signature() const;
    void SetSignature(const TAppSignature& signature);
    // Identifier and code as text, e.g. "NETSCAPE2.0".
    std::string SignatureText() const;

    void SaveToStream(TStream* stream) override;
    void LoadFromStream(TStream* stream) override;
    virtual void WriteAppData(TStream* stream) = 0;
    virtual void ReadAppData(TStream* stream) = 0;

private:
    std::array<uint8_t, kAppIdentifierSize> identifier_{};
    std::array<uint8_t, kAppAuthCodeSize> authCode_{};
};
