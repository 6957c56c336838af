// The 5-and-3 code of 13-sector data fields: answers worked out by hand
// from DOS 3.2's layout (51 groups of five bytes and a last byte; the top
// five bits of each, then the low three bits of a group's first three bytes
// with a bit of its fourth and fifth below them; the low values written
// first, last to first, then the high ones, each XORed with the one before),
// and the encoder and decoder checked against each other.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "formats/Encoding.h"
#include "formats/FiveAndThree.h"

namespace {

// The code's disk bytes are exactly the bytes the 13-sector controller
// reads (top bit set, no two zero bits side by side) but the marks' D5 and
// AA, in ascending order.
TEST(FiveAndThree, TheDiskBytesAreTheReadableBytesButTheMarks) {
    std::vector<uint8_t> readable;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const auto v = static_cast<uint8_t>(b);
        const bool twoZeros = (~v & static_cast<uint8_t>(~v << 1) & 0xFE) != 0;
        if (!twoZeros && v != 0xD5 && v != 0xAA) readable.push_back(v);
    }
    EXPECT_EQ(std::vector<uint8_t>(formats::kFiveAndThreeWrite.begin(),
                                   formats::kFiveAndThreeWrite.end()),
              readable);
    for (int b = 0; b < 256; ++b) {
        const uint8_t value = formats::kFiveAndThreeRead[b];
        if (value == formats::kInvalidDiskByte) continue;
        EXPECT_EQ(formats::kFiveAndThreeWrite[value], b) << b;
    }
}

struct KnownField {
    const char* what;
    std::map<int, uint8_t> data;   // the sector's bytes that are not zero
    std::map<int, uint8_t> field;  // the field's bytes that are not AB, the disk byte of 0
};

TEST(FiveAndThree, EncodesSectorsAsWorkedOutByHand) {
    const KnownField cases[] = {
        {"a sector of zeros: every value 0", {}, {}},
        // Byte 255's low bits are the first value written, its top bits the last.
        {"byte 255 = 07", {{255, 0x07}}, {{0, 0xBA}, {1, 0xBA}}},
        {"byte 255 = F8", {{255, 0xF8}}, {{409, 0xFF}, {410, 0xFF}}},
        // Byte 0 is group 0's first byte, which goes to place 50 of the first
        // run of high values: value 154 + 50.
        {"byte 0 = 80", {{0, 0x80}}, {{204, 0xDD}, {205, 0xDD}}},
        // Its bit 2 goes to the low value of group 0's first byte, place 50
        // of the low values, written as value 153 - 50.
        {"byte 3 = 04", {{3, 0x04}}, {{103, 0xAE}, {104, 0xAE}}},
        // Group 0's second byte: place 50 of the second run of low values.
        {"byte 1 = 05", {{1, 0x05}}, {{52, 0xEB}, {53, 0xEB}}},
        // Byte 254 is group 50's fifth byte: place 0 of the fifth run of high
        // values (value 154 + 204), and one bit in each of place 0 of the
        // three low runs (values 153, 102 and 51).
        {"byte 254 = FF",
         {{254, 0xFF}},
         {{51, 0xAD},
          {52, 0xAD},
          {102, 0xAD},
          {103, 0xAD},
          {153, 0xAD},
          {154, 0xAD},
          {358, 0xFF},
          {359, 0xFF}}},
    };
    for (const KnownField& c : cases) {
        std::array<uint8_t, 256> sector{};
        for (const auto& [at, value] : c.data) sector[at] = value;
        std::array<uint8_t, formats::kFiveAndThreeFieldBytes> want;
        want.fill(0xAB);
        for (const auto& [at, value] : c.field) want[at] = value;
        EXPECT_EQ(formats::encodeFiveAndThreeField(sector), want) << c.what;
        std::array<uint8_t, 256> back{};
        back.fill(0x55);
        EXPECT_TRUE(formats::decodeFiveAndThreeField(want, back)) << c.what;
        EXPECT_EQ(back, sector) << c.what;
    }
}

TEST(FiveAndThree, RandomSectorsGoBothWays) {
    std::mt19937 rng(23);
    for (int n = 0; n < 200; ++n) {
        std::array<uint8_t, 256> sector;
        for (auto& b : sector) b = static_cast<uint8_t>(rng());
        const auto field = formats::encodeFiveAndThreeField(sector);
        for (uint8_t b : field) EXPECT_NE(formats::kFiveAndThreeRead[b], formats::kInvalidDiskByte);
        std::array<uint8_t, 256> back{};
        ASSERT_TRUE(formats::decodeFiveAndThreeField(field, back));
        ASSERT_EQ(back, sector) << n;
        // Through the interface both codes share, too.
        std::array<uint8_t, 256> shared{};
        ASSERT_TRUE(formats::decodeField(formats::Encoding::FiveAndThree, field, shared));
        ASSERT_EQ(shared, sector);
    }
}

// A single flipped bit either leaves the code (not a disk byte any more) or
// changes one value, which the checksum catches; the sector is left alone.
TEST(FiveAndThree, AFlippedBitIsCaught) {
    std::array<uint8_t, 256> sector;
    for (int i = 0; i < 256; ++i) sector[i] = static_cast<uint8_t>(i * 37 + 11);
    const auto field = formats::encodeFiveAndThreeField(sector);
    for (int at : {0, 1, 153, 154, 300, 409, 410})
        for (int bit = 0; bit < 7; ++bit) {
            auto spoilt = field;
            spoilt[at] ^= static_cast<uint8_t>(1 << bit);
            std::array<uint8_t, 256> out;
            out.fill(0x42);
            EXPECT_FALSE(formats::decodeFiveAndThreeField(spoilt, out)) << at << " bit " << bit;
            EXPECT_EQ(out[0], 0x42);
        }
    // A field of the wrong length is no field of the code.
    std::array<uint8_t, 256> out{};
    EXPECT_FALSE(
        formats::decodeField(formats::Encoding::FiveAndThree, std::span(field).first(410), out));
}

}  // namespace
