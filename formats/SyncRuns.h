// The gaps of a track as what they are made of: runs of self-sync groups.
// A group is a byte FF followed by one or two zero cells before the next
// byte begins: the 10-cell group the 16-sector format writes, or the 9-cell
// one some formatters write. The sequencer lets the zeros vanish, and a few
// groups in a row pull it into step with the bytes after them.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/Diskette.h"

namespace formats {

// The shortest run taken for a gap that may be made wider or narrower. The
// bytes of a field follow one another without zero cells between them, so
// no group lies inside a field; the few groups between an address field and
// its data field (five or six in the 16-sector format) are left as they are.
inline constexpr int kMinGapGroups = 8;

struct SyncRun {
    uint32_t begin = 0;           // first cell of its first group
    uint32_t cells = 0;           // cells of all its groups; the run may go round past the end
    std::vector<uint8_t> groups;  // each group's length, 9 or 10, in track order
};

// Every run of at least `minGroups` groups on the circular track, in order
// of their first cells, framed as the sequencer frames the track once it has
// gone round (by then it is in step wherever sync lies). On a track made of
// nothing but groups the one run begins at its lowest group and goes once
// round. An FF followed by three zero cells is no group: a reader hears
// random bits there. Linear in the track's length.
std::vector<SyncRun> findSyncRuns(const TrackBits& bits, int minGroups = kMinGapGroups);

}  // namespace formats
