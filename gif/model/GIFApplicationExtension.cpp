#include "gif/model/GIFApplicationExtension.h"

#include <cstring>

#include "gif/model/GIFExtensionRegistry.h"
#include "gif/model/GIFStream.h"
#include "gif/model/GIFUnknownAppExtension.h"
#include "gif/model/GIFUnknownExtension.h"

namespace {
constexpr uint8_t kShortBlockSize = 10;  // identifier and code without their last byte
constexpr uint8_t kBlockSize = kAppSignatureSize;

// No object of the abstract class is ever made: a block shorter than the
// identifier is kept as an unknown extension, and a head cut short goes to the
// raw application holder, whose reader raises the error that it deserves.
const TGIFExtensionClassInfo kClass{"TGIFApplicationExtension", nullptr, TGIFApplicationExtension::ResolveClass};
}  // namespace

TGIFExtensionClass TGIFApplicationExtension::ClassInfo() { return &kClass; }

TGIFApplicationExtension::TGIFApplicationExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}

TGIFExtensionClass TGIFApplicationExtension::ResolveClass(TGIFExtensionClass self, TStream* stream) {
    const TGIFExtensionClass asSelf = self == ClassInfo() ? TGIFUnknownAppExtension::ClassInfo() : self;
    const int64_t start = stream->Position();
    uint8_t size = 0;
    if (stream->Read(&size, 1) != 1) return nullptr;
    // Only the first question reads the block size (see below). A block too
    // short for an identifier names no application, but it still ends in
    // sub-blocks, which an unknown extension passes over and keeps.
    if (size < kShortBlockSize && self == ClassInfo()) return TGIFUnknownExtension::ClassInfo();
    TAppSignature signature{};
    if (size == kShortBlockSize) {
        if (stream->Read(signature.data(), kShortBlockSize) != kShortBlockSize) return nullptr;
        return TGIFUnknownAppExtension::ClassInfo();
    }
    // A block longer than 11 bytes is known by its first 11, as its reader
    // keeps them: held as unrecognised, a "NETSCAPE2.0" block would be written
    // back as a standard loop block whose data the loop reader then refuses.
    // Only the first question reads the block size; a class asked again stands
    // at the first data sub-block, whose size only 11 makes it read on.
    const bool longBlock = size > kBlockSize && self == ClassInfo();
    if (size == kBlockSize || longBlock) {
        if (stream->Read(signature.data(), kBlockSize) == kBlockSize) {
            const TGIFExtensionClass found = AppRegistry().LookupIdentifier(signature);
            return found != nullptr ? found : TGIFUnknownAppExtension::ClassInfo();
        }
    }
    stream->SetPosition(start);
    return asSelf;
}

TAppSignature TGIFApplicationExtension::Signature() const {
    TAppSignature signature{};
    std::memcpy(signature.data(), identifier_.data(), kAppIdentifierSize);
    std::memcpy(signature.data() + kAppIdentifierSize, authCode_.data(), kAppAuthCodeSize);
    return signature;
}

void TGIFApplicationExtension::SetSignature(const TAppSignature& signature) {
    std::memcpy(identifier_.data(), signature.data(), kAppIdentifierSize);
    std::memcpy(authCode_.data(), signature.data() + kAppIdentifierSize, kAppAuthCodeSize);
}

std::string TGIFApplicationExtension::SignatureText() const {
    const TAppSignature signature = Signature();
    return std::string(reinterpret_cast<const char*>(signature.data()), signature.size());
}

// [0x21][0xFF][block size, 11][identifier, 8][authentication code, 3], then the
// application's data sub-blocks and the terminator.
void TGIFApplicationExtension::SaveToStream(TStream* stream) {
    TGIFExtension::SaveToStream(stream);
    PutByte(stream, kBlockSize);
    const TAppSignature signature = Signature();
    stream->WriteBuffer(signature.data(), kAppSignatureSize);
    WriteAppData(stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream* stream) {
    TGIFExtension::LoadFromStream(stream);
    const uint8_t size = GetByte(stream);
    if (size < kShortBlockSize) RaiseGIFError(gifmsg::UnsupportedAppBlockSize);
    TAppSignature signature{};
    if (size == kShortBlockSize) {
        // The eleventh byte stays 0 and is written so: the writer always writes 11.
        ReadExact(stream, signature.data(), kShortBlockSize);
    } else {
        ReadExact(stream, signature.data(), kBlockSize);
        stream->Seek(size - kBlockSize, soCurrent);
    }
    SetSignature(signature);
    ReadAppData(stream);
}
