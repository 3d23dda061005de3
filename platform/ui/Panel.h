// A plain container that paints its colour behind its children.
#pragma once

#include "platform/ui/WinControl.h"

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);
    std::string ClassName() const override { return "TPanel"; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value) { caption_ = value; }

    void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) override;

private:
    std::string caption_;
};
