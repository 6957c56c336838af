// CRC-32 as zlib and WOZ files compute it (reflected polynomial 0xEDB88320,
// initial value and final XOR all ones): zlib's own.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>

namespace formats {

inline uint32_t crc32(std::span<const uint8_t> data) {
    return static_cast<uint32_t>(::crc32_z(0, data.data(), data.size()));
}

}  // namespace formats
