// A JSON document written as it is made, member after member, into a text
// that a file can take a chunk at a time: the run report of a long trackraw
// run holds tens of thousands of values, and a document tree of them costs
// many times the text in memory and in time. The writer puts the commas and
// the escapes; the caller the order of the members.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "record/TextOut.h"

namespace record {

class JsonWriter {
public:
    explicit JsonWriter(TextOut& out) : out_(&out) {}

    // The text goes into `out` from here on, the document going on where it
    // stands: a part made ahead of the part before it is put after that part
    // by the caller.
    void divert(TextOut& out) { out_ = &out; }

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
    // A value already written as JSON text, put as it stands.
    JsonWriter& text(std::string_view json);
    // A value that `write` puts into the text as JSON itself: for a value
    // made very often whose names and values need no escapes.
    template <typename Write>
    JsonWriter& verbatim(const Write& write) {
        separate();
        write(*out_);
        return *this;
    }
    template <typename T>
    JsonWriter& value(const std::optional<T>& v) {
        return v ? value(*v) : null();
    }

    // key(name).value(v)
    template <typename T>
    JsonWriter& member(std::string_view name, const T& v) {
        return key(name).value(v);
    }

private:
    // A comma before every value of an object or array but its first.
    void separate();
    // `text` in quotes, escaped.
    void string(std::string_view text);

    struct Level {
        char closing;  // '}' or ']'
        bool filled;   // a value is in it already
    };
    TextOut* out_;
    std::vector<Level> open_;
    bool afterKey_ = false;
};

// Whether `text` is well-formed UTF-8, as a JSON string must be.
bool isUtf8(std::string_view text);

}  // namespace record
