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
