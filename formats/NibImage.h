// .nib images: each whole track as the 6656 disk bytes the sequencer reads
// from it, with the timing of self-sync bytes lost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/Diskette.h"

namespace formats {

inline constexpr size_t kNibTrackBytes = 6656;
inline constexpr size_t kNibImageBytes = size_t{Diskette::kTracks} * kNibTrackBytes;

// The bit cells a disk byte takes on the track, given the byte after it:
// 8, or 10 for an FF followed by FF or D5, which is taken for a self-sync
// byte and gets two zero cells after it, so the stream pulls a reader into
// step the way the original track did.
constexpr uint32_t diskByteCells(uint8_t byte, uint8_t next) {
    return byte == 0xFF && (next == 0xFF || next == 0xD5) ? 10 : 8;
}

// The bit stream of disk bytes that go once round a track, as the
// sequencer read them (which loses the zero cells of self-sync bytes):
// each byte with the cells diskByteCells gives it, the last byte followed
// by the first.
TrackBits diskBytesToBits(std::span<const uint8_t> bytes);

// The bit stream of one .nib track, as diskBytesToBits makes it.
TrackBits nibTrackToBits(std::span<const uint8_t, kNibTrackBytes> bytes);

// The bytes the sequencer reads round one revolution, starting at `start`
// (a byte as it frames them), padded with FF at the end, so that the
// padding lengthens the gap before the first byte, or cut to
// kNibTrackBytes. `truncated` tells whether bytes were cut off.
std::array<uint8_t, kNibTrackBytes> bitsToNibTrack(const TrackBits& bits, uint32_t start,
                                                   bool& truncated);

// The 35 tracks of a .nib image, each placed as a whole track.
Diskette nibImageToDiskette(std::span<const uint8_t, kNibImageBytes> image);

// The .nib image of a diskette's whole tracks (quarters 4t), each started
// where savedTrackStart says. A track that is not recorded is written as
// zero bytes; such tracks, tracks cut short and tracks that lose sectors in
// the record (or have no clean place to start) are named in lines appended
// to `warnings`.
std::vector<uint8_t> disketteToNibImage(const Diskette& diskette,
                                        std::vector<std::string>& warnings);

}  // namespace formats
