// Writes 16-sector tracks as the bit streams a drive records.
#pragma once

#include <cstdint>
#include <span>

#include "formats/Diskette.h"
#include "formats/SectorOrder.h"

namespace formats {

inline constexpr uint8_t kDefaultVolume = 254;

// Field marks of the 16-sector format.
inline constexpr std::array<uint8_t, 3> kAddressPrologue = {0xD5, 0xAA, 0x96};
inline constexpr std::array<uint8_t, 3> kDataPrologue = {0xD5, 0xAA, 0xAD};
inline constexpr std::array<uint8_t, 3> kEpilogue = {0xDE, 0xAA, 0xEB};

// Gaps of a standard track, in self-sync bytes.
inline constexpr int kGap1Syncs = 48;
inline constexpr int kGap2Syncs = 6;
inline constexpr int kGap3Syncs = 16;

// Appends fields to a track under construction, one call per piece, so that
// damaged or unusual tracks can be laid out as freely as standard ones.
class TrackWriter {
public:
    // `count` self-sync bytes: FF followed by two zero bits, 10 bit cells
    // each. Whatever framing the sequencer had, a few of them bring it in
    // step with the bytes that follow.
    void sync(int count);
    // One byte as 8 bit cells.
    void byte(uint8_t value);
    // Address field: prologue, volume, track, sector and their XOR checksum
    // in 4-and-4, epilogue.
    void addressField(uint8_t volume, uint8_t track, uint8_t sector);
    // Data field: prologue, the 343 disk bytes of `data`, epilogue.
    void dataField(std::span<const uint8_t, kSectorBytes> data);

    // Bit cells written so far; the next byte begins here.
    uint32_t position() const { return bits_.size(); }
    const TrackBits& bits() const { return bits_; }

private:
    TrackBits bits_;
};

// A standard DOS 3.3 track: gap 1, then for physical sectors 0..15 the
// address field, gap 2, data field and gap 3. `record` is the track's 16
// sectors in DOS logical order; physical sector p carries logical sector
// kDosLogicalOfPhysical[p].
TrackBits encodeStandardTrack(uint8_t track, std::span<const uint8_t, kTrackRecordBytes> record,
                              uint8_t volume = kDefaultVolume);

// Overwrites the 8 bit cells from `bit` on with `value`, most significant
// bit first, wrapping past the end of the stream. No effect on an empty track.
void putByte(TrackBits& bits, uint32_t bit, uint8_t value);

}  // namespace formats
