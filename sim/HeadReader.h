// What the bridge's read circuit makes of the track under the head: bits
// with the noise of an imperfect head position, weak spots and the
// amplifier's habit of inventing flux transitions where there are none, and
// the sequencer that frames them into bytes (a byte is complete when the
// shift register's top bit is set).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "formats/Diskette.h"
#include "sim/Rng.h"

namespace sim {

// A stretch of bits that reads wrong on this pass: [begin, end) on the track,
// wrapping when end < begin.
using BadZone = std::pair<uint32_t, uint32_t>;

class HeadReader {
public:
    // After this many bit cells without a transition the amplifier starts to
    // hear noise, as a real drive does on an unrecorded track.
    static constexpr int kQuietCells = 3;
    static constexpr double kNoiseOnes = 0.3;
    static constexpr double kWeakFlip = 0.01;
    // Bits a revolution where nothing is recorded.
    static constexpr uint32_t kBlankBits = 50'000;

    // `track` null reads an unrecorded track. `flipChance` is the chance of
    // each bit reading wrong; `bad` the zones that read wrong on this pass.
    HeadReader(const formats::Track* track, uint64_t start, double flipChance,
               const std::vector<BadZone>& bad, Rng& rng)
        : track_(track),
          bits_(track ? track->bits.size() : kBlankBits),
          position_(start),
          flipChance_(flipChance),
          nextFlip_(flipChance > 0 ? start + rng.gap(flipChance) : UINT64_MAX),
          bad_(bad),
          rng_(rng) {}

    uint32_t bitsPerRevolution() const { return bits_; }
    // Bits since the start of the simulation: the next bit to be read.
    uint64_t position() const { return position_; }

    bool bit() {
        const uint64_t here = position_++;
        const uint32_t cell = static_cast<uint32_t>(here % bits_);
        bool value = track_ && track_->bits.get(cell);
        if (here == nextFlip_) {
            value = !value;
            nextFlip_ = here + rng_.gap(flipChance_);
        }
        if (!bad_.empty() && inBadZone(cell) && rng_.chance(kWeakFlip)) value = !value;
        if (value) {
            quiet_ = 0;
        } else if (++quiet_ > kQuietCells) {
            value = rng_.chance(kNoiseOnes);
            if (value) quiet_ = 0;
        }
        return value;
    }

    uint8_t byte() {
        uint8_t shift = 0;
        while (!(shift & 0x80)) shift = static_cast<uint8_t>((shift << 1) | bit());
        return shift;
    }

private:
    bool inBadZone(uint32_t cell) const {
        for (const auto& [begin, end] : bad_) {
            const bool inside =
                begin <= end ? (cell >= begin && cell < end) : (cell >= begin || cell < end);
            if (inside) return true;
        }
        return false;
    }

    const formats::Track* track_;
    uint32_t bits_;
    uint64_t position_;
    double flipChance_;
    uint64_t nextFlip_;
    const std::vector<BadZone>& bad_;
    Rng& rng_;
    int quiet_ = 0;
};

}  // namespace sim
