// Raw captures made to attack what reads them, for the tests and the fuzz
// seeds alike: only formats, no test framework.
#pragma once

#include <cstdint>
#include <vector>

namespace test {

// One and a half revolutions of a track, the end byte 0x27 after them, as
// trackraw stores a capture: one revolution of 0xFF with address fields
// D5 AA 96 FF FF FF FF FF FF FF FF at uneven gaps. Each field names volume,
// track and sector 255 with a checksum that fits (255 ^ 255 ^ 255) and has
// no epilogue; track 255 is what the sector-frame stream uses for "no
// sector found".
inline std::vector<uint8_t> trackTwoFiftyFiveCapture() {
    std::vector<uint8_t> revolution;
    for (int gap = 0; revolution.size() < 6000; gap = (gap + 37) % 50) {
        revolution.insert(revolution.end(), 20 + gap, 0xFF);
        revolution.insert(revolution.end(), {0xD5, 0xAA, 0x96});
        revolution.insert(revolution.end(), 8, 0xFF);
    }
    std::vector<uint8_t> capture = revolution;
    capture.insert(capture.end(), revolution.begin(), revolution.begin() + 3000);
    capture.push_back(0x27);
    return capture;
}

}  // namespace test
