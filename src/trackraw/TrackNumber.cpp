#include "src/trackraw/TrackNumber.h"

#include <algorithm>

namespace trackraw {

namespace {

// Where a long string of digits stops growing.
constexpr int64_t kSaturated = int64_t{1} << 40;

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool convertNumber(std::string_view text, int64_t& value) {
    size_t i = 0;
    // Only the space counts as a blank here; a tab before the digits makes
    // the text not a number.
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i]);
        if (d < 0 || d >= base) return false;
        v = std::min(v * base + d, kSaturated);
    }
    value = negative ? -v : v;
    return true;
}

}  // namespace trackraw
