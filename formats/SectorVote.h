// How each sector of a sector image is decided from the captures of its
// track: every intact read of the sector (address field of the right track,
// data field whose check is right) in every capture made on the track is a
// vote for its content; the content with more votes than any other is taken.
// A track is 16-sector or 13-sector as most of its intact reads are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/CaptureTracks.h"
#include "formats/Diskette.h"
#include "formats/Encoding.h"
#include "formats/SectorImage.h"
#include "formats/SectorOrder.h"

namespace formats {

struct SectorDecision {
    enum class Kind {
        Unanimous,   // every intact read gave the same content
        Majority,    // the reads differ; one content has more of them than any other
        NoMajority,  // the reads differ and two or more contents share the most reads
        NoRead,      // no intact read
    };
    Kind kind = Kind::NoRead;
    int reads = 0;     // intact reads
    int contents = 0;  // different contents among them
    int top = 0;       // reads of the content with the most (of each, when they tie)
    std::array<uint8_t, kSectorBytes> data{};  // the content taken, or the fill
    // The data field of a read that gave the content taken (empty when it is
    // the fill), in the stream of the capture it was read from.
    std::span<const uint8_t> field;

    bool filled() const { return kind == Kind::NoRead || kind == Kind::NoMajority; }
};

struct TrackDecision {
    int captures = 0;  // captures made on the track
    // The code the track is written in, as its intact reads tell
    // (readsEncoding); only reads in that code vote.
    Encoding encoding = Encoding::SixAndTwo;
    // The first sectorCount() are the track's, each at the index its sector
    // has in a sector image's record (recordSectorOf); the rest are unused.
    std::array<SectorDecision, kMaxSectorsPerTrack> sectors;

    int sectorCount() const { return traitsOf(encoding).sectors; }
};

using DiskDecision = std::array<TrackDecision, Diskette::kTracks>;

// The decision for every sector of the 35 tracks, from the captures' reads;
// it views the captures' bytes, as the uses do. Each track in the code most
// of its reads are in, or every track in `code` when given (the sectors of
// one kind of sector image).
DiskDecision decideSectors(std::span<const CaptureUse> uses,
                           std::optional<Encoding> code = std::nullopt);

// The code of the diskette the captures are of: the one more of its tracks
// with intact reads are in; 6-and-2 when as many are in each, or none.
Encoding diskEncoding(const DiskDecision& decision);

// bestCaptures (CaptureTracks.h) for the tracks' vote already taken.
std::array<const CaptureUse*, Diskette::kTracks> bestCaptures(std::span<const CaptureUse> uses,
                                                              std::span<const CaptureBlock> blocks,
                                                              const DiskDecision& votes);

// The sectors of a capture's revolution whose read gives the content its
// track's vote took. A read that passed its one-byte check with the wrong
// content (it happens off the centre of a damaged track) does not count, so
// such a capture is not taken for its track's best. 0 without a revolution.
int confirmedSectors(const CaptureUse& use, const TrackDecision& track);

}  // namespace formats
