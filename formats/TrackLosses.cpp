/*
 * Turns what a track holds beyond one plain reading into warning lines, one per kind of loss
 * however many zones there are; the track itself is not changed.
 */
#include "formats/TrackLosses.h"

namespace formats {

void noteTrackLosses(const Track& track, const std::string& where, std::string_view unit,
                     std::vector<std::string>& warnings) {
    const std::string clean = ", saved as clean " + std::string(unit);
    if (!track.weak.empty()) warnings.push_back(where + ": weak zones cannot be stored" + clean);
    if (!track.alternatives.empty())
        warnings.push_back(where + ": spots that read two ways cannot be stored, saved one way");
    if (!track.worn.empty()) warnings.push_back(where + ": worn zones cannot be stored" + clean);
    // A negative onlyTable adds no line; 0 counts as a table and does.
    if (track.onlyTable >= 0)
        warnings.push_back(where + ": timing for sequencer table " +
                           std::to_string(track.onlyTable) + " cannot be stored");
}

}  // namespace formats
