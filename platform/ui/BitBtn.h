// A push button with a caption.
#pragma once

#include "platform/ui/Control.h"

// Puts a GTK push button behind the control interface, keeping its own copy of the caption so that
// reading it back needs no call into GTK.
class TBitBtn : public TControl {
public:
    explicit TBitBtn(TComponent* owner);
    std::string ClassName() const override { return "TBitBtn"; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);

    void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) override;

private:
    static void OnClicked(GtkButton*, gpointer self);
    std::string caption_;
};
