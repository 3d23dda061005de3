// Types shared by the controls of the UI layer: alignment, mouse shift state,
// form placement and the event signatures.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/rtl/Classes.h"

enum class TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
// These constants let code write alTop without the enum's name, while the scoped enum still
// prevents silent conversion to an integer.
inline constexpr TAlign alNone = TAlign::alNone;
inline constexpr TAlign alTop = TAlign::alTop;
inline constexpr TAlign alBottom = TAlign::alBottom;
inline constexpr TAlign alLeft = TAlign::alLeft;
inline constexpr TAlign alRight = TAlign::alRight;
inline constexpr TAlign alClient = TAlign::alClient;

enum class TPosition : uint8_t { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter };
inline constexpr TPosition poDesigned = TPosition::poDesigned;
inline constexpr TPosition poDefault = TPosition::poDefault;
inline constexpr TPosition poScreenCenter = TPosition::poScreenCenter;
inline constexpr TPosition poDesktopCenter = TPosition::poDesktopCenter;
inline constexpr TPosition poMainFormCenter = TPosition::poMainFormCenter;

// Keys and mouse buttons held during a mouse event.
enum class TShiftFlag : uint8_t { ssShift = 0x01, ssAlt = 0x02, ssCtrl = 0x04, ssLeft = 0x08, ssRight = 0x10,
                                  ssMiddle = 0x20, ssDouble = 0x40 };
inline constexpr TShiftFlag ssShift = TShiftFlag::ssShift;
inline constexpr TShiftFlag ssAlt = TShiftFlag::ssAlt;
inline constexpr TShiftFlag ssCtrl = TShiftFlag::ssCtrl;
inline constexpr TShiftFlag ssLeft = TShiftFlag::ssLeft;
inline constexpr TShiftFlag ssRight = TShiftFlag::ssRight;
inline constexpr TShiftFlag ssMiddle = TShiftFlag::ssMiddle;
inline constexpr TShiftFlag ssDouble = TShiftFlag::ssDouble;

// A set of TShiftFlag values held as bits: ssShift with ssLeft is 0x01 | 0x08 = 0x09. Including a
// flag twice changes nothing.
class TShiftState {
public:
    TShiftState() = default;
    TShiftState(std::initializer_list<TShiftFlag> flags) {
        for (TShiftFlag f : flags) Include(f);
    }
    bool Contains(TShiftFlag flag) const { return (bits_ & static_cast<uint8_t>(flag)) != 0; }
    // The operator works on int, so the result is cast back to the byte.
    void Include(TShiftFlag flag) { bits_ = static_cast<uint8_t>(bits_ | static_cast<uint8_t>(flag)); }
    bool Empty() const { return bits_ == 0; }
    // Compares the bits, so the order in which flags were included does not matter.
    friend bool operator==(const TShiftState&, const TShiftState&) = default;

private:
    // The seven flags together give 0x7F, which fits this byte. Each flag must keep a bit of its
    // own, and only 0x80 is still free.
    uint8_t bits_ = 0;
};

using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int32_t x, int32_t y)>;
