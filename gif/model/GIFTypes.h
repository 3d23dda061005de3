// Types, exception and messages shared by every class of the GIF model.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/SysUtils.h"

// The exception of every GIF problem; an invalid-graphic exception of the platform.
class GIFException : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
    std::string ClassName() const override { return "GIFException"; }
};

[[noreturn]] void RaiseGIFError(const std::string& message);

// Ordered: a higher value needs a newer version of the format.
enum FormatVersion : uint8_t { fvUnknown = 0, fv87a = 1, fv89a = 2 };

// Severity of a warning; the GIF classes report warnings only.
enum Severity : uint8_t { svWarning = 1 };

// Disposal method of a Graphic Control Extension. Values 4 to 7 have no member
// and pass through unchanged.
enum FrameDisposal : uint8_t { fdUnspecified = 0, fdKeep = 1, fdRestoreBackground = 2, fdRestorePrevious = 3 };

// Message texts, used exactly as they stand.
namespace gifmsg {
inline constexpr const char* PrematureEnd = "Premature end of data";
inline constexpr const char* InvalidSignature = "Invalid GIF signature";
inline constexpr const char* UnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* UnknownBlockType = "Unknown GIF block type";
inline constexpr const char* InvalidExtensionIntroducer = "Invalid extension introducer";
inline constexpr const char* UnknownExtension = "Unknown extension type";
inline constexpr const char* ExtensionLabelMismatch = "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* UnsupportedAppBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* InvalidData = "Invalid GIF data";
inline constexpr const char* ImageExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* BitBufferUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* CircularTableEntry = "Circular decoder table entry";
inline constexpr const char* InvalidTrailer = "Invalid Image trailer";
inline constexpr const char* ColorTableOverflow = "Color table overflow";
inline constexpr const char* InvalidColorIndex = "Invalid color index";
inline constexpr const char* ColorTableEmpty = "Color table is empty";
inline constexpr const char* InvalidPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* ImageIsEmpty = "Image is empty";
inline constexpr const char* WidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* HeightTooSmall = "Image height too small for contained frames";
// Reading refuses frames past the limits of GIFLimits.h.
inline constexpr const char* FrameTooLarge = "Frame size exceeds the reading limit";
inline constexpr const char* ImageTooLarge = "Image pixel data exceed the reading limit";
inline constexpr const char* TooManyFrames = "Image frames and extensions exceed the reading limit";
}  // namespace gifmsg
