#include "formats/ThirteenSectors.h"

#include <vector>

#include "formats/CaptureTracks.h"
#include "formats/SectorImage.h"
#include "formats/TrackBuilder.h"
#include "formats/TrackFit.h"
#include "formats/TrackScanner.h"

namespace formats {
namespace {

// A self-sync group of the 13-sector format: FF and one zero cell.
constexpr uint32_t kSyncGroup = 0xFF << 1;

void groups(TrackBits& bits, int count) {
    for (int i = 0; i < count; ++i) bits.append(kSyncGroup, kThirteenSyncCells);
}

void bytes(TrackBits& bits, std::span<const uint8_t> values) {
    for (uint8_t b : values) bits.append(b, 8);
}

void addressField(TrackBits& bits, uint8_t volume, uint8_t track, uint8_t sector) {
    bytes(bits, std::array<uint8_t, 3>{kAddressPrologue[0], kAddressPrologue[1],
                                       kFiveAndThreeTraits.addressMark});
    for (uint8_t value : {volume, track, sector, static_cast<uint8_t>(volume ^ track ^ sector)})
        bytes(bits, encodeFourAndFour(value));
    bytes(bits, kEpilogue);
}

// The bytes the sequencer frames from bit 0 on, for `cells` cells.
std::vector<uint8_t> framedBytes(const TrackBits& bits, uint32_t cells) {
    std::vector<uint8_t> values;
    for (const ReadByte& b : readBytes(bits, 0, cells)) values.push_back(b.value);
    return values;
}

}  // namespace

TrackBits thirteenSectorTrack(uint8_t track, std::span<const uint8_t, kThirteenRecordBytes> record,
                              uint32_t cells, uint8_t volume) {
    TrackBits bits;
    // The first gap in whole groups; the few cells below a group, so that
    // the write comes out exact, are one cells after the tail. Groups of
    // nine cells whatever the length, the same track a revolution long or
    // a stream long: 792 cells, a stream's more, are 88 groups.
    const uint32_t spare = cells > kThirteenTrackFloorCells ? cells - kThirteenTrackFloorCells : 0;
    groups(bits, static_cast<int>(spare / kThirteenSyncCells));
    for (int n = 0; n < kThirteenSectors; ++n) {
        const uint8_t s = kThirteenSectorOrder[n];
        addressField(bits, volume, track, s);
        // What is left of the FF bytes INIT wrote where the data field goes,
        // before RWTS turned to writing it.
        bits.append(0xFF, 8);
        groups(bits, kThirteenDataGapGroups);
        bytes(bits, kDataPrologue);
        bytes(bits, encodeFiveAndThreeField(
                        record.subspan(size_t{s} * kSectorBytes).first<kSectorBytes>()));
        bytes(bits, kEpilogue);
        groups(bits, n + 1 < kThirteenSectors ? kThirteenAddressGapGroups : kThirteenTailGroups);
    }
    const uint32_t ones = spare % kThirteenSyncCells;
    bits.append((1u << ones) - 1, static_cast<int>(ones));
    return bits;
}

Encoding trackEncoding(const TrackBits& bits) {
    const std::vector<uint8_t> s = framedBytes(bits, bits.size() + 14 * 8);
    int sixAndTwo = 0, fiveAndThree = 0;
    for (size_t i = 0; i + 11 <= s.size(); ++i) {
        if (s[i] != kAddressPrologue[0] || s[i + 1] != kAddressPrologue[1]) continue;
        const bool five = s[i + 2] == kFiveAndThreeTraits.addressMark;
        if (!five && s[i + 2] != kSixAndTwoTraits.addressMark) continue;
        std::array<uint8_t, 4> v{};
        for (size_t k = 0; k < 4; ++k) v[k] = decodeFourAndFour(s[i + 3 + 2 * k], s[i + 4 + 2 * k]);
        if ((v[0] ^ v[1] ^ v[2]) == v[3]) ++(five ? fiveAndThree : sixAndTwo);
    }
    return fiveAndThree > sixAndTwo ? Encoding::FiveAndThree : Encoding::SixAndTwo;
}

std::array<std::optional<std::array<uint8_t, kSectorBytes>>, kThirteenSectors>
decodeThirteenSectors(const TrackBits& bits, int expectedTrack) {
    std::array<std::optional<std::array<uint8_t, kSectorBytes>>, kThirteenSectors> sectors;
    if (bits.size() == 0) return sectors;
    // A sector further than a revolution, so that the field the read began
    // in is met whole once more.
    constexpr uint32_t kSectorCells = 14 * 8 + 60 * 10 + (3 + kFiveAndThreeFieldBytes + 3) * 8;
    const std::vector<uint8_t> stream = framedBytes(bits, bits.size() + kSectorCells);
    for (const SectorRead& r : findSectorReads(stream)) {
        if (r.encoding != Encoding::FiveAndThree || sectors[r.sector]) continue;
        if (expectedTrack >= 0 && r.track != expectedTrack) continue;
        sectors[r.sector] = sectorData(stream, r);
    }
    return sectors;
}

Diskette thirteenImageToDiskette(std::span<const uint8_t, kThirteenImageBytes> image) {
    Diskette diskette;
    for (int t = 0; t < Diskette::kTracks; ++t) {
        Track track;
        track.bits = thirteenSectorTrack(
            static_cast<uint8_t>(t),
            image.subspan(t * kThirteenRecordBytes).first<kThirteenRecordBytes>(),
            kRevolutionCells);
        diskette.placeTrack(t, std::move(track));
    }
    return diskette;
}

std::vector<uint8_t> disketteToThirteenImage(const Diskette& diskette,
                                             std::vector<std::string>& warnings) {
    std::vector<uint8_t> image(kThirteenImageBytes, kUnreadableFill);
    for (int t = 0; t < Diskette::kTracks; ++t) {
        const Track* track = diskette.at(4 * t);
        if (track == nullptr) {
            warnings.push_back("track " + std::to_string(t) +
                               ": not recorded, all sectors filled with 0xBD");
            continue;
        }
        const auto sectors = decodeThirteenSectors(track->bits, t);
        for (int s = 0; s < kThirteenSectors; ++s) {
            if (!sectors[s]) {
                warnings.push_back("track " + std::to_string(t) + " sector " + std::to_string(s) +
                                   ": not readable as a 13-sector one, filled with 0xBD");
                continue;
            }
            std::copy(sectors[s]->begin(), sectors[s]->end(),
                      image.begin() + t * kThirteenRecordBytes + s * kSectorBytes);
        }
    }
    return image;
}

}  // namespace formats
