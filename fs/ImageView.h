// The sector view of an image file of any type the suite knows, and of the
// other things a diskette's sectors are known from.
#pragma once

#include <string>

#include "formats/Diskette.h"
#include "formats/ImageFiles.h"
#include "formats/SectorVote.h"
#include "fs/SectorView.h"
#include "lib/pc/Files.h"

namespace fs {

struct ImageView {
    // The image's type; for a sector image the order its sectors were taken
    // in, which is not the name's when `orderByContent` (the catalog shows
    // the other).
    formats::ImageFormat format = formats::ImageFormat::DosOrder;
    bool orderByContent = false;
    // A sector image's whole track records, at most 35: an image cut short
    // (a read ended early) holds fewer, and the tracks past them are unknown.
    int records = 0;
    SectorView view{formats::Diskette::kTracks, formats::kSectorsPerTrack};
};

// Reads `path` through `files`: a sector image's sectors (0xBD ones
// unknown), in the order its catalog shows, a .d13's 13 a track; a track
// image's (.woz, .nib, .nb2, a capture image) as the suite's own decoder
// finds them on its whole tracks, a sector that no track holds intact
// unknown. A sector image shorter than its type's size, as a read that
// ended early leaves one, gives the tracks it holds. False on failure with
// `status` as the file-error convention has it (100 for a sector image
// longer than its type's size, a track image that is damaged or not of its
// type's size).
bool readImageView(pc::FileSystem& files, const std::string& path, ImageView& image,
                   pc::FileStatus& status);

// The intact sectors of the diskette's whole tracks 0 to 34.
SectorView viewOfDiskette(const formats::Diskette& diskette);

// The sectors a vote of captures decided: known where it took a content,
// not comparable where the reads disagree with no majority, unknown where
// none read.
SectorView viewOfVote(const formats::DiskDecision& decision);

}  // namespace fs
