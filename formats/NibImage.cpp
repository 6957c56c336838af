#include "formats/NibImage.h"

#include <algorithm>

#include "formats/TrackLosses.h"
#include "formats/TrackScanner.h"
#include "formats/TrackStart.h"

namespace formats {

TrackBits diskBytesToBits(std::span<const uint8_t> bytes) {
    TrackBits bits;
    for (size_t i = 0; i < bytes.size(); ++i) {
        bits.append(bytes[i], 8);
        const uint32_t cells = diskByteCells(bytes[i], bytes[(i + 1) % bytes.size()]);
        if (cells > 8) bits.append(0, static_cast<int>(cells - 8));
    }
    return bits;
}

TrackBits nibTrackToBits(std::span<const uint8_t, kNibTrackBytes> bytes) {
    return diskBytesToBits(bytes);
}

std::array<uint8_t, kNibTrackBytes> bitsToNibTrack(const TrackBits& bits, uint32_t start,
                                                   bool& truncated) {
    std::array<uint8_t, kNibTrackBytes> out;
    out.fill(0xFF);
    truncated = false;
    const uint32_t size = bits.size();
    if (size == 0) return out;
    const std::vector<ReadByte> bytes = readBytes(bits, start, size);
    truncated = bytes.size() > kNibTrackBytes;
    const size_t n = std::min(bytes.size(), kNibTrackBytes);
    for (size_t i = 0; i < n; ++i) out[i] = bytes[i].value;
    return out;
}

Diskette nibImageToDiskette(std::span<const uint8_t, kNibImageBytes> image) {
    Diskette diskette;
    for (int t = 0; t < Diskette::kTracks; ++t) {
        Track track;
        track.bits = nibTrackToBits(image.subspan(t * kNibTrackBytes).first<kNibTrackBytes>());
        diskette.placeTrack(t, std::move(track));
    }
    return diskette;
}

std::vector<uint8_t> disketteToNibImage(const Diskette& diskette,
                                        std::vector<std::string>& warnings) {
    std::vector<uint8_t> image(kNibImageBytes, 0);
    for (int t = 0; t < Diskette::kTracks; ++t) {
        const Track* track = diskette.at(4 * t);
        if (track == nullptr) {
            warnings.push_back("track " + std::to_string(t) + ": not recorded, written as zeros");
            continue;
        }
        const std::string name = "track " + std::to_string(t);
        noteTrackLosses(*track, name, "bytes", warnings);
        const TrackStart start = savedTrackStart(*track);
        if (!start.clean)
            warnings.push_back(name + ": no gap between its fields to start the record in");
        bool truncated = false;
        const auto bytes = bitsToNibTrack(track->bits, start.cell, truncated);
        if (truncated)
            warnings.push_back(name + ": longer than " + std::to_string(kNibTrackBytes) +
                               " bytes, cut short");
        // The record keeps the bytes, not their timing: a sector that only
        // the timing held together, or that the cut parted, is named.
        const auto before = decodeSectors(track->bits, t);
        const auto after = decodeSectors(nibTrackToBits(bytes), t);
        std::string lost;
        int count = 0;
        for (int p = 0; p < kSectorsPerTrack; ++p) {
            if (!before[p] || after[p] == before[p]) continue;
            lost.append(" ").append(std::to_string(p));
            ++count;
        }
        if (count > 0)
            warnings.push_back(name + (count == 1 ? ": physical sector" : ": physical sectors") +
                               lost + (count == 1 ? " is" : " are") + " lost in the record");
        std::copy(bytes.begin(), bytes.end(), image.begin() + t * kNibTrackBytes);
    }
    return image;
}

}  // namespace formats
