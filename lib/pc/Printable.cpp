#include "lib/pc/Printable.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace pc {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s` that
// stands for a printable code point, or 0.
size_t printableSequence(std::string_view s) {
    const auto at = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t lead = at(0);
    size_t length = 0;
    char32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;  // ASCII, a continuation byte, or never in UTF-8
    }
    if (s.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (at(i) & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
        return 0;
    if (point <= 0x9F) return 0;  // a C1 control
    // Invisible format characters would make a message lie about what the
    // file holds: a soft hyphen, zero-width spaces and joiners, direction
    // marks and overrides, line and paragraph separators, the byte-order mark.
    constexpr std::pair<char32_t, char32_t> kInvisible[] = {
        {0x00AD, 0x00AD}, {0x200B, 0x200F}, {0x2028, 0x202E},
        {0x2060, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
    };
    for (const auto& [first, last] : kInvisible)
        if (point >= first && point <= last) return 0;
    return length;
}

}  // namespace

std::string printable(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b == '\\') {
            out += "\\\\";
            ++i;
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++i;
        } else if (const size_t n = b >= 0x80 ? printableSequence(bytes.substr(i)) : 0; n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
            ++i;
        }
    }
    return out;
}

}  // namespace pc
