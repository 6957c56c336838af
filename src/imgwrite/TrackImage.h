// What imgwrite sends for each track of a track image (.woz, .nib, a
// capture image): the track's own cells, fitted to one revolution, packed
// into the same 6349 bytes a sector track takes before its end marker, so
// that the bridge's time check and replies judge it as they judge a sector
// track.
//
// The stream is 792 cells of sync groups, then the revolution from the first
// cell of the gap the track starts in. The last 792 cells of the stream run
// over its first ones, which are sync: on a drive that turns at its nominal
// speed the track ends exactly where it began, and one that turns a little
// fast or slow moves the seam only within that gap.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/Diskette.h"
#include "formats/ImageFiles.h"
#include "formats/TrackFit.h"
#include "src/imgwrite/TrackProc.h"

namespace imgwrite {

struct TrackPlan {
    enum class Kind {
        Stream,       // the track, fitted
        Unformatted,  // nothing recorded: written as no flux transitions
        Unwritable,   // cannot be written faithfully; left as it is
        NotInImage,   // the image does not hold it at all; left as it is
    };
    Kind kind = Kind::Unformatted;
    // Why an Unwritable track is: the fitting's problem, or None for a
    // byte 0x22 in the stream.
    formats::FitProblem problem = formats::FitProblem::None;
    uint32_t fixedCells = 0;     // for TooLong
    formats::FieldPlace weak{};  // for WeakField
    // Why a NotInImage track is not in it.
    formats::TrackAbsence absence = formats::TrackAbsence::None;
    // kStreamBytes bytes, end marker not included; Stream and Unformatted.
    std::vector<uint8_t> stream;
};

// The plan for whole track `track` of a track image, null where the image
// records nothing; `absence` says whether the image holds the track at all.
TrackPlan planTrack(const formats::Track* track,
                    formats::TrackAbsence absence = formats::TrackAbsence::None);

// The plans of whole tracks 0 to 34 of a track image.
std::array<TrackPlan, formats::Diskette::kTracks> planTracks(const formats::ProgramImage& image);

}  // namespace imgwrite
