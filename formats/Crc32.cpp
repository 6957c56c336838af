#include "formats/Crc32.h"

namespace formats {

// Bit at a time: disk images are a few hundred kilobytes and are checked
// once per load or save, so a lookup table would buy nothing that matters.
uint32_t crc32(std::span<const uint8_t> data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace formats
