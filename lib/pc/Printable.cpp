#include "lib/pc/Printable.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "lib/pc/Utf8.h"

namespace pc {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s` that
// stands for a printable code point, or 0.
size_t printableSequence(std::string_view s) {
    const Utf8Step step = nextUtf8(s);
    if (!step.whole) return 0;
    const char32_t point = step.point;
    if (point <= 0x9F) return 0;  // ASCII, or a C1 control
    // Invisible format characters would make a message lie about what the
    // file holds: a soft hyphen, zero-width spaces and joiners, direction
    // marks and overrides, line and paragraph separators, the byte-order mark.
    constexpr std::pair<char32_t, char32_t> kInvisible[] = {
        {0x00AD, 0x00AD}, {0x200B, 0x200F}, {0x2028, 0x202E},
        {0x2060, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
    };
    for (const auto& [first, last] : kInvisible)
        if (point >= first && point <= last) return 0;
    return step.length;
}

constexpr char kHex[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, uint8_t b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}

}  // namespace

std::string printable(std::string_view bytes) {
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
            appendEscaped(out, b);
            ++i;
        }
    }
    return out;
}

std::string withoutTerminalControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        if ((b >= 0x20 && b < 0x7F) || b == '\t') {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        const Utf8Step step = b >= 0x80 ? nextUtf8(text.substr(i)) : Utf8Step{};
        if (step.whole && step.point > 0x9F) {
            out.append(text.substr(i, step.length));
            i += step.length;
        } else {
            appendEscaped(out, b);
            ++i;
        }
    }
    return out;
}

}  // namespace pc
