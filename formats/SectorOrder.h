// How the sectors of a 16-sector track are numbered by the disk (physical:
// the number in the address field), by DOS 3.3 (logical) and by ProDOS.
#pragma once

#include <array>
#include <cstdint>

namespace formats {

inline constexpr int kSectorsPerTrack = 16;
inline constexpr int kSectorBytes = 256;
inline constexpr int kTrackRecordBytes = kSectorsPerTrack * kSectorBytes;  // 4096

// DOS 3.3 logical sector carried by each physical sector. DOS reads logical
// sectors in descending order, so consecutive logical sectors lie two
// physical sectors apart.
inline constexpr std::array<uint8_t, kSectorsPerTrack> kDosLogicalOfPhysical = {
    0, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 15,
};

// The inverse: the physical sector that carries each DOS 3.3 logical sector.
inline constexpr std::array<uint8_t, kSectorsPerTrack> kPhysicalOfDosLogical = {
    0, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 15,
};

// Physical sector of each 256-byte half block of a ProDOS-order track: block
// b of the track is made of the sectors at entries 2b and 2b + 1, so block 0
// is physical 0 and 2, block 4 is physical 1 and 3.
inline constexpr std::array<uint8_t, kSectorsPerTrack> kPhysicalOfProdos = {
    0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,
};

}  // namespace formats
