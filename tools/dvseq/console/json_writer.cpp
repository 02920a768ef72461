/*
 * Builds the document by appending to text_, with filled_ as a stack of the open objects and
 * arrays. Values and brackets pass through Separate, which places commas and indentation, so Begin
 * and End calls must pair up and Key must directly precede its member's value.
 */
#include "dvseq/console/json_writer.h"

#include <cstdio>

namespace dvclip {

void JsonWriter::Separate() {
    // Key has already separated the member, so its value follows on the same line and the flag is
    // used up.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!filled_.empty()) {
        if (filled_.back()) text_ += oneLine_ ? ", " : ",";
        filled_.back() = true;
        if (oneLine_) return;
        text_ += '\n';
        text_.append(filled_.size() * 2, ' ');
    }
}

void JsonWriter::Open(char bracket) {
    Separate();
    text_ += bracket;
    filled_.push_back(false);
}

void JsonWriter::Close(char bracket) {
    const bool filled = filled_.back();
    filled_.pop_back();
    if (filled && !oneLine_) {
        text_ += '\n';
        text_.append(filled_.size() * 2, ' ');
    }
    text_ += bracket;
    // An empty stack means the outermost value has just closed, so the document gets its line end.
    if (filled_.empty()) text_ += '\n';
}

void JsonWriter::BeginObject() { Open('{'); }
void JsonWriter::EndObject() { Close('}'); }
void JsonWriter::BeginArray() { Open('['); }
void JsonWriter::EndArray() { Close(']'); }

void JsonWriter::Key(const std::string& name) {
    // String runs Separate for the name, so afterKey_ may be set only afterwards.
    String(name);
    text_ += ": ";
    afterKey_ = true;
}

void JsonWriter::String(const std::string& text) {
    Separate();
    text_ += '"';
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            text_ += escaped;
        } else {
            text_ += c;
        }
    }
    text_ += '"';
}

void JsonWriter::Number(std::int64_t value) {
    Separate();
    text_ += std::to_string(value);
}

void JsonWriter::Number(double value) {
    Separate();
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string number = text;
    // 1.600000 reads as 1.6, 2.000000 as 2.0.
    while (number.size() > 1 && number.back() == '0' && number[number.size() - 2] != '.') number.pop_back();
    text_ += number;
}

void JsonWriter::Bool(bool value) {
    Separate();
    text_ += value ? "true" : "false";
}

void JsonWriter::Null() {
    Separate();
    text_ += "null";
}

}  // namespace dvclip
