// Nibble images (.nib, .nb2): each whole track as the disk bytes the
// sequencer reads from it, a fixed number a track (6656 in a .nib, 6384 in
// a .nb2), with the timing of self-sync bytes lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/Diskette.h"

namespace formats {

inline constexpr size_t kNibTrackBytes = 6656;
inline constexpr size_t kNb2TrackBytes = 6384;
inline constexpr size_t kNibImageBytes = size_t{Diskette::kTracks} * kNibTrackBytes;
inline constexpr size_t kNb2ImageBytes = size_t{Diskette::kTracks} * kNb2TrackBytes;

// The byte some nibble writers pad a track's record with where the track
// ran out. A sequencer never frames it (every byte it frames has its top
// bit set): it is no part of the disk.
inline constexpr uint8_t kNibFill = 0x00;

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

// The bit stream of one nibble image track record, as diskBytesToBits makes
// it, its fill bytes taken for the unwritten stretch of gap they stand for
// and written as sync.
TrackBits nibTrackToBits(std::span<const uint8_t> record);

// Whether a track record holds nothing but fill: the writer had no track
// to put there.
bool isFillOnly(std::span<const uint8_t> record);

// The `recordBytes` bytes the sequencer reads round one revolution,
// starting at `start` (a byte as it frames them), padded with FF at the
// end, so that the padding lengthens the gap before the first byte, or cut
// short. `truncated` tells whether bytes were cut off.
std::vector<uint8_t> bitsToNibTrack(const TrackBits& bits, uint32_t start, size_t recordBytes,
                                    bool& truncated);

// The 35 tracks of a nibble image of `recordBytes` a track (the image is 35
// times as long), each placed as a whole track; a record of nothing but
// fill is no track at all.
Diskette nibImageToDiskette(std::span<const uint8_t> image, size_t recordBytes);

// The nibble image, `recordBytes` a track, of a diskette's whole tracks
// (quarters 4t), each started where savedTrackStart says. A track that is
// not recorded is written as fill bytes; such tracks, tracks cut short and
// tracks that lose sectors in the record (or have no clean place to start)
// are named in lines appended to `warnings`.
std::vector<uint8_t> disketteToNibImage(const Diskette& diskette, size_t recordBytes,
                                        std::vector<std::string>& warnings);

}  // namespace formats
