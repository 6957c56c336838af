// The built-in sample diskette, so that a first run needs no file.
#pragma once

#include <vector>

#include "formats/Diskette.h"
#include "sim/Faults.h"

namespace sim {

// What the sample's tracks hold: a DOS 3.3 volume (VTOC, catalog, a few
// files with their track/sector lists, one of them deleted) laid over
// sectors that each start with a line of text naming their track and
// sector, followed by a pattern of both numbers.
std::vector<uint8_t> sampleImage();

// The defects of the sample: a weak sector that needs more than one pass, a
// sector whose intact reads do not always give the same data, a sector whose
// data field is damaged and never reads, a sector that reads right only the
// first time, and a track recorded about half a quarter track off the centre
// that reads only with the head nudged towards it.
std::vector<DiskFault> sampleDefects();

// The sample image recorded as standard tracks, with its defects.
formats::Diskette sampleDiskette();

}  // namespace sim
