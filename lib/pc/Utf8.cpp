#include "lib/pc/Utf8.h"

#include <cstdint>

namespace pc {

Utf8Step nextUtf8(std::string_view text) {
    const auto lead = static_cast<uint8_t>(text[0]);
    if (lead < 0x80) return {1, true, lead};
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
        return {};  // a continuation byte, or never in UTF-8
    }
    // The second byte's range is narrower after these leads; that is what
    // rules out overlong forms, surrogates and code points past U+10FFFF.
    uint8_t secondLow = 0x80;
    uint8_t secondHigh = 0xBF;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
    size_t taken = 1;
    while (taken < length && taken < text.size()) {
        const auto next = static_cast<uint8_t>(text[taken]);
        const uint8_t low = taken == 1 ? secondLow : 0x80;
        const uint8_t high = taken == 1 ? secondHigh : 0xBF;
        if (next < low || next > high) break;
        point = (point << 6) | (next & 0x3F);
        ++taken;
    }
    return {taken, taken == length, point};
}

}  // namespace pc
