/*
 * Draws whole bytes for a head that hears no recording, and finds how long the present bad-zone
 * state lasts. Each byte costs two random draws. Both byte functions then move the head past the
 * cells used and set the quiet count, so that the next read carries on from there.
 */
#include "sim/HeadReader.h"

namespace sim {

uint8_t HeadReader::noiseByte() {
    advance(static_cast<uint64_t>(kQuietCells - quiet_) + noiseWait());
    const uint64_t r = rng_.next();
    size_t tail = kNoiseTailFrom[r >> 56];
    while (tail < kNoiseTailBelow.size() && r >= kNoiseTailBelow[tail]) ++tail;
    // noiseWait() has already counted the transition itself, so seven cells remain.
    advance(7);
    quiet_ = kNoiseTails[tail].quietAfter;
    noiseIn_ = 0;
    return kNoiseTails[tail].value;
}

uint8_t HeadReader::lostByte() {
    const auto& lead = kLostLeadBelow[quiet_];
    uint64_t r = rng_.next();
    int zeros = kLostLeadFrom[quiet_][r >> 56];
    while (zeros < kLostLeadLongest && r < lead[zeros]) ++zeros;
    r = rng_.next();
    int tail = kLostTailFrom[r >> 56];
    while (tail < 127 && r >= kLostTailBelow[tail]) ++tail;
    const auto value = static_cast<uint8_t>(0x80 | tail);
    advance(static_cast<uint64_t>(zeros) + 8);
    quiet_ = kQuietAfter[value];
    noiseIn_ = 0;
    return value;
}

void HeadReader::findZoneEdge() {
    // Membership of every zone is the same from one of these cells to the
    // next: a zone's bounds (those within the track) and the seam.
    uint32_t nearest = bits_ - cell_;
    bool in = false;
    for (const auto& [begin, end] : bad_) {
        in = in || inZone(cell_, begin, end);
        // An edge behind the head is met after the seam: in 50,000 cells, edge 5 seen from cell 10
        // is 49,995 ahead.
        for (const uint32_t edge : {begin, end})
            if (edge < bits_ && edge != cell_)
                nearest = std::min(nearest, edge > cell_ ? edge - cell_ : edge + bits_ - cell_);
    }
    inZone_ = in;
    zoneEdge_ = read_ + nearest;
}

}  // namespace sim
