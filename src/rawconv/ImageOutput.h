// rawconv's two kinds of output. A sector image (.dsk, .do in DOS order,
// .po in ProDOS order) holds every sector as the captures of its track
// decide it, with the readers' fill for a sector they leave undecided. A
// track image (.woz, .nib) holds each track as its best capture went once
// round it, for emulators and tools that want the track itself.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "formats/CaptureTracks.h"
#include "formats/ImageFiles.h"
#include "formats/SectorVote.h"
#include "lib/pc/Console.h"
#include "lib/pc/Files.h"

namespace rawconv {

// Writes `bytes` as the file `name`; a file error ends the program by the
// file-error convention.
void writeOutputFile(pc::FileSystem& files, pc::Console& console, const std::string& name,
                     std::span<const uint8_t> bytes);

// A track line per track with the decision of each sector, then the sector
// image written, then the sectors filled with 0xBD, each named.
void writeSectorImage(pc::FileSystem& files, pc::Console& console, const std::string& name,
                      formats::ImageFormat format, const formats::DiskDecision& decision);

// A track line per track naming the capture it is built from, then the
// image written through the formats' savers, then the tracks left
// unformatted. What the saver could not hold goes to `diagnostics`.
void writeTrackImage(pc::FileSystem& files, pc::Console& console, std::ostream& diagnostics,
                     const std::string& name, formats::ImageFormat format,
                     std::span<const formats::CaptureBlock> blocks,
                     std::span<const formats::CaptureUse> uses);

}  // namespace rawconv
