// A small JSON writer: enough for gifkit's reports, with correct string escaping.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // Names the next value inside an object.
    void Key(const std::string& name);
    void String(const std::string& value);
    void Number(int64_t value);
    void Bool(bool value);
    void Null();
    const std::string& Text() const { return text_; }
    // Hands over the text written so far and goes on from there, so that a
    // long report can be written out piece by piece.
    std::string TakeText() { return std::exchange(text_, std::string()); }

private:
    void BeforeValue();
    std::string text_;
    // Per open container: whether it already holds a member.
    std::vector<bool> hasMember_;
    bool afterKey_ = false;
};

// The text as a JSON string literal, quotes included. Bytes that are not valid
// UTF-8 are written as \u00XX so that the output is always valid JSON.
std::string JsonQuote(const std::string& text);
