// The turning disk and the head: which cell is under the head at a virtual
// time, for tracks of any length and runs of any length, and what the read
// circuit hears: where nothing is recorded, on a recording read a byte at a
// time, and where the head has lost the recording.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>

#include "formats/Diskette.h"
#include "formats/SectorImage.h"
#include "sim/Drive.h"
#include "sim/HeadReader.h"
#include "sim/Rng.h"
#include "sim/SampleDisk.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(DriveRotation, CellUnderTheHeadForAnyTrackAndAnyTime) {
    formats::Diskette disk;
    sim::Drive drive(disk);
    const int64_t rev = sim::Drive::kRevolutionNs;
    struct Case {
        uint32_t bits;
        int64_t turns;   // whole revolutions since the start
        int64_t within;  // and nanoseconds into the next one
        uint32_t cell;   // the cell then under the head: floor(within * bits / rev)
    };
    const Case cases[] = {
        {50'000, 0, 0, 0},
        {50'000, 0, rev - 1, 49'999},
        {50'000, 5, rev / 2, 25'000},
        // 130 million cells: time x cells passes 2^64 after about 142 s.
        {130'000'000, 142 * 5, rev / 4, 32'500'000},
        {130'000'000, 365LL * 24 * 3600 * 5, rev / 2, 65'000'000},
        // The longest a track can be, a hundred years on.
        {UINT32_MAX, 100LL * 365 * 24 * 3600 * 5, rev / 2, UINT32_MAX / 2},
        {UINT32_MAX, 100LL * 365 * 24 * 3600 * 5, rev - 1, UINT32_MAX - 22},
    };
    for (const Case& c : cases) {
        const int64_t t = c.turns * rev + c.within;
        const sim::DiskPoint p = drive.pointAt(t, c.bits);
        EXPECT_EQ(p.revolution, c.turns) << c.bits << " at " << t;
        EXPECT_EQ(p.cell, c.cell) << c.bits << " at " << t;
        // The cell came under the head at or before t, the next one after it.
        EXPECT_LE(drive.timeOf(p, c.bits), t);
        const sim::DiskPoint next = p.cell + 1 == c.bits ? sim::DiskPoint{p.revolution + 1, 0}
                                                         : sim::DiskPoint{p.revolution, p.cell + 1};
        EXPECT_GT(drive.timeOf(next, c.bits), t) << c.bits << " at " << t;
    }
}

// The moments a reader going forward meets its cells, step by step, are the
// ones timeOf works out for each cell: for tracks of any length, at any
// speed, for short steps and long ones, across revolutions.
TEST(DriveRotation, CellTimesFollowTimeOf) {
    formats::Diskette disk;
    const struct {
        uint32_t bits;
        double speed;
        sim::DiskPoint start;
    } cases[] = {
        {50'000, 1.0, {0, 0}},
        {51'234, 1.0, {7, 51'200}},
        {49'999, 1.007, {3, 12'345}},
        {112'000, 0.93, {1, 5}},
        {7, 1.0, {2, 6}},
        {130'000'000, 1.2, {710, 129'999'000}},
        {UINT32_MAX, 1.0, {1'000'000'000, UINT32_MAX - 3}},
    };
    for (const auto& c : cases) {
        sim::Drive drive(disk, c.speed);
        sim::CellTimes times = drive.cellTimes(c.start, c.bits);
        uint64_t cells = 0;
        uint32_t x = 12345;
        for (int n = 0; n < 5000; ++n) {
            // Mostly a byte's worth, now and then a long way.
            x = x * 1664525u + 1013904223u;
            cells += x >> 31 ? 8 + (x >> 28) % 4 : (x >> 29) == 1 ? x % 100'000 : (x >> 20) % 64;
            const uint64_t absolute = c.start.cell + cells;
            const sim::DiskPoint p{c.start.revolution + static_cast<int64_t>(absolute / c.bits),
                                   static_cast<uint32_t>(absolute % c.bits)};
            ASSERT_EQ(times.at(cells), drive.timeOf(p, c.bits))
                << c.bits << " cells, speed " << c.speed << ", step " << n;
        }
    }
}

// A track of 130 million cells read two and a half minutes into the run,
// past the point where the time multiplied by the track length no longer fits
// in 64 bits: the head reads the bytes that lie under it.
TEST(DriveRotation, ALongTrackReadsRightLateInTheRun) {
    constexpr uint32_t kCells = 130'000'000;
    formats::Track track;
    track.bits = formats::TrackBits(kCells);
    formats::Diskette disk;
    sim::Drive drive(disk);
    const int64_t when = 150 * kSecond + sim::Drive::kRevolutionNs / 3;
    const sim::DiskPoint p = drive.pointAt(when, kCells);
    // Some self-sync bytes and then a mark, where the head will be.
    const uint32_t at = p.cell;
    for (int k = 0; k < 4; ++k) track.bits.put(at + 10 * k, 0xFF);
    track.bits.put(at + 40, 0xD5);
    track.bits.put(at + 48, 0xAA);

    sim::Rng rng(1);
    const std::vector<sim::BadZone> none;
    sim::HeadReader head(&track, p, 0, none, rng);
    std::vector<uint8_t> heard;
    while (heard.size() < 6) heard.push_back(head.byte());
    EXPECT_EQ(heard, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xD5, 0xAA}));
    EXPECT_EQ(head.point().revolution, p.revolution);
    EXPECT_EQ(head.point().cell, at + 56);
    EXPECT_GT(drive.timeOf(head.point(), kCells), when);
}

// What a head heard over `bytes` bytes: how often each byte value, and the
// cells a byte took. `wholeBytes` asks the reader for whole bytes, otherwise
// bytes are framed here from its cells, one at a time.
struct Heard {
    std::map<uint8_t, int> values;
    double cellsPerByte = 0;
};
Heard listenTo(sim::HeadReader& head, int bytes, bool wholeBytes) {
    Heard h;
    for (int n = 0; n < bytes; ++n) {
        uint8_t shift = 0;
        if (wholeBytes)
            shift = head.byte();
        else
            while (!(shift & 0x80)) shift = static_cast<uint8_t>((shift << 1) | head.bit());
        ++h.values[shift];
    }
    h.cellsPerByte = static_cast<double>(head.bitsRead()) / bytes;
    return h;
}

// On an unrecorded track the reader works out whole bytes from one noise
// transition to the next instead of cell by cell. Both must hear the same
// noise: the same bytes, as often, taking as many cells.
TEST(HeadReaderNoise, WholeBytesHearWhatCellByCellHears) {
    constexpr int kBytes = 200'000;
    const std::vector<sim::BadZone> none;
    auto listen = [&](bool wholeBytes) {
        sim::Rng rng(wholeBytes ? 7 : 8);
        sim::HeadReader head(nullptr, {3, 49'990}, 0, none, rng);
        const Heard h = listenTo(head, kBytes, wholeBytes);
        // The place on the disk follows the cells read.
        const uint64_t cells = 49'990 + head.bitsRead();
        EXPECT_EQ(head.point().revolution, static_cast<int64_t>(3 + cells / 50'000));
        EXPECT_EQ(head.point().cell, cells % 50'000);
        return h;
    };
    const Heard fast = listen(true), slow = listen(false);
    // After a transition three cells are quiet, then each cell is one with
    // chance 0.3: 1 + 3 + 1/0.3 cells from one transition to the next, and
    // only bytes 80, 81, 82, 84 and 88.
    EXPECT_NEAR(slow.cellsPerByte, fast.cellsPerByte, 0.02 * slow.cellsPerByte);
    ASSERT_EQ(slow.values.size(), 5u);
    ASSERT_EQ(fast.values.size(), 5u);
    for (const auto& [value, count] : slow.values) {
        ASSERT_TRUE(fast.values.count(value)) << int{value};
        EXPECT_NEAR(fast.values.at(value), count, 0.03 * count + 100) << int{value};
    }
    const double chance88 = static_cast<double>(slow.values.at(0x88)) / kBytes;
    EXPECT_NEAR(chance88, 0.3, 0.01);
    // The logarithm written out for the waits is the chance's own.
    EXPECT_DOUBLE_EQ(sim::HeadReader::kLogNoNoise, std::log1p(-sim::HeadReader::kNoiseOnes));
}

// A recorded track of the sample with a stretch where nothing is recorded,
// long enough for the amplifier to hear noise in it.
formats::Track sampleTrackWithAHole() {
    const auto image = sim::sampleImage();
    formats::Diskette disk =
        formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(image));
    formats::Track track = *disk.at(4 * 6);
    for (uint32_t c = 20'000; c < 20'040; ++c) track.bits.set(c, false);
    return track;
}

// The bytes a reader frames at once on clean stretches are those it frames
// cell by cell, with the same draws in the same order: with flips due,
// zones that read wrong (one across the seam), the amplifier's noise, and a
// start just before the seam. One reader takes its bytes in pieces and one
// at a time; the other shifts the cells into a register itself.
TEST(HeadReaderRecorded, WholeBytesAreTheBytesCellByCell) {
    const formats::Track track = sampleTrackWithAHole();
    const uint32_t n = track.bits.size();
    const std::vector<sim::BadZone> zones = {{3'000, 5'800}, {n - 100, 200}, {30'000, 30'016}};
    const std::vector<sim::BadZone> none;
    for (const double chance : {0.0, 1e-4, 5e-3, 0.2}) {
        for (const auto* bad : {&none, &zones}) {
            sim::Rng rngWhole(11), rngCells(11);
            const sim::DiskPoint start{4, n - 300};
            sim::HeadReader whole(&track, start, chance, *bad, rngWhole);
            sim::HeadReader cells(&track, start, chance, *bad, rngCells);
            const std::string what = std::to_string(chance) + (bad->empty() ? "" : " with zones");
            std::array<uint8_t, 97> values;
            std::array<uint64_t, 97> ends;
            for (int round = 0; round < 200; ++round) {
                // A piece of bytes, then one more on its own.
                const size_t got = whole.bytes(values.data(), ends.data(), values.size());
                ASSERT_EQ(got, values.size()) << what;
                for (size_t k = 0; k <= got; ++k) {
                    const uint8_t value = k < got ? values[k] : whole.byte();
                    uint8_t shift = 0;
                    while (!(shift & 0x80))
                        shift = static_cast<uint8_t>((shift << 1) | cells.bit());
                    ASSERT_EQ(value, shift) << what << ", round " << round << ", byte " << k;
                    if (k < got) {
                        ASSERT_EQ(ends[k], cells.bitsRead()) << what;
                    }
                }
                ASSERT_EQ(whole.bitsRead(), cells.bitsRead()) << what;
                ASSERT_EQ(whole.point().revolution, cells.point().revolution) << what;
                ASSERT_EQ(whole.point().cell, cells.point().cell) << what;
            }
            // Both made the same draws: the next one is the same.
            EXPECT_EQ(rngWhole.next(), rngCells.next()) << what;
            EXPECT_GT(whole.bitsRead(), uint64_t{2} * n) << "more than two revolutions";
        }
    }
}

// A head that has lost the recording hears noise whatever is recorded; its
// bytes are drawn whole. They must be what it hears cell by cell at a flip
// chance of one half: the same bytes, as often, taking as many cells.
TEST(HeadReaderRecorded, ALostHeadHearsWhatItHearsCellByCell) {
    const formats::Track track = sampleTrackWithAHole();
    constexpr int kBytes = 400'000;
    const std::vector<sim::BadZone> none;
    auto listen = [&](bool wholeBytes) {
        sim::Rng rng(wholeBytes ? 5 : 6);
        sim::HeadReader head(&track, {2, 100}, sim::HeadReader::kLostFlipChance, none, rng);
        return listenTo(head, kBytes, wholeBytes);
    };
    const Heard fast = listen(true), slow = listen(false);
    EXPECT_NEAR(fast.cellsPerByte, slow.cellsPerByte, 0.005 * slow.cellsPerByte);
    // Every byte with its top bit set is heard, each as often both ways
    // (within five standard deviations of the difference).
    ASSERT_EQ(slow.values.size(), 128u);
    ASSERT_EQ(fast.values.size(), 128u);
    for (const auto& [value, count] : slow.values) {
        const int other = fast.values.count(value) ? fast.values.at(value) : 0;
        EXPECT_NEAR(other, count, 5 * std::sqrt(static_cast<double>(count + other))) << int{value};
    }
    // Half the cells are ones before the amplifier adds its own: more than
    // half of the cells of a byte after its first.
    EXPECT_GT(fast.values.at(0xFF), kBytes / 200);
}

}  // namespace
