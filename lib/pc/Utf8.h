// Strict UTF-8 decoding, one sequence at a time: no overlong forms, no
// surrogates, nothing above U+10FFFF. The console's encoder and the
// messages that show bytes from files both go by it.
#pragma once

#include <cstddef>
#include <string_view>

namespace pc {

struct Utf8Step {
    // Bytes taken: the whole sequence, or, for a broken one, the longest
    // start that looked valid (at least the first byte), so that decoding
    // resumes at the byte that broke it.
    size_t length = 1;
    // A well-formed sequence (an ASCII byte is one).
    bool whole = false;
    // Its code point, when whole.
    char32_t point = 0;
};

// The sequence at the start of `text`, which is not empty.
Utf8Step nextUtf8(std::string_view text);

}  // namespace pc
