// Writes one JSON document into a string, value by value, with the commas and nesting kept
// by the writer: Begin/End an object or array, Key before each member of an object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvclip {

class JsonWriter {
public:
    // oneLine: the whole document on one line (a JSON-lines record), else indented lines.
    explicit JsonWriter(bool oneLine = false) : oneLine_(oneLine) {}

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The name of the next member of the object being written.
    void Key(const std::string& name);
    void String(const std::string& text);
    void Number(std::int64_t value);
    // Written with up to six decimals, as JSON has no other form for a fraction.
    void Number(double value);
    void Bool(bool value);
    void Null();

    // The document so far, with a line end once the outermost value is complete.
    const std::string& Text() const { return text_; }

private:
    // Before a value: the comma that separates it from the one before, unless a key stands there.
    void Separate();
    void Open(char bracket);
    void Close(char bracket);

    std::string text_;
    // Per open object or array: whether a value has been written in it.
    std::vector<bool> filled_;
    bool afterKey_ = false;
    bool oneLine_ = false;
};

}  // namespace dvclip
