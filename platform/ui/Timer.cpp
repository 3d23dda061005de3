#include "platform/ui/Timer.h"

#include "platform/ui/Application.h"
#include "platform/ui/Layout.h"
#include "platform/ui/LayoutValues.h"

// Enabled from the start, as the platform's timers are; a layout's settings
// take effect once the layout is read.
TTimer::TTimer(TComponent* owner) : TComponent(owner) { Update(); }

TTimer::~TTimer() {
    if (source_ != 0) g_source_remove(source_);
}

void TTimer::SetEnabled(bool value) {
    enabled_ = value;
    Update();
}

void TTimer::SetInterval(uint32_t value) {
    interval_ = value;
    Update();
}

void TTimer::Loaded() { Update(); }

// Any change restarts the count, as the platform's timers do.
void TTimer::Update() {
    if (source_ != 0) {
        g_source_remove(source_);
        source_ = 0;
    }
    if (enabled_ && interval_ > 0) source_ = g_timeout_add(interval_, OnTick, this);
}

gboolean TTimer::OnTick(gpointer self) {
    auto* timer = static_cast<TTimer*>(self);
    Application->Guard(timer, [timer] {
        if (timer->OnTimer) timer->OnTimer(timer);
    });
    return G_SOURCE_CONTINUE;
}

void TTimer::SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) {
    if (name == "Enabled") {
        enabled_ = value.AsBoolean(*this, name);
    } else if (name == "Interval") {
        const int32_t v = value.AsInteger(*this, name);
        if (v < 0) InvalidPropertyValue(name);
        interval_ = static_cast<uint32_t>(v);
    } else if (name == "OnTimer") {
        OnTimer = BindNotifyEvent(*this, name, value, form);
    } else {
        TComponent::SetLayoutProperty(name, value, form);
    }
}
