#include "sim/Drive.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sim {

int64_t Drive::moveTo(int halfTrack) {
    halfTrack = std::clamp(halfTrack, 0, kHighestHalfTrack);
    const int steps = std::abs(halfTrack - halfTrack_);
    const bool wasNudged = nudge_ != 0;
    halfTrack_ = halfTrack;
    nudge_ = 0;
    if (steps == 0 && !wasNudged) return 0;
    return steps * kStepNs + kSettleNs;
}

int64_t Drive::recalibrate() {
    // Like a real controller, it steps as far as the whole width of the disk
    // would need and lets the head rest against the stop.
    const int64_t time = (halfTrack_ + 4) * kStepNs + kSettleNs;
    halfTrack_ = 0;
    nudge_ = 0;
    return time;
}

int64_t Drive::nudge(double quarters) {
    nudge_ += quarters;
    return kNudgeNs;
}

const formats::Track* Drive::track() const {
    return disk_.at(static_cast<int>(std::lround(position())));
}

double Drive::distanceFromCentre() const {
    const formats::Track* t = track();
    return t ? std::fabs(position() - t->centre) : 0;
}

DiskPoint Drive::pointAt(int64_t nanoseconds, uint32_t bits) const {
    const int64_t rev = revolutionNs_;
    // The time within the revolution is below 2^29 ns and `bits` below 2^32,
    // so their product fits in 64 bits whatever the track and the time.
    const auto within = static_cast<uint64_t>(nanoseconds % rev);
    return {nanoseconds / rev, static_cast<uint32_t>(within * bits / static_cast<uint64_t>(rev))};
}

int64_t Drive::timeOf(DiskPoint point, uint32_t bits) const {
    const int64_t rev = revolutionNs_;
    const uint64_t within = (uint64_t{point.cell} * static_cast<uint64_t>(rev) + bits - 1) / bits;
    return point.revolution * rev + static_cast<int64_t>(within);
}

CellTimes::CellTimes(DiskPoint start, uint32_t bits, int64_t revolutionNs)
    : base_(start.revolution * revolutionNs),
      start_(start.cell),
      bits_(bits),
      rev_(static_cast<uint64_t>(revolutionNs)),
      cell_(start.cell) {
    // The start's cell lies within its revolution: the product fits, as in
    // timeOf.
    within_ = (cell_ * rev_ + bits_ - 1) / bits_;
    short_ = within_ * bits_ - cell_ * rev_;
    const uint64_t quotient = rev_ / bits_, remainder = rev_ % bits_;
    stepQuotient_[0] = stepRemainder_[0] = 0;
    for (uint64_t n = 1; n < kSteps; ++n) {
        stepQuotient_[n] = stepQuotient_[n - 1] + quotient;
        stepRemainder_[n] = stepRemainder_[n - 1] + remainder;
        if (stepRemainder_[n] >= bits_) {
            stepRemainder_[n] -= bits_;
            ++stepQuotient_[n];
        }
    }
}

int64_t CellTimes::far(uint64_t cells) {
    // Whole revolutions go to the base, so that the product stays within a
    // revolution and fits.
    cell_ = start_ + cells;
    const uint64_t turns = cell_ / bits_;
    base_ += static_cast<int64_t>(turns * rev_);
    start_ -= turns * bits_;  // may wrap below 0: start_ + cells still gives cell_
    cell_ -= turns * bits_;
    within_ = (cell_ * rev_ + bits_ - 1) / bits_;
    short_ = within_ * bits_ - cell_ * rev_;
    return base_ + static_cast<int64_t>(within_);
}

}  // namespace sim
