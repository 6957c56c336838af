// A track kept as flux, as a WOZ 2.1 file keeps it: the time from each flux
// transition to the next over one revolution, in ticks of 125 ns. Its bit
// cells come out of a phase-locked loop, as a drive's data separator finds
// them, so that from there on the track is a bit stream like any other.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/Diskette.h"

namespace formats {

// A flux byte of this value is 255 ticks with no transition yet: the time
// goes on into the next byte.
inline constexpr uint8_t kFluxCarry = 255;

// The cell a 5.25-inch disk is written with, in ticks: 4 us.
inline constexpr uint8_t kNominalCellTicks = 32;

// The bit cells of one revolution of flux, for cells of `cellTicks` ticks
// nominally (the file's bit timing). The loop first finds the cell the
// capture was made with (a drive that turned slow or fast stretches every
// cell alike) from the intervals of about one cell, then follows the track
// from a lock it gains over the end of the revolution, which comes round
// into its start. Nothing with `reason` set when the flux holds no
// transition, or stands for more cells than a track holds.
std::optional<TrackBits> bitsFromFlux(std::span<const uint8_t> flux, uint8_t cellTicks,
                                      std::string& reason);

}  // namespace formats
