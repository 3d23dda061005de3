// A scroll bar of a scrolling form: its position in pixels.
#pragma once

#include <cstdint>
#include <functional>

class TControlScrollBar {
public:
    int32_t Position() const { return position_; }
    // The form moves its content when the position changes.
    void SetPosition(int32_t value) {
        if (value < 0) value = 0;
        const int32_t old = position_;
        position_ = value;
        if (OnPositionChange && old != value) OnPositionChange(old, value);
    }
    // Tells the position scrolled by the user, without moving anything.
    void PositionScrolled(int32_t value) { position_ = value; }

    std::function<void(int32_t oldPosition, int32_t newPosition)> OnPositionChange;

private:
    int32_t position_ = 0;
};
