// SHA-256, for the run report's fingerprint of the image a run wrote or
// read: a script can tell whether two images are the same bytes without
// comparing them, and check an image against its report later. The digest
// is libcrypto's.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <string>

#include <openssl/types.h>

namespace record {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
public:
    Sha256();

    // Adds bytes to the message; any number of calls, any sizes.
    void update(std::span<const uint8_t> data);
    // The digest of everything added. The object is used up.
    Sha256Digest finish();

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const;
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

// Sets libcrypto up for the digest, which its first use would otherwise do
// (about a millisecond). It skips the system's OpenSSL configuration, which
// a digest of our own files needs nothing from.
void prepareSha256();

// prepareSha256 on a thread of its own while the process starts its run, so
// that the run's first digest does not wait for it, for a process that will
// show digests (`wanted`); waited for when it goes. It belongs to the
// process, which sets libcrypto up once, not to each run of a program in it.
class Sha256Preparation {
public:
    explicit Sha256Preparation(bool wanted);

private:
    std::future<void> done_;
};

// The digest in lower-case hexadecimal, 64 characters.
std::string hexDigest(const Sha256Digest& digest);

// The digest of `data` in one call.
Sha256Digest sha256(std::span<const uint8_t> data);

}  // namespace record
