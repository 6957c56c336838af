// The sector image the readers write: 35 records of 4096 bytes, one a track
// in track order, each the track's 16 sectors; no header. Unread sectors
// hold the fill byte. The sectors of a record are in logical (DOS 3.3)
// order, or in ProDOS order when the image layer says the name wants it
// (.po), as every other tool reads such a file. Every failure ends the
// program by the file-error convention (the error number as exit code).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/ImageFiles.h"
#include "lib/pc/Console.h"
#include "lib/pc/Files.h"
#include "lib/rwts/SectorReader.h"

namespace reader {

// One track: 16 sectors by logical number.
using tBuf = std::array<rwts::tSec, 16>;

// What the readers store for a sector they could not read.
constexpr uint8_t kFill = 0xBD;

// The records of a whole image, one a track.
constexpr int kImageRecords = formats::kImageRecords;

// A name that stands for a track image (.woz, .nib) is refused before the
// drive starts: sectors read through the bridge's decoding cannot make an
// honest track image, and trackraw with rawconv can. So is a .d13: the
// bridge's sector frames carry 16-sector fields only, and a 13-sector
// diskette's sectors come from raw captures.
constexpr int kExitTrackImageName = 26;

// Ends the program with the refusal and kExitTrackImageName when `fn` names
// a track image or a 13-sector image; returns otherwise.
void refuseTrackImageName(pc::Console& console, const std::string& fn);

class SectorImageFile {
public:
    SectorImageFile(pc::FileSystem& files, pc::Console& console)
        : files_(files), console_(console) {}

    // Opens the image `fn` is to become: its records go to the temporary
    // NAME.part beside it as they come, and `fn` keeps what it held until
    // close() puts the new image in its place. A run that dies before
    // (SIGKILL, a power cut) leaves `fn` as it was and what it read in
    // NAME.part; one that ends by a file error leaves `fn` and no
    // temporary. Refused: a name that is not a regular file (a FIFO, a
    // device), a file holding a capture image, and an image another run is
    // writing (32).
    void create(const std::string& fn);
    // Appends one track's record, its sectors given in logical order. A
    // record not written whole is error 101, whatever the system said.
    void append(const tBuf& buf);
    // Flushes the new image to the disk and puts it in the place of `fn`.
    void close();
    // The end of a run that a command the bridge refused cut short: the
    // tracks read by then become the image, as after Esc; with none read,
    // `fn` stays as it was.
    void keepAfterRefusal();

private:
    pc::FileSystem& files_;
    pc::Console& console_;
    std::string fn_;
    formats::ImageFormat format_ = formats::ImageFormat::DosOrder;
    std::unique_ptr<pc::File> fl_;
    int records_ = 0;
};

}  // namespace reader
