// The runs of sync groups on a track, and the fitting of a track image's
// track to one revolution: what changes (whole groups in gaps) and what
// never does (every other cell), judged by a comparison that shares no code
// with the fitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "formats/SyncRuns.h"
#include "formats/TrackBuilder.h"
#include "formats/TrackFit.h"
#include "formats/TrackScanner.h"
#include "formats/TrackStart.h"
#include "tests/TrackCompare.h"

namespace formats {
namespace {

compare::Cells cellsOf(const TrackBits& bits) {
    return {bits.bytes(), bits.size()};
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// A track laid down piece by piece, timing included.
struct Build {
    TrackBits bits;
    void sync(int count) {
        for (int i = 0; i < count; ++i) bits.append(0x3FC, 10);
    }
    void nineCellSync(int count) {
        for (int i = 0; i < count; ++i) bits.append(0x1FE, 9);
    }
    void byte(uint8_t value) { bits.append(value, 8); }
    void zeros(int count) { bits.append(0, count); }
    // Bytes of the 6-and-2 code, none of them a mark: never three zeros.
    void diskBytes(size_t count, uint32_t seed) {
        for (uint8_t b : randomBytes(count, seed)) byte(kSixAndTwoWrite[b % 64]);
    }
    void addressField(uint8_t sector, std::array<uint8_t, 3> mark = kAddressPrologue) {
        for (uint8_t b : mark) byte(b);
        for (uint8_t v : {uint8_t{254}, uint8_t{7}, sector, static_cast<uint8_t>(254 ^ 7 ^ sector)})
            for (uint8_t b : encodeFourAndFour(v)) byte(b);
        for (uint8_t b : kEpilogue) byte(b);
    }
    void dataField(std::span<const uint8_t, kSectorBytes> data) {
        for (uint8_t b : kDataPrologue) byte(b);
        for (uint8_t b : encodeDataField(data)) byte(b);
        for (uint8_t b : kEpilogue) byte(b);
    }
};

TEST(SyncRuns, RunsOfNineAndTenCellGroupsAndWhatEndsThem) {
    Build w;
    w.sync(12);  // cells 0..119
    for (uint8_t b : {0xD5, 0xAA, 0x96}) w.byte(b);
    const uint32_t nines = w.bits.size();
    w.nineCellSync(9);
    w.sync(3);  // the run goes on in 10-cell groups
    for (uint8_t b : {0xDE, 0xAA}) w.byte(b);
    w.sync(3);  // too short for a gap
    w.byte(0xEB);
    const uint32_t broken = w.bits.size();
    w.sync(9);
    // FF and three zero cells: no group, and it parts the run.
    w.byte(0xFF);
    w.zeros(3);
    w.sync(9);
    // Sixteen FF bytes without zeros between them: a field's bytes.
    for (int i = 0; i < 16; ++i) w.byte(0xFF);
    w.byte(0xAA);

    const std::vector<SyncRun> runs = findSyncRuns(w.bits);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].begin, 0u);
    EXPECT_EQ(runs[0].groups, std::vector<uint8_t>(12, 10));
    EXPECT_EQ(runs[1].begin, nines);
    std::vector<uint8_t> mixed(9, 9);
    mixed.insert(mixed.end(), 3, 10);
    EXPECT_EQ(runs[1].groups, mixed);
    EXPECT_EQ(runs[1].cells, 9u * 9 + 3 * 10);
    EXPECT_EQ(runs[2].begin, broken);
    EXPECT_EQ(runs[2].groups.size(), 9u);
    EXPECT_EQ(runs[3].begin, broken + 9 * 10 + 11);
    EXPECT_EQ(runs[3].groups.size(), 9u);
    // Shorter runs too, when asked.
    EXPECT_EQ(findSyncRuns(w.bits, 3).size(), 5u);

    // Nothing but groups: one run, once round.
    Build all;
    all.sync(5000);
    const std::vector<SyncRun> round = findSyncRuns(all.bits.rotated(3));
    ASSERT_EQ(round.size(), 1u);
    EXPECT_EQ(round[0].cells, 50000u);
    EXPECT_EQ(round[0].begin, 7u);  // the lowest group
    EXPECT_TRUE(findSyncRuns(TrackBits(4000)).empty());
}

// A 16-sector track: gap 1, then per sector its address field, gap 2, data
// field and gap 3.
TrackBits sectorTrack(int sectors, int gap1, int gap2, int gap3, uint32_t seed,
                      std::array<uint8_t, 3> addressMark = kAddressPrologue) {
    const auto data = randomBytes(size_t(sectors) * kSectorBytes, seed);
    Build w;
    w.sync(gap1);
    for (int p = 0; p < sectors; ++p) {
        w.addressField(static_cast<uint8_t>(p), addressMark);
        w.sync(gap2);
        w.dataField(
            std::span<const uint8_t>(data).subspan(size_t(p) * kSectorBytes).first<kSectorBytes>());
        w.sync(gap3);
    }
    return w.bits;
}

struct FitCase {
    const char* what;
    TrackBits bits;
    int removed, added, shortened;
};

TEST(TrackFit, ChangesOnlyWholeGroupsInGaps) {
    const TrackBits standard = sectorTrack(16, 48, 6, 16, 1);  // 50464 cells
    ASSERT_EQ(standard.size(), 50464u);
    Build pure;
    pure.sync(5003);
    Build longRun;
    longRun.diskBytes(3750, 5);
    longRun.sync(2000);
    const FitCase cases[] = {
        // 464 cells too many: 46 groups out of the gap it starts in (64 of
        // them, gap 3 of the last sector and gap 1), 4 written with 9 cells.
        {"a standard track", standard, 46, 0, 4},
        {"the same, starting inside a data field", standard.rotated(480 + 3124 * 4 + 1003), 46, 0,
         4},
        {"the same, starting between the fields", standard.rotated(480 + 3124 * 9 + 130), 46, 0, 4},
        // 496 cells short: 50 groups in, 4 of them with 9 cells.
        {"a short track", sectorTrack(16, 48, 6, 10, 2), 0, 50, 4},
        {"13 sectors, long gaps", sectorTrack(13, 400, 9, 30, 3), 0, 0, 0},
        {"other address marks", sectorTrack(16, 60, 6, 17, 4, {0xD4, 0xAA, 0x96}), 0, 0, 0},
        {"nothing but sync", pure.bits, 3, 0, 0},
        {"a long run of sync", longRun.bits, 0, 0, 0},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Track track;
        track.bits = c.bits;
        const FittedTrack fitted = fitTrack(track);
        ASSERT_EQ(fitted.problem, FitProblem::None);
        ASSERT_EQ(fitted.bits.size(), kRevolutionCells);
        EXPECT_EQ(compare::difference(cellsOf(c.bits), cellsOf(fitted.bits)), "");
        if (c.removed + c.added + c.shortened > 0) {
            EXPECT_EQ(fitted.groupsRemoved, c.removed);
            EXPECT_EQ(fitted.groupsAdded, c.added);
            EXPECT_EQ(fitted.groupsShortened, c.shortened);
        }
        const int64_t change =
            10 * (fitted.groupsAdded - fitted.groupsRemoved) - fitted.groupsShortened;
        EXPECT_EQ(int64_t{c.bits.size()} + change, int64_t{kRevolutionCells});
        // Every sector still reads, the same.
        EXPECT_EQ(decodeSectors(fitted.bits, 7), decodeSectors(c.bits, 7));
        // The track begins with sync: its first bytes are groups.
        const std::vector<SyncRun> runs = findSyncRuns(fitted.bits);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.front().begin, 0u);
    }
}

TEST(TrackFit, TakesGroupsFromTheWidestGapsFirst) {
    // 100 groups where the track starts, 40 and 20 in two other gaps: 1200
    // cells too many takes the first down to 40, then each in turn, the
    // gap it starts in last, so that it stays the widest.
    Build w;
    w.sync(100);
    w.diskBytes(2000, 8);
    w.sync(40);
    w.diskBytes(2000, 9);
    w.sync(20);
    w.diskBytes(2000, 10);
    Track track;
    track.bits = w.bits;
    const FittedTrack fitted = fitTrack(track, track.bits.size() - 700);
    ASSERT_EQ(fitted.problem, FitProblem::None);
    EXPECT_EQ(fitted.groupsRemoved, 70);
    std::vector<size_t> gaps;
    for (const SyncRun& r : findSyncRuns(fitted.bits)) gaps.push_back(r.groups.size());
    // 160 groups less 70: 100 -> 40 (60 out), then 40, 40 -> 36, 35... by one a turn.
    EXPECT_EQ(gaps, (std::vector<size_t>{35, 35, 20}));
}

// The track with `zeros` zero cells put in after its first `at` cells.
TrackBits withZeros(const TrackBits& track, uint32_t at, int zeros) {
    Build with;
    for (uint32_t i = 0; i < at; ++i) with.bits.append(track.get(i), 1);
    with.zeros(zeros);
    for (uint32_t i = at; i < track.size(); ++i) with.bits.append(track.get(i), 1);
    return with.bits;
}

// Where a writer stopped or a capture was joined, a gap holds a few cells
// without a transition: a splice, written as the sync around it. A longer
// stretch with no transitions is meant to be there and stays, and so does
// one no sync is near.
TEST(TrackFit, SplicesInGapsBecomeSyncLongerStretchesStay) {
    const TrackBits standard = sectorTrack(16, 48, 6, 16, 31);
    // Sector 3's gap 3 begins after its data field, 480 + 4 * 3124 - 160
    // cells in; its fifth group ends 50 cells on.
    const uint32_t gap3 = 480 + 4 * 3124 - 160;
    Build sync;
    sync.sync(5040);
    // A group's own two zero cells run on into the zeros after it.
    struct Case {
        const char* what;
        const TrackBits& original;
        uint32_t at;
        int zeros;
        int splices;
    };
    const Case cases[] = {
        {"three zeros after a group", standard, gap3 + 50, 3, 1},
        {"sixteen zeros after a group's own two", standard, gap3 + 50, 14, 1},
        {"seven zeros in the middle of a group", standard, gap3 + 54, 7, 1},
        {"three zeros in the gap the track starts in", standard, 200, 3, 1},
        {"three zeros in a track of nothing but sync", sync.bits, 20000, 3, 1},
        {"seventeen zeros: meant to be there", standard, gap3 + 50, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track track;
        track.bits = withZeros(c.original, c.at, c.zeros);
        const FittedTrack fitted = fitTrack(track);
        ASSERT_EQ(fitted.problem, FitProblem::None);
        ASSERT_EQ(fitted.bits.size(), kRevolutionCells);
        EXPECT_EQ(fitted.splices, c.splices);
        // A splice becomes the gap it was in; a longer stretch is kept.
        const TrackBits& expected = c.splices > 0 ? c.original : track.bits;
        EXPECT_EQ(compare::difference(cellsOf(expected), cellsOf(fitted.bits)), "");
        EXPECT_EQ(decodeSectors(fitted.bits, 7), decodeSectors(c.original, 7));
    }
}

// 9-cell groups count as a gap's as 10-cell ones do: a track of them only
// is fitted by taking groups out and writing the last few a cell longer.
TEST(TrackFit, NineCellGroupsAreFittedByTheCell) {
    const auto data = randomBytes(16 * kSectorBytes, 41);
    Build nines;
    for (int p = 0; p < 16; ++p) {
        nines.nineCellSync(p == 0 ? 28 : 23);
        nines.addressField(static_cast<uint8_t>(p));
        nines.nineCellSync(6);
        nines.dataField(
            std::span<const uint8_t>(data).subspan(p * kSectorBytes).first<kSectorBytes>());
    }
    ASSERT_EQ(nines.bits.size(), 50685u);
    // 685 cells too many: 76 groups of 9 and a cell, which no group of 9
    // gives up: one group more out and 8 written as groups of 10.
    Track track;
    track.bits = nines.bits;
    const FittedTrack fitted = fitTrack(track);
    ASSERT_EQ(fitted.problem, FitProblem::None);
    EXPECT_EQ(fitted.bits.size(), kRevolutionCells);
    EXPECT_EQ(fitted.groupsRemoved, 77);
    EXPECT_EQ(fitted.groupsLengthened, 8);
    EXPECT_EQ(fitted.groupsShortened, 0);
    EXPECT_EQ(compare::difference(cellsOf(track.bits), cellsOf(fitted.bits)), "");
    EXPECT_EQ(decodeSectors(fitted.bits, 7), decodeSectors(track.bits, 7));
}

// A spot with no transitions in a field (or between an address field and
// its data field) reads differently each time: the track is refused, and
// the refusal says in which field of which sector, from which cell.
TEST(TrackFit, WeakSpotsInFieldsAreRefusedWithTheirPlace) {
    const TrackBits standard = sectorTrack(16, 48, 6, 16, 51);
    // Sector p's address field at 480 + 3124 p, 112 cells with its
    // epilogue; gap 2 of 60 cells; its data field of 2792 cells. A run of
    // zeros begins with the zeros just before the ones put in.
    const auto fieldCell = [](int p, uint32_t into) { return 480 + 3124 * uint32_t(p) + into; };
    const auto runFrom = [&standard](uint32_t at) {
        while (at > 0 && !standard.get(at - 1)) --at;
        return at;
    };
    struct Case {
        const char* what;
        TrackBits bits;
        FieldPlace::Part part;
        uint8_t sector;
        uint32_t cell;
    };
    const Case cases[] = {
        {"three zeros in a data field", withZeros(standard, fieldCell(5, 172 + 900), 3),
         FieldPlace::Part::Data, 5, runFrom(fieldCell(5, 172 + 900))},
        {"four zeros in an address field", withZeros(standard, fieldCell(2, 40), 4),
         FieldPlace::Part::Address, 2, runFrom(fieldCell(2, 40))},
        {"three zeros between the fields", withZeros(standard, fieldCell(9, 112 + 20), 3),
         FieldPlace::Part::BetweenFields, 9, runFrom(fieldCell(9, 112 + 20))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track track;
        track.bits = c.bits;
        const FittedTrack fitted = fitTrack(track);
        EXPECT_EQ(fitted.problem, FitProblem::WeakField);
        EXPECT_EQ(fitted.weak.part, c.part);
        EXPECT_EQ(fitted.weak.sector, c.sector);
        EXPECT_EQ(fitted.weak.cell, c.cell);
        EXPECT_EQ(fitted.bits.size(), 0u);
    }
    // A zone the track marks as weak, inside sector 12's data field.
    Track weak;
    weak.bits = standard;
    weak.weak.push_back({fieldCell(12, 1000), fieldCell(12, 1100), 0.5});
    const FittedTrack fitted = fitTrack(weak);
    EXPECT_EQ(fitted.problem, FitProblem::WeakField);
    EXPECT_EQ(fitted.weak.part, FieldPlace::Part::Data);
    EXPECT_EQ(fitted.weak.sector, 12);
    EXPECT_EQ(fitted.weak.cell, fieldCell(12, 1000));
}

TEST(TrackFit, TracksThatCannotBeWrittenFaithfully) {
    // 18 sectors of the 16-sector format need more than a revolution.
    Track crowded;
    crowded.bits = sectorTrack(18, 20, 6, 10, 11);

    // Fields back to back and no sync anywhere, 8 cells short: one group
    // cannot be both in and 2 cells shorter.
    Build packed;
    const auto data = randomBytes(kSectorBytes, 12);
    for (int p = 0; p < 17; ++p) {
        packed.addressField(static_cast<uint8_t>(p));
        packed.dataField(std::span<const uint8_t>(data).first<kSectorBytes>());
    }
    for (int i = 0; i < 78; ++i) packed.byte(0x96);
    Track noGap;
    noGap.bits = packed.bits;
    ASSERT_EQ(noGap.bits.size(), kRevolutionCells - 8);

    const FittedTrack tooLong = fitTrack(crowded);
    EXPECT_EQ(tooLong.problem, FitProblem::TooLong);
    // All but 8 groups of each gap: 18 sectors' fields and gap 2 stay.
    EXPECT_EQ(tooLong.fixedCells, 18u * (112 + 60 + 2792) + 18 * 80);
    EXPECT_EQ(fitTrack(noGap).problem, FitProblem::NoGap);
}

TEST(TrackFit, NoFluxIsNothingRecorded) {
    EXPECT_TRUE(holdsNoFlux(TrackBits(50000)));
    TrackBits one(50000);
    one.set(49999, true);
    EXPECT_FALSE(holdsNoFlux(one));
}

// The comparison is only as good as what it catches: a cell changed in a
// field, a group taken from between an address field and its data field,
// a field moved from one gap to the next.
TEST(TrackCompare, CatchesWhatTheFittingMustNotDo) {
    const TrackBits track = sectorTrack(16, 48, 6, 16, 21);
    const compare::Cells original = cellsOf(track);
    EXPECT_EQ(compare::difference(original, cellsOf(track.rotated(12345))), "");

    TrackBits flipped = track;
    flipped.flip(480 + 3124 * 3 + 500);
    EXPECT_NE(compare::difference(original, cellsOf(flipped)), "");

    const auto data = randomBytes(16 * kSectorBytes, 21);
    const auto laidOut = [&](int gap1, int gap2Of0, int gap3Of7, bool nines) {
        Build w;
        w.sync(gap1);
        for (int p = 0; p < 16; ++p) {
            w.addressField(static_cast<uint8_t>(p));
            w.sync(p == 0 ? gap2Of0 : 6);
            w.dataField(std::span<const uint8_t>(data)
                            .subspan(size_t(p) * kSectorBytes)
                            .first<kSectorBytes>());
            if (nines && p == 7) w.nineCellSync(3);
            w.sync(p == 7 ? gap3Of7 : 16);
        }
        return cellsOf(w.bits);
    };
    EXPECT_EQ(compare::difference(original, laidOut(48, 6, 16, false)), "");
    // Gap 2 of sector 0 one group short.
    EXPECT_NE(compare::difference(original, laidOut(48, 5, 16, false)), "");
    // Gaps longer or shorter by whole groups, some of 9 cells, are the same.
    EXPECT_EQ(compare::difference(original, laidOut(100, 6, 9, true)), "");
}

}  // namespace
}  // namespace formats
