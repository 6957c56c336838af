// Crafted captures that once made rawconv slow or the simulated bridge lose
// step, for the tests, the benchmarks (a full file of each) and the fuzz
// seeds (a file of two).
//
// - Alike address fields: 10,000 bytes of FF with address fields that are
//   all alike (D5 AA 96 and eight FF) at random gaps. Each field meets the
//   others at hundreds of revolution lengths.
// - Differing reads: track 0's sector 0 read intact over and over, each
//   time with another content. A full file holds some 140,000 reads of one
//   sector that all differ, and the vote must not compare each with all.
// - Track 255: address fields that name track 255, which the sector-frame
//   stream uses for "no sector found".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/CaptureImage.h"
#include "formats/Gcr.h"
#include "formats/TrackBuilder.h"

namespace fuzz {

// Draws from `seed`, the same for the same seed.
class CraftRandom {
public:
    explicit CraftRandom(uint32_t seed) : state_(seed) {}
    uint32_t below(uint32_t bound) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % bound;
    }

private:
    uint32_t state_;
};

// The gaps, 0 to 199 bytes, are drawn from `seed`; the block has no end
// byte, as one cut at 10,000 bytes.
inline std::vector<uint8_t> hostileCaptureBlock(uint32_t seed) {
    CraftRandom random(seed);
    std::vector<uint8_t> block(formats::kCaptureMaxBlockBytes, 0xFF);
    for (size_t at = random.below(100); at + 11 <= block.size(); at += 11 + random.below(200)) {
        block[at] = 0xD5;
        block[at + 1] = 0xAA;
        block[at + 2] = 0x96;
    }
    return block;
}

// As many sector 0 reads of track 0 (volume 254) as a block holds, each
// data field carrying 256 bytes drawn from `seed`; then FF and the normal
// end byte.
inline std::vector<uint8_t> differingReadsBlock(uint32_t seed) {
    CraftRandom random(seed);
    std::vector<uint8_t> block;
    auto put = [&block](auto bytes) { block.insert(block.end(), bytes.begin(), bytes.end()); };
    constexpr size_t kSectorField = 14 + 2 + 3 + formats::kDataFieldBytes + 3;
    while (block.size() + kSectorField < formats::kCaptureMaxBlockBytes) {
        put(formats::kAddressPrologue);
        for (uint8_t value : {254, 0, 0, 254}) put(formats::encodeFourAndFour(value));
        put(formats::kEpilogue);
        put(std::array<uint8_t, 2>{0xFF, 0xFF});
        put(formats::kDataPrologue);
        std::array<uint8_t, 256> content{};
        for (uint8_t& b : content) b = static_cast<uint8_t>(random.below(256));
        put(formats::encodeDataField(content));
        put(formats::kEpilogue);
    }
    block.resize(formats::kCaptureMaxBlockBytes - 1, 0xFF);
    block.push_back(0x27);
    return block;
}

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

}  // namespace fuzz
