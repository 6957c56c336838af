// The sectors of a diskette as the file-system layer sees them: each one is
// known (its 256 bytes are what the disk holds), unknown (a reader stored
// 0xBD for it, or no track held it) or not comparable (bytes are there but
// none can be vouched for: the reads of it disagreed with no majority). Only
// known sectors are read; the walks over a catalog treat the other two alike.
//
// Sectors are numbered as DOS numbers them (logical sectors), the order of a
// DOS-order sector image. The count of sectors a track is the view's own, so
// that a 13-sector diskette is a view of 13 sectors a track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fs {

inline constexpr int kSectorBytes = 256;

enum class SectorState : uint8_t { Known, Unknown, NotComparable };

// A sector by track and DOS logical sector.
struct SectorRef {
    int track = 0;
    int sector = 0;
    friend bool operator==(const SectorRef&, const SectorRef&) = default;
};

class SectorView {
public:
    // Every sector unknown.
    SectorView(int tracks, int sectorsPerTrack);
    // The sectors of `bytes`, track after track, taken over without a copy:
    // a sector of nothing but the readers' fill byte 0xBD is unknown, and so
    // is every sector past the end of `bytes`.
    SectorView(int tracks, int sectorsPerTrack, std::vector<uint8_t> bytes);

    int tracks() const { return tracks_; }
    int sectorsPerTrack() const { return sectorsPerTrack_; }
    int sectorCount() const { return tracks_ * sectorsPerTrack_; }

    bool contains(int track, int sector) const {
        return track >= 0 && track < tracks_ && sector >= 0 && sector < sectorsPerTrack_;
    }
    // The sector's place in track order, 0 to sectorCount() - 1; only for a
    // sector the view contains.
    int index(int track, int sector) const { return track * sectorsPerTrack_ + sector; }
    SectorRef at(int index) const { return {index / sectorsPerTrack_, index % sectorsPerTrack_}; }

    // Unknown for a sector the view does not contain.
    SectorState state(int track, int sector) const;
    // The sector's bytes when it is known and in the view; empty otherwise.
    std::span<const uint8_t> known(int track, int sector) const;

    // The sector becomes known with these 256 bytes.
    void set(int track, int sector, std::span<const uint8_t> bytes);
    // The sector keeps its bytes but is known no longer.
    void mark(int track, int sector, SectorState state);

private:
    int tracks_;
    int sectorsPerTrack_;
    std::vector<uint8_t> bytes_;
    std::vector<SectorState> states_;
};

// The view of a sector image's sectors in DOS order, track after track: a
// sector of nothing but the readers' fill byte 0xBD is unknown, and so is
// every sector past the end of `dosOrder` (an image cut short).
SectorView viewOfDosOrderSectors(std::span<const uint8_t> dosOrder, int tracks = 35,
                                 int sectorsPerTrack = 16);
// The same, taking the bytes over: an image's 140 KB are not copied again.
SectorView viewOfDosOrderSectors(std::vector<uint8_t>&& dosOrder, int tracks = 35,
                                 int sectorsPerTrack = 16);

}  // namespace fs
