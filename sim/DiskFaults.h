// Puts the disk faults of a plan onto a diskette: damaged fields and wrong
// track numbers are written into the bit streams, weak spots, off-centre
// recordings and table-dependent tracks are marked on the tracks.
#pragma once

#include <string>
#include <vector>

#include "formats/Diskette.h"
#include "sim/Faults.h"

namespace sim {

// False with `error` set when a fault names a track or sector the diskette
// does not have; the message begins with the fault's plan line.
bool applyDiskFaults(formats::Diskette& disk, const std::vector<DiskFault>& faults,
                     std::string& error);
inline bool applyDiskFaults(formats::Diskette& disk, const FaultPlan& plan, std::string& error) {
    return applyDiskFaults(disk, plan.disk, error);
}

}  // namespace sim
