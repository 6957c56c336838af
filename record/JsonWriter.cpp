#include "record/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>

#include "lib/pc/Utf8.h"

namespace record {

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!open_.empty()) {
        if (open_.back().filled) text_ += ',';
        open_.back().filled = true;
    }
}

JsonWriter& JsonWriter::object() {
    separate();
    text_ += '{';
    open_.push_back({'}', false});
    return *this;
}

JsonWriter& JsonWriter::array() {
    separate();
    text_ += '[';
    open_.push_back({']', false});
    return *this;
}

JsonWriter& JsonWriter::end() {
    text_ += open_.back().closing;
    open_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    value(name);
    text_ += ':';
    afterKey_ = true;
    return *this;
}

// Quotes, backslashes and control characters escaped; a byte that is not
// part of well-formed UTF-8 becomes U+FFFD, since a JSON text is Unicode.
JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    text_ += '"';
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                text_ += '\\';
                text_ += static_cast<char>(c);
            } else if (c < 0x20) {
                constexpr char kHex[] = "0123456789abcdef";
                text_ += "\\u00";
                text_ += kHex[c >> 4];
                text_ += kHex[c & 15];
            } else {
                text_ += static_cast<char>(c);
            }
            text.remove_prefix(1);
            continue;
        }
        const pc::Utf8Step step = pc::nextUtf8(text);
        if (step.whole)
            text_.append(text.substr(0, step.length));
        else
            text_ += "\xEF\xBF\xBD";
        text.remove_prefix(step.length);
    }
    text_ += '"';
    return *this;
}

JsonWriter& JsonWriter::value(bool b) {
    separate();
    text_ += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(int64_t n) {
    separate();
    std::array<char, 24> digits;
    const auto result = std::to_chars(digits.begin(), digits.end(), n);
    text_.append(digits.data(), result.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(uint64_t n) {
    separate();
    std::array<char, 24> digits;
    const auto result = std::to_chars(digits.begin(), digits.end(), n);
    text_.append(digits.data(), result.ptr);
    return *this;
}

// The shortest text that reads back as the same number; a whole number
// keeps a ".0", so that it stays a number with a fraction. JSON has no
// infinity and no NaN: they are null.
JsonWriter& JsonWriter::value(double d) {
    if (!std::isfinite(d)) return null();
    separate();
    std::array<char, 32> digits;
    const auto result = std::to_chars(digits.begin(), digits.end(), d);
    const std::string_view text(digits.data(), static_cast<size_t>(result.ptr - digits.data()));
    text_ += text;
    if (text.find_first_of(".e") == std::string_view::npos) text_ += ".0";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    text_ += "null";
    return *this;
}

bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        const pc::Utf8Step step = pc::nextUtf8(text);
        if (!step.whole) return false;
        text.remove_prefix(step.length);
    }
    return true;
}

}  // namespace record
