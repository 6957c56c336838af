// Where a saved track begins. An image file holds one revolution of each
// track from a starting point of the saver's choice, and many readers scan
// it once from there without going round: a field cut by the starting point
// is lost to them, and so is an address field with too little sync before
// it. The point is therefore chosen where no field lies.
#pragma once

#include <cstdint>
#include <vector>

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
// data field. A track with no address field at all (one of another format,
// or nothing but sync) starts at the first cell of its widest run of sync
// groups, so that the cut falls where nothing else lies; at cell 0 when it
// has none. Writing a track image to a diskette starts each track by the
// same rule.
TrackStart savedTrackStart(const Track& track);

// A field of the 16-sector format as cells [begin, begin + length), its
// epilogue included where it has one; begin lies within the revolution, the
// end may go round past it.
struct FieldSpan {
    uint32_t begin;
    uint32_t length;
    // A cut may follow it: a data field, or an address field whose data
    // field is missing. An address field with its data field after it may
    // not be parted from it.
    bool mayEndBeforeCut;
    bool address;    // an address field, or else a data field
    uint8_t sector;  // as the address field (the data field's own) names it
};

// The address and data fields that scanTrack finds, in order of position.
std::vector<FieldSpan> fieldSpans(const TrackBits& bits);

}  // namespace formats
