// rawconv with no output file: what the captures of each track are and what
// they read. Per head position the captures by sequencer table and head
// offset, with their sizes and how their streams ended; per sector of a
// whole track the intact reads and the different contents among them.
#pragma once

#include <span>

#include "formats/CaptureImage.h"
#include "formats/CaptureTracks.h"
#include "formats/SectorVote.h"
#include "lib/pc/Console.h"

namespace rawconv {

void printTrackReport(pc::Console& console, std::span<const formats::CaptureBlock> blocks,
                      const formats::DiskDecision& decision);

}  // namespace rawconv
