// Tracks of the 13-sector format: how DOS 3.2.1's INIT and RWTS lay one
// down, and its sectors read back from a track's bit stream. The sector
// image of a 13-sector diskette (.d13) holds 35 tracks of 13 sectors of 256
// bytes, each track's sectors by the number in their address field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/Diskette.h"
#include "formats/Encoding.h"
#include "formats/SectorOrder.h"

namespace formats {

inline constexpr int kThirteenSectors = kFiveAndThreeTraits.sectors;
inline constexpr size_t kThirteenRecordBytes = size_t{kThirteenSectors} * kSectorBytes;  // 3328
inline constexpr size_t kThirteenImageBytes =
    size_t{Diskette::kTracks} * kThirteenRecordBytes;  // 116,480

// The order in which DOS 3.2.1's INIT lays the sectors round a track, each
// three on from the one before, modulo 13: the interleave is in the
// address fields, not in a table of the DOS.
inline constexpr std::array<uint8_t, kThirteenSectors> kThirteenSectorOrder = {
    0, 10, 7, 4, 1, 11, 8, 5, 2, 12, 9, 6, 3};

// The layout, in sync groups: DOS 3.2.1's self-sync byte is FF followed by
// one zero cell, nine cells in all, since its controller cannot tell two
// zero cells in a row. RWTS writes ten of them before each data field; the
// gap before each address field is what INIT leaves at a drive's nominal
// speed once the data fields are written; the track's last sector ends on
// a few groups, and the gap before sector 0 takes the rest of the cells in
// whole groups (what is left below a group ends the track as one cells).
inline constexpr uint32_t kThirteenSyncCells = 9;
inline constexpr int kThirteenDataGapGroups = 10;
inline constexpr int kThirteenAddressGapGroups = 31;
inline constexpr int kThirteenTailGroups = 5;

// A 13-sector track as one write of `cells` cells lays it, from the write's
// first cell: the gap before sector 0, then for each sector in
// kThirteenSectorOrder its address field (D5 AA B5, volume, track, sector
// and checksum in 4-and-4, DE AA EB), an FF byte, the data gap and its data
// field (D5 AA AD, the 411 bytes of the 5-and-3 code, DE AA EB), the
// address gap between sectors and the tail after the last, and the one
// cells that make up the length. `record` is the track's 13 sectors by
// their numbers. A write longer than a revolution
// runs over its own first cells, which are sync; at the nominal speed a
// write of one revolution and one of the stream imgwrite sends leave the
// same track. `cells` must be at least kThirteenTrackFloorCells.
TrackBits thirteenSectorTrack(uint8_t track, std::span<const uint8_t, kThirteenRecordBytes> record,
                              uint32_t cells, uint8_t volume = 254);

// The cells of such a track without its first gap: a write must have at
// least these, and a few groups more to start the track in step.
inline constexpr uint32_t kThirteenTrackFloorCells =
    kThirteenSectors * (14 * 8 + 8 + kThirteenDataGapGroups * kThirteenSyncCells +
                        (3 + kFiveAndThreeFieldBytes + 3) * 8) +
    (kThirteenSectors - 1) * kThirteenAddressGapGroups * kThirteenSyncCells +
    kThirteenTailGroups * kThirteenSyncCells;

// The code a track's sectors are written in: the one with the more address
// fields whose checksum is right, read once round from bit 0; 6-and-2 on a
// track with as many of each, or none.
Encoding trackEncoding(const TrackBits& bits);

// The sectors of a 13-sector track that read cleanly, by sector number:
// address field of the code with a right checksum and, when expectedTrack
// >= 0, naming that track, and its data field intact. Read once round the
// track and a sector further, so that a field across the stream's end is
// found; the first good copy of a sector wins.
std::array<std::optional<std::array<uint8_t, kSectorBytes>>, kThirteenSectors>
decodeThirteenSectors(const TrackBits& bits, int expectedTrack);

// A diskette holding a .d13's sectors on 35 tracks of 13 sectors, each laid
// as one revolution of thirteenSectorTrack, volume 254.
Diskette thirteenImageToDiskette(std::span<const uint8_t, kThirteenImageBytes> image);

// The .d13 image of the whole tracks (quarters 4t) of a diskette. A sector
// that does not read cleanly as a 13-sector one is filled with 0xBD and
// named in a line appended to `warnings`.
std::vector<uint8_t> disketteToThirteenImage(const Diskette& diskette,
                                             std::vector<std::string>& warnings);

}  // namespace formats
