// The conversion of trackraw's track arguments into numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace trackraw {

// A whole number: leading blanks (spaces, not tabs) are skipped, a sign is allowed, a leading
// $ makes the digits hexadecimal (either case); any other character, and a
// text without digits, make it not a number. A number too large to hold is
// still a number; it comes out as a value far outside any track range.
bool convertNumber(std::string_view text, int64_t& value);

}  // namespace trackraw
