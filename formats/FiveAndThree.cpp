#include "formats/FiveAndThree.h"

#include "formats/Gcr.h"

namespace formats {
namespace {

constexpr int kHighValues = 256;
constexpr int kLastByte = 5 * kFiveAndThreeGroups;  // 255, split on its own

// The 410 values of a sector in the order they are written.
struct Values {
    std::array<uint8_t, kFiveAndThreeLowValues> low{};
    std::array<uint8_t, kHighValues> high{};
};

constexpr uint8_t bit(uint8_t byte, int n) {
    return static_cast<uint8_t>((byte >> n) & 1);
}

// Group g holds bytes 5g to 5g + 4 and lands at place 50 - g of each run:
// DOS takes the groups from the start of the sector and fills its buffers
// from the end of each run down.
Values split(std::span<const uint8_t, 256> data) {
    Values v;
    for (int g = 0; g < kFiveAndThreeGroups; ++g) {
        const int place = kFiveAndThreeGroups - 1 - g;
        const uint8_t* b = data.data() + 5 * g;
        for (int q = 0; q < 5; ++q) v.high[kFiveAndThreeGroups * q + place] = b[q] >> 3;
        // The fourth and fifth bytes' low bits go one to each of the first
        // three bytes' values: bit 2 to the first, bit 1 to the second, bit
        // 0 to the third.
        for (int q = 0; q < 3; ++q)
            v.low[kFiveAndThreeGroups * q + place] =
                static_cast<uint8_t>((b[q] & 7) << 2 | bit(b[3], 2 - q) << 1 | bit(b[4], 2 - q));
    }
    v.high[kLastByte] = data[kLastByte] >> 3;
    v.low[kFiveAndThreeLowValues - 1] = data[kLastByte] & 7;
    return v;
}

void join(const Values& v, std::span<uint8_t, 256> out) {
    for (int g = 0; g < kFiveAndThreeGroups; ++g) {
        const int place = kFiveAndThreeGroups - 1 - g;
        uint8_t* b = out.data() + 5 * g;
        uint8_t fourth = 0, fifth = 0;
        for (int q = 0; q < 3; ++q) {
            const uint8_t low = v.low[kFiveAndThreeGroups * q + place];
            b[q] = static_cast<uint8_t>(v.high[kFiveAndThreeGroups * q + place] << 3 | low >> 2);
            fourth |= static_cast<uint8_t>(bit(low, 1) << (2 - q));
            fifth |= static_cast<uint8_t>(bit(low, 0) << (2 - q));
        }
        b[3] = static_cast<uint8_t>(v.high[kFiveAndThreeGroups * 3 + place] << 3 | fourth);
        b[4] = static_cast<uint8_t>(v.high[kFiveAndThreeGroups * 4 + place] << 3 | fifth);
    }
    out[kLastByte] =
        static_cast<uint8_t>(v.high[kLastByte] << 3 | (v.low[kFiveAndThreeLowValues - 1] & 7));
}

}  // namespace

std::array<uint8_t, kFiveAndThreeFieldBytes> encodeFiveAndThreeField(
    std::span<const uint8_t, 256> data) {
    const Values v = split(data);
    std::array<uint8_t, kFiveAndThreeFieldBytes> out{};
    uint8_t previous = 0;
    int n = 0;
    auto emit = [&](uint8_t value) {
        out[n++] = kFiveAndThreeWrite[value ^ previous];
        previous = value;
    };
    for (int k = kFiveAndThreeLowValues - 1; k >= 0; --k) emit(v.low[k]);
    for (int k = 0; k < kHighValues; ++k) emit(v.high[k]);
    out[n] = kFiveAndThreeWrite[previous];
    return out;
}

bool decodeFiveAndThreeField(std::span<const uint8_t, kFiveAndThreeFieldBytes> diskBytes,
                             std::span<uint8_t, 256> out) {
    Values v;
    uint8_t running = 0;
    for (int k = 0; k < kFiveAndThreeFieldBytes; ++k) {
        const uint8_t value = kFiveAndThreeRead[diskBytes[k]];
        if (value == kInvalidDiskByte) return false;
        running ^= value;
        if (k < kFiveAndThreeLowValues)
            v.low[kFiveAndThreeLowValues - 1 - k] = running;
        else if (k < kFiveAndThreeLowValues + kHighValues)
            v.high[k - kFiveAndThreeLowValues] = running;
    }
    // After the checksum byte the running value is zero exactly when the
    // checksum matches the last value.
    if (running != 0) return false;
    join(v, out);
    return true;
}

bool fiveAndThreeFieldIntact(std::span<const uint8_t, kFiveAndThreeFieldBytes> diskBytes) {
    // As in the 6-and-2 code, the running value after the checksum byte is
    // the XOR of every value, zero exactly when the checksum matches.
    uint8_t running = 0;
    for (uint8_t byte : diskBytes) {
        const uint8_t value = kFiveAndThreeRead[byte];
        if (value == kInvalidDiskByte) return false;
        running ^= value;
    }
    return running == 0;
}

}  // namespace formats
