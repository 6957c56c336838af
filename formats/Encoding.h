// The two codes a track's sectors may be written in, side by side: the
// 6-and-2 code of the 16-sector format (DOS 3.3, ProDOS, the Agat's driver)
// and the 5-and-3 code of the 13-sector format (DOS 3.1 to 3.2.1). A track
// tells which it holds by the last byte of its address mark; every layer
// that reads sectors asks the track, not the file name.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "formats/FiveAndThree.h"
#include "formats/Gcr.h"
#include "formats/SectorOrder.h"

namespace formats {

enum class Encoding : uint8_t { SixAndTwo, FiveAndThree };

struct EncodingTraits {
    uint8_t addressMark;  // the prologue's third byte: D5 AA 96 or D5 AA B5
    int sectors;          // sectors a track
    int fieldBytes;       // disk bytes of a data field, checksum included
};

inline constexpr EncodingTraits kSixAndTwoTraits = {0x96, kSectorsPerTrack, kDataFieldBytes};
inline constexpr EncodingTraits kFiveAndThreeTraits = {0xB5, 13, kFiveAndThreeFieldBytes};

constexpr const EncodingTraits& traitsOf(Encoding e) {
    return e == Encoding::FiveAndThree ? kFiveAndThreeTraits : kSixAndTwoTraits;
}

// The most sectors a track of either code has, for arrays indexed by sector.
inline constexpr int kMaxSectorsPerTrack = kSectorsPerTrack;

// The track record of a sector image keeps sector `physical` (the number in
// its address field) at this index: DOS 3.3's logical order for 16 sectors;
// for 13 the number itself, since DOS 3.2 lays its sectors round the track
// in an interleaved order and numbers them as it reads them.
constexpr int recordSectorOf(Encoding e, int physical) {
    return e == Encoding::FiveAndThree ? physical : kDosLogicalOfPhysical[physical];
}

// The sector of a data field of either code: `diskBytes` must hold the
// code's fieldBytes. False, `out` unchanged, when a byte is not in the code
// or the checksum does not come out.
bool decodeField(Encoding e, std::span<const uint8_t> diskBytes, std::span<uint8_t, 256> out);

// Whether decodeField would take the field, without rebuilding the sector:
// the check of a scan that only needs to know which fields are intact.
bool fieldIntact(Encoding e, std::span<const uint8_t> diskBytes);

}  // namespace formats
