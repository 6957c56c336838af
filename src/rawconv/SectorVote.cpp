/*
 * Decides the content of every sector by vote among its reads. Reads are sorted into one tally per
 * track and physical sector, then each tally picks the content seen most often. Tallies point into
 * the caller's captures instead of copying sectors, so uses must stay unchanged until the
 * decisions are made.
 */
#include "src/rawconv/SectorVote.h"

#include <vector>

namespace rawconv {
namespace {

// The different contents a sector was read with, and how often each.
struct Tally {
    struct Content {
        const std::array<uint8_t, formats::kSectorBytes>* data;
        int reads;
    };
    std::vector<Content> contents;
    int reads = 0;

    void add(const std::array<uint8_t, formats::kSectorBytes>& data) {
        ++reads;
        for (Content& c : contents) {
            if (*c.data == data) {
                ++c.reads;
                return;
            }
        }
        contents.push_back({&data, 1});
    }

    // Majority means more reads than any other content, not more than half. Reads of 2, 2 and 3
    // set tie, then the 3 clears it and wins; 3, 1 and 3 stay tied, so the data remains fill.
    SectorDecision decide() const {
        SectorDecision d;
        d.reads = reads;
        d.contents = static_cast<int>(contents.size());
        d.data.fill(kFill);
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

DiskDecision decideSectors(std::span<const formats::CaptureUse> uses) {
    using Tallies = std::array<Tally, formats::kSectorsPerTrack>;  // by physical sector
    std::array<Tallies, formats::Diskette::kTracks> tallies{};
    DiskDecision disk{};
    for (const formats::CaptureUse& use : uses) {
        if (use.track < 0 || use.track >= formats::Diskette::kTracks) continue;
        ++disk[use.track].captures;
        // A read that names another track gets no vote, though its capture is still counted.
        for (const formats::SectorRead& read : use.reads)
            if (read.track == use.track) tallies[use.track][read.sector].add(read.data);
    }
    // Tallies are indexed by physical sector, decisions by DOS logical sector.
    for (int t = 0; t < formats::Diskette::kTracks; ++t)
        for (int p = 0; p < formats::kSectorsPerTrack; ++p)
            disk[t].sectors[formats::kDosLogicalOfPhysical[p]] = tallies[t][p].decide();
    return disk;
}

}  // namespace rawconv
