// What the bridge's read circuit makes of the track under the head: bits
// with the noise of an imperfect head position, weak spots and the
// amplifier's habit of inventing flux transitions where there are none, and
// the sequencer that frames them into bytes (a byte is complete when the
// shift register's top bit is set).
//
// Most of a recorded track is a clean stretch: no flip due, no bad zone
// near, nothing long enough without a transition for the amplifier to make
// one up. There a byte is framed from the track's cells at once; everywhere
// else cell by cell, with the same draws in the same order, so the two give
// the same bytes. A head that has lost the recording altogether hears noise
// whatever is recorded, and its bytes are drawn whole.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "formats/Diskette.h"
#include "sim/Drive.h"
#include "sim/Rng.h"

namespace sim {

// A stretch of bits that reads wrong on this pass: [begin, end) on the track,
// wrapping when end < begin.
using BadZone = std::pair<uint32_t, uint32_t>;

// Whether `cell` lies in [begin, end) of a circular stream.
inline bool inZone(uint32_t cell, uint32_t begin, uint32_t end) {
    return begin <= end ? (cell >= begin && cell < end) : (cell >= begin || cell < end);
}

class HeadReader {
public:
    // After this many bit cells without a transition the amplifier starts to
    // hear noise, as a real drive does on an unrecorded track: each further
    // empty cell reads as a transition with chance kNoiseOnes.
    static constexpr int kQuietCells = 3;
    static constexpr double kNoiseOnes = 0.3;
    // ln(1 - kNoiseOnes), for drawing the wait for the next noise transition.
    static constexpr double kLogNoNoise = -0.35667494393873238;
    static constexpr double kWeakFlip = 0.01;
    // Bits a revolution where nothing is recorded.
    static constexpr uint32_t kBlankBits = 50'000;
    // A flip chance from which on the head hears nothing of the recording:
    // each cell reads as the track has it or the other way with equal
    // chance, so what it hears no longer depends on the track.
    static constexpr double kLostFlipChance = 0.5;

    // `track` null reads an unrecorded track. `flipChance` is the chance of
    // each bit reading wrong; `bad` the zones that read wrong on this pass.
    HeadReader(const formats::Track* track, DiskPoint start, double flipChance,
               const std::vector<BadZone>& bad, Rng& rng)
        : track_(track),
          cells_(track ? track->bits.bytes().data() : nullptr),
          bits_(track ? track->bits.size() : kBlankBits),
          revolution_(start.revolution),
          cell_(start.cell),
          flipChance_(flipChance),
          logNoFlip_(flipChance > 0 && flipChance < 1 ? std::log1p(-flipChance) : 0),
          nextFlip_(flipChance > 0 ? rng.gap(flipChance) : UINT64_MAX),
          lost_(flipChance >= kLostFlipChance),
          bad_(bad),
          // Nothing recorded, nothing to read wrong.
          checkBad_(track != nullptr && !bad.empty()),
          zoneEdge_(checkBad_ ? 0 : UINT64_MAX),
          rng_(rng) {}

    uint32_t bitsPerRevolution() const { return bits_; }
    // Where the next bit to be read lies.
    DiskPoint point() const { return {revolution_, cell_}; }
    // Bits read since the reader was made.
    uint64_t bitsRead() const { return read_; }

    // One cell as the sequencer gets it.
    bool bit() {
        const uint32_t cell = cell_;
        const uint64_t index = read_;
        if (index >= zoneEdge_) findZoneEdge();
        advance(1);
        bool value = track_ && track_->bits.get(cell);
        if (index == nextFlip_) {
            value = !value;
            nextFlip_ = index + flipGap();
        }
        if (inZone_ && rng_.chance(kWeakFlip)) value = !value;
        return amplify(value);
    }

    uint8_t byte() {
        if (track_ == nullptr) return noiseByte();
        if (lost_) return lostByte();
        uint8_t value;
        uint64_t end;
        if (cleanBytes(&value, &end, 1, UINT64_MAX) == 1) return value;
        uint8_t shift = 0;
        while (!(shift & 0x80)) shift = static_cast<uint8_t>((shift << 1) | bit());
        return shift;
    }

    // Up to `count` bytes as byte() gives them, each begun while fewer than
    // `before` bits are read: into `values`, with the bits read when each
    // was complete in `ends`. Returns how many. The same bytes as one byte()
    // after another, for less: a clean stretch is framed in one loop.
    size_t bytes(uint8_t* values, uint64_t* ends, size_t count, uint64_t before = UINT64_MAX) {
        size_t n = 0;
        while (n < count && read_ < before) {
            if (track_ != nullptr && !lost_) {
                n += cleanBytes(values + n, ends + n, count - n, before);
                if (n == count || read_ >= before) break;
            }
            values[n] = byte();
            ends[n++] = read_;
        }
        return n;
    }

private:
    void advance(uint64_t cells) {
        read_ += cells;
        uint64_t cell = cell_ + cells;
        while (cell >= bits_) {
            cell -= bits_;
            ++revolution_;
        }
        cell_ = static_cast<uint32_t>(cell);
    }

    // Cells from one flip to the next, at least 1.
    uint64_t flipGap() { return flipChance_ >= 1 ? 1 : rng_.gapWithLogMiss(logNoFlip_); }

    // Bytes framed from the track's cells at once, as many as follow one
    // another on a clean stretch, up to `count`, each begun while fewer than
    // `before` bits are read; the cell by cell reading gives the same bytes
    // without a draw. A byte is clean when it begins within the amplifier's
    // quiet cells, holds no run of empty cells the amplifier would fill, and
    // no flip or bad zone falls within it. Stops with nothing read at the
    // first byte that is not. The state is kept in locals: a store into the
    // byte array could be any member as far as the compiler knows.
    size_t cleanBytes(uint8_t* values, uint64_t* ends, size_t count, uint64_t before) {
        // Near the end of the revolution the cells go round: cell by cell.
        if (cell_ + kWindowCells > bits_) return 0;
        if (read_ >= zoneEdge_) findZoneEdge();
        if (inZone_) return 0;
        uint64_t read = read_;
        uint32_t cell = cell_;
        int quiet = quiet_;
        const uint64_t endBy = std::min(nextFlip_, zoneEdge_);
        const uint64_t startBefore =
            std::min<uint64_t>(before, read + (bits_ - kWindowCells - cell) + 1);
        // The cells from `cell` on, the first in the top bit, and how many of
        // them the window holds; a byte takes at most kQuietCells + 8.
        uint64_t window = 0;
        int held = 0;
        size_t n = 0;
        while (n < count && read < startBefore) {
            if (held < kQuietCells + 8) {
                window = cellsFrom(cell);
                held = kWindowCells - static_cast<int>(cell & 7);
            }
            // The register stays empty over the zeros before the byte's first 1.
            const int zeros = std::countl_zero(window);
            if (quiet + zeros > kQuietCells) break;
            const auto framed = static_cast<uint8_t>((window << zeros) >> 56);
            const int used = zeros + 8;
            if (read + static_cast<uint64_t>(used) > endBy || kFillsQuiet[framed]) break;
            quiet = kQuietAfter[framed];
            window <<= used;
            held -= used;
            read += static_cast<uint64_t>(used);
            cell += static_cast<uint32_t>(used);
            values[n] = framed;
            ends[n++] = read;
        }
        if (n != 0) {
            read_ = read;
            cell_ = cell;
            quiet_ = quiet;
            noiseIn_ = 0;
        }
        return n;
    }

    // The 64 cells from the start of the packed byte that holds `cell`,
    // shifted so that `cell` is the top bit: the top 64 - (cell & 7), at
    // least 57, are the track's cells from `cell` on. The caller keeps
    // cell + kWindowCells within the track.
    uint64_t cellsFrom(uint32_t cell) const {
        uint64_t word = 0;
        for (int k = 0; k < 8; ++k)
            word = (word << 8) | cells_[(cell >> 3) + static_cast<uint32_t>(k)];
        return word << (cell & 7);
    }
    static constexpr int kWindowCells = 64;

    // The amplifier after the head. Once the quiet cells are over, the wait
    // for the next noise transition is drawn at once (a geometric number of
    // cells) instead of cell by cell: the same chances, one draw for many
    // cells. A transition from the disk ends the wait; the chance of every
    // cell being the same, nothing is lost by drawing afresh the next time.
    bool amplify(bool value) {
        if (value) {
            quiet_ = 0;
            noiseIn_ = 0;
            return true;
        }
        if (quiet_ < kQuietCells) {
            ++quiet_;
            return false;
        }
        if (noiseIn_ == 0) noiseIn_ = rng_.gapWithLogMiss(kLogNoNoise);
        if (--noiseIn_ != 0) return false;
        quiet_ = 0;
        return true;
    }

    // The bad zones the cell under the head lies in, and the read at which
    // that next changes: a zone's first cell, its end, or the track's seam,
    // whichever comes first. So the bit path asks once per stretch, not once
    // per cell.
    void findZoneEdge();

    // A byte of an unrecorded track, where the disk gives no transitions,
    // nothing reads wrong (nothing is recorded) and the amplifier's noise is
    // all there is. Zeros shifted into the empty register vanish, so the byte
    // begins at the next noise transition: after the quiet cells, a
    // geometric number of cells. The seven cells after it are quiet for
    // three, and then each may be a transition, which can happen only once
    // more before the byte is full: one of five tails. Two draws a byte, with
    // the chances bit() gives cell by cell.
    // Out of line, so that byte() stays small enough to be inlined into the
    // bridge's loops over recorded tracks.
    uint8_t noiseByte();

    // A byte heard by a head that has lost the recording: every cell a
    // transition with chance one half, or, once the quiet cells are over,
    // with chance 1 - (1 - 1/2)(1 - kNoiseOnes) as the amplifier adds its
    // own. The cells before the byte's first 1 and the seven after it are
    // drawn with the chances bit() gives cell by cell at that flip chance;
    // two draws a byte.
    uint8_t lostByte();

    // Cells through the next noise transition once the quiet cells are over:
    // at least 1, more than k with chance (1 - kNoiseOnes)^k.
    uint64_t noiseWait() {
        const uint64_t r = rng_.next();
        uint64_t cells = kNoiseWaitFrom[r >> 56];
        while (cells < kNoiseWaitBelow.size() && r < kNoiseWaitBelow[cells]) ++cells;
        return cells;
    }

    // Whether a framed byte holds a run of empty cells long enough for the
    // amplifier to hear noise in it, and how many empty cells it ends with
    // (up to kQuietCells).
    static constexpr std::array<bool, 256> kFillsQuiet = [] {
        std::array<bool, 256> fills{};
        for (int v = 0; v < 256; ++v) {
            int run = 0;
            for (int b = 7; b >= 0; --b) {
                run = (v >> b) & 1 ? 0 : run + 1;
                if (run > kQuietCells) fills[v] = true;
            }
        }
        return fills;
    }();
    static constexpr std::array<uint8_t, 256> kQuietAfter = [] {
        std::array<uint8_t, 256> quiet{};
        for (int v = 0; v < 256; ++v) {
            int run = 0;
            while (run < kQuietCells && !((v >> run) & 1)) ++run;
            quiet[v] = static_cast<uint8_t>(run);
        }
        return quiet;
    }();

    struct NoiseTail {
        uint8_t value;
        int quietAfter;  // empty cells at the end of the byte, up to kQuietCells
    };
    // The next transition in the byte's fifth, sixth, seventh or eighth
    // cell, or none.
    static constexpr std::array<NoiseTail, 5> kNoiseTails = {
        {{0x88, 3}, {0x84, 2}, {0x82, 1}, {0x81, 0}, {0x80, kQuietCells}}};
    // A 64-bit draw below entry k picks tails up to k: the sums of the
    // chances of the tails, in units of 2^-64.
    static constexpr std::array<uint64_t, 4> kNoiseTailBelow = [] {
        std::array<uint64_t, 4> below{};
        double sum = 0, none = 1;
        for (size_t k = 0; k < below.size(); ++k) {
            sum += none * kNoiseOnes;
            none *= 1 - kNoiseOnes;
            below[k] = static_cast<uint64_t>(sum * 0x1p64);
        }
        return below;
    }();
    // Entry k: (1 - kNoiseOnes)^k in units of 2^-64, up to where it is 0.
    static constexpr std::array<uint64_t, 128> kNoiseWaitBelow = [] {
        std::array<uint64_t, 128> below{};
        double none = 1;
        for (auto& b : below) {
            b = none >= 1 ? UINT64_MAX : static_cast<uint64_t>(none * 0x1p64);
            none *= 1 - kNoiseOnes;
        }
        return below;
    }();
    // Where the two searches may start for a draw with a given top byte, so
    // that most draws need no step at all.
    static constexpr std::array<uint8_t, 256> kNoiseWaitFrom = [] {
        std::array<uint8_t, 256> from{};
        for (size_t top = 0; top < from.size(); ++top) {
            // The wait of the largest draw with this top byte: no draw with
            // the same byte waits less.
            const uint64_t largest = (uint64_t{top} << 56) | 0x00FF'FFFF'FFFF'FFFFu;
            uint8_t cells = 1;
            while (cells < kNoiseWaitBelow.size() && largest < kNoiseWaitBelow[cells]) ++cells;
            from[top] = cells;
        }
        return from;
    }();
    static constexpr std::array<uint8_t, 256> kNoiseTailFrom = [] {
        std::array<uint8_t, 256> from{};
        for (size_t top = 0; top < from.size(); ++top) {
            // The tail of the smallest draw with this top byte: no draw with
            // the same byte picks an earlier one.
            const uint64_t smallest = uint64_t{top} << 56;
            uint8_t tail = 0;
            while (tail < kNoiseTailBelow.size() && smallest >= kNoiseTailBelow[tail]) ++tail;
            from[top] = tail;
        }
        return from;
    }();

    // The chance that a lost head hears a transition in a cell, with fewer
    // than kQuietCells empty cells before it, and with the quiet cells over.
    static constexpr double kLostOnes = kLostFlipChance;
    static constexpr double kLostNoisyOnes = 1 - (1 - kLostFlipChance) * (1 - kNoiseOnes);
    // Entry q, k: the chance, in units of 2^-64, that a lost head hears more
    // than k empty cells before the byte's first 1, after q empty cells.
    static constexpr int kLostLeadLongest = 64;
    static constexpr auto kLostLeadBelow = [] {
        std::array<std::array<uint64_t, kLostLeadLongest>, kQuietCells + 1> below{};
        for (int q = 0; q <= kQuietCells; ++q) {
            double more = 1;
            int quiet = q;
            for (auto& b : below[q]) {
                more *= 1 - (quiet < kQuietCells ? kLostOnes : kLostNoisyOnes);
                quiet = std::min(quiet + 1, kQuietCells);
                b = static_cast<uint64_t>(more * 0x1p64);
            }
        }
        return below;
    }();
    // The seven cells after the byte's first 1, as the byte's low bits: a
    // draw below entry v picks tails up to v, in units of 2^-64.
    static constexpr auto kLostTailBelow = [] {
        std::array<uint64_t, 128> below{};
        double sum = 0;
        for (int v = 0; v < 128; ++v) {
            double chance = 1;
            int quiet = 0;
            for (int b = 6; b >= 0; --b) {
                const double one = quiet < kQuietCells ? kLostOnes : kLostNoisyOnes;
                const bool set = (v >> b) & 1;
                chance *= set ? one : 1 - one;
                quiet = set ? 0 : std::min(quiet + 1, kQuietCells);
            }
            sum += chance;
            below[v] = v == 127 ? UINT64_MAX : static_cast<uint64_t>(sum * 0x1p64);
        }
        return below;
    }();
    // Where the searches may start for a draw with a given top byte.
    static constexpr auto kLostLeadFrom = [] {
        std::array<std::array<uint8_t, 256>, kQuietCells + 1> from{};
        for (int q = 0; q <= kQuietCells; ++q) {
            for (size_t top = 0; top < 256; ++top) {
                const uint64_t largest = (uint64_t{top} << 56) | 0x00FF'FFFF'FFFF'FFFFu;
                uint8_t zeros = 0;
                while (zeros < kLostLeadLongest && largest < kLostLeadBelow[q][zeros]) ++zeros;
                from[q][top] = zeros;
            }
        }
        return from;
    }();
    static constexpr auto kLostTailFrom = [] {
        std::array<uint8_t, 256> from{};
        for (size_t top = 0; top < from.size(); ++top) {
            const uint64_t smallest = uint64_t{top} << 56;
            uint8_t tail = 0;
            while (tail < 127 && smallest >= kLostTailBelow[tail]) ++tail;
            from[top] = tail;
        }
        return from;
    }();

    const formats::Track* track_;
    const uint8_t* cells_;  // the track's packed cells
    uint32_t bits_;
    int64_t revolution_;
    uint32_t cell_;
    uint64_t read_ = 0;
    double flipChance_;
    double logNoFlip_;   // ln(1 - flipChance_), worked out once
    uint64_t nextFlip_;  // index of the next bit read that flips
    bool lost_;
    const std::vector<BadZone>& bad_;
    bool checkBad_;
    bool inZone_ = false;  // the cell under the head is in a bad zone
    uint64_t zoneEdge_;    // the read at which that may change
    Rng& rng_;
    int quiet_ = 0;         // empty cells since the last transition, up to kQuietCells
    uint64_t noiseIn_ = 0;  // noisy cells left up to the next noise transition; 0: not drawn
};

}  // namespace sim
