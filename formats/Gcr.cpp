#include "formats/Gcr.h"

namespace formats {
namespace {

// The low two bits of a data byte, swapped: bit 0 of the result is bit 1 of
// the byte. DOS 3.3 builds its auxiliary values by shifting each byte's bits
// out to the right and rotating them into the auxiliary value, which swaps
// them; every 16-sector reader expects that order.
constexpr uint8_t swappedLowBits(uint8_t b) {
    return static_cast<uint8_t>(((b & 1) << 1) | ((b >> 1) & 1));
}

}  // namespace

std::array<uint8_t, kDataFieldBytes> encodeDataField(std::span<const uint8_t, 256> data) {
    // Auxiliary value x holds, from its low bits up, the swapped low bits of
    // bytes 85 - x, 171 - x and 257 - x (mod 256). The third group runs past
    // the end of the sector for x = 0 and 1 and picks up bytes 1 and 0 again,
    // as DOS 3.3 does; readers ignore those four bits.
    std::array<uint8_t, kAuxValues> aux{};
    for (int x = 0; x < kAuxValues; ++x)
        aux[x] = static_cast<uint8_t>(swappedLowBits(data[85 - x]) |
                                      (swappedLowBits(data[171 - x]) << 2) |
                                      (swappedLowBits(data[(257 - x) & 0xFF]) << 4));

    std::array<uint8_t, kDataFieldBytes> out{};
    uint8_t previous = 0;
    int n = 0;
    auto emit = [&](uint8_t value) {
        out[n++] = kSixAndTwoWrite[value ^ previous];
        previous = value;
    };
    // The auxiliary values go out last index first, then the high six bits
    // of each byte in order.
    for (int x = kAuxValues - 1; x >= 0; --x) emit(aux[x]);
    for (int i = 0; i < 256; ++i) emit(static_cast<uint8_t>(data[i] >> 2));
    out[n] = kSixAndTwoWrite[previous];
    return out;
}

bool decodeDataField(std::span<const uint8_t, kDataFieldBytes> diskBytes,
                     std::span<uint8_t, 256> out) {
    std::array<uint8_t, kAuxValues> aux{};
    std::array<uint8_t, 256> high{};
    uint8_t running = 0;
    for (int k = 0; k < kDataFieldBytes; ++k) {
        const uint8_t value = kSixAndTwoRead[diskBytes[k]];
        if (value == kInvalidDiskByte) return false;
        running ^= value;
        if (k < kAuxValues)
            aux[kAuxValues - 1 - k] = running;
        else if (k < kAuxValues + 256)
            high[k - kAuxValues] = running;
    }
    // After the checksum byte the running value is zero exactly when the
    // checksum matches the last value.
    if (running != 0) return false;

    for (int i = 0; i < 256; ++i) {
        const int shift = 2 * (i / kAuxValues);
        const uint8_t bits = static_cast<uint8_t>(aux[kAuxValues - 1 - i % kAuxValues] >> shift);
        out[i] = static_cast<uint8_t>((high[i] << 2) | ((bits & 1) << 1) | ((bits >> 1) & 1));
    }
    return true;
}

bool dataFieldIntact(std::span<const uint8_t, kDataFieldBytes> diskBytes) {
    // Each disk byte stands for the running value XORed with the one
    // before, so the running value after the checksum byte is the XOR of
    // all 343 values.
    uint8_t running = 0;
    for (uint8_t byte : diskBytes) {
        const uint8_t value = kSixAndTwoRead[byte];
        if (value == kInvalidDiskByte) return false;
        running ^= value;
    }
    return running == 0;
}

}  // namespace formats
