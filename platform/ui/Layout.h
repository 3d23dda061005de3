// Stored form layouts: a text of nested objects and their properties.
//
//   object MainForm: TMainForm        <- name, then class
//     Left = 234                      <- integer (optionally negative)
//     Caption = 'Korvane'#22312'x'    <- quoted parts ('' is a quote) and
//                                        #nnnn character codes (Unicode code
//                                        points), joined; + continues a string
//                                        on the next line
//     Color = clBtnHighlight          <- identifier (also True / False)
//     Font.Style = [fsBold, fsItalic] <- set of identifiers
//     Picture.Data = {0954474946...}  <- binary data in hex digits, any layout
//     object Panel1: TPanel           <- child object, up to its "end"
//       ...
//     end
//   end
//
// Property names may be dotted paths (Font.Name, VertScrollBar.Position).
// Lines starting with // are comments. Strings come out as UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/rtl/SysUtils.h"

class TComponent;

inline constexpr const char* SLayoutSyntaxError = "Layout error at line %d: %s";

struct TLayoutIdentifier {
    std::string name;
};
struct TLayoutSet {
    std::vector<std::string> members;
};
using TLayoutBinary = std::vector<uint8_t>;

// One property value. The accessors raise EReadError naming the component and
// the property when the value has another kind.
struct TLayoutValue {
    std::variant<int64_t, std::string, TLayoutIdentifier, TLayoutSet, TLayoutBinary> value;

    bool IsInteger() const { return std::holds_alternative<int64_t>(value); }
    bool IsIdentifier() const { return std::holds_alternative<TLayoutIdentifier>(value); }
    int32_t AsInteger(const TComponent& component, const std::string& property) const;
    const std::string& AsString(const TComponent& component, const std::string& property) const;
    const std::string& AsIdentifier(const TComponent& component, const std::string& property) const;
    bool AsBoolean(const TComponent& component, const std::string& property) const;
    const TLayoutSet& AsSet(const TComponent& component, const std::string& property) const;
    const TLayoutBinary& AsBinary(const TComponent& component, const std::string& property) const;
};

struct TLayoutProperty {
    std::string name;
    TLayoutValue value;
    int line = 0;
};

struct TLayoutObject {
    std::string name;
    std::string className;
    std::vector<TLayoutProperty> properties;
    std::vector<std::unique_ptr<TLayoutObject>> children;
};

// Parses a whole layout (one root object); raises EReadError with the line of
// the first fault.
std::unique_ptr<TLayoutObject> ParseLayout(std::string_view text);

// Appends the UTF-8 form of a Unicode code point.
void AppendUtf8(std::string& out, uint32_t codePoint);
