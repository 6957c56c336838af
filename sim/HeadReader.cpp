#include "sim/HeadReader.h"

namespace sim {

uint8_t HeadReader::noiseByte() {
    advance(static_cast<uint64_t>(kQuietCells - quiet_) + noiseWait());
    const uint64_t r = rng_.next();
    size_t tail = kNoiseTailFrom[r >> 56];
    while (tail < kNoiseTailBelow.size() && r >= kNoiseTailBelow[tail]) ++tail;
    advance(7);
    quiet_ = kNoiseTails[tail].quietAfter;
    noiseIn_ = 0;
    return kNoiseTails[tail].value;
}

}  // namespace sim
