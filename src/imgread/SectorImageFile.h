// The sector image the readers write: 35 records of 4096 bytes, one a track
// in track order, each the track's 16 sectors in logical (DOS 3.3) order;
// no header. Unread sectors hold the fill byte. Every failure ends the
// program by the file-error convention (the error number as exit code).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/pc/Console.h"
#include "lib/pc/Files.h"
#include "lib/rwts/SectorReader.h"

namespace imgread {

// One track: 16 sectors by logical number.
using tBuf = std::array<rwts::tSec, 16>;

// What the readers store for a sector they could not read.
constexpr uint8_t kFill = 0xBD;

class SectorImageFile {
public:
    SectorImageFile(pc::FileSystem& files, pc::Console& console)
        : files_(files), console_(console) {}

    // Creates `fn`, or empties it when it exists.
    void create(const std::string& fn);
    // Appends one track's record. A record not written whole is error 101,
    // whatever the system said.
    void append(const tBuf& buf);
    void close();

private:
    pc::FileSystem& files_;
    pc::Console& console_;
    std::string fn_;
    std::unique_ptr<pc::File> fl_;
};

}  // namespace imgread
