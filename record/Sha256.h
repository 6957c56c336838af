// SHA-256 (FIPS 180-4), for the run report's fingerprint of the image a run
// wrote or read: a script can tell whether two images are the same bytes
// without comparing them, and check an image against its report later.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace record {

using Sha256Digest = std::array<uint8_t, 32>;

// Which rounds compute the digest: the processor's SHA extensions where it
// has them (x86-64), or everywhere the portable ones. Both give the same
// digest; the choice exists so that the tests check both on any machine.
enum class ShaEngine { Fastest, Portable };

class Sha256 {
public:
    explicit Sha256(ShaEngine engine = ShaEngine::Fastest);

    // Adds bytes to the message; any number of calls, any sizes.
    void update(std::span<const uint8_t> data);
    // The digest of everything added. The object is used up.
    Sha256Digest finish();

private:
    void blocks(const uint8_t* data, size_t count);

    bool extensions_ = false;
    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> pending_{};
    size_t pendingBytes_ = 0;
    uint64_t totalBytes_ = 0;
};

// The digest in lower-case hexadecimal, 64 characters.
std::string hexDigest(const Sha256Digest& digest);

// The digest of `data` in one call.
Sha256Digest sha256(std::span<const uint8_t> data, ShaEngine engine = ShaEngine::Fastest);

}  // namespace record
