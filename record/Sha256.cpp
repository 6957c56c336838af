/*
 * Computes SHA-256 through a libcrypto context that each Sha256 object owns: the constructor
 * starts it, update feeds it in message order and finish closes it. sha256() runs those steps over
 * one span, and hexDigest turns a result into text. Library set-up can be done early, on another
 * thread.
 */
#include "record/Sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>

namespace record {

void Sha256::Free::operator()(EVP_MD_CTX* context) const {
    EVP_MD_CTX_free(context);
}

// libcrypto fails here only when it cannot allocate the context, which is
// what a failed allocation is everywhere else.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

void Sha256::update(std::span<const uint8_t> data) {
    if (!data.empty()) EVP_DigestUpdate(context_.get(), data.data(), data.size());
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
    return digest;
}

void prepareSha256() {
    // Must come before the first digest, whose own implicit set-up would load the configuration.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    Sha256 first;
    first.finish();
}

Sha256Preparation::Sha256Preparation(bool wanted) {
    if (wanted) done_ = std::async(std::launch::async, prepareSha256);
}

std::string hexDigest(const Sha256Digest& digest) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (uint8_t b : digest) {
        // High half first: 0xa5 gives "a5".
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    return text;
}

Sha256Digest sha256(std::span<const uint8_t> data) {
    Sha256 hash;
    hash.update(data);
    return hash.finish();
}

}  // namespace record
