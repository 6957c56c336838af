// The crafted capture that made the revolution search slow: a block of
// 10,000 bytes of FF with address fields that are all alike (D5 AA 96 and
// eight FF) at random gaps. Each field meets the others at hundreds of
// revolution lengths. The benchmarks convert a file of such blocks and the
// fuzz seeds start from one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/CaptureImage.h"

namespace fuzz {

// The gaps, 0 to 199 bytes, are drawn from `seed`; the block has no end
// byte, as one cut at 10,000 bytes.
inline std::vector<uint8_t> hostileCaptureBlock(uint32_t seed) {
    std::vector<uint8_t> block(formats::kCaptureMaxBlockBytes, 0xFF);
    auto next = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (size_t at = next(100); at + 11 <= block.size(); at += 11 + next(200)) {
        block[at] = 0xD5;
        block[at + 1] = 0xAA;
        block[at + 2] = 0x96;
    }
    return block;
}

}  // namespace fuzz
