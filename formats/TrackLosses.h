// What an image file that holds one revolution of each track, as it reads
// once, cannot keep of a track: zones that read differently from pass to
// pass and timing that only one sequencer table follows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/Diskette.h"

namespace formats {

// Appends a line "`where`: ..." to `warnings` for each such thing `track`
// has. `unit` is what the file keeps of the track ("bits", "bytes"): such
// zones are saved as they read clean.
void noteTrackLosses(const Track& track, const std::string& where, std::string_view unit,
                     std::vector<std::string>& warnings);

}  // namespace formats
