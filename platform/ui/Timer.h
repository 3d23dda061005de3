// A timer on the main loop: fires OnTimer every Interval milliseconds while enabled.
#pragma once

#include <cstdint>

#include "platform/ui/Component.h"
#include "platform/ui/GtkPtr.h"

inline constexpr uint32_t kDefaultTimerInterval = 1000;

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    std::string ClassName() const override { return "TTimer"; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // Milliseconds; 0 stops the timer as the platform does.
    uint32_t Interval() const { return interval_; }
    void SetInterval(uint32_t value);

    TNotifyEvent OnTimer;

    void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) override;
    void Loaded() override;

private:
    void Update();
    static gboolean OnTick(gpointer self);

    bool enabled_ = true;
    uint32_t interval_ = kDefaultTimerInterval;
    guint source_ = 0;
};
