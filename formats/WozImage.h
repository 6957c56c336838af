// WOZ disk images (versions 1, 2 and 2.1, 5.25-inch disks): tracks stored
// as the exact bit streams of one revolution, or (2.1) as the flux
// transitions of one, with maps from quarter-track positions to tracks.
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
// run of them. A quarter the FLUX chunk names is heard as that flux track,
// made bits by a phase-locked loop, whatever TMAP names there. What INFO
// and META say of the diskette goes into its facts. On failure returns
// nothing and sets `error` to the reason.
std::optional<Diskette> parseWoz(std::span<const uint8_t> file, std::string& error);

// A WOZ 2 file of the diskette: INFO, TMAP and TRKS chunks, track bits in
// 512-byte blocks from block 3 on, CRC filled in. Only the tracks some
// quarter maps to are stored. A track loaded from flux that still holds the
// cells its flux made keeps the flux too (a WOZ 2.1 file, FLUX chunk after
// the tracks); the bits are there for every reader. While every track is
// the one the diskette's file put there, what that file said is said again:
// the cross-track synchronization (each track then starts where it did),
// the cleaning, the boot sector format, hardware and memory, and META.
// What a WOZ file cannot hold (weak zones, tracks only one sequencer table
// reads) is named in `warnings`. The INFO creator field names the suite and
// `program`, the program that writes the file ("lork rawconv"), or the
// suite alone when no program is named.
std::vector<uint8_t> buildWoz2(const Diskette& diskette, std::vector<std::string>& warnings,
                               std::string_view program = {});

}  // namespace formats
