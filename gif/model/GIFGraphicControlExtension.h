// Graphic Control Extension (label 0xF9): transparency, disposal and delay of a frame.
#pragma once

#include "gif/model/GIFExtension.h"

inline constexpr uint8_t kGraphicControlLabel = 0xF9;
// Layout of ControlPacked: bit 0 transparency, bit 1 user input, bits 2 to 4 disposal. So 0x09
// means transparent with disposal method 2.
inline constexpr uint8_t kTransparentFlag = 0x01;
inline constexpr uint8_t kUserInputFlag = 0x02;
inline constexpr uint8_t kDisposalMask = 0x1C;
inline constexpr int kDisposalShift = 2;

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    // No transparency, no disposal, no delay. It becomes the frame's
    // ControlExtension when the frame has none yet; append it to the frame's
    // Extensions, which then own it.
    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;

    std::string ClassName() const override { return "TGIFGraphicControlExtension"; }
    static TGIFExtensionClass ClassInfo();
    // Lets a caller holding only a base pointer reach the same descriptor that the static
    // ClassInfo returns.
    TGIFExtensionClass ExtensionClass() const override { return ClassInfo(); }
    uint8_t ExtensionLabel() const override { return kGraphicControlLabel; }

    // The 6 bytes after the label, held as they stand in the stream.
    struct TControlBlock {
        uint8_t BlockSize;
        uint8_t ControlPacked;
        // In hundredths of a second: 50 is half a second.
        uint16_t DelayHundredths;
        uint8_t TransparentIndex;
        uint8_t Terminator;
    };
    const TControlBlock& ControlBlock() const { return block_; }
    uint8_t ControlPacked() const { return block_.ControlPacked; }
    // Replaces all the bits at once and does not tell the frame; SetTransparentFlag changes the
    // flag in both places.
    void SetControlPacked(uint8_t value) { block_.ControlPacked = value; }

    // Whether pixels of TransparentIndex are transparent; also marks the frame.
    bool GetTransparentFlag() const { return (block_.ControlPacked & kTransparentFlag) != 0; }
    void SetTransparentFlag(bool value);
    uint8_t GetTransparentIndex() const { return block_.TransparentIndex; }
    // An index past the frame's colour table warns and stores 0.
    void SetTransparentIndex(uint8_t index);
    // How long the frame shows, in hundredths of a second (0: the player's
    // default, 10 for this component's painter).
    uint16_t GetDelayTime() const { return block_.DelayHundredths; }
    void SetDelayTime(uint16_t value) { block_.DelayHundredths = value; }
    // Whether a viewer should wait for the user before going on (not acted on here).
    bool UserInputFlag() const { return (block_.ControlPacked & kUserInputFlag) != 0; }
    // What becomes of the frame's area before the next frame; values 4 to 7,
    // which have no member, pass through as they were read.
    FrameDisposal GetDisposalMethod() const;
    void SetDisposalMethod(FrameDisposal value);

    void SaveToStream(TStream* stream) override;
    void LoadFromStream(TStream* stream) override;

private:
    // Sole store behind the accessors. The constructor sets BlockSize to 4 and the rest to 0, so a
    // new extension has no transparency, no delay and disposal method 0.
    TControlBlock block_;
};
