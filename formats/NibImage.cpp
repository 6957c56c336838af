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

TrackBits nibTrackToBits(std::span<const uint8_t> record) {
    // The fill lies where the writer had no more of the track, in a gap:
    // there the disk holds sync, and the sync on either side runs on.
    std::vector<uint8_t> bytes(record.begin(), record.end());
    std::replace(bytes.begin(), bytes.end(), kNibFill, uint8_t{0xFF});
    return diskBytesToBits(bytes);
}

bool isFillOnly(std::span<const uint8_t> record) {
    return std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == kNibFill; });
}

std::vector<uint8_t> bitsToNibTrack(const TrackBits& bits, uint32_t start, size_t recordBytes,
                                    bool& truncated) {
    std::vector<uint8_t> out(recordBytes, 0xFF);
    truncated = false;
    const uint32_t size = bits.size();
    if (size == 0) return out;
    const std::vector<ReadByte> bytes = readBytes(bits, start, size);
    truncated = bytes.size() > recordBytes;
    const size_t n = std::min(bytes.size(), recordBytes);
    for (size_t i = 0; i < n; ++i) out[i] = bytes[i].value;
    return out;
}

Diskette nibImageToDiskette(std::span<const uint8_t> image, size_t recordBytes) {
    Diskette diskette;
    for (int t = 0; t < Diskette::kTracks; ++t) {
        const std::span<const uint8_t> record = image.subspan(t * recordBytes, recordBytes);
        if (isFillOnly(record)) continue;
        Track track;
        track.fromImage = true;
        track.bits = nibTrackToBits(record);
        diskette.placeTrack(t, std::move(track));
    }
    return diskette;
}

std::vector<uint8_t> disketteToNibImage(const Diskette& diskette, size_t recordBytes,
                                        std::vector<std::string>& warnings) {
    std::vector<uint8_t> image(Diskette::kTracks * recordBytes, kNibFill);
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
        const auto bytes = bitsToNibTrack(track->bits, start.cell, recordBytes, truncated);
        if (truncated)
            warnings.push_back(name + ": longer than " + std::to_string(recordBytes) +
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
        std::copy(bytes.begin(), bytes.end(), image.begin() + t * recordBytes);
    }
    return image;
}

}  // namespace formats
