// Reads a track's bit stream offline the way the Disk II sequencer does and
// finds the sectors on it, with where each of their bytes lies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/DecodedSectors.h"
#include "formats/Diskette.h"
#include "formats/Gcr.h"
#include "formats/SectorOrder.h"

namespace formats {

// One byte as the sequencer frames it.
struct ReadByte {
    uint8_t value;
    uint32_t bit;     // first bit cell of the byte (its leading one), within the track
    uint32_t offset;  // the same, counted in bit cells from where reading began
};

// Reads `cellCount` bit cells from `startBit` on, round the circular stream
// as often as needed. Bits shift into an empty register; zeros shifted into
// an empty register vanish, and a byte is complete when bit 7 is set, after
// which the register empties. That is what lets self-sync bytes (FF and two
// zeros) pull the framing into step. Only bytes completed within the cells
// read are returned.
std::vector<ReadByte> readBytes(const TrackBits& bits, uint32_t startBit, uint32_t cellCount);

struct DataFieldLocation {
    uint32_t bit;  // first bit cell of the prologue's D5
    std::array<uint8_t, kDataFieldBytes> diskBytes;
    std::array<uint32_t, kDataFieldBytes> diskByteBits;  // first bit cell of each disk byte
    bool checksumOk;  // every byte is a 6-and-2 disk byte and the checksum matches
    bool epilogueOk;  // DE AA follow the checksum
    std::array<uint8_t, kSectorBytes> data;  // the sector; meaningful only when checksumOk
};

struct SectorLocation {
    uint32_t bit;  // first bit cell of the address prologue's D5
    // First bit cell of the 8 4-and-4 bytes: volume, track, sector, checksum.
    std::array<uint32_t, 8> addressByteBits;
    uint8_t volume;
    uint8_t track;
    uint8_t sector;
    bool checksumOk;  // volume ^ track ^ sector matches the checksum byte
    bool epilogueOk;  // DE AA follow the checksum
    // The data field, when its prologue follows within kDataFieldSearchBytes;
    // null otherwise. Held apart (about 2 KB of places and bytes) so that a
    // track of nothing but address fields makes a small scan, and copies of
    // a location share it.
    std::shared_ptr<const DataFieldLocation> data;
};

// How far past an address field's checksum bytes a data prologue is looked
// for; DOS 3.3 itself gives up after a few dozen bytes.
inline constexpr int kDataFieldSearchBytes = 50;

// Every address field on the track, in order of position. Reading starts at
// bit 0 and goes on past a full revolution, so fields that cross the end of
// the stream, or whose first copy was misframed while the sequencer was
// still finding its step, are found too; each position is listed once. The
// work is linear in the track's length, whatever the track holds.
std::vector<SectorLocation> scanTrack(const TrackBits& bits);

// Reads again the address and data field bytes of a sector found by
// scanTrack, at the places the scan found them, after its bits were
// overwritten in place (a damaged checksum, another track number), and
// brings its values and checksum flags up to date. Much cheaper than a scan
// of the whole track; the same result as long as whole disk bytes were
// replaced by disk bytes, which keeps the framing of the field.
void refreshSector(const TrackBits& bits, SectorLocation& sector);

// The sectors of a track that read cleanly, indexed by physical sector:
// address checksum good, data field present with a good checksum and, when
// expectedTrack >= 0, the address field's track number equal to it. The
// first good copy of a sector round the track wins.
DecodedSectors<kSectorsPerTrack> decodeSectors(const TrackBits& bits, int expectedTrack);

}  // namespace formats
