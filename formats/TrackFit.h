// A track of a track image made ready to go back onto a diskette: one
// revolution of the drive exactly, so that a stream that goes once round
// puts the track down as it is. The track starts where a saved track starts
// (TrackStart), in its widest gap, and is fitted by whole sync groups taken
// out of its gaps or added to the gap it starts in; no cell of a field, or
// between an address field and its data field, is changed.
#pragma once

#include <cstdint>

#include "formats/CaptureTracks.h"
#include "formats/Diskette.h"

namespace formats {

// One revolution of a drive that turns at 300 rpm, at 4 us a cell.
inline constexpr uint32_t kRevolutionCells = kNominalRevolutionCells;

enum class FitProblem {
    None,
    // Three zero cells in a row (or weak, worn or two-way spots): there the
    // drive's read amplifier makes up bits of its own, so the track reads
    // differently each time, and a copy would hold one reading of it.
    RandomZone,
    // More cells than a revolution even with every gap down to
    // kMinGapGroups groups.
    TooLong,
    // No run of at least kMinGapGroups sync groups where the track starts
    // (nor groups added there), or none of the groups the last few cells
    // of the fitting need.
    NoGap,
};

struct FittedTrack {
    FitProblem problem = FitProblem::None;
    // Exactly the revolution asked for, from the first cell of the gap the
    // track starts in; empty when the track has a problem.
    TrackBits bits;
    // What the fitting did: 10-cell groups added to the gap it starts in,
    // groups taken out of its gaps, and 10-cell groups written as 9-cell
    // ones (which is how a length that is not a multiple of ten comes out
    // exact).
    int groupsAdded = 0;
    int groupsRemoved = 0;
    int groupsShortened = 0;
    // The cells that no gap can give up: fields, what lies between them,
    // and the kMinGapGroups groups every gap keeps. Set for TooLong.
    uint32_t fixedCells = 0;
};

// True when the track has no flux transition at all: nothing recorded.
bool holdsNoFlux(const TrackBits& bits);

// The track fitted to `cells` cells. The gaps are the runs of at least
// kMinGapGroups groups outside the fields scanTrack finds. A track shorter
// than the revolution gets groups at the beginning of the gap it starts in;
// a longer one gives up groups from its widest gaps first, one at a time
// (the gap it starts in last among equals), none below kMinGapGroups; the
// few cells left below a whole group come from writing that many 10-cell
// groups as 9-cell ones.
FittedTrack fitTrack(const Track& track, uint32_t cells = kRevolutionCells);

}  // namespace formats
