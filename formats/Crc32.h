// CRC-32 as zlib and WOZ files compute it (reflected polynomial 0xEDB88320,
// initial value and final XOR all ones).
#pragma once

#include <cstdint>
#include <span>

namespace formats {

uint32_t crc32(std::span<const uint8_t> data);

}  // namespace formats
