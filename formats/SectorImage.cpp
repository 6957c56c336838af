#include "formats/SectorImage.h"

#include <algorithm>

#include "formats/TrackBuilder.h"
#include "formats/TrackScanner.h"

namespace formats {
namespace {

// DOS logical sector that holds ProDOS-order sector k of the same track.
constexpr uint8_t dosLogicalOfProdos(int k) {
    return kDosLogicalOfPhysical[kPhysicalOfProdos[k]];
}

}  // namespace

Diskette dosImageToDiskette(std::span<const uint8_t, kSectorImageBytes> image) {
    Diskette diskette;
    for (int t = 0; t < Diskette::kTracks; ++t) {
        Track track;
        track.bits =
            encodeStandardTrack(static_cast<uint8_t>(t),
                                image.subspan(t * kTrackRecordBytes).first<kTrackRecordBytes>());
        diskette.placeTrack(t, std::move(track));
    }
    return diskette;
}

std::vector<uint8_t> disketteToDosImage(const Diskette& diskette,
                                        std::vector<std::string>& warnings) {
    std::vector<uint8_t> image(kSectorImageBytes, kUnreadableFill);
    for (int t = 0; t < Diskette::kTracks; ++t) {
        const Track* track = diskette.at(4 * t);
        if (track == nullptr) {
            warnings.push_back("track " + std::to_string(t) +
                               ": not recorded, all sectors filled with 0xBD");
            continue;
        }
        const auto sectors = decodeSectors(track->bits, t);
        for (int p = 0; p < kSectorsPerTrack; ++p) {
            const int logical = kDosLogicalOfPhysical[p];
            if (!sectors[p]) {
                warnings.push_back("track " + std::to_string(t) + " sector " + std::to_string(p) +
                                   " (logical " + std::to_string(logical) +
                                   "): not readable, filled with 0xBD");
                continue;
            }
            std::copy(sectors[p]->begin(), sectors[p]->end(),
                      image.begin() + t * kTrackRecordBytes + logical * kSectorBytes);
        }
    }
    return image;
}

Diskette blankDiskette() {
    return Diskette{};
}

std::vector<uint8_t> prodosOrderFromDosOrder(std::span<const uint8_t, kSectorImageBytes> dos) {
    std::vector<uint8_t> out(kSectorImageBytes);
    for (int t = 0; t < Diskette::kTracks; ++t)
        for (int k = 0; k < kSectorsPerTrack; ++k) {
            const auto from =
                dos.begin() + t * kTrackRecordBytes + dosLogicalOfProdos(k) * kSectorBytes;
            std::copy(from, from + kSectorBytes,
                      out.begin() + t * kTrackRecordBytes + k * kSectorBytes);
        }
    return out;
}

std::vector<uint8_t> dosOrderFromProdosOrder(std::span<const uint8_t, kSectorImageBytes> prodos) {
    std::vector<uint8_t> out(kSectorImageBytes);
    for (int t = 0; t < Diskette::kTracks; ++t)
        for (int k = 0; k < kSectorsPerTrack; ++k) {
            const auto from = prodos.begin() + t * kTrackRecordBytes + k * kSectorBytes;
            std::copy(from, from + kSectorBytes,
                      out.begin() + t * kTrackRecordBytes + dosLogicalOfProdos(k) * kSectorBytes);
        }
    return out;
}

}  // namespace formats
