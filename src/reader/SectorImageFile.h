// The sector image the readers write (and imgverify reads back): 35 records
// of 4096 bytes, one a track in track order, each the track's 16 sectors in
// logical (DOS 3.3) order; no header. Unread sectors hold the fill byte.
// Every failure ends the program by the file-error convention (the error
// number as exit code).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/pc/Console.h"
#include "lib/pc/Files.h"
#include "lib/rwts/SectorReader.h"

namespace reader {

// One track: 16 sectors by logical number.
using tBuf = std::array<rwts::tSec, 16>;

// What the readers store for a sector they could not read.
constexpr uint8_t kFill = 0xBD;

// The records of a whole image, one a track.
constexpr int kImageRecords = 35;

class SectorImageFile {
public:
    SectorImageFile(pc::FileSystem& files, pc::Console& console)
        : files_(files), console_(console) {}

    // Creates `fn`, or empties it when it exists.
    void create(const std::string& fn);
    // Appends one track's record. A record not written whole is error 101,
    // whatever the system said.
    void append(const tBuf& buf);
    // Opens `fn`, as it is, for reading its records in order.
    void open(const std::string& fn);
    // Reads the next record. A record not there whole (the image ends early,
    // or the system fails) is error 100.
    void read(tBuf& buf);
    void close();

private:
    pc::FileSystem& files_;
    pc::Console& console_;
    std::string fn_;
    std::unique_ptr<pc::File> fl_;
    // Whole records read so far, for the report of an image cut short.
    int recordsRead_ = 0;
};

}  // namespace reader
