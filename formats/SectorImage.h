// Sector images: the 560 sectors of a 35-track disk as a flat file, and the
// diskette they stand for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/Diskette.h"
#include "formats/SectorOrder.h"

namespace formats {

// Track t's sectors at t * 4096, sector s of the track at s * 256 within it.
// In DOS order (.dsk, .do) s is the DOS 3.3 logical sector, in ProDOS order
// (.po) it is the ProDOS half-block index of kPhysicalOfProdos.
inline constexpr size_t kSectorImageBytes = size_t{Diskette::kTracks} * kTrackRecordBytes;

// Filler for sectors that cannot be read back.
inline constexpr uint8_t kUnreadableFill = 0xBD;

// A diskette holding the image's sectors on 35 standard DOS 3.3 tracks,
// volume 254, each placed as a whole track.
Diskette dosImageToDiskette(std::span<const uint8_t, kSectorImageBytes> image);

// The DOS-order image of the whole tracks (quarters 4t) of a diskette. A
// sector that does not read cleanly is filled with kUnreadableFill and named
// in a line appended to `warnings`.
std::vector<uint8_t> disketteToDosImage(const Diskette& diskette,
                                        std::vector<std::string>& warnings);

// A diskette with nothing recorded: no tracks, every quarter unmapped.
Diskette blankDiskette();

// Reorder one track's record between DOS order and ProDOS order.
using TrackRecord = std::array<uint8_t, kTrackRecordBytes>;
TrackRecord prodosTrackFromDosTrack(std::span<const uint8_t, kTrackRecordBytes> dos);
TrackRecord dosTrackFromProdosTrack(std::span<const uint8_t, kTrackRecordBytes> prodos);
// The same into `out`, which must not overlap `prodos`.
void dosTrackFromProdosTrack(std::span<const uint8_t, kTrackRecordBytes> prodos,
                             std::span<uint8_t, kTrackRecordBytes> out);

// Reorder a whole image between DOS order and ProDOS order.
std::vector<uint8_t> prodosOrderFromDosOrder(std::span<const uint8_t, kSectorImageBytes> dos);
std::vector<uint8_t> dosOrderFromProdosOrder(std::span<const uint8_t, kSectorImageBytes> prodos);

}  // namespace formats
