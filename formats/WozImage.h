// WOZ disk images (versions 1 and 2, 5.25-inch disks): tracks stored as the
// exact bit streams of one revolution, with a map from quarter-track
// positions to tracks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Diskette.h"

namespace formats {

// The diskette in a WOZ file held in memory. A recording is heard at the
// quarters the map names for it and centred on the whole track among each
// run of them (see centreByRuns). On failure returns nothing and sets
// `error` to the reason.
std::optional<Diskette> parseWoz(std::span<const uint8_t> file, std::string& error);

// A WOZ 2 file of the diskette: INFO, TMAP and TRKS chunks, track bits in
// 512-byte blocks from block 3 on, CRC filled in. Only the tracks some
// quarter maps to are stored. What a WOZ file cannot hold (weak zones,
// tracks only one sequencer table reads) is named in `warnings`. The INFO
// creator field names the suite and `program`, the program that writes the
// file ("lork rawconv"), or the suite alone when no program is named.
std::vector<uint8_t> buildWoz2(const Diskette& diskette, std::vector<std::string>& warnings,
                               std::string_view program = {});

}  // namespace formats
