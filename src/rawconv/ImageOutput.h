// rawconv's two kinds of output. A sector image (.dsk, .do in DOS order,
// .po in ProDOS order) holds every sector as the captures of its track
// decide it, with the readers' fill for a sector they leave undecided. A
// track image (.woz, .nib) holds each track as its best capture went once
// round it, for emulators and tools that want the track itself.
#pragma once

#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/CaptureTracks.h"
#include "formats/ImageFiles.h"
#include "formats/SectorVote.h"
#include "lib/pc/Console.h"
#include "lib/pc/Files.h"

namespace rawconv {

// The file rawconv writes. It is made when the run begins, before any track
// is worked on, so that an OUT that cannot be written (a missing folder, no
// permission) ends the run at once; and it takes OUT's place only once it
// is written whole, so a failure (a full disk) leaves what OUT held. A file
// error ends the program by the file-error convention.
class OutputFile {
public:
    OutputFile(pc::FileSystem& files, pc::Console& console, std::string name);

    const std::string& name() const { return name_; }
    // Writes the whole image and puts the file in OUT's place.
    void write(std::span<const uint8_t> bytes);

private:
    pc::Console& console_;
    std::string name_;
    std::unique_ptr<pc::File> file_;
};

// A track line per track with the decision of each sector, then the sector
// image written, then the sectors filled with 0xBD, each named.
void writeSectorImage(pc::Console& console, OutputFile& out, formats::ImageFormat format,
                      const formats::DiskDecision& decision);

// A track line per track naming the capture it is built from, then the
// image written through the formats' savers, then the tracks left
// unformatted. What the saver could not hold goes to `diagnostics`.
void writeTrackImage(pc::Console& console, std::ostream& diagnostics, OutputFile& out,
                     formats::ImageFormat format, std::span<const formats::CaptureBlock> blocks,
                     std::span<const formats::CaptureUse> uses, const formats::DiskDecision& votes);

}  // namespace rawconv
