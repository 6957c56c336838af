// Disk encodings, track layout, the offline track reader and image files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/CaptureImage.h"
#include "formats/Crc32.h"
#include "formats/Diskette.h"
#include "formats/Gcr.h"
#include "formats/ImageFiles.h"
#include "formats/NibImage.h"
#include "formats/SectorImage.h"
#include "formats/SectorOrder.h"
#include "formats/TrackBuilder.h"
#include "formats/TrackScanner.h"
#include "formats/TrackStart.h"
#include "formats/WozImage.h"
#include "lib/pc/PosixFiles.h"

namespace formats {
namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

std::array<uint8_t, kSectorBytes> randomSector(uint32_t seed) {
    std::array<uint8_t, kSectorBytes> s;
    const auto bytes = randomBytes(kSectorBytes, seed);
    std::copy(bytes.begin(), bytes.end(), s.begin());
    return s;
}

std::span<const uint8_t, kSectorImageBytes> asImage(const std::vector<uint8_t>& v) {
    return std::span<const uint8_t>(v).first<kSectorImageBytes>();
}

// The same bit stream started `by` cells later.
TrackBits rotated(const TrackBits& bits, uint32_t by) {
    TrackBits out(bits.size());
    for (uint32_t i = 0; i < bits.size(); ++i) out.set(i, bits.get((i + by) % bits.size()));
    return out;
}

// ---------------------------------------------------------------- 6-and-2

TEST(SixAndTwo, WriteTableIsEveryValidDiskByteInOrder) {
    // A 16-sector disk byte has its top bit set, two adjacent ones below the
    // top bit and at most one pair of adjacent zeros. Exactly 64 bytes do.
    std::vector<uint8_t> valid;
    for (int b = 0x80; b < 0x100; ++b) {
        int zeroPairs = 0;
        bool onePair = false;
        for (int k = 0; k < 7; ++k) {
            const int two = (b >> k) & 3;
            if (two == 0) ++zeroPairs;
            if (two == 3 && k < 6) onePair = true;
        }
        if (zeroPairs <= 1 && onePair) valid.push_back(static_cast<uint8_t>(b));
    }
    EXPECT_EQ(std::vector<uint8_t>(kSixAndTwoWrite.begin(), kSixAndTwoWrite.end()), valid);
}

TEST(SixAndTwo, ReadTableInvertsWriteTable) {
    for (int v = 0; v < 64; ++v) EXPECT_EQ(kSixAndTwoRead[kSixAndTwoWrite[v]], v);
    int valid = 0;
    for (int b = 0; b < 256; ++b)
        if (kSixAndTwoRead[b] != kInvalidDiskByte) {
            ++valid;
            EXPECT_EQ(kSixAndTwoWrite[kSixAndTwoRead[b]], b) << "byte " << b;
        }
    EXPECT_EQ(valid, 64);
}

TEST(FourAndFour, KnownValuesAndRoundTrip) {
    struct Case {
        uint8_t value, odd, even;
    };
    constexpr Case kCases[] = {
        {0x00, 0xAA, 0xAA}, {0xFF, 0xFF, 0xFF}, {0xFE, 0xFF, 0xFE},
        {0x55, 0xAA, 0xFF}, {0xAA, 0xFF, 0xAA}, {0x11, 0xAA, 0xBB},
    };
    for (const Case& c : kCases) {
        const auto enc = encodeFourAndFour(c.value);
        EXPECT_EQ(enc[0], c.odd) << int{c.value};
        EXPECT_EQ(enc[1], c.even) << int{c.value};
    }
    for (int v = 0; v < 256; ++v) {
        const auto enc = encodeFourAndFour(static_cast<uint8_t>(v));
        EXPECT_EQ(decodeFourAndFour(enc[0], enc[1]), v);
    }
}

TEST(DataField, DecodesHandBuiltFields) {
    std::array<uint8_t, kDataFieldBytes> field;
    field.fill(0x96);
    std::array<uint8_t, kSectorBytes> out;
    ASSERT_TRUE(decodeDataField(field, out));
    for (int i = 0; i < kSectorBytes; ++i) EXPECT_EQ(out[i], 0) << i;

    // Value 1 first, then zeros: after XOR chaining every value is 1, so
    // every byte gets 1 << 2 and the first 86 also the swapped low bit.
    field[0] = 0x97;
    field[kDataFieldBytes - 1] = 0x97;
    ASSERT_TRUE(decodeDataField(field, out));
    for (int i = 0; i < kSectorBytes; ++i) EXPECT_EQ(out[i], i < 86 ? 6 : 4) << i;
}

TEST(DataField, EncodesAuxiliaryValuesAsDos33Writes) {
    // Byte 0 = 1 lands, bits swapped (value 2), in the auxiliary value that
    // goes out first, and again in the top bits of the one that goes out
    // 85th, where DOS 3.3's loop runs past the end of the sector.
    std::array<uint8_t, kSectorBytes> sector{};
    sector[0] = 0x01;
    const auto field = encodeDataField(sector);
    std::array<uint8_t, kDataFieldBytes> expected;
    expected.fill(0x96);
    expected[0] = kSixAndTwoWrite[2];
    expected[1] = kSixAndTwoWrite[2];  // 0 ^ 2
    expected[84] = kSixAndTwoWrite[0x20];
    expected[85] = kSixAndTwoWrite[0x20];  // 0 ^ 0x20
    EXPECT_EQ(field, expected);

    // High six bits go out in byte order after the 86 auxiliary values.
    sector = {};
    sector[1] = 0x04;
    sector[2] = 0x04;
    const auto high = encodeDataField(sector);
    EXPECT_EQ(high[86], 0x96);
    EXPECT_EQ(high[87], kSixAndTwoWrite[1]);
    EXPECT_EQ(high[88], 0x96);  // 1 ^ 1
    EXPECT_EQ(high[89], kSixAndTwoWrite[1]);
    EXPECT_EQ(high[342], 0x96);  // checksum: last value 0
}

// The check without decoding says what decoding says.
TEST(DataField, RoundTripsAndCatchesEverySingleByteChange) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        const auto sector = randomSector(seed);
        auto field = encodeDataField(sector);
        std::array<uint8_t, kSectorBytes> out;
        ASSERT_TRUE(decodeDataField(field, out));
        EXPECT_TRUE(dataFieldIntact(field));
        EXPECT_EQ(out, sector);

        for (int k = 0; k < kDataFieldBytes; ++k) {
            const uint8_t saved = field[k];
            field[k] = kSixAndTwoWrite[(kSixAndTwoRead[saved] + 1 + seed) % 64];
            EXPECT_FALSE(decodeDataField(field, out)) << "byte " << k;
            EXPECT_FALSE(dataFieldIntact(field)) << "byte " << k;
            field[k] = 0xD5;  // not a data byte at all
            EXPECT_FALSE(decodeDataField(field, out)) << "byte " << k;
            EXPECT_FALSE(dataFieldIntact(field)) << "byte " << k;
            field[k] = saved;
        }
    }
}

// ---------------------------------------------------------------- tracks

TEST(TrackWriter, SyncBytesTakeTenCells) {
    TrackWriter w;
    w.sync(2);
    w.byte(0xD5);
    // 11111111 00 11111111 00 11010101
    const TrackBits expected = TrackBits::fromBytes({0xFF, 0x3F, 0xCD, 0x50}, 28);
    EXPECT_EQ(w.bits(), expected);
}

TEST(TrackWriter, PutByteWrapsRoundTheTrack) {
    TrackBits bits(16);
    putByte(bits, 12, 0xA5);  // 1010 at 12..15, 0101 at 0..3
    EXPECT_EQ(bits.bytes(), (std::vector<uint8_t>{0x50, 0x0A}));
    putByte(bits, 16 + 4, 0xFF);  // positions past the end wrap too
    EXPECT_EQ(bits.bytes(), (std::vector<uint8_t>{0x5F, 0xFA}));
}

// The bulk operations of TrackBits against the same work done one cell at a
// time with get and set, over every alignment and the wrap at the end.
TEST(TrackBits, BulkOperationsMatchCellByCell) {
    const std::vector<uint8_t> noise = randomBytes(64, 5);
    auto cellOf = [&](size_t i) { return ((noise[(i / 8) % 64] >> (7 - i % 8)) & 1) != 0; };

    // Appending runs of 1 to 32 bits in turn onto a stream of any length:
    // the same cells, and the padding after the last one zero.
    TrackBits appended;
    std::vector<uint8_t> packed;
    uint32_t cells = 0;
    for (int count = 1; cells < 700; count = count % 32 + 1) {
        uint32_t value = 0;
        for (int k = 0; k < count; ++k, ++cells) {
            const bool one = cellOf(cells);
            value = (value << 1) | one;
            if (cells % 8 == 0) packed.push_back(0);
            if (one) packed.back() |= static_cast<uint8_t>(0x80 >> (cells % 8));
        }
        appended.append(value, count);
    }
    EXPECT_EQ(appended, TrackBits::fromBytes(packed, cells));

    // Putting a byte at every cell of a stream whose length is not a whole
    // number of bytes, the last ones going round to the start.
    for (uint32_t at = 0; at < 37; ++at) {
        TrackBits put = TrackBits::fromBytes({0x5A, 0xC3, 0x0F, 0xF0, 0x99}, 37);
        TrackBits reference = put;
        put.put(at, 0xB6);
        for (int i = 0; i < 8; ++i) reference.set((at + i) % 37, (0xB6 >> (7 - i)) & 1);
        EXPECT_EQ(put, reference) << "at " << at;
    }
    TrackBits empty;
    empty.put(5, 0xFF);
    EXPECT_EQ(empty.size(), 0u);

    // Spread over more cells, fewer and as many: cell i takes the cell at the
    // same angle, floor(i * old / new).
    const TrackBits source = TrackBits::fromBytes(noise, 501);
    for (uint32_t length : {501u, 502u, 499u, 1000u, 250u, 1u}) {
        const TrackBits spread = source.resampled(length);
        ASSERT_EQ(spread.size(), length);
        for (uint32_t i = 0; i < length; ++i)
            ASSERT_EQ(spread.get(i), source.get(static_cast<uint32_t>(uint64_t{i} * 501 / length)))
                << length << " cell " << i;
    }
    EXPECT_EQ(TrackBits().resampled(9), TrackBits(9));

    // Bits past the last one in a file's byte are not part of the track.
    EXPECT_EQ(TrackBits::fromBytes({0xFF, 0xFF}, 12), TrackBits::fromBytes({0xFF, 0xF0}, 12));
}

class StandardTrack : public ::testing::Test {
protected:
    static constexpr uint8_t kTrack = 17;
    std::vector<uint8_t> record = randomBytes(kTrackRecordBytes, 77);
    TrackBits bits = encodeStandardTrack(
        kTrack, std::span<const uint8_t>(record).first<kTrackRecordBytes>(), 0x42);

    std::array<uint8_t, kSectorBytes> logical(int l) const {
        std::array<uint8_t, kSectorBytes> s;
        std::copy_n(record.begin() + l * kSectorBytes, kSectorBytes, s.begin());
        return s;
    }
};

TEST_F(StandardTrack, LaysOutSixteenSectorsInPhysicalOrder) {
    // Gap 1 of 48 syncs, then per sector: address field (14 bytes), gap 2 of
    // 6 syncs, data field (349 bytes), gap 3 of 16 syncs.
    constexpr uint32_t kSectorCells = 14 * 8 + 6 * 10 + 349 * 8 + 16 * 10;
    EXPECT_EQ(bits.size(), 48 * 10 + 16 * kSectorCells);

    const auto sectors = scanTrack(bits);
    ASSERT_EQ(sectors.size(), 16u);
    for (int p = 0; p < 16; ++p) {
        const SectorLocation& s = sectors[p];
        SCOPED_TRACE("physical sector " + std::to_string(p));
        EXPECT_EQ(s.bit, 480 + p * kSectorCells);
        EXPECT_EQ(s.volume, 0x42);
        EXPECT_EQ(s.track, kTrack);
        EXPECT_EQ(s.sector, p);
        EXPECT_TRUE(s.checksumOk);
        EXPECT_TRUE(s.epilogueOk);
        EXPECT_EQ(s.addressByteBits[0], s.bit + 24);
        ASSERT_TRUE(s.data);
        EXPECT_EQ(s.data->bit, s.bit + 14 * 8 + 6 * 10);
        EXPECT_EQ(s.data->diskByteBits[0], s.data->bit + 24);
        EXPECT_EQ(s.data->diskByteBits[342], s.data->bit + 24 + 342 * 8);
        EXPECT_TRUE(s.data->checksumOk);
        EXPECT_TRUE(s.data->epilogueOk);
        EXPECT_EQ(s.data->data, logical(kDosLogicalOfPhysical[p]));
    }
}

TEST_F(StandardTrack, SectorOrderTablesAreInverse) {
    for (int p = 0; p < 16; ++p) EXPECT_EQ(kPhysicalOfDosLogical[kDosLogicalOfPhysical[p]], p);
}

TEST_F(StandardTrack, FindsEverySectorWhereverTheStreamStarts) {
    // Start points inside gap 1, inside an address field, inside a data
    // field, in the last sector, just before the end, and in the last sync
    // before an address or data field, where the reader is not yet in step
    // when the field's prologue passes for the first time.
    const uint32_t starts[] = {0,
                               3,
                               480 + 30,
                               480 + 3124 * 5 + 1000,
                               480 + 3124 * 15 + 7,
                               bits.size() - 5,
                               480 - 5,
                               480 + 3124 * 2 + 112 + 60 - 4};
    for (uint32_t start : starts) {
        SCOPED_TRACE("start " + std::to_string(start));
        const TrackBits turned = rotated(bits, start);
        const auto found = scanTrack(turned);
        EXPECT_EQ(found.size(), 16u);
        const auto sectors = decodeSectors(turned, kTrack);
        for (int p = 0; p < 16; ++p) {
            ASSERT_TRUE(sectors[p].has_value()) << "physical " << p;
            EXPECT_EQ(*sectors[p], logical(kDosLogicalOfPhysical[p]));
        }
    }
}

TEST_F(StandardTrack, RejectsWrongTrackAndDamagedFields) {
    EXPECT_FALSE(decodeSectors(bits, kTrack + 1)[0].has_value());
    EXPECT_TRUE(decodeSectors(bits, -1)[0].has_value());

    auto sectors = scanTrack(bits);
    // Address checksum of physical 4: change the volume.
    putByte(bits, sectors[4].addressByteBits[1], encodeFourAndFour(0x43)[1]);
    // Data of physical 9: change one 6-and-2 byte to another.
    const uint32_t at = sectors[9].data->diskByteBits[200];
    putByte(bits, at, sectors[9].data->diskBytes[200] == 0x96 ? 0x97 : 0x96);

    const auto after = scanTrack(bits);
    EXPECT_FALSE(after[4].checksumOk);
    EXPECT_TRUE(after[4].data->checksumOk);
    EXPECT_FALSE(after[9].data->checksumOk);
    const auto decoded = decodeSectors(bits, kTrack);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(decoded[p].has_value(), p != 4 && p != 9) << p;
}

TEST(TrackScanner, DataFieldMustFollowTheAddressFieldClosely) {
    const auto sector = randomSector(5);
    for (int gap : {6, 40, 60}) {
        TrackWriter w;
        w.sync(20);
        w.addressField(254, 0, 3);
        w.sync(gap);
        w.dataField(sector);
        w.sync(20);
        const auto found = scanTrack(w.bits());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data != nullptr, gap <= 40) << "gap " << gap;
        EXPECT_EQ(decodeSectors(w.bits(), 0)[3].has_value(), gap <= 40);
    }

    // An address field without data does not take the next sector's.
    TrackWriter w;
    w.sync(20);
    w.addressField(254, 0, 3);
    w.sync(6);
    w.addressField(254, 0, 4);
    w.sync(6);
    w.dataField(sector);
    w.sync(20);
    const auto found = scanTrack(w.bits());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_FALSE(found[0].data);
    EXPECT_TRUE(found[1].data);
    const auto decoded = decodeSectors(w.bits(), 0);
    EXPECT_FALSE(decoded[3].has_value());
    EXPECT_EQ(decoded[4], sector);
}

TEST(TrackScanner, FirstGoodCopyOfASectorWins) {
    const auto first = randomSector(1);
    const auto second = randomSector(2);
    TrackWriter w;
    w.sync(20);
    w.addressField(254, 0, 3);
    w.sync(6);
    w.dataField(first);
    w.sync(20);
    w.addressField(254, 0, 3);
    w.sync(6);
    w.dataField(second);
    w.sync(20);
    TrackBits bits = w.bits();
    EXPECT_EQ(decodeSectors(bits, 0)[3], first);

    const auto found = scanTrack(bits);
    ASSERT_EQ(found.size(), 2u);
    putByte(bits, found[0].data->diskByteBits[342], 0xD5);  // spoil the first copy
    EXPECT_EQ(decodeSectors(bits, 0)[3], second);
}

TEST(TrackScanner, BackToBackAddressFieldsTakeLinearWork) {
    // 300,000 address fields with nothing between them, the last one split
    // across the end of the stream. A scan that looked through the fields
    // found so far for each new one would make 4.5e10 comparisons, far more
    // than the test's time-out allows; a linear one takes a second or two.
    constexpr int kFields = 300'000;
    const auto field = [](int i) {
        const uint8_t volume = 254, track = static_cast<uint8_t>(i % 35),
                      sector = static_cast<uint8_t>(i % 16);
        std::vector<uint8_t> b(kAddressPrologue.begin(), kAddressPrologue.end());
        for (uint8_t v : {volume, track, sector, static_cast<uint8_t>(volume ^ track ^ sector)})
            for (uint8_t x : encodeFourAndFour(v)) b.push_back(x);
        b.insert(b.end(), kEpilogue.begin(), kEpilogue.end());
        return b;
    };
    TrackWriter w;
    const auto split = field(kFields - 1);
    for (size_t k = 7; k < split.size(); ++k) w.byte(split[k]);
    for (int i = 0; i < kFields - 1; ++i)
        for (uint8_t b : field(i)) w.byte(b);
    const uint32_t splitAt = w.position();
    for (size_t k = 0; k < 7; ++k) w.byte(split[k]);

    const auto found = scanTrack(w.bits());
    ASSERT_EQ(found.size(), static_cast<size_t>(kFields));
    int wrong = 0;
    for (int i = 0; i < kFields; ++i) {
        const SectorLocation& s = found[i];
        const uint32_t at = i < kFields - 1 ? 7 * 8 + 14 * 8 * static_cast<uint32_t>(i) : splitAt;
        if (s.bit != at || s.track != i % 35 || s.sector != i % 16 || !s.checksumOk ||
            !s.epilogueOk || s.data)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(TrackScanner, ReadBytesFindsFramingFromSyncs) {
    // Stray cells, then syncs: the bytes after the syncs are framed right.
    TrackBits bits;
    bits.append(0b1011, 4);
    TrackWriter w;
    w.sync(5);
    for (uint8_t b : {0xD5, 0xAA, 0x96}) w.byte(b);
    for (uint32_t i = 0; i < w.bits().size(); ++i) bits.append(w.bits().get(i), 1);
    const auto bytes = readBytes(bits, 0, bits.size());
    ASSERT_GE(bytes.size(), 3u);
    const size_t n = bytes.size();
    EXPECT_EQ(bytes[n - 3].value, 0xD5);
    EXPECT_EQ(bytes[n - 3].bit, 4 + 50u);
    EXPECT_EQ(bytes[n - 2].value, 0xAA);
    EXPECT_EQ(bytes[n - 1].value, 0x96);
    EXPECT_EQ(bytes[n - 1].bit, 4 + 50 + 16u);
}

// ---------------------------------------------------------------- .nib tracks

TEST(NibTrack, OnlySyncBytesGetTwoExtraCells) {
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, uint8_t>> bytes;  // position, value; rest 0x96
        uint32_t extraCells;
    };
    const Case cases[] = {
        {"no FF", {}, 0},
        {"FF before data byte", {{10, 0xFF}}, 0},
        {"FF FF D5", {{10, 0xFF}, {11, 0xFF}, {12, 0xD5}}, 4},
        {"FF before AA", {{10, 0xFF}, {11, 0xAA}}, 0},
        {"FF at the end before FF at the start", {{0, 0xFF}, {kNibTrackBytes - 1, 0xFF}}, 2},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, kNibTrackBytes> track;
        track.fill(0x96);
        for (auto [at, value] : c.bytes) track[at] = value;
        EXPECT_EQ(nibTrackToBits(track).size(), kNibTrackBytes * 8 + c.extraCells) << c.name;
    }
}

TEST(NibTrack, TrackBytesStartInTheWidestGapAndStillDecode) {
    const auto record = randomBytes(kTrackRecordBytes, 9);
    const TrackBits standard =
        encodeStandardTrack(3, std::span<const uint8_t>(record).first<kTrackRecordBytes>());
    // Bit 0 at the start of gap 1, inside a data field (mid-byte), inside
    // an address field, inside gap 1.
    for (uint32_t start : {0u, 480u + 3124u * 4 + 1003, 480u + 3124u * 9 + 37, 203u}) {
        SCOPED_TRACE("start " + std::to_string(start));
        bool truncated = true;
        Track track;
        track.bits = rotated(standard, start);
        const TrackStart cut = savedTrackStart(track);
        EXPECT_TRUE(cut.clean);
        const auto nib = bitsToNibTrack(track.bits, cut.cell, kNibTrackBytes, truncated);
        EXPECT_FALSE(truncated);
        // Cut in the widest gap after a data field: gap 3 of sector 15 and
        // gap 1 together, 64 syncs, then sector 0's address field.
        EXPECT_TRUE(
            std::all_of(nib.begin(), nib.begin() + 64, [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(nib[64], 0xD5);
        EXPECT_EQ(nib[66], 0x96);
        EXPECT_EQ(decodeFourAndFour(nib[71], nib[72]), 0);  // sector 0
        const auto sectors = decodeSectors(nibTrackToBits(nib), 3);
        for (int p = 0; p < 16; ++p) EXPECT_TRUE(sectors[p].has_value()) << "physical " << p;
    }
}

// ---------------------------------------------------------------- where a saved track starts

// A track laid out as imgwrite streams it: every sync run the same, a short
// gap between each address field and its data field, a longer one before
// the next address field; `gapAfterData` AA bytes before each address field.
TrackBits streamedTrack(uint8_t track, int gapAfterData, std::vector<uint8_t>& record) {
    record = randomBytes(kTrackRecordBytes, track);
    TrackWriter w;
    const auto syncs = [&w] {
        for (uint8_t b : {0xFF, 0xFC, 0xFF, 0x3F, 0xCF, 0xF3, 0xFC}) w.byte(b);
    };
    for (int p = 0; p < kSectorsPerTrack; ++p) {
        for (int k = 0; k < gapAfterData; ++k) w.byte(0xAA);
        syncs();
        w.addressField(254, track, static_cast<uint8_t>(p));
        w.byte(0xAA);
        syncs();
        w.dataField(std::span<const uint8_t>(record)
                        .subspan(kDosLogicalOfPhysical[p] * kSectorBytes)
                        .first<kSectorBytes>());
    }
    return w.bits();
}

TEST(TrackStart, NeverPartsAnAddressFieldFromItsDataField) {
    struct Case {
        const char* what;
        int gapAfterData;
        uint32_t rotateBy;  // where bit 0 of the track lies
        bool written;       // the bridge wrote it and knows where it ended
    };
    const Case cases[] = {
        {"equal sync runs, bit 0 before an address field", 11, 0, false},
        {"equal sync runs, bit 0 inside a data field", 11, 9000, false},
        {"equal sync runs, bit 0 between the fields of a sector", 11, 3112 * 4 + 280, false},
        {"a written track", 11, 777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> record;
        Track track;
        track.bits = rotated(streamedTrack(5, c.gapAfterData, record), c.rotateBy);
        const uint32_t size = track.bits.size();
        if (c.written) track.writeEnd = (size - c.rotateBy + 8) % size;
        const TrackStart cut = savedTrackStart(track);
        ASSERT_TRUE(cut.clean);
        if (c.written) {
            EXPECT_EQ(cut.cell, *track.writeEnd);
        }

        // Read once from the cut without going round: the first mark is an
        // address field, and every address field has its data field after
        // it before the end.
        const auto bytes = readBytes(track.bits, cut.cell, size);
        std::vector<uint8_t> values;
        for (const auto& b : bytes) values.push_back(b.value);
        int addresses = 0, datas = 0;
        for (size_t i = 0; i + 2 < values.size(); ++i) {
            if (values[i] != 0xD5 || values[i + 1] != 0xAA) continue;
            if (values[i + 2] == 0x96) {
                EXPECT_EQ(addresses, datas) << "two address fields in a row at byte " << i;
                ++addresses;
            } else if (values[i + 2] == 0xAD) {
                EXPECT_EQ(datas + 1, addresses) << "a data field first at byte " << i;
                ++datas;
            }
        }
        EXPECT_EQ(addresses, 16);
        EXPECT_EQ(datas, 16);
        // Saved as .nib, all sixteen sectors come back.
        bool truncated = true;
        const auto nib = bitsToNibTrack(track.bits, cut.cell, kNibTrackBytes, truncated);
        EXPECT_FALSE(truncated);
        const auto sectors = decodeSectors(nibTrackToBits(nib), 5);
        for (int p = 0; p < 16; ++p) EXPECT_TRUE(sectors[p].has_value()) << "physical " << p;
    }

    // Fields back to back: no gap after any data field takes a whole byte.
    const std::vector<uint8_t> data(kSectorBytes, 0x11);
    TrackWriter w;
    for (int p = 0; p < kSectorsPerTrack; ++p) {
        w.addressField(254, 6, static_cast<uint8_t>(p));
        w.dataField(std::span<const uint8_t>(data).first<kSectorBytes>());
    }
    Track packed;
    packed.bits = w.bits();
    EXPECT_FALSE(savedTrackStart(packed).clean);
    // Nothing on the track: any point will do.
    Track empty;
    empty.bits = TrackBits(4000);
    EXPECT_TRUE(savedTrackStart(empty).clean);
}

// ---------------------------------------------------------------- image files

// What a saver stores of a track: its bits from where it starts the track.
TrackBits savedBits(const Track& track) {
    return track.bits.rotated(savedTrackStart(track).cell);
}

class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id keeps apart two runs of the suite on one machine.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("sim_formats_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    static std::vector<uint8_t> readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void writeAll(const std::string& path, const std::vector<uint8_t>& data) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
    }
    static uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
        return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t{d[at + 3]} << 24);
    }
    static uint16_t le16(const std::vector<uint8_t>& d, size_t at) {
        return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
    }

    const std::vector<uint8_t> image_ = randomBytes(kSectorImageBytes, 2024);
    std::filesystem::path dir_;
};

class ImageRoundTrip : public ImageFileTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ImageRoundTrip, SectorsSurviveSaveAndLoad) {
    const Diskette original = dosImageToDiskette(asImage(image_));
    const std::string path = file(std::string("disk") + GetParam());
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(saveDiskette(original, path, error, warnings)) << error;
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    const auto loaded = loadDiskette(path, error);
    ASSERT_TRUE(loaded.has_value()) << error;
    std::vector<std::string> readWarnings;
    EXPECT_EQ(disketteToDosImage(*loaded, readWarnings), image_);
    EXPECT_TRUE(readWarnings.empty());
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageRoundTrip,
                         ::testing::Values(".dsk", ".DO", ".po", ".nib", ".woz", ".WOZ"),
                         [](const auto& info) {
                             std::string s = info.param + 1;
                             return s + "_" + std::to_string(info.index);
                         });

TEST_F(ImageFileTest, SectorImageOrders) {
    const Diskette diskette = dosImageToDiskette(asImage(image_));
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(saveDiskette(diskette, file("a.dsk"), error, warnings)) << error;
    ASSERT_TRUE(saveDiskette(diskette, file("a.po"), error, warnings)) << error;
    EXPECT_EQ(readAll(file("a.dsk")), image_);

    // ProDOS block 0 of a track is physical sectors 0 and 2, block 4 is
    // physical 1 and 3; DOS keeps logical 14 and 7 in physical 2 and 1.
    const auto po = readAll(file("a.po"));
    ASSERT_EQ(po.size(), kSectorImageBytes);
    struct Case {
        int prodosSector, dosLogical;
    };
    constexpr Case kCases[] = {{0, 0}, {1, 14}, {2, 13}, {8, 7}, {9, 6}, {15, 15}};
    const int t = 9;
    for (const Case& c : kCases)
        EXPECT_TRUE(std::equal(po.begin() + t * 4096 + c.prodosSector * 256,
                               po.begin() + t * 4096 + c.prodosSector * 256 + 256,
                               image_.begin() + t * 4096 + c.dosLogical * 256))
            << "ProDOS sector " << c.prodosSector;

    // Loading a .po puts ProDOS sector 1 of track 9 into physical sector 2.
    const auto loaded = loadDiskette(file("a.po"), error);
    ASSERT_TRUE(loaded.has_value()) << error;
    const auto sectors = decodeSectors(loaded->at(4 * t)->bits, t);
    ASSERT_TRUE(sectors[2].has_value());
    EXPECT_TRUE(std::equal(sectors[2]->begin(), sectors[2]->end(), po.begin() + t * 4096 + 256));
}

TEST_F(ImageFileTest, LoadedSectorImageIsPlacedAsWholeTracks) {
    writeAll(file("a.dsk"), image_);
    std::string error;
    const auto d = loadDiskette(file("a.dsk"), error);
    ASSERT_TRUE(d.has_value()) << error;
    EXPECT_EQ(d->tracks.size(), 35u);
    EXPECT_EQ(d->quarterMap[0], d->quarterMap[1]);
    EXPECT_EQ(d->quarterMap[2], Diskette::kNoTrack);
    EXPECT_EQ(d->at(4 * 34), &d->tracks[d->quarterMap[4 * 34 + 1]]);
    EXPECT_EQ(d->at(4 * 34 + 2), nullptr);
    EXPECT_EQ(readAll(file("a.dsk")), image_);  // the file is only read
}

TEST_F(ImageFileTest, Woz2FileLayout) {
    Diskette diskette = dosImageToDiskette(asImage(image_));
    diskette.writeProtected = true;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(saveDiskette(diskette, file("a.woz"), error, warnings, "imgwrite")) << error;
    const auto woz = readAll(file("a.woz"));
    ASSERT_GT(woz.size(), 1536u);

    EXPECT_EQ(std::string(woz.begin(), woz.begin() + 4), "WOZ2");
    EXPECT_EQ(le32(woz, 4), 0x0A0D0AFFu);
    EXPECT_EQ(le32(woz, 8), crc32(std::span(woz).subspan(12)));

    // INFO
    EXPECT_EQ(std::string(woz.begin() + 12, woz.begin() + 16), "INFO");
    EXPECT_EQ(le32(woz, 16), 60u);
    EXPECT_EQ(woz[20], 2);  // version
    EXPECT_EQ(woz[21], 1);  // 5.25-inch
    EXPECT_EQ(woz[22], 1);  // write protected
    // The creator: the suite and the program that saved the file.
    EXPECT_EQ(std::string(woz.begin() + 25, woz.begin() + 57), "lork imgwrite                   ");
    EXPECT_EQ(woz[57], 1);         // sides
    EXPECT_EQ(woz[58], 1);         // 16-sector boot sector
    EXPECT_EQ(woz[59], 32);        // 4 us cells
    EXPECT_EQ(le16(woz, 64), 13);  // 50464 bits = 6308 bytes = 13 blocks

    // TMAP: whole track t heard from quarters 4t-1 to 4t+1.
    EXPECT_EQ(std::string(woz.begin() + 80, woz.begin() + 84), "TMAP");
    for (int q = 0; q < 160; ++q) {
        const int nearest = (q + 1) / 4;
        const bool mapped = q % 4 != 2 && nearest < 35;
        EXPECT_EQ(woz[88 + q], mapped ? nearest : 0xFF) << "quarter " << q;
    }

    // TRKS: entry t at block 3 + 13t, 13 blocks, the track's bit count.
    EXPECT_EQ(std::string(woz.begin() + 248, woz.begin() + 252), "TRKS");
    for (int t = 0; t < 35; ++t) {
        const size_t e = 256 + 8 * t;
        EXPECT_EQ(le16(woz, e), 3 + 13 * t);
        EXPECT_EQ(le16(woz, e + 2), 13);
        EXPECT_EQ(le32(woz, e + 4), diskette.tracks[t].bits.size());
    }
    EXPECT_EQ(le32(woz, 256 + 8 * 35), 0u);
    EXPECT_EQ(woz.size(), 1536u + 35 * 13 * 512);
    // Each track's bits from the point where the saver starts it.
    const TrackBits saved20 = savedBits(diskette.tracks[20]);
    EXPECT_TRUE(std::equal(saved20.bytes().begin(), saved20.bytes().end(),
                           woz.begin() + (3 + 13 * 20) * 512));

    const auto loaded = loadDiskette(file("a.woz"), error);
    ASSERT_TRUE(loaded.has_value()) << error;
    EXPECT_TRUE(loaded->writeProtected);
    EXPECT_EQ(loaded->quarterMap, diskette.quarterMap);
    EXPECT_EQ(loaded->tracks[7].bits, savedBits(diskette.tracks[7]));
    EXPECT_DOUBLE_EQ(loaded->tracks[7].centre, 28.0);
    EXPECT_DOUBLE_EQ(loaded->tracks[0].centre, 0.0);  // quarters 0 and 1, cut off by the edge
}

TEST_F(ImageFileTest, WozKeepsUnusualTrackPositions) {
    // A half track heard at quarters 5 and 6, a wide track over 8..12 (heard
    // at whole tracks 2 and 3), and a track the map no longer reaches.
    Diskette d;
    std::vector<uint8_t> zeros(kTrackRecordBytes, 0);
    const auto record = std::span<const uint8_t>(zeros).first<kTrackRecordBytes>();
    d.tracks.push_back({encodeStandardTrack(1, record), 5.5, -1, {}, {}});
    d.tracks.push_back({encodeStandardTrack(99, record), 0, -1, {}, {}});
    d.tracks.push_back({encodeStandardTrack(2, record), 10, -1, {}, {}});
    d.quarterMap[5] = d.quarterMap[6] = 0;
    for (int q = 8; q <= 12; ++q) d.quarterMap[q] = 2;

    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(saveDiskette(d, file("odd.woz"), error, warnings)) << error;
    const auto loaded = loadDiskette(file("odd.woz"), error);
    ASSERT_TRUE(loaded.has_value()) << error;
    EXPECT_EQ(loaded->at(5)->bits, savedBits(d.tracks[0]));
    EXPECT_EQ(loaded->at(6), loaded->at(5));
    EXPECT_EQ(loaded->at(4), nullptr);
    EXPECT_EQ(loaded->at(7), nullptr);
    EXPECT_EQ(loaded->at(13), nullptr);
    EXPECT_DOUBLE_EQ(loaded->at(5)->centre, 5.5);
    // The wide track is heard clean on each whole track it covers, by the
    // same bits: at 8 to 10 as track 2, at 11 and 12 as track 3.
    for (int q = 8; q <= 12; ++q) {
        ASSERT_NE(loaded->at(q), nullptr) << q;
        EXPECT_EQ(loaded->at(q)->bits, savedBits(d.tracks[2])) << q;
        EXPECT_DOUBLE_EQ(loaded->at(q)->centre, q <= 10 ? 8.0 : 12.0) << q;
    }

    // Saved again, each piece is heard where it was.
    const std::vector<uint8_t> again = encodeImage(*loaded, ImageFormat::Woz, warnings);
    const auto reloaded = parseImage(ImageFormat::Woz, again, error);
    ASSERT_TRUE(reloaded) << error;
    for (int q = 0; q < Diskette::kQuarterTracks; ++q) {
        ASSERT_EQ(reloaded->at(q) == nullptr, loaded->at(q) == nullptr) << q;
        if (loaded->at(q)) {
            EXPECT_DOUBLE_EQ(reloaded->at(q)->centre, loaded->at(q)->centre) << q;
        }
    }
}

TEST_F(ImageFileTest, WozWarnsAboutWhatItCannotHold) {
    Diskette d = dosImageToDiskette(asImage(image_));
    d.at(12)->weak.push_back({100, 200, 0.5});
    d.at(40)->onlyTable = 1;
    d.at(60)->alternatives.push_back({d.at(60)->bits, 100, 200, 0.5});
    d.at(80)->worn.push_back({100, 200, 1});
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(saveDiskette(d, file("a.woz"), error, warnings)) << error;
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_NE(warnings[0].find("weak"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("table 1"), std::string::npos) << warnings[1];
    EXPECT_NE(warnings[2].find("two ways"), std::string::npos) << warnings[2];
    EXPECT_NE(warnings[3].find("worn"), std::string::npos) << warnings[3];
}

TEST_F(ImageFileTest, NibNamesTheTracksItCannotHoldWhole) {
    Diskette d = dosImageToDiskette(asImage(image_));
    d.at(12)->weak.push_back({100, 200, 0.5});
    d.at(16)->alternatives.push_back({d.at(16)->bits, 100, 200, 0.5});
    d.at(20)->worn.push_back({100, 200, 1});
    d.at(40)->onlyTable = 1;
    // Track 20 with 45 bytes of gap before every address field: more than
    // a record holds, so the last sector before the cut, physical 0 (the
    // cut is in the first of the equal gaps, the one after it), is lost with the
    // bytes.
    std::vector<uint8_t> record;
    Track longer;
    longer.bits = streamedTrack(20, 45, record);
    d.placeTrack(20, longer);
    // Track 25 with its fields back to back: nowhere to start it cleanly.
    const std::vector<uint8_t> data(kSectorBytes, 0x11);
    TrackWriter w;
    for (int p = 0; p < kSectorsPerTrack; ++p) {
        w.addressField(254, 25, static_cast<uint8_t>(p));
        w.dataField(std::span<const uint8_t>(data).first<kSectorBytes>());
    }
    Track packed;
    packed.bits = w.bits();
    d.placeTrack(25, packed);

    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(saveDiskette(d, file("a.nib"), error, warnings)) << error;
    const std::vector<std::string> expected = {
        "track 3: weak zones cannot be stored, saved as clean bytes",
        "track 4: spots that read two ways cannot be stored, saved one way",
        "track 5: worn zones cannot be stored, saved as clean bytes",
        "track 10: timing for sequencer table 1 cannot be stored",
        "track 20: longer than 6656 bytes, cut short",
        "track 20: physical sector 0 is lost in the record",
        "track 25: no gap between its fields to start the record in",
    };
    EXPECT_EQ(warnings, expected);
    // A WOZ names them by track too, not by the quarter it is first heard at.
    warnings.clear();
    ASSERT_TRUE(saveDiskette(d, file("a.woz"), error, warnings)) << error;
    for (const char* start : {"track 3: weak", "track 4: spots", "track 5: worn", "track 25: no gap"})
        EXPECT_TRUE(std::ranges::any_of(warnings,
                                        [&](const std::string& w) { return w.starts_with(start); }))
            << start;
}

TEST_F(ImageFileTest, CorruptWozIsRefused) {
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(saveDiskette(dosImageToDiskette(asImage(image_)), file("a.woz"), error, warnings));
    const auto good = readAll(file("a.woz"));

    auto damaged = good;
    damaged[5000] ^= 0x10;
    writeAll(file("bad.woz"), damaged);
    EXPECT_FALSE(loadDiskette(file("bad.woz"), error).has_value());
    EXPECT_EQ(error, file("bad.woz") + ": bad WOZ CRC");

    // Without a CRC the same change is taken as it is.
    damaged[8] = damaged[9] = damaged[10] = damaged[11] = 0;
    writeAll(file("nocrc.woz"), damaged);
    EXPECT_TRUE(loadDiskette(file("nocrc.woz"), error).has_value()) << error;

    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        const char* message;
    };
    const Case cases[] = {
        {"signature", 2, 'X', "not a WOZ file"},
        {"line ending", 6, 0x0A, "not a WOZ file"},
        {"3.5-inch", 21, 2, "3.5-inch"},
        {"disk type", 21, 7, "unknown disk type 7"},
        {"TMAP to empty entry", 88 + 30, 100, "maps to empty track entry 100"},
        {"blocks past the end", 256 + 8 * 34 + 1, 0x40, "run past the end"},
    };
    for (const Case& c : cases) {
        auto bytes = good;
        bytes[c.at] = c.value;
        bytes[8] = bytes[9] = bytes[10] = bytes[11] = 0;
        writeAll(file("case.woz"), bytes);
        error.clear();
        EXPECT_FALSE(loadDiskette(file("case.woz"), error).has_value()) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.rfind(file("case.woz"), 0), 0u) << error;
    }
    std::vector<uint8_t> cut(good.begin(), good.begin() + 1000);
    cut[8] = cut[9] = cut[10] = cut[11] = 0;
    writeAll(file("short.woz"), cut);
    EXPECT_FALSE(loadDiskette(file("short.woz"), error).has_value());
    EXPECT_NE(error.find("chunk TRKS runs past the end"), std::string::npos) << error;
}

TEST_F(ImageFileTest, LoadsHandBuiltWoz1) {
    // WOZ 1: 60-byte INFO, TMAP, then TRKS of 6656-byte records with the bit
    // count at offset 6648. One track, heard at quarters 0 and 1.
    std::vector<uint8_t> track0(image_.begin(), image_.begin() + kTrackRecordBytes);
    const TrackBits bits =
        encodeStandardTrack(0, std::span<const uint8_t>(track0).first<kTrackRecordBytes>());

    std::vector<uint8_t> f = {'W', 'O', 'Z', '1', 0xFF, 0x0A, 0x0D, 0x0A, 0, 0, 0, 0};
    auto chunk = [&f](const char* id, uint32_t size) {
        f.insert(f.end(), id, id + 4);
        for (int k = 0; k < 4; ++k) f.push_back(static_cast<uint8_t>(size >> (8 * k)));
    };
    chunk("INFO", 60);
    const size_t info = f.size();
    f.resize(info + 60, 0);
    f[info] = 1;      // version
    f[info + 1] = 1;  // 5.25-inch
    f[info + 2] = 1;  // write protected
    chunk("META", 3);
    f.insert(f.end(), {'a', 'b', 'c'});
    chunk("TMAP", 160);
    const size_t tmap = f.size();
    f.resize(tmap + 160, 0xFF);
    f[tmap] = f[tmap + 1] = 0;
    chunk("TRKS", 6656);
    const size_t trks = f.size();
    f.resize(trks + 6656, 0);
    std::copy(bits.bytes().begin(), bits.bytes().end(), f.begin() + trks);
    f[trks + 6646] = static_cast<uint8_t>(bits.bytes().size());
    f[trks + 6647] = static_cast<uint8_t>(bits.bytes().size() >> 8);
    f[trks + 6648] = static_cast<uint8_t>(bits.size());
    f[trks + 6649] = static_cast<uint8_t>(bits.size() >> 8);
    const uint32_t crc = crc32(std::span(f).subspan(12));
    for (int k = 0; k < 4; ++k) f[8 + k] = static_cast<uint8_t>(crc >> (8 * k));
    writeAll(file("v1.woz"), f);

    std::string error;
    const auto d = loadDiskette(file("v1.woz"), error);
    ASSERT_TRUE(d.has_value()) << error;
    EXPECT_TRUE(d->writeProtected);
    ASSERT_EQ(d->tracks.size(), 1u);
    EXPECT_EQ(d->at(1), d->at(0));
    EXPECT_EQ(d->at(2), nullptr);
    EXPECT_DOUBLE_EQ(d->tracks[0].centre, 0.0);
    EXPECT_EQ(d->tracks[0].bits, bits);
    std::vector<std::string> warnings;
    const auto dos = disketteToDosImage(*d, warnings);
    EXPECT_TRUE(std::equal(track0.begin(), track0.end(), dos.begin()));
    EXPECT_EQ(warnings.size(), 34u);  // the other tracks are not recorded
}

TEST_F(ImageFileTest, UnreadableSectorIsSavedAsFillWithWarning) {
    Diskette d = dosImageToDiskette(asImage(image_));
    constexpr int kTrack = 5, kPhysical = 3;
    const int logical = kDosLogicalOfPhysical[kPhysical];
    Track* track = d.at(4 * kTrack);
    const auto sectors = scanTrack(track->bits);
    const auto& data = *sectors[kPhysical].data;
    putByte(track->bits, data.diskByteBits[100], data.diskBytes[100] == 0xFF ? 0xFE : 0xFF);

    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(saveDiskette(d, file("a.dsk"), error, warnings)) << error;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "track 5 sector 3 (logical " + std::to_string(logical) +
                               "): not readable, filled with 0xBD");
    const auto saved = readAll(file("a.dsk"));
    ASSERT_EQ(saved.size(), kSectorImageBytes);
    const size_t at = kTrack * 4096 + logical * 256;
    EXPECT_TRUE(std::all_of(saved.begin() + at, saved.begin() + at + 256,
                            [](uint8_t b) { return b == 0xBD; }));
    auto expected = image_;
    std::fill(expected.begin() + at, expected.begin() + at + 256, 0xBD);
    EXPECT_EQ(saved, expected);
}

TEST_F(ImageFileTest, BadFilesAreRefusedWithTheirName) {
    std::string error;
    writeAll(file("short.dsk"), std::vector<uint8_t>(1234, 0));
    EXPECT_FALSE(loadDiskette(file("short.dsk"), error).has_value());
    EXPECT_TRUE(error.starts_with(file("short.dsk") + ": 1234 bytes, a sector image holds 143360 "
                                                      "(known sizes: 143360 .dsk .do .po, "))
        << error;

    writeAll(file("short.nib"), std::vector<uint8_t>(6656, 0));
    EXPECT_FALSE(loadDiskette(file("short.nib"), error).has_value());
    EXPECT_TRUE(error.starts_with(file("short.nib") + ": 6656 bytes, a .nib image holds 232960"))
        << error;

    EXPECT_FALSE(loadDiskette(file("missing.dsk"), error).has_value());
    EXPECT_EQ(error, "cannot open " + file("missing.dsk") + ": No such file or directory");

    writeAll(file("disk.img"), image_);
    EXPECT_FALSE(loadDiskette(file("disk.img"), error).has_value());
    EXPECT_EQ(error.rfind(file("disk.img") + ": unknown image type", 0), 0u) << error;
}

TEST_F(ImageFileTest, FailedSaveLeavesTheOldFile) {
    std::string error;
    std::vector<std::string> warnings;
    const Diskette d = dosImageToDiskette(asImage(image_));
    EXPECT_FALSE(saveDiskette(d, file("no/such/folder/a.dsk"), error, warnings));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    // A folder in the way of the target: nothing is written, the folder stays.
    std::filesystem::create_directories(dir_ / "taken.dsk" / "inside");
    EXPECT_FALSE(saveDiskette(d, file("taken.dsk"), error, warnings));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "taken.dsk" / "inside"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);

    EXPECT_FALSE(saveDiskette(d, file("a.txt"), error, warnings));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.txt"));
}

TEST_F(ImageFileTest, BlankDisketteSavesAsFillAndLoadsBackAsUnrecorded) {
    const Diskette blank = blankDiskette();
    EXPECT_TRUE(blank.tracks.empty());
    for (int q = 0; q < Diskette::kQuarterTracks; ++q) EXPECT_EQ(blank.at(q), nullptr);

    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(saveDiskette(blank, file("blank.dsk"), error, warnings)) << error;
    EXPECT_EQ(warnings.size(), 35u);
    const auto saved = readAll(file("blank.dsk"));
    EXPECT_EQ(saved, std::vector<uint8_t>(kSectorImageBytes, 0xBD));

    ASSERT_TRUE(saveDiskette(blank, file("blank.woz"), error, warnings)) << error;
    const auto loaded = loadDiskette(file("blank.woz"), error);
    ASSERT_TRUE(loaded.has_value()) << error;
    EXPECT_TRUE(loaded->tracks.empty());
    EXPECT_EQ(loaded->quarterMap, blank.quarterMap);
}

// ------------------------------------------------------- the image layer

TEST(ImageTypes, ByContentThenByName) {
    const std::vector<uint8_t> woz2 = {'W', 'O', 'Z', '2', 0xFF, 0x0A, 0x0D, 0x0A, 1, 2, 3, 4};
    const std::vector<uint8_t> woz1 = {'W', 'O', 'Z', '1', 0xFF, 0x0A, 0x0D, 0x0A, 0, 0, 0, 0};
    // A WOZ header with a DOS line end in it: not the signature.
    const std::vector<uint8_t> spoilt = {'W', 'O', 'Z', '2', 0xFF, 0x0D, 0x0A, 0x0A};
    const CaptureSignature signature = captureSignature();
    const std::vector<uint8_t> capture(signature.begin(), signature.end());
    const std::vector<uint8_t> sectors(32, 0);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* head;
        std::optional<ImageFormat> format;
    };
    const Case cases[] = {
        {"disk.woz", &woz2, ImageFormat::Woz},
        {"disk.dsk", &woz2, ImageFormat::Woz},
        {"disk", &woz1, ImageFormat::Woz},
        {"disk.nib", &capture, ImageFormat::Capture},
        {"disk.raw", &capture, ImageFormat::Capture},
        {"disk.dsk", &spoilt, ImageFormat::DosOrder},
        {"DISK.NIB", &sectors, ImageFormat::Nib},
        {"disk.Nb2", &sectors, ImageFormat::Nb2},
        {"disk.Po", &sectors, ImageFormat::ProdosOrder},
        {"disk.do", &sectors, ImageFormat::DosOrder},
        {"disk.woz", &sectors, ImageFormat::Woz},  // by its name; its content is then refused
        {"disk.img", &sectors, std::nullopt},
        {"disk", &sectors, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imageFormatOfFile(c.name, *c.head), c.format) << c.name;
        // For the programs' own images any other name is a sector image.
        EXPECT_EQ(programImageFormat(c.name, *c.head), c.format.value_or(ImageFormat::DosOrder))
            << c.name;
    }
    EXPECT_EQ(programImageFormat("out.po"), ImageFormat::ProdosOrder);
    EXPECT_EQ(programImageFormat("out.image"), ImageFormat::DosOrder);
    EXPECT_TRUE(holdsTracks(programImageFormat("out.woz")));
    EXPECT_TRUE(holdsTracks(programImageFormat("out.nib")));
    EXPECT_TRUE(holdsTracks(programImageFormat("out.nb2")));
    EXPECT_FALSE(holdsTracks(programImageFormat("out.dsk")));
}

TEST_F(ImageFileTest, ProgramImagesOfEveryTypeComeOutAsSectorsOrTracks) {
    const Diskette diskette = dosImageToDiskette(asImage(image_));
    std::vector<std::string> warnings;
    writeAll(file("a.dsk"), image_);
    writeAll(file("a.po"), prodosOrderFromDosOrder(asImage(image_)));
    writeAll(file("a.image"), image_);
    // A WOZ under a sector image's name, a .nib and a .nb2.
    writeAll(file("woz.dsk"), encodeImage(diskette, ImageFormat::Woz, warnings));
    writeAll(file("a.nib"), encodeImage(diskette, ImageFormat::Nib, warnings));
    writeAll(file("a.nb2"), encodeImage(diskette, ImageFormat::Nb2, warnings));
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    pc::PosixFileSystem files;
    for (const char* name : {"a.dsk", "a.po", "a.image"}) {
        ProgramImage image;
        pc::FileStatus status;
        ASSERT_TRUE(readProgramImage(files, file(name), image, status)) << name << status.reason;
        EXPECT_FALSE(holdsTracks(image.format));
        EXPECT_EQ(image.sectors, image_) << name;
    }
    for (const char* name : {"woz.dsk", "a.nib", "a.nb2"}) {
        ProgramImage image;
        pc::FileStatus status;
        ASSERT_TRUE(readProgramImage(files, file(name), image, status)) << name << status.reason;
        EXPECT_TRUE(holdsTracks(image.format));
        EXPECT_TRUE(image.strayQuarters.empty());
        EXPECT_EQ(disketteToDosImage(image.diskette, warnings), image_) << name;
    }
    // The simulator takes the WOZ by its signature too.
    std::string error;
    const auto loaded = loadDiskette(file("woz.dsk"), error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(disketteToDosImage(*loaded, warnings), image_);
}

TEST_F(ImageFileTest, ProgramImagesThatCannotBeTakenFollowTheFileErrorConvention) {
    std::vector<std::string> warnings;
    writeAll(file("short.dsk"),
             std::vector<uint8_t>(image_.begin(), image_.begin() + 34 * 4096 + 7));
    std::vector<uint8_t> woz =
        encodeImage(dosImageToDiskette(asImage(image_)), ImageFormat::Woz, warnings);
    woz[5000] ^= 1;
    writeAll(file("bad.woz"), woz);
    writeAll(file("short.nib"), std::vector<uint8_t>(6656, 0xFF));
    writeAll(file("short.nb2"), std::vector<uint8_t>(kNibImageBytes, 0xFF));
    std::vector<uint8_t> longer = image_;
    longer.resize(longer.size() + 5000, 0x11);
    writeAll(file("longer.image"), longer);
    // No more than a sector image's worth of it is taken for sectors.
    writeAll(file("program.dsk"), std::vector<uint8_t>(200'000, 0x4C));
    writeAll(file("nibbles.dsk"), std::vector<uint8_t>(kNibImageBytes, 0xFF));
    writeAll(file("text.woz"), std::vector<uint8_t>(image_.begin(), image_.end()));
    const CaptureSignature signature = captureSignature();
    std::vector<uint8_t> capture(signature.begin(), signature.end());
    capture.resize(1000, 0);
    writeAll(file("cut.raw"), capture);
    // A file of a fixed type's size is refused with its size, the size its
    // type holds and then every size that a type of ours has.
    const std::string known = " (known sizes: 143360 .dsk .do .po, 116480 .d13, 232960 .nib, 223440 .nb2";
    const struct {
        const char* name;
        int code;
        std::string reason;  // the whole reason, or how a sized one begins
    } cases[] = {
        {"short.dsk", 100, "139271 bytes, a sector image holds 143360" + known},
        {"longer.image", 100, "148360 bytes, a sector image holds 143360" + known},
        {"program.dsk", 100, "200000 bytes, a sector image holds 143360" + known},
        {"nibbles.dsk", 100, "232960 bytes, a sector image holds 143360" + known},
        {"bad.woz", 100, "bad WOZ CRC"},
        {"short.nib", 100, "6656 bytes, a .nib image holds 232960" + known},
        {"short.nb2", 100, "232960 bytes, a .nb2 image holds 223440" + known},
        {"text.woz", 100, "not a WOZ file (bad signature)"},
        {"cut.raw", 100, "a capture image that ends before its table"},
        {"missing.dsk", 2, "No such file or directory"},
    };
    pc::PosixFileSystem files;
    for (const auto& c : cases) {
        ProgramImage image;
        pc::FileStatus status;
        EXPECT_FALSE(readProgramImage(files, file(c.name), image, status)) << c.name;
        EXPECT_EQ(status.code, c.code) << c.name;
        EXPECT_TRUE(status.reason == c.reason ||
                    (c.reason.find(known) != std::string::npos &&
                     status.reason.starts_with(c.reason)))
            << c.name << ": " << status.reason;
    }
}

TEST_F(ImageFileTest, ProgramImagesNameTheRecordingsOffTheWholeTracks) {
    Diskette d = dosImageToDiskette(asImage(image_));
    Track half;
    half.bits = d.tracks[5].bits;
    d.placeAt(4 * 5 + 2, half);  // track 5.5, heard at 21..23
    Track past;
    past.bits = d.tracks[6].bits;
    d.placeAt(4 * 35, past);  // track 35
    std::vector<std::string> warnings;
    writeAll(file("a.woz"), encodeImage(d, ImageFormat::Woz, warnings));
    pc::PosixFileSystem files;
    ProgramImage image;
    pc::FileStatus status;
    ASSERT_TRUE(readProgramImage(files, file("a.woz"), image, status)) << status.reason;
    EXPECT_EQ(image.strayQuarters, (std::vector<int>{22, 140}));
}

// ------------------------------------------------------- hostile WOZ files

struct HandEntry {
    uint16_t startBlock, blockCount;
    uint32_t bitCount;
};

// A WOZ 2 file built by hand, its CRC left out (0): TRKS entries as given,
// quarter q mapped to entry tmap[q], then `blocks` blocks of track data
// from block 3 on holding `fill`.
std::vector<uint8_t> handWoz2(const std::vector<HandEntry>& entries,
                              const std::array<uint8_t, 160>& tmap, size_t blocks, uint8_t fill) {
    std::vector<uint8_t> f = {'W', 'O', 'Z', '2', 0xFF, 0x0A, 0x0D, 0x0A, 0, 0, 0, 0};
    auto put32 = [&f](uint32_t v) {
        for (int k = 0; k < 4; ++k) f.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    // Byte by byte: GCC 12 takes an insert() of the id for a read past it.
    auto chunk = [&](const char* id, uint32_t size) {
        for (int k = 0; k < 4; ++k) f.push_back(static_cast<uint8_t>(id[k]));
        put32(size);
    };
    chunk("INFO", 60);
    const size_t info = f.size();
    f.resize(info + 60, 0);
    f[info] = 2;      // version
    f[info + 1] = 1;  // 5.25-inch
    chunk("TMAP", 160);
    f.insert(f.end(), tmap.begin(), tmap.end());
    chunk("TRKS", static_cast<uint32_t>(1280 + blocks * 512));
    for (size_t e = 0; e < 160; ++e) {
        const HandEntry x = e < entries.size() ? entries[e] : HandEntry{0, 0, 0};
        f.push_back(static_cast<uint8_t>(x.startBlock));
        f.push_back(static_cast<uint8_t>(x.startBlock >> 8));
        f.push_back(static_cast<uint8_t>(x.blockCount));
        f.push_back(static_cast<uint8_t>(x.blockCount >> 8));
        put32(x.bitCount);
    }
    EXPECT_EQ(f.size(), 3u * 512);
    f.resize(f.size() + blocks * 512, fill);
    return f;
}

std::array<uint8_t, 160> mapAll(uint8_t entry) {
    std::array<uint8_t, 160> tmap;
    tmap.fill(entry);
    return tmap;
}

size_t loadedBytes(const Diskette& d) {
    size_t n = 0;
    for (const Track& t : d.tracks) n += t.bits.bytes().size();
    return n;
}

TEST(HostileWoz, TrackLengthIsBoundedByWhatADisketteHolds) {
    const uint32_t most = Diskette::kMaxTrackBits;
    const uint16_t blocks = static_cast<uint16_t>((most + 1 + 4095) / 4096);
    std::array<uint8_t, 160> tmap;
    tmap.fill(0xFF);
    tmap[0] = tmap[1] = 0;
    std::string error;
    auto at = handWoz2({{3, blocks, most}}, tmap, blocks, 0x96);
    const auto longest = parseWoz(at, error);
    ASSERT_TRUE(longest) << error;
    EXPECT_EQ(longest->tracks[0].bits.size(), most);

    const auto over = handWoz2({{3, blocks, most + 1}}, tmap, blocks, 0x96);
    EXPECT_FALSE(parseWoz(over, error));
    EXPECT_EQ(error, "track entry 0: " + std::to_string(most + 1) +
                         " bits, more than a track holds (" + std::to_string(most) + " at most)");

    // The largest a WOZ 2 entry can claim: 65535 blocks of bits.
    const auto huge = handWoz2({{3, 65535, 65535u * 4096}}, tmap, 1, 0);
    EXPECT_FALSE(parseWoz(huge, error));
    EXPECT_NE(error.find("run past the end"), std::string::npos) << error;
}

TEST(HostileWoz, EntriesThatShareTheirBlocksAreLoadedOnce) {
    // 160 entries naming the same 13 blocks, one for each quarter: one
    // recording, heard everywhere, read from the file once and held once a
    // whole track it is heard on (as the same entry mapped at every
    // quarter is).
    std::vector<HandEntry> same(160, HandEntry{3, 13, 50'000});
    std::array<uint8_t, 160> tmap;
    for (int q = 0; q < 160; ++q) tmap[q] = static_cast<uint8_t>(q);
    const auto file = handWoz2(same, tmap, 13, 0xD5);
    std::string error;
    const auto d = parseWoz(file, error);
    ASSERT_TRUE(d) << error;
    ASSERT_EQ(d->tracks.size(), 40u);
    for (int q = 0; q < 160; ++q) {
        ASSERT_NE(d->at(q), nullptr) << q;
        ASSERT_EQ(d->at(q)->bits, d->tracks[0].bits) << q;
        ASSERT_DOUBLE_EQ(d->at(q)->centre, std::min((q + 1) / 4 * 4, 156)) << q;
    }
    EXPECT_LE(loadedBytes(*d), 40 * d->tracks[0].bits.bytes().size());

    const auto one = handWoz2({{3, 13, 50'000}}, mapAll(0), 13, 0xD5);
    const auto d1 = parseWoz(one, error);
    ASSERT_TRUE(d1) << error;
    EXPECT_EQ(d1->tracks.size(), 40u);
    EXPECT_EQ(d1->tracks[0].bits, d->tracks[0].bits);
}

TEST(HostileWoz, EntriesWhoseBitsOverlapAreADamagedFile) {
    const struct {
        std::vector<HandEntry> entries;
        const char* error;  // empty: loads
    } cases[] = {
        {{{3, 13, 50'000}, {16, 13, 50'000}}, ""},
        // Next to each other, the first using less than its blocks.
        {{{3, 13, 49'000}, {16, 13, 50'000}}, ""},
        {{{3, 13, 50'000}, {15, 13, 50'000}}, "track entries 0 and 1 share some of their blocks"},
        {{{16, 13, 50'000}, {3, 14, 54'000}}, "track entries 0 and 1 share some of their blocks"},
        // Same start, other lengths: not the same recording.
        {{{3, 13, 50'000}, {3, 13, 49'999}}, "track entries 0 and 1 share some of their blocks"},
    };
    std::array<uint8_t, 160> tmap;
    tmap.fill(0xFF);
    tmap[0] = 0;
    tmap[8] = 1;
    for (const auto& c : cases) {
        const auto file = handWoz2(c.entries, tmap, 30, 0xAA);
        std::string error;
        const auto d = parseWoz(file, error);
        EXPECT_EQ(d.has_value(), *c.error == '\0') << c.error << ": " << error;
        if (!d) {
            EXPECT_EQ(error, c.error);
        }
    }
    // Entries that no quarter maps are not loaded and not looked at.
    tmap[8] = 0xFF;
    std::string error;
    EXPECT_TRUE(parseWoz(handWoz2({{3, 13, 50'000}, {4, 13, 50'000}}, tmap, 30, 0xAA), error))
        << error;
}

TEST(HostileWoz, ChunkIdsAreShownEscaped) {
    std::vector<uint8_t> f = {'W', 'O', 'Z',  '2', 0xFF, 0x0A, 0x0D, 0x0A, 0, 0,
                              0,   0,   0x1B, '[', '2',  'J',  0xFF, 0xFF, 0, 0};
    std::string error;
    EXPECT_FALSE(parseWoz(f, error));
    EXPECT_EQ(error, "chunk \\x1B[2J runs past the end of the file");
}

}  // namespace
}  // namespace formats
