#include "formats/NibImage.h"

#include <algorithm>

#include "formats/TrackScanner.h"

namespace formats {
namespace {

// Whether the byte read at `i` is a self-sync byte: FF with at least two
// zero cells before the next byte.
bool isSyncByte(const std::vector<ReadByte>& bytes, size_t i) {
    return i + 1 < bytes.size() && bytes[i].value == 0xFF &&
           bytes[i + 1].offset - bytes[i].offset >= 10;
}

}  // namespace

TrackBits nibTrackToBits(std::span<const uint8_t, kNibTrackBytes> bytes) {
    TrackBits bits;
    for (size_t i = 0; i < kNibTrackBytes; ++i) {
        bits.append(bytes[i], 8);
        const uint8_t next = bytes[(i + 1) % kNibTrackBytes];
        if (bytes[i] == 0xFF && (next == 0xFF || next == 0xD5)) bits.append(0, 2);
    }
    return bits;
}

std::array<uint8_t, kNibTrackBytes> bitsToNibTrack(const TrackBits& bits, bool& truncated) {
    std::array<uint8_t, kNibTrackBytes> out;
    out.fill(0xFF);
    truncated = false;
    const uint32_t size = bits.size();
    if (size == 0) return out;

    // The track is cut at the start of its longest run of self-sync bytes
    // (gap 1 of a standard track), so the padding that fills the record
    // lengthens that gap instead of parting a field from the next one. A
    // self-sync byte read whole is in step whatever the framing before it
    // was; reading two revolutions sees whole the run that crosses bit 0.
    const std::vector<ReadByte> framing = readBytes(bits, 0, 2 * size);
    uint32_t start = 0;
    size_t longest = 0;
    for (size_t i = 0; i < framing.size() && framing[i].offset < size; ++i) {
        if (!isSyncByte(framing, i) || (i > 0 && isSyncByte(framing, i - 1))) continue;
        size_t run = 1;
        while (isSyncByte(framing, i + run)) ++run;
        if (run > longest) {
            longest = run;
            start = framing[i].bit;
        }
    }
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
        bool truncated = false;
        const auto bytes = bitsToNibTrack(track->bits, truncated);
        if (truncated)
            warnings.push_back("track " + std::to_string(t) + ": longer than " +
                               std::to_string(kNibTrackBytes) + " bytes, cut short");
        std::copy(bytes.begin(), bytes.end(), image.begin() + t * kNibTrackBytes);
    }
    return image;
}

}  // namespace formats
