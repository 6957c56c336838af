// The sectors a track decodes to, as the track readers return them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "formats/SectorOrder.h"

namespace formats {

// The sectors of a track by the number in their address fields: whether
// each was found intact and, when it was, its bytes. A sector not found
// reads as zeros, so that two tracks' results are equal exactly when the
// same sectors read intact with the same bytes.
//
// The flags and the bytes are kept side by side in plain arrays on
// purpose, not as an array of std::optional: GCC 12.2 at -O2 and -O3
// miscompiles a caller of a function in another translation unit that
// returns std::array<std::optional<std::array<uint8_t, 256>>, N> when the
// caller reads only the flags of its copy. It reads them from stack memory
// the result was never written to, and counts garbage. This layout
// compiles right, and a test counts the sectors the way such a caller does.
template <int N>
class DecodedSectors {
public:
    bool intact(int sector) const { return intact_[sector]; }
    // The sector's bytes; all zeros when it was not found intact.
    const std::array<uint8_t, kSectorBytes>& data(int sector) const { return data_[sector]; }
    // How many sectors were found intact.
    int count() const { return static_cast<int>(std::count(intact_.begin(), intact_.end(), true)); }

    void set(int sector, const std::array<uint8_t, kSectorBytes>& bytes) {
        data_[sector] = bytes;
        intact_[sector] = true;
    }

    bool operator==(const DecodedSectors&) const = default;

private:
    std::array<std::array<uint8_t, kSectorBytes>, N> data_{};
    std::array<bool, N> intact_{};
};

}  // namespace formats
