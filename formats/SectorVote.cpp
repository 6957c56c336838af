#include "formats/SectorVote.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/Gcr.h"

namespace formats {
namespace {

// The fields a tally is given are all of one code.
std::array<uint8_t, kSectorBytes> contentOf(Encoding encoding, std::span<const uint8_t> field) {
    std::array<uint8_t, kSectorBytes> data{};
    decodeField(encoding, field, data);
    return data;
}

size_t hashOf(const std::array<uint8_t, kSectorBytes>& data) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// The different contents a sector was read with, and how often each. Reads
// come as their data fields' disk bytes. Two fields with the same bytes
// hold the same content, and most reads of a sector are alike to the byte,
// so a read is decoded only when its bytes differ from the first content's
// (the code leaves a few bits unused, so different bytes may still decode
// to a content already seen). Contents are found by a hash of what they
// decode to: a sector read in a hundred thousand different ways costs no
// more per read than one read alike.
struct Tally {
    struct Content {
        std::span<const uint8_t> field;  // of its first read
        int reads;
    };
    std::vector<Content> contents;                   // in the order first read
    std::unordered_multimap<size_t, size_t> byHash;  // into contents
    int reads = 0;
    Encoding encoding = Encoding::SixAndTwo;

    void add(std::span<const uint8_t> field) {
        ++reads;
        if (!contents.empty() && std::ranges::equal(field, contents.front().field)) {
            ++contents.front().reads;
            return;
        }
        const std::array<uint8_t, kSectorBytes> data = contentOf(encoding, field);
        const size_t hash = hashOf(data);
        for (auto [at, end] = byHash.equal_range(hash); at != end; ++at) {
            Content& c = contents[at->second];
            if (std::ranges::equal(field, c.field) || contentOf(encoding, c.field) == data) {
                ++c.reads;
                return;
            }
        }
        byHash.emplace(hash, contents.size());
        contents.push_back({field, 1});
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
        d.data = contentOf(encoding, most->field);
        d.field = most->field;
        return d;
    }
};

}  // namespace

DiskDecision decideSectors(std::span<const CaptureUse> uses, std::optional<Encoding> code) {
    using Tallies = std::array<Tally, kMaxSectorsPerTrack>;  // by physical sector
    std::array<Tallies, Diskette::kTracks> tallies{};
    DiskDecision disk{};
    // Each track's code first, from all its captures' reads together.
    std::array<std::array<int, 2>, Diskette::kTracks> readsOfCode{};
    for (const CaptureUse& use : uses) {
        if (use.track < 0 || use.track >= Diskette::kTracks) continue;
        ++disk[use.track].captures;
        for (const SectorRead& read : use.reads)
            if (read.track == use.track) ++readsOfCode[use.track][static_cast<int>(read.encoding)];
    }
    for (int t = 0; t < Diskette::kTracks; ++t) {
        if (code)
            disk[t].encoding = *code;
        else if (readsOfCode[t][static_cast<int>(Encoding::FiveAndThree)] >
                 readsOfCode[t][static_cast<int>(Encoding::SixAndTwo)])
            disk[t].encoding = Encoding::FiveAndThree;
        for (Tally& tally : tallies[t]) tally.encoding = disk[t].encoding;
    }
    for (const CaptureUse& use : uses) {
        if (use.track < 0 || use.track >= Diskette::kTracks) continue;
        for (const SectorRead& read : use.reads)
            if (read.track == use.track && read.encoding == disk[use.track].encoding)
                tallies[use.track][read.sector].add(dataField(use.stream, read));
    }
    for (int t = 0; t < Diskette::kTracks; ++t)
        for (int p = 0; p < disk[t].sectorCount(); ++p)
            disk[t].sectors[recordSectorOf(disk[t].encoding, p)] = tallies[t][p].decide();
    return disk;
}

Encoding diskEncoding(const DiskDecision& decision) {
    int thirteen = 0, sixteen = 0;
    for (const TrackDecision& track : decision) {
        const bool read = std::any_of(track.sectors.begin(), track.sectors.end(),
                                      [](const SectorDecision& d) { return d.reads > 0; });
        if (read) ++(track.encoding == Encoding::FiveAndThree ? thirteen : sixteen);
    }
    return thirteen > sixteen ? Encoding::FiveAndThree : Encoding::SixAndTwo;
}

int confirmedSectors(const CaptureUse& use, const TrackDecision& track) {
    if (!use.revolution) return 0;
    const Revolution& r = use.revolution->revolution;
    uint16_t seen = 0;
    for (const SectorRead& read : use.reads) {
        if (read.track != use.track || read.encoding != track.encoding || read.begin < r.start ||
            read.end > r.start + r.length)
            continue;
        const SectorDecision& d = track.sectors[recordSectorOf(track.encoding, read.sector)];
        if (d.filled()) continue;
        const auto field = dataField(use.stream, read);
        if (std::ranges::equal(field, d.field) || sectorData(use.stream, read) == d.data)
            seen |= static_cast<uint16_t>(1u << read.sector);
    }
    return std::popcount(seen);
}

}  // namespace formats
