// SHA-256 of the run record against the standard test vectors (FIPS 180-4
// examples and the NIST long messages), with the processor's extensions
// where it has them and with the portable rounds, whole and in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/Sha256.h"

namespace {

// The span only borrows the string's storage, so the string must outlive every use of it; a
// temporary passed here may be used only within the same full expression.
std::span<const uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The digest is lowercase hex, 64 digits, as it is compared as text with what hexDigest gives.
struct Vector {
    std::string message;
    const char* digest;
};

std::vector<Vector> vectors() {
    return {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Lengths about a block's padding boundary: 55 bytes still take one
        // block, 56 need two.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
}

class Sha256Engines : public ::testing::TestWithParam<record::ShaEngine> {};

TEST_P(Sha256Engines, StandardVectors) {
    for (const Vector& v : vectors())
        EXPECT_EQ(record::hexDigest(record::sha256(bytes(v.message), GetParam())), v.digest)
            << v.message.size() << " bytes";
}

// The message of 3000 bytes is 46 whole blocks and 56 bytes over, so finish() also has to pad into
// a second block.
TEST_P(Sha256Engines, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    std::string message;
    // The i / 13 term shifts the pattern slowly. With i * 7 alone the bytes would repeat every
    // 256, that is every four blocks, and blocks taken in the wrong order could give the same
    // digest.
    for (int i = 0; i < 3000; ++i) message += static_cast<char>(i * 7 + i / 13);
    const auto whole = record::sha256(bytes(message), GetParam());
    // The sizes lie on both sides of the 64-byte block: 63 and 65 make the block boundary wander
    // through the pieces, 64 keeps them in step, and 1000 spans many blocks and leaves 40 bytes
    // over.
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
        record::Sha256 hash(GetParam());
        for (size_t at = 0; at < message.size(); at += piece)
            hash.update(bytes(message).subspan(at, std::min(piece, message.size() - at)));
        EXPECT_EQ(hash.finish(), whole) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Sha256Engines,
                         ::testing::Values(record::ShaEngine::Fastest, record::ShaEngine::Portable),
                         [](const auto& info) {
                             // The returned text becomes the last part of the test's name, where
                             // GoogleTest takes only letters, digits and underscores.
                             return info.param == record::ShaEngine::Fastest ? "Fastest"
                                                                             : "Portable";
                         });

}  // namespace
