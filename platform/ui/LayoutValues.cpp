/*
 * Translates layout values that stand for something by name into what the controls use. Colours
 * and alignments are looked up in fixed tables, event handlers in the form that is being loaded.
 * In each case the value's accessor first rejects a wrong kind, then a name that is not found
 * raises an error mentioning the property, so no default slips in silently.
 */
#include "platform/ui/LayoutValues.h"

#include <array>
#include <utility>

#include "platform/ui/Form.h"

namespace {

struct ColorName {
    const char* name;
    TColor color;
};

// Searched from the start with exact, case-sensitive comparison. A colour that layouts should be
// able to name needs an entry here.
constexpr std::array kColorNames = {
    ColorName{"clBlack", clBlack},       ColorName{"clMaroon", clMaroon},
    ColorName{"clGreen", clGreen},       ColorName{"clOlive", clOlive},
    ColorName{"clNavy", clNavy},         ColorName{"clPurple", clPurple},
    ColorName{"clTeal", clTeal},         ColorName{"clGray", clGray},
    ColorName{"clSilver", clSilver},     ColorName{"clRed", clRed},
    ColorName{"clLime", clLime},         ColorName{"clYellow", clYellow},
    ColorName{"clBlue", clBlue},         ColorName{"clFuchsia", clFuchsia},
    ColorName{"clAqua", clAqua},         ColorName{"clWhite", clWhite},
    ColorName{"clNone", clNone},         ColorName{"clDefault", clDefault},
    ColorName{"clScrollBar", clScrollBar}, ColorName{"clBackground", clBackground},
    ColorName{"clMenu", clMenu},         ColorName{"clWindow", clWindow},
    ColorName{"clWindowFrame", clWindowFrame}, ColorName{"clMenuText", clMenuText},
    ColorName{"clWindowText", clWindowText}, ColorName{"clHighlight", clHighlight},
    ColorName{"clHighlightText", clHighlightText}, ColorName{"clBtnFace", clBtnFace},
    ColorName{"clBtnShadow", clBtnShadow}, ColorName{"clGrayText", clGrayText},
    ColorName{"clBtnText", clBtnText},   ColorName{"clBtnHighlight", clBtnHighlight},
    ColorName{"clInfoText", clInfoText}, ColorName{"clInfoBk", clInfoBk},
};

constexpr std::array<std::pair<const char*, TAlign>, 6> kAlignNames = {{
    {"alNone", alNone}, {"alTop", alTop}, {"alBottom", alBottom},
    {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient},
}};

}  // namespace

// On failure color is left as the caller set it.
bool IdentToColor(const std::string& name, TColor& color) {
    for (const ColorName& c : kColorNames)
        if (name == c.name) {
            color = c.color;
            return true;
        }
    return false;
}

TColor ColorFromLayout(const TComponent& component, const std::string& property, const TLayoutValue& value) {
    // Numbers pass through unchanged, with no check beyond the int32_t range: 255 (hex 0000FF) has
    // just the red byte set.
    if (value.IsInteger()) return value.AsInteger(component, property);
    TColor color = clBlack;
    if (!IdentToColor(value.AsIdentifier(component, property), color)) component.InvalidPropertyValue(property);
    return color;
}

// Takes names alone; an integer is refused by AsIdentifier, unlike for colours.
TAlign AlignFromName(const TComponent& component, const std::string& property, const TLayoutValue& value) {
    const std::string& name = value.AsIdentifier(component, property);
    for (const auto& [n, align] : kAlignNames)
        if (name == n) return align;
    component.InvalidPropertyValue(property);
}

// Returns a copy of the handler that the form has under this name. With no form the lookup is
// skipped and the same "not found" error is raised, so a handler cannot stay unbound unnoticed.
TNotifyEvent BindNotifyEvent(const TComponent& component, const std::string& property, const TLayoutValue& value,
                             TForm* form) {
    const std::string& method = value.AsIdentifier(component, property);
    if (form != nullptr)
        if (const TNotifyEvent* e = form->FindNotifyMethod(method)) return *e;
    throw EReadError(Format(SMethodNotFound, component.Name().c_str(), property.c_str(), method.c_str()));
}

// Works like BindNotifyEvent but asks the form's lookup for mouse-move handlers, because the two
// have different signatures.
TMouseMoveEvent BindMouseMoveEvent(const TComponent& component, const std::string& property,
                                   const TLayoutValue& value, TForm* form) {
    const std::string& method = value.AsIdentifier(component, property);
    if (form != nullptr)
        if (const TMouseMoveEvent* e = form->FindMouseMoveMethod(method)) return *e;
    throw EReadError(Format(SMethodNotFound, component.Name().c_str(), property.c_str(), method.c_str()));
}
