// How a sector read from the diskette compares with its record in the image,
// and the tally of a whole run: how many sectors came out each way and on
// which tracks.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/reader/SectorImageFile.h"
#include "src/reader/TrackRoad.h"

namespace imgverify {

enum Verdict : uint8_t {
    vSame = 0,           // read intact, the same bytes as the image
    vDiffers = 1,        // read intact, other bytes than the image
    vUnreadable = 2,     // never read intact
    vNotComparable = 3,  // the image holds nothing to compare: the fill of a sector image
                         // (unread when it was made), or no intact sector on a track image's track
};
constexpr int kVerdicts = 4;

// The code of each verdict in the track line, two characters; a blank goes
// before each, as in the readers' lines.
constexpr std::array<std::string_view, kVerdicts> kVerdictCodes = {"==", "!=", "??", "BD"};

using tVerdicts = std::array<Verdict, 16>;

// A sector of nothing but the fill byte. Its real content might have been
// 256 bytes of 0xBD; nobody can tell, so it is not compared.
bool isFill(const rwts::tSec& sector);

// Which sectors of a track the image holds as something to compare with.
using tComparable = std::array<bool, 16>;

// The verdict on each sector of a track: `st` and `buf` as the track road
// brought them, `record` the image's record of the track, `comparable`
// the sectors of it that hold what the diskette should. A track of 13
// sectors has verdicts for its first 13 entries; the others are not
// comparable and count for nothing.
tVerdicts compareTrack(const reader::tStatus& st, const reader::tBuf& buf,
                       const reader::tBuf& record, const tComparable& comparable, int sectors = 16);

// The sectors of a sector image's record that are compared: all but those
// of nothing but the fill byte, of the first `sectors`.
tComparable comparableSectors(const reader::tBuf& record, int sectors = 16);

// compareTrack with comparableSectors of the record.
tVerdicts compareTrack(const reader::tStatus& st, const reader::tBuf& buf,
                       const reader::tBuf& record);

using TrackSet = std::bitset<reader::kImageRecords>;

class Tally {
public:
    // The first `sectors` verdicts of a track.
    void add(uint8_t tr, const tVerdicts& verdicts, int sectors = 16);

    int tracksChecked() const { return tracksChecked_; }
    int sectors(Verdict v) const { return sectors_[v]; }
    // The tracks that hold at least one sector with verdict `v`.
    const TrackSet& tracks(Verdict v) const { return tracks_[v]; }

private:
    int tracksChecked_ = 0;
    std::array<int, kVerdicts> sectors_{};
    std::array<TrackSet, kVerdicts> tracks_{};
};

// The tracks of `set` in ascending order, runs of three or more written as
// ranges: "0-4, 7, 9, 10, 12-34". Empty for an empty set.
std::string trackList(const TrackSet& set);

}  // namespace imgverify
