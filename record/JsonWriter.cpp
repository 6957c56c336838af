#include "record/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "lib/pc/Utf8.h"

namespace record {

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!open_.empty()) {
        if (open_.back().filled) out_->put(',');
        open_.back().filled = true;
    }
}

JsonWriter& JsonWriter::object() {
    separate();
    out_->put('{');
    open_.push_back({'}', false});
    return *this;
}

JsonWriter& JsonWriter::array() {
    separate();
    out_->put('[');
    open_.push_back({']', false});
    return *this;
}

JsonWriter& JsonWriter::end() {
    out_->put(open_.back().closing);
    open_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    string(name);
    out_->put(':');
    afterKey_ = true;
    return *this;
}

namespace {

// Whether a byte goes out as it is: printable ASCII but the quote and the
// backslash.
bool plainByte(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Where the first byte at or after `from` that needs a look is, or the
// text's size. Eight bytes are looked at together: a report's names and
// values are almost all plain.
size_t nextToLook(std::string_view text, size_t from) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighs = kOnes * 0x80, kLows = kOnes * 0x7F;
    size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        // Each byte's low seven bits; a sum of two such stays below 0x100,
        // so that no byte carries into the next.
        const uint64_t x = w & kLows;
        // The high bit of (x + 0x60) is clear when x is below 0x20; that of
        // (y + 0x7F) when y is 0, that is when x is the byte y was made
        // with.
        const uint64_t control = ~(x + kOnes * 0x60);
        const uint64_t quote = ~((x ^ (kOnes * '"')) + kLows);
        const uint64_t backslash = ~((x ^ (kOnes * '\\')) + kLows);
        if (((w | control | quote | backslash) & kHighs) != 0) break;
    }
    while (i < text.size() && plainByte(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

}  // namespace

// Quotes, backslashes and control characters escaped; a byte that is not
// part of well-formed UTF-8 becomes U+FFFD, since a JSON text is Unicode.
// The bytes between the ones that need a look go out together.
void JsonWriter::string(std::string_view text) {
    out_->put('"');
    size_t plain = 0;  // where the bytes that go out as they are begin
    size_t i = 0;
    while (i < text.size()) {
        i = nextToLook(text, i);
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        out_->put(text.substr(plain, i - plain));
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out_->put('\\');
                out_->put(static_cast<char>(c));
            } else {
                constexpr char kHex[] = "0123456789abcdef";
                out_->put("\\u00");
                out_->put(kHex[c >> 4]);
                out_->put(kHex[c & 15]);
            }
            ++i;
        } else {
            const pc::Utf8Step step = pc::nextUtf8(text.substr(i));
            if (step.whole)
                out_->put(text.substr(i, step.length));
            else
                out_->put("\xEF\xBF\xBD");
            i += step.length;
        }
        plain = i;
    }
    out_->put(text.substr(plain));
    out_->put('"');
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    string(text);
    return *this;
}

JsonWriter& JsonWriter::value(bool b) {
    separate();
    out_->put(b ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::value(int64_t n) {
    separate();
    out_->number(n);
    return *this;
}

JsonWriter& JsonWriter::value(uint64_t n) {
    separate();
    out_->number(n);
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
    out_->put(text);
    if (text.find_first_of(".e") == std::string_view::npos) out_->put(".0");
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_->put("null");
    return *this;
}

JsonWriter& JsonWriter::text(std::string_view json) {
    separate();
    out_->putThrough(json);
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
