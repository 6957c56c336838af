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
        track.fromImage = true;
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
            if (!sectors.intact(p)) {
                warnings.push_back("track " + std::to_string(t) + " sector " + std::to_string(p) +
                                   " (logical " + std::to_string(logical) +
                                   "): not readable, filled with 0xBD");
                continue;
            }
            std::copy(sectors.data(p).begin(), sectors.data(p).end(),
                      image.begin() + t * kTrackRecordBytes + logical * kSectorBytes);
        }
    }
    return image;
}

Diskette blankDiskette() {
    return Diskette{};
}

TrackRecord prodosTrackFromDosTrack(std::span<const uint8_t, kTrackRecordBytes> dos) {
    TrackRecord out;
    for (int k = 0; k < kSectorsPerTrack; ++k)
        std::copy_n(dos.begin() + dosLogicalOfProdos(k) * kSectorBytes, kSectorBytes,
                    out.begin() + k * kSectorBytes);
    return out;
}

void dosTrackFromProdosTrack(std::span<const uint8_t, kTrackRecordBytes> prodos,
                             std::span<uint8_t, kTrackRecordBytes> out) {
    for (int k = 0; k < kSectorsPerTrack; ++k)
        std::copy_n(prodos.begin() + k * kSectorBytes, kSectorBytes,
                    out.begin() + dosLogicalOfProdos(k) * kSectorBytes);
}

TrackRecord dosTrackFromProdosTrack(std::span<const uint8_t, kTrackRecordBytes> prodos) {
    TrackRecord out;
    dosTrackFromProdosTrack(prodos, out);
    return out;
}

namespace {

// Each track of an image through `reorder`.
template <typename Reorder>
std::vector<uint8_t> eachTrack(std::span<const uint8_t, kSectorImageBytes> image, Reorder reorder) {
    std::vector<uint8_t> out(kSectorImageBytes);
    for (int t = 0; t < Diskette::kTracks; ++t) {
        const TrackRecord track =
            reorder(image.subspan(t * kTrackRecordBytes).first<kTrackRecordBytes>());
        std::copy(track.begin(), track.end(), out.begin() + t * kTrackRecordBytes);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> prodosOrderFromDosOrder(std::span<const uint8_t, kSectorImageBytes> dos) {
    return eachTrack(dos, prodosTrackFromDosTrack);
}

std::vector<uint8_t> dosOrderFromProdosOrder(std::span<const uint8_t, kSectorImageBytes> prodos) {
    return eachTrack(prodos, [](std::span<const uint8_t, kTrackRecordBytes> track) {
        return dosTrackFromProdosTrack(track);
    });
}

}  // namespace formats
