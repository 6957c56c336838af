#include "formats/SectorVote.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "formats/Gcr.h"

namespace formats {
namespace {

// The different contents a sector was read with, and how often each. Reads
// come as their data fields' disk bytes: two fields with the same bytes
// hold the same content, so a field is decoded only when its bytes are new
// (the code leaves a few bits unused, so different bytes may still decode
// to a content already seen).
struct Tally {
    struct Content {
        std::span<const uint8_t, kDataFieldBytes> field;  // of its first read
        std::array<uint8_t, kSectorBytes> data;
        int reads;
    };
    std::vector<Content> contents;
    int reads = 0;

    void add(std::span<const uint8_t, kDataFieldBytes> field) {
        ++reads;
        for (Content& c : contents) {
            if (std::ranges::equal(field, c.field)) {
                ++c.reads;
                return;
            }
        }
        std::array<uint8_t, kSectorBytes> data{};
        decodeDataField(field, data);
        for (Content& c : contents) {
            if (c.data == data) {
                ++c.reads;
                return;
            }
        }
        contents.push_back({field, data, 1});
    }

    SectorDecision decide() const {
        SectorDecision d;
        d.reads = reads;
        d.contents = static_cast<int>(contents.size());
        d.data.fill(kUnreadableFill);
        if (contents.empty()) return d;
        const Content* most = &contents[0];
        bool tie = false;
        for (const Content& c : contents) {
            if (c.reads > most->reads) {
                most = &c;
                tie = false;
            } else if (&c != most && c.reads == most->reads) {
                tie = true;
            }
        }
        d.top = most->reads;
        if (tie) {
            d.kind = SectorDecision::Kind::NoMajority;
            return d;
        }
        d.kind =
            contents.size() == 1 ? SectorDecision::Kind::Unanimous : SectorDecision::Kind::Majority;
        d.data = most->data;
        d.field = most->field;
        return d;
    }
};

}  // namespace

DiskDecision decideSectors(std::span<const CaptureUse> uses) {
    using Tallies = std::array<Tally, kSectorsPerTrack>;  // by physical sector
    std::array<Tallies, Diskette::kTracks> tallies{};
    DiskDecision disk{};
    for (const CaptureUse& use : uses) {
        if (use.track < 0 || use.track >= Diskette::kTracks) continue;
        ++disk[use.track].captures;
        for (const SectorRead& read : use.reads)
            if (read.track == use.track)
                tallies[use.track][read.sector].add(dataField(use.stream, read));
    }
    for (int t = 0; t < Diskette::kTracks; ++t)
        for (int p = 0; p < kSectorsPerTrack; ++p)
            disk[t].sectors[kDosLogicalOfPhysical[p]] = tallies[t][p].decide();
    return disk;
}

int confirmedSectors(const CaptureUse& use, const TrackDecision& track) {
    if (!use.revolution) return 0;
    const Revolution& r = use.revolution->revolution;
    uint16_t seen = 0;
    for (const SectorRead& read : use.reads) {
        if (read.track != use.track || read.begin < r.start || read.end > r.start + r.length)
            continue;
        const SectorDecision& d = track.sectors[kDosLogicalOfPhysical[read.sector]];
        if (d.filled()) continue;
        const auto field = dataField(use.stream, read);
        if (std::ranges::equal(field, d.field) || sectorData(use.stream, read) == d.data)
            seen |= static_cast<uint16_t>(1u << read.sector);
    }
    return std::popcount(seen);
}

}  // namespace formats
