// The layout of a WOZ file, as its reader and its writer both need it:
// the header, the chunks and the fields of INFO, in bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "formats/Diskette.h"

namespace formats::woz {

inline constexpr size_t kHeaderBytes = 12;  // "WOZn", FF 0A 0D 0A, CRC-32
inline constexpr std::array<uint8_t, 4> kHeaderTail = {0xFF, 0x0A, 0x0D, 0x0A};
inline constexpr size_t kChunkHeaderBytes = 8;  // id, little-endian size
inline constexpr size_t kInfoBytes = 60;
// TMAP, and FLUX after it, name one TRKS entry for each quarter track.
inline constexpr size_t kMapBytes = Diskette::kQuarterTracks;
inline constexpr uint8_t kNoEntry = 0xFF;
inline constexpr uint8_t kDiskType525 = 1;
inline constexpr uint8_t kDiskType35 = 2;

// INFO, by the place of each field in the chunk's data. Version 2 added the
// fields from the disk sides on, version 3 (WOZ 2.1) the flux fields.
inline constexpr size_t kInfoVersion = 0;
inline constexpr size_t kInfoDiskType = 1;
inline constexpr size_t kInfoWriteProtected = 2;
inline constexpr size_t kInfoSynchronized = 3;
inline constexpr size_t kInfoCleaned = 4;
inline constexpr size_t kInfoCreator = 5;
inline constexpr size_t kCreatorBytes = 32;
inline constexpr size_t kInfoDiskSides = 37;
inline constexpr size_t kInfoBootSectorFormat = 38;
inline constexpr size_t kInfoBitTiming = 39;  // the cell, in 125 ns ticks
inline constexpr size_t kInfoCompatibleHardware = 40;
inline constexpr size_t kInfoRequiredRam = 42;
inline constexpr size_t kInfoLargestTrack = 44;  // in blocks
inline constexpr size_t kInfoFluxBlock = 46;     // the block the FLUX chunk begins at
inline constexpr size_t kInfoLargestFlux = 48;   // in blocks

// WOZ 1 tracks: fixed 6656-byte records, bits first, then the number of
// bytes used and the number of bits.
inline constexpr size_t kWoz1TrackRecord = 6656;
inline constexpr size_t kWoz1BitBytes = 6646;
inline constexpr size_t kWoz1BitCountAt = 6648;

// WOZ 2 tracks: 160 entries of starting block, block count (16 bits each)
// and bit count (32 bits; for a flux track the count of its bytes); the
// track's bytes at starting block * 512 in the file.
inline constexpr size_t kBlockBytes = 512;
inline constexpr size_t kTrkEntries = 160;
inline constexpr size_t kTrkEntryBytes = 8;
// Header, INFO and TMAP chunks, TRKS chunk header and entries: 1536 bytes,
// so the first track starts at block 3.
inline constexpr size_t kFirstTrackBlock = 3;

inline uint16_t le16(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}
inline uint32_t le32(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
           (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
inline void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}
inline void putId(std::vector<uint8_t>& out, std::string_view id) {
    out.insert(out.end(), id.begin(), id.end());
}

}  // namespace formats::woz
