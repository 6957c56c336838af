// A JSON document written as it is made, member after member, into one
// string: the run report of a long trackraw run holds tens of thousands of
// values, and a document tree of them costs many times the text in memory
// and in time. The writer puts the commas and the escapes; the caller the
// order of the members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace record {

class JsonWriter {
public:
    explicit JsonWriter(size_t reserve = 0) { text_.reserve(reserve); }

    JsonWriter& object();
    JsonWriter& array();
    JsonWriter& end();  // of the innermost object or array
    // An object member's name; its value follows.
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(bool b);
    JsonWriter& value(int64_t n);
    JsonWriter& value(int n) { return value(int64_t{n}); }
    JsonWriter& value(uint64_t n);
    JsonWriter& value(double d);
    JsonWriter& null();
    template <typename T>
    JsonWriter& value(const std::optional<T>& v) {
        return v ? value(*v) : null();
    }

    // key(name).value(v)
    template <typename T>
    JsonWriter& member(std::string_view name, const T& v) {
        return key(name).value(v);
    }

    // The document, which must be whole.
    std::string take() { return std::move(text_); }

private:
    // A comma before every value of an object or array but its first.
    void separate();

    struct Level {
        char closing;  // '}' or ']'
        bool filled;   // a value is in it already
    };
    std::string text_;
    std::vector<Level> open_;
    bool afterKey_ = false;
};

// Whether `text` is well-formed UTF-8, as a JSON string must be.
bool isUtf8(std::string_view text);

}  // namespace record
