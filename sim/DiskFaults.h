// Puts the disk faults of a plan onto a diskette: damaged fields and wrong
// track numbers are written into the bit streams; weak, worn and varying
// spots, off-centre recordings and table-dependent tracks are marked on the
// tracks.
#pragma once

#include <string>
#include <vector>

#include "formats/Diskette.h"
#include "sim/Faults.h"

namespace sim {

// What a sector that `varies` reads the other way: the same 256 bytes with
// these bits of this byte flipped, in a data field whose checksum is right
// for it.
constexpr int kVariedByte = 128;
constexpr uint8_t kVariedBits = 0x01;

// False with `error` set when a fault names a track or sector the diskette
// does not have; the message begins with the fault's plan line.
bool applyDiskFaults(formats::Diskette& disk, const std::vector<DiskFault>& faults,
                     std::string& error);
inline bool applyDiskFaults(formats::Diskette& disk, const FaultPlan& plan, std::string& error) {
    return applyDiskFaults(disk, plan.disk, error);
}

}  // namespace sim
