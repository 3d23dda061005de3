// Property values of stored layouts that name colours, alignments and event handlers.
#pragma once

#include <string>

#include "platform/ui/Layout.h"
#include "platform/ui/UiTypes.h"
#include "platform/vcl/Color.h"

class TComponent;
class TForm;

// clXxx names of the standard and system colours, or an integer 0x00BBGGRR.
TColor ColorFromLayout(const TComponent& component, const std::string& property, const TLayoutValue& value);
// The colour named clXxx; false when the name is not a colour.
bool IdentToColor(const std::string& name, TColor& color);
TAlign AlignFromName(const TComponent& component, const std::string& property, const TLayoutValue& value);
// The form's method named by value; EReadError when form has no such method.
TNotifyEvent BindNotifyEvent(const TComponent& component, const std::string& property, const TLayoutValue& value,
                             TForm* form);
TMouseMoveEvent BindMouseMoveEvent(const TComponent& component, const std::string& property,
                                   const TLayoutValue& value, TForm* form);
