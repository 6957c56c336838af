/*
 * Builds a track by appending: TrackWriter adds each piece to the end of one bit stream, so the
 * order of calls is the order on the track, while putByte overwrites cells already there.
 */
#include "formats/TrackBuilder.h"

#include "formats/Gcr.h"

namespace formats {

void TrackWriter::sync(int count) {
    // 0xFF << 2 is 0x3FC: eight ones, then the two zeros, 10 cells in all.
    for (int i = 0; i < count; ++i) bits_.append(0xFF << 2, 10);
}

void TrackWriter::byte(uint8_t value) {
    bits_.append(value, 8);
}

void TrackWriter::addressField(uint8_t volume, uint8_t track, uint8_t sector) {
    for (uint8_t b : kAddressPrologue) byte(b);
    const uint8_t checksum = volume ^ track ^ sector;
    for (uint8_t value : {volume, track, sector, checksum})
        for (uint8_t b : encodeFourAndFour(value)) byte(b);
    for (uint8_t b : kEpilogue) byte(b);
}

void TrackWriter::dataField(std::span<const uint8_t, kSectorBytes> data) {
    for (uint8_t b : kDataPrologue) byte(b);
    for (uint8_t b : encodeDataField(data)) byte(b);
    for (uint8_t b : kEpilogue) byte(b);
}

TrackBits encodeStandardTrack(uint8_t track, std::span<const uint8_t, kTrackRecordBytes> record,
                              uint8_t volume) {
    TrackWriter w;
    w.sync(kGap1Syncs);
    for (int p = 0; p < kSectorsPerTrack; ++p) {
        w.addressField(volume, track, static_cast<uint8_t>(p));
        w.sync(kGap2Syncs);
        w.dataField(record.subspan(kDosLogicalOfPhysical[p] * kSectorBytes).first<kSectorBytes>());
        // The track is circular, so the last gap 3 runs on into gap 1: 16 + 48 = 64 groups in a
        // row.
        w.sync(kGap3Syncs);
    }
    return w.bits();
}

void putByte(TrackBits& bits, uint32_t bit, uint8_t value) {
    bits.put(bit, value);
}

}  // namespace formats
