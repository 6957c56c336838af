// Where a saved track begins. An image file holds one revolution of each
// track from a starting point of the saver's choice, and many readers scan
// it once from there without going round: a field cut by the starting point
// is lost to them, and so is an address field with too little sync before
// it. The point is therefore chosen where no field lies.
#pragma once

#include <cstdint>

#include "formats/Diskette.h"

namespace formats {

struct TrackStart {
    uint32_t cell = 0;
    // False when no such point was found: every gap of the track lies
    // between an address field and its data field, or none is wide enough
    // to take a byte. The track is then started at cell `cell` anyway.
    bool clean = true;
};

// For a track written in one go (Track::writeEnd), where the write ended.
// Otherwise the first byte, as the sequencer frames it, of the widest gap
// that follows a data field (or an address field that has none) and ends
// at the next address field; never the gap between an address field and its
// data field. A track with no address field at all starts at cell 0.
TrackStart savedTrackStart(const Track& track);

}  // namespace formats
