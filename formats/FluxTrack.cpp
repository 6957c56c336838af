#include "formats/FluxTrack.h"

#include <algorithm>
#include <cmath>

namespace formats {
namespace {

// How far the loop moves its cell boundary towards each transition (the
// phase), and how much of the error over the cells since the last one goes
// into the length of a cell (the frequency). A drive's speed drifts slowly
// and each transition is shifted a little by its neighbours: the phase
// follows a tenth of the way, the cell length far slower still. Of the
// gains the flux benchmark tried on the simulator's captures, these lose
// the fewest cells to shifted transitions while still following a speed
// that swings 2 % a revolution.
constexpr double kPhaseGain = 0.1;
constexpr double kFrequencyGain = 0.003;
// The cell length stays within this share of the one found at the start, so
// that a stretch of noise (a weak spot, an unwritten gap) cannot pull the
// loop away for good.
constexpr double kCellRange = 0.1;
// Intervals of more cells than this (nothing recorded there) say nothing of
// the cell length.
constexpr uint64_t kLongestTimed = 8;
// Intervals the loop listens to before the revolution's start, taken from
// its end.
constexpr size_t kLockIntervals = 2000;

// The intervals of the flux, each ending at a transition, read in order
// without being held: a file's flux may be megabytes of them. The ticks
// after the last transition come round before the first.
class Intervals {
public:
    explicit Intervals(std::span<const uint8_t> flux) : flux_(flux) {
        uint64_t running = 0;
        for (uint8_t b : flux) {
            running += b;
            if (b == kFluxCarry) continue;
            ++count_;
            running = 0;
        }
        tail_ = running;
    }

    size_t count() const { return count_; }

    // Calls `take` with the ticks of each interval from the `first` on.
    template <typename Take>
    void each(size_t first, Take take) const {
        uint64_t running = 0;
        size_t n = 0;
        for (uint8_t b : flux_) {
            running += b;
            if (b == kFluxCarry) continue;
            if (n == 0) running += tail_;
            if (n++ >= first && !take(running)) return;
            running = 0;
        }
    }

private:
    std::span<const uint8_t> flux_;
    size_t count_ = 0;
    uint64_t tail_ = 0;
};

// The length of a cell as the capture has it: the mean of the intervals of
// one cell, those within half a nominal cell of it.
double measuredCell(const Intervals& intervals, double nominal) {
    double sum = 0;
    uint64_t count = 0;
    intervals.each(0, [&](uint64_t t) {
        if (t >= nominal / 2 && t < nominal * 1.5) {
            sum += static_cast<double>(t);
            ++count;
        }
        return true;
    });
    return count == 0 ? nominal : sum / static_cast<double>(count);
}

// The loop: where it expects the next cell to end, and how long a cell is.
class Loop {
public:
    explicit Loop(double cell)
        : cell_(cell), low_(cell * (1 - kCellRange)), high_(cell * (1 + kCellRange)) {}

    // The cells up to and including the one the transition `ticks` after
    // the last falls in: 0 when it falls in the same cell as the last (a
    // spike), which then goes for nothing.
    uint64_t cellsTo(uint64_t ticks) {
        const double since = offset_ + static_cast<double>(ticks);
        const double cells = std::floor(since / cell_ + 0.5);
        if (cells < 1) {
            offset_ = since;
            return 0;
        }
        const double error = since - cells * cell_;
        if (cells <= kLongestTimed)
            cell_ = std::clamp(cell_ + kFrequencyGain * error / cells, low_, high_);
        offset_ = error * (1 - kPhaseGain);
        return static_cast<uint64_t>(cells);
    }

private:
    double cell_;
    double low_, high_;
    // The last transition's place from the middle of its cell, in ticks.
    double offset_ = 0;
};

}  // namespace

std::optional<TrackBits> bitsFromFlux(std::span<const uint8_t> flux, uint8_t cellTicks,
                                      std::string& reason) {
    const Intervals intervals(flux);
    if (intervals.count() == 0) {
        reason = "no flux transition";
        return std::nullopt;
    }
    const double nominal = cellTicks == 0 ? kNominalCellTicks : cellTicks;
    Loop loop(measuredCell(intervals, nominal));
    intervals.each(intervals.count() - std::min(intervals.count(), kLockIntervals),
                   [&loop](uint64_t ticks) {
                       loop.cellsTo(ticks);
                       return true;
                   });
    TrackBits bits;
    bool tooMany = false;
    intervals.each(0, [&](uint64_t ticks) {
        uint64_t cells = loop.cellsTo(ticks);
        if (bits.size() + cells > Diskette::kMaxTrackBits) {
            tooMany = true;
            return false;
        }
        if (cells == 0) return true;
        for (; cells > 32; cells -= 32) bits.append(0, 32);
        bits.append(1, static_cast<int>(cells));
        return true;
    });
    if (tooMany) {
        reason = "more bit cells than a track holds (" + std::to_string(Diskette::kMaxTrackBits) +
                 " at most)";
        return std::nullopt;
    }
    return bits;
}

}  // namespace formats
