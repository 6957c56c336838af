// The drive: motor, head, and the turning disk under it.
//
// The head moves in half-track steps (track t at position 2t) and can be
// nudged a fraction of a quarter track off its position. The disk turns at
// 300 rpm from the moment the simulation starts; which bit of a track is
// under the head at a virtual time follows from that, whatever the length of
// the track's bit stream.
#pragma once

#include <cstdint>

#include "formats/Diskette.h"

namespace sim {

// A place on the turning disk: the revolution since the simulation began and
// the bit cell of the track within it. Kept as two numbers so that no
// product of time and track length is ever formed: the arithmetic holds for
// any track length and any run the virtual clock can count.
struct DiskPoint {
    int64_t revolution = 0;
    uint32_t cell = 0;
};

// The moments at which the cells of a track come under the head, for a
// reader going forward from a point: the same moments as Drive::timeOf, but
// worked out step by step with additions and a comparison instead of a
// division per byte. For a track of `bits` cells a revolution of `rev` ns,
// the cell n cells into the start's revolution comes at ceil(n * rev / bits)
// from that revolution's start; each step carries that quotient and how far
// below a whole cell's worth it is.
class CellTimes {
public:
    CellTimes(DiskPoint start, uint32_t bits, int64_t revolutionNs);
    // The moment the cell `cells` after the start comes under the head. The
    // argument never goes back from one call to the next.
    int64_t at(uint64_t cells) {
        const uint64_t step = start_ + cells - cell_;
        if (step >= kSteps) return far(cells);
        cell_ += step;
        within_ += stepQuotient_[step];
        // short_ < bits and the step's remainder < bits: at most one more.
        if (stepRemainder_[step] > short_) {
            ++within_;
            short_ += bits_;
        }
        short_ -= stepRemainder_[step];
        return base_ + static_cast<int64_t>(within_);
    }

private:
    static constexpr uint64_t kSteps = 64;
    // A step of kSteps cells or more, worked out afresh.
    int64_t far(uint64_t cells);

    int64_t base_;    // the start of the start's revolution
    uint64_t start_;  // the start's cell
    uint64_t bits_;
    uint64_t rev_;
    uint64_t cell_;    // cells into the start's revolution, the last asked for
    uint64_t within_;  // ceil(cell_ * rev / bits)
    uint64_t short_;   // within_ * bits - cell_ * rev, below bits
    // floor and remainder of step * rev / bits for the short steps.
    uint64_t stepQuotient_[kSteps];
    uint64_t stepRemainder_[kSteps];
};

class Drive {
public:
    static constexpr int kHighestHalfTrack = 79;
    static constexpr int64_t kStepNs = 10'000'000;    // one half-track step
    static constexpr int64_t kSettleNs = 15'000'000;  // after the last step
    static constexpr int64_t kNudgeNs = 5'000'000;
    static constexpr int64_t kRevolutionNs = 200'000'000;

    // `speed` 1.0 turns at 300 rpm; above turns faster.
    explicit Drive(formats::Diskette& disk, double speed = 1.0)
        : disk_(disk), speed_(speed), revolutionNs_(static_cast<int64_t>(kRevolutionNs / speed)) {}

    // Each returns how long the movement takes.
    int64_t moveTo(int halfTrack);
    // Against the stop at position 0, from wherever the head is.
    int64_t recalibrate();
    // A nudge in quarter tracks, kept until the next moveTo.
    int64_t nudge(double quarters);

    int halfTrack() const { return halfTrack_; }
    // Where the head is, in quarter tracks, the nudge included.
    double position() const { return 2.0 * halfTrack_ + nudge_; }
    // The recording the head hears, or null.
    const formats::Track* track() const;
    // How far the head is from the centre of that recording, in quarter tracks.
    double distanceFromCentre() const;

    // The bit cell under the head at a virtual time (not before the start),
    // for a track of `bits` bits a revolution; and the first moment a given
    // cell of a given revolution is under the head.
    DiskPoint pointAt(int64_t nanoseconds, uint32_t bits) const;
    int64_t timeOf(DiskPoint point, uint32_t bits) const;
    // The same moments for a reader going forward from `start`.
    CellTimes cellTimes(DiskPoint start, uint32_t bits) const {
        return CellTimes(start, bits, revolutionNs_);
    }

    formats::Diskette& disk() { return disk_; }
    const formats::Diskette& disk() const { return disk_; }
    double speed() const { return speed_; }
    bool motorOn = false;

private:
    formats::Diskette& disk_;
    double speed_;
    // How long a revolution lasts at that speed, worked out once: the
    // streams ask for it with every byte they send.
    int64_t revolutionNs_;
    int halfTrack_ = 0;
    double nudge_ = 0;
};

}  // namespace sim
