// A track of a track image made ready to go back onto a diskette: one
// revolution of the drive exactly, so that a stream that goes once round
// puts the track down as it is. The track starts where a saved track starts
// (TrackStart), in its widest gap, and is fitted within its gaps only: whole
// sync groups taken out or added, groups made a cell longer or shorter, and
// the splices a writer left in a gap written as the sync around them. No
// cell of a field, or between an address field and its data field, is
// changed.
#pragma once

#include <cstdint>

#include "formats/CaptureTracks.h"
#include "formats/Diskette.h"

namespace formats {

// One revolution of a drive that turns at 300 rpm, at 4 us a cell.
inline constexpr uint32_t kRevolutionCells = kNominalRevolutionCells;

// The longest run of zero cells in a gap that is taken for a splice: where
// a writer that wrote the track in one go ended its write on what it wrote
// first, or where a capture tool joined the revolution's end to its start.
// Such a seam leaves a few cells without a transition, less than a byte; it
// is no part of what the track holds, and it is written as sync. A longer
// run of zero cells in a gap is meant to be there (copy protection reads
// such a stretch and wants it to come out random) and is written as it is,
// no transitions, so that the copy reads as randomly as the original. Two
// disk bytes' worth: far more than a seam leaves, far less than a stretch a
// program could read as a byte of noise and check.
inline constexpr uint32_t kLongestSplice = 16;

enum class FitProblem {
    None,
    // Three zero cells in a row (or a weak, worn or two-way spot) inside a
    // field, or between an address field and its data field: there the
    // drive's read amplifier makes up bits of its own, so the field reads
    // differently each time and a copy would hold one reading of it.
    WeakField,
    // The fields and what lies between them need more cells than a
    // revolution, even with every gap down to kMinGapGroups groups.
    TooLong,
    // No run of at least kMinGapGroups sync groups where the track starts
    // (nor groups added there), or no group for the last few cells of the
    // fitting to change.
    NoGap,
};

// Where a weak spot lies: in which field of which sector, and from which
// cell of the track as the image holds it.
struct FieldPlace {
    enum class Part { Address, BetweenFields, Data };
    Part part = Part::Address;
    uint8_t sector = 0;  // as its address field names it
    uint32_t cell = 0;
};

struct FittedTrack {
    FitProblem problem = FitProblem::None;
    // Exactly the revolution asked for, from the first cell of the gap the
    // track starts in; empty when the track has a problem.
    TrackBits bits;
    // What the fitting did: 10-cell groups added to the gap it starts in,
    // groups taken out of its gaps, groups written a cell shorter (10 as 9)
    // or longer (9 as 10), splices written as sync.
    int groupsAdded = 0;
    int groupsRemoved = 0;
    int groupsShortened = 0;
    int groupsLengthened = 0;
    int splices = 0;
    // The cells that no gap can give up: fields, what lies between them,
    // and the kMinGapGroups groups every gap keeps. Set for TooLong.
    uint32_t fixedCells = 0;
    // The weak spot, for WeakField.
    FieldPlace weak;
};

// True when the track has no flux transition at all: nothing recorded.
bool holdsNoFlux(const TrackBits& bits);

// The track fitted to `cells` cells. The gaps are the runs of at least
// kMinGapGroups groups outside the fields scanTrack finds. A track shorter
// than the revolution gets groups at the beginning of the gap it starts in;
// a longer one gives up groups from its widest gaps first, one at a time
// (the gap it starts in last among equals), none below kMinGapGroups; the
// few cells left below a whole group come from writing that many groups a
// cell shorter, or, where all are of 9 cells, one group more out and that
// many written a cell longer.
FittedTrack fitTrack(const Track& track, uint32_t cells = kRevolutionCells);

}  // namespace formats
