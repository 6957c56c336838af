// What the bridge's read circuit makes of the track under the head: bits
// with the noise of an imperfect head position, weak spots and the
// amplifier's habit of inventing flux transitions where there are none, and
// the sequencer that frames them into bytes (a byte is complete when the
// shift register's top bit is set).
#pragma once

#include <algorithm>
#include <array>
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

    // `track` null reads an unrecorded track. `flipChance` is the chance of
    // each bit reading wrong; `bad` the zones that read wrong on this pass.
    HeadReader(const formats::Track* track, DiskPoint start, double flipChance,
               const std::vector<BadZone>& bad, Rng& rng)
        : track_(track),
          bits_(track ? track->bits.size() : kBlankBits),
          revolution_(start.revolution),
          cell_(start.cell),
          flipChance_(flipChance),
          nextFlip_(flipChance > 0 ? rng.gap(flipChance) : UINT64_MAX),
          bad_(bad),
          // Nothing recorded, nothing to read wrong.
          checkBad_(track != nullptr && !bad.empty()),
          rng_(rng) {}

    uint32_t bitsPerRevolution() const { return bits_; }
    // Where the next bit to be read lies.
    DiskPoint point() const { return {revolution_, cell_}; }
    // Bits read since the reader was made.
    uint64_t bitsRead() const { return read_; }

    bool bit() {
        const uint32_t cell = cell_;
        advance(1);
        const uint64_t index = read_ - 1;
        bool value = track_ && track_->bits.get(cell);
        if (index == nextFlip_) {
            value = !value;
            nextFlip_ = index + rng_.gap(flipChance_);
        }
        if (checkBad_ && inBadZone(cell) && rng_.chance(kWeakFlip)) value = !value;
        return amplify(value);
    }

    uint8_t byte() {
        if (track_ == nullptr) return noiseByte();
        uint8_t shift = 0;
        while (!(shift & 0x80)) shift = static_cast<uint8_t>((shift << 1) | bit());
        return shift;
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

    // Cells through the next noise transition once the quiet cells are over:
    // at least 1, more than k with chance (1 - kNoiseOnes)^k.
    uint64_t noiseWait() {
        const uint64_t r = rng_.next();
        uint64_t cells = kNoiseWaitFrom[r >> 56];
        while (cells < kNoiseWaitBelow.size() && r < kNoiseWaitBelow[cells]) ++cells;
        return cells;
    }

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

    bool inBadZone(uint32_t cell) const {
        for (const auto& [begin, end] : bad_)
            if (inZone(cell, begin, end)) return true;
        return false;
    }

    const formats::Track* track_;
    uint32_t bits_;
    int64_t revolution_;
    uint32_t cell_;
    uint64_t read_ = 0;
    double flipChance_;
    uint64_t nextFlip_;  // index of the next bit read that flips
    const std::vector<BadZone>& bad_;
    bool checkBad_;
    Rng& rng_;
    int quiet_ = 0;         // empty cells since the last transition, up to kQuietCells
    uint64_t noiseIn_ = 0;  // noisy cells left up to the next noise transition; 0: not drawn
};

}  // namespace sim
