#include "lib/pc/Console.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/pc/Printable.h"
#include "lib/pc/Utf8.h"

namespace pc {

void ConsoleSink::writeUnmapped(std::string_view utf8) {
    // Nothing in the stretch has a CP866 byte, so this is one '?' for each
    // character or broken sequence, as utf8ToCp866 counts them.
    const std::string marks = utf8ToCp866(utf8);
    write(reinterpret_cast<const uint8_t*>(marks.data()), marks.size());
}

// The text is cut into stretches that CP866 holds and stretches that it does
// not, each handed on whole: the CP866 bytes to write(), the others as they
// came to writeUnmapped(). The cuts fall between UTF-8 sequences, so a CP866
// sink shows exactly what utf8ToCp866 makes of the whole text.
void Console::text(std::string_view utf8) {
    std::string mapped;
    mapped.reserve(utf8.size());
    size_t unmappedFrom = std::string_view::npos;
    const auto writeMapped = [&] {
        if (mapped.empty()) return;
        sink_.write(reinterpret_cast<const uint8_t*>(mapped.data()), mapped.size());
        mapped.clear();
    };
    for (size_t i = 0; i < utf8.size();) {
        const Utf8Step step = nextUtf8(utf8.substr(i));
        const uint8_t byte = step.whole ? unicodeToCp866(step.point) : '?';
        const bool fits = step.whole && (byte != '?' || step.point == U'?');
        if (fits && unmappedFrom != std::string_view::npos) {
            sink_.writeUnmapped(utf8.substr(unmappedFrom, i - unmappedFrom));
            unmappedFrom = std::string_view::npos;
        } else if (!fits && unmappedFrom == std::string_view::npos) {
            writeMapped();
            unmappedFrom = i;
        }
        if (fits) mapped += static_cast<char>(byte);
        i += step.length;
    }
    writeMapped();
    if (unmappedFrom != std::string_view::npos) sink_.writeUnmapped(utf8.substr(unmappedFrom));
}

// The ASCII of a name goes through printable() here; the rest is text,
// whose UTF-8 sink applies the same rule to what CP866 cannot hold. An ASCII
// byte is never part of a longer UTF-8 sequence, so cutting the name at the
// ends of its ASCII runs changes nothing of how the rest is read.
void Console::name(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const bool ascii = static_cast<uint8_t>(bytes[i]) < 0x80;
        size_t end = i + 1;
        while (end < bytes.size() && (static_cast<uint8_t>(bytes[end]) < 0x80) == ascii) ++end;
        const std::string_view run = bytes.substr(i, end - i);
        if (ascii)
            text(printable(run));
        else
            text(run);
        i = end;
    }
}

void Console::byte(uint8_t cp866) {
    sink_.write(&cp866, 1);
}

void Console::newline() {
    const uint8_t lineFeed = '\n';
    sink_.write(&lineFeed, 1);
}

void Console::number(long long value) {
    // The magnitude in unsigned arithmetic, so that the most negative value
    // has one too.
    unsigned long long magnitude = static_cast<unsigned long long>(value);
    if (value < 0) magnitude = 0 - magnitude;
    uint8_t digits[24];
    size_t start = sizeof digits;
    do {
        digits[--start] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--start] = '-';
    sink_.write(digits + start, sizeof digits - start);
}

}  // namespace pc
