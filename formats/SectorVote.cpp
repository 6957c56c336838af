#include "formats/SectorVote.h"

#include <bit>
#include <vector>

namespace formats {
namespace {

// The different contents a sector was read with, and how often each.
struct Tally {
    struct Content {
        const std::array<uint8_t, kSectorBytes>* data;
        int reads;
    };
    std::vector<Content> contents;
    int reads = 0;

    void add(const std::array<uint8_t, kSectorBytes>& data) {
        ++reads;
        for (Content& c : contents) {
            if (*c.data == data) {
                ++c.reads;
                return;
            }
        }
        contents.push_back({&data, 1});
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
        d.data = *most->data;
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
            if (read.track == use.track) tallies[use.track][read.sector].add(read.data);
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
        if (!d.filled() && d.data == read.data) seen |= static_cast<uint16_t>(1u << read.sector);
    }
    return std::popcount(seen);
}

}  // namespace formats
