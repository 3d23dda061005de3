/*
 * Turns the text of a stored form layout into a tree of objects, and gives typed access to the
 * property values in it. ParseLayout runs a recursive descent parser: Object reads a name and
 * class, then properties through Value and nested objects through itself, until its "end". The
 * parsing methods share one position and one line counter, and the first fault throws through Fail
 * with the current line. Values keep the kind their spelling gave them; whether that kind suits a
 * property is checked later, by the As... accessors.
 */
#include "platform/ui/Layout.h"

#include <cctype>

#include "platform/ui/Component.h"

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;
// Code points D800 to DFFF are reserved for UTF-16 pairs and have no valid UTF-8 form, so String
// rejects them.
constexpr uint32_t kSurrogateFirst = 0xD800;
constexpr uint32_t kSurrogateLast = 0xDFFF;
constexpr int kHexDigitBits = 4;

[[noreturn]] void Fail(int line, const std::string& what) {
    throw EReadError(Format(SLayoutSyntaxError, line, what.c_str()));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The cast matters: the ctype functions are undefined for negative values, which bytes of UTF-8
// text can be where char is signed.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::unique_ptr<TLayoutObject> Root() {
        SkipBlank();
        auto root = Object();
        SkipBlank();
        if (!AtEnd()) Fail(line_, "text after the last \"end\"");
        return root;
    }

private:
    bool AtEnd() const { return pos_ >= text_.size(); }
    // Yields '\0' at the end of the text. No token starts with it, so callers can compare or
    // classify the result without testing for the end first.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    // The one place that counts lines, so every token that may cross a line break has to come
    // through here. Comments are accepted wherever blanks are, also behind a value. The comment
    // loop stops in front of the newline, which the next round then counts.
    void SkipBlank() {
        while (!AtEnd()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (!AtEnd() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    // A plain or dotted name.
    std::string Name(bool dotted) {
        SkipBlank();
        if (!IsIdentStart(Peek())) Fail(line_, "name expected");
        const size_t start = pos_;
        while (!AtEnd() && (IsIdentChar(text_[pos_]) || (dotted && text_[pos_] == '.'))) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    void Expect(char c) {
        SkipBlank();
        if (Peek() != c) Fail(line_, std::string("'") + c + "' expected");
        ++pos_;
    }

    // Tests for a whole word without consuming it, though blanks before it are skipped. The check
    // of the following character keeps a property called "endColor" from being taken for "end".
    bool PeekWord(std::string_view word) {
        SkipBlank();
        if (text_.substr(pos_, word.size()) != word) return false;
        const size_t after = pos_ + word.size();
        return after >= text_.size() || !IsIdentChar(text_[after]);
    }

    std::unique_ptr<TLayoutObject> Object() {
        if (!PeekWord("object")) Fail(line_, "\"object\" expected");
        pos_ += std::string_view("object").size();
        auto object = std::make_unique<TLayoutObject>();
        object->name = Name(false);
        SkipBlank();
        if (Peek() == ':') {
            ++pos_;
            object->className = Name(false);
        } else {
            // An object without a name: the single word is its class.
            object->className = std::move(object->name);
            // A moved-from string has unspecified contents, so the name is emptied explicitly.
            object->name.clear();
        }
        for (;;) {
            SkipBlank();
            if (AtEnd()) Fail(line_, "\"end\" expected");
            if (PeekWord("end")) {
                pos_ += std::string_view("end").size();
                return object;
            }
            if (PeekWord("object")) {
                // Children and properties go into separate lists. Each keeps the order of the
                // text, but how the two were interleaved is lost.
                object->children.push_back(Object());
                continue;
            }
            TLayoutProperty property;
            // Blanks are already skipped here, so this is the line of the property's name, even if
            // its value runs over several lines.
            property.line = line_;
            property.name = Name(true);
            Expect('=');
            property.value = Value();
            object->properties.push_back(std::move(property));
        }
    }

    // The first character alone decides the kind. True and False come out as ordinary identifiers,
    // which AsBoolean interprets later.
    TLayoutValue Value() {
        SkipBlank();
        const char c = Peek();
        if (c == '\'' || c == '#') return TLayoutValue{String()};
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return TLayoutValue{Integer()};
        if (c == '[') return TLayoutValue{Set()};
        if (c == '{') return TLayoutValue{Binary()};
        if (IsIdentStart(c)) return TLayoutValue{TLayoutIdentifier{Name(true)}};
        Fail(line_, "property value expected");
    }

    int64_t Integer() {
        bool negative = false;
        if (Peek() == '-') {
            negative = true;
            ++pos_;
        }
        if (!std::isdigit(static_cast<unsigned char>(Peek()))) Fail(line_, "digit expected");
        // Checked after each digit, so the next multiplication by ten cannot overflow 64 bits. The
        // bound is wider than an int32_t: 3000000000 parses, and it is AsInteger that refuses it.
        constexpr int64_t kLimit = int64_t{1} << 32;
        int64_t value = 0;
        while (std::isdigit(static_cast<unsigned char>(Peek()))) {
            value = value * 10 + (text_[pos_] - '0');
            if (value > kLimit) Fail(line_, "integer out of range");
            ++pos_;
        }
        // Refuses a number that runs on into something else, such as 12ab or 1.5, instead of
        // stopping after the digits.
        if (IsIdentChar(Peek()) || Peek() == '.') Fail(line_, "integer expected");
        return negative ? -value : value;
    }

    // Joins adjacent parts into one UTF-8 string: 'it''s'#33 gives it's followed by an exclamation
    // mark. A quoted part cannot contain a line break, so line_ needs no care inside it.
    std::string String() {
        std::string out;
        for (;;) {
            const char c = Peek();
            if (c == '\'') {
                ++pos_;
                for (;;) {
                    if (AtEnd() || text_[pos_] == '\n') Fail(line_, "unterminated string");
                    if (text_[pos_] == '\'') {
                        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                            out += '\'';
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    out += text_[pos_++];
                }
            } else if (c == '#') {
                ++pos_;
                if (!std::isdigit(static_cast<unsigned char>(Peek()))) Fail(line_, "character code expected");
                uint32_t code = 0;
                while (std::isdigit(static_cast<unsigned char>(Peek()))) {
                    code = code * 10 + static_cast<uint32_t>(text_[pos_++] - '0');
                    // Testing inside the loop keeps a long run of digits from wrapping around to a
                    // code that looks valid.
                    if (code > kMaxCodePoint) Fail(line_, "character code out of range");
                }
                if (code >= kSurrogateFirst && code <= kSurrogateLast) Fail(line_, "character code out of range");
                AppendUtf8(out, code);
            } else {
                // A '+' joins the next quoted part, possibly on the next line.
                const size_t save = pos_;
                const int saveLine = line_;
                SkipBlank();
                if (Peek() == '+') {
                    ++pos_;
                    SkipBlank();
                    if (Peek() != '\'' && Peek() != '#') Fail(line_, "string expected after '+'");
                    continue;
                }
                // No '+' follows, so the string ended before the blanks. Position and line go back
                // together; otherwise the next SkipBlank would count the same newline twice.
                pos_ = save;
                line_ = saveLine;
                return out;
            }
        }
    }

    TLayoutSet Set() {
        ++pos_;  // '['
        TLayoutSet set;
        SkipBlank();
        if (Peek() == ']') {
            ++pos_;
            return set;
        }
        for (;;) {
            // Reached again after each comma, so a trailing comma as in [fsBold,] fails with "name
            // expected". Repeated members are kept.
            set.members.push_back(Name(false));
            SkipBlank();
            if (Peek() == ']') {
                ++pos_;
                return set;
            }
            Expect(',');
        }
    }

    TLayoutBinary Binary() {
        ++pos_;  // '{'
        TLayoutBinary bytes;
        // Holds the first digit of a pair until the second arrives; -1 means none is waiting. For
        // 4F it becomes 4, then (4 << 4) | 15 gives 79. Blanks are skipped before each digit, so
        // even a pair may be split across lines.
        int high = -1;
        for (;;) {
            SkipBlank();
            if (AtEnd()) Fail(line_, "'}' expected");
            const char c = text_[pos_++];
            if (c == '}') break;
            const int digit = HexDigit(c);
            if (digit < 0) Fail(line_, "hexadecimal digit expected");
            if (high < 0) {
                high = digit;
            } else {
                bytes.push_back(static_cast<uint8_t>((high << kHexDigitBits) | digit));
                high = -1;
            }
        }
        if (high >= 0) Fail(line_, "odd number of hexadecimal digits");
        return bytes;
    }

    // A view, not a copy: the text must outlive the parser. The resulting tree owns its strings
    // and does not depend on it.
    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
};

// The reference points into the value passed in and lives no longer than it. There is no return
// after InvalidPropertyValue, so this relies on that call not coming back.
template <class T>
const T& Get(const TLayoutValue& v, const TComponent& component, const std::string& property) {
    if (const T* p = std::get_if<T>(&v.value)) return *p;
    component.InvalidPropertyValue(property);
}

}  // namespace

// Picks one to four bytes by the size of the code point: the first byte marks the length, the
// others carry six bits each. 22312 (hex 5728) takes three: E5, 9C, A8. The range is not checked
// here; String does that before calling.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::unique_ptr<TLayoutObject> ParseLayout(std::string_view text) { return Parser(text).Root(); }

int32_t TLayoutValue::AsInteger(const TComponent& component, const std::string& property) const {
    const int64_t v = Get<int64_t>(*this, component, property);
    if (v < INT32_MIN || v > INT32_MAX) component.InvalidPropertyValue(property);
    return static_cast<int32_t>(v);
}

const std::string& TLayoutValue::AsString(const TComponent& component, const std::string& property) const {
    return Get<std::string>(*this, component, property);
}

const std::string& TLayoutValue::AsIdentifier(const TComponent& component, const std::string& property) const {
    return Get<TLayoutIdentifier>(*this, component, property).name;
}

// The spelling must match exactly: true, or the number 1, is an invalid value.
bool TLayoutValue::AsBoolean(const TComponent& component, const std::string& property) const {
    const std::string& id = AsIdentifier(component, property);
    if (id == "True") return true;
    if (id == "False") return false;
    component.InvalidPropertyValue(property);
}

const TLayoutSet& TLayoutValue::AsSet(const TComponent& component, const std::string& property) const {
    return Get<TLayoutSet>(*this, component, property);
}

const TLayoutBinary& TLayoutValue::AsBinary(const TComponent& component, const std::string& property) const {
    return Get<TLayoutBinary>(*this, component, property);
}
