#include "formats/CaptureTracks.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <set>
#include <utility>

#include "formats/Gcr.h"
#include "formats/NibImage.h"
#include "formats/SectorVote.h"
#include "formats/TrackBuilder.h"
#include "formats/TrackScanner.h"

namespace formats {
namespace {

// Stretches of the stream looked for again one revolution later. An
// address field (prologue and its eight bytes) names its sector, so it
// comes by again only after a whole revolution, never after a few sectors
// whose data look alike (empty sectors are all alike). A track without
// address fields gets stretches of varied bytes instead (a stretch inside a
// gap of self-sync bytes matches anywhere), each of which may match at
// several lengths.
constexpr size_t kAddressAnchorBytes = 11;
constexpr size_t kAnchorBytes = 24;
constexpr size_t kAnchorDistinctBytes = 6;
constexpr int kMaxAnchors = 8;
// Not a multiple of anything on a track, so that the anchors do not all
// fall on the same part of a sector.
constexpr size_t kAnchorStep = 257;
constexpr int kMaxMatchesPerAnchor = 16;
// Lengths whose agreement is within this much of the best are taken to fit
// equally well.
constexpr double kAgreementTolerance = 0.02;
// The stream counts as read in step from the first place where this many
// bytes read the same one revolution later.
constexpr size_t kInStepBytes = 16;

bool matchesAt(std::span<const uint8_t> s, size_t at, std::span<const uint8_t> pattern) {
    return at + pattern.size() <= s.size() &&
           std::equal(pattern.begin(), pattern.end(), s.begin() + static_cast<std::ptrdiff_t>(at));
}

size_t distinctBytes(std::span<const uint8_t> window) {
    std::array<bool, 256> seen{};
    size_t count = 0;
    for (uint8_t b : window) count += !std::exchange(seen[b], true);
    return count;
}

// How a stream fits a revolution `length` bytes long. Until its first
// self-sync bytes the sequencer may frame the stream out of step with the
// disk, so the stream counts from the first place where it reads as it does
// one revolution later; of the bytes it holds twice from there on, the
// share that read the same both times is its agreement.
struct Fit {
    uint32_t length;
    size_t inStep;
    double agreement;
};

Fit fitOf(std::span<const uint8_t> s, uint32_t length) {
    const size_t n = s.size();
    size_t inStep = 0;
    while (inStep + length + kInStepBytes <= n &&
           !std::equal(s.begin() + static_cast<std::ptrdiff_t>(inStep),
                       s.begin() + static_cast<std::ptrdiff_t>(inStep + kInStepBytes),
                       s.begin() + static_cast<std::ptrdiff_t>(inStep + length)))
        ++inStep;
    if (inStep + length + kInStepBytes > n) return {length, n - length, 0.0};
    size_t same = 0;
    for (size_t i = inStep; i + length < n; ++i) same += s[i] == s[i + length];
    return {length, inStep, static_cast<double>(same) / static_cast<double>(n - length - inStep)};
}

// The bit cells that a revolution of the stream's first bytes takes, as
// diskBytesToBits would build it, for any length: counted once for the
// whole stream, since many lengths are tried on one stream.
class RevolutionCells {
public:
    explicit RevolutionCells(std::span<const uint8_t> s) : s_(s), before_(s.size() + 1, 0) {
        for (size_t i = 0; i + 1 < s.size(); ++i)
            before_[i + 1] = before_[i] + diskByteCells(s[i], s[i + 1]);
    }

    // The first `length` bytes (at least one) as one revolution: their last
    // byte is followed by the first.
    uint32_t of(uint32_t length) const {
        return before_[length - 1] + diskByteCells(s_[length - 1], s_[0]);
    }

private:
    std::span<const uint8_t> s_;
    // before_[k]: the cells of bytes 0 to k - 1, each followed by the next.
    std::vector<uint32_t> before_;
};

// The lengths after which the stretch at `a` is met again.
void lengthsFrom(std::span<const uint8_t> s, size_t a, size_t bytes, int maxMatches,
                 std::set<uint32_t>& lengths) {
    const std::span<const uint8_t> anchor = s.subspan(a, bytes);
    const size_t last = std::min(a + kMaxRevolutionBytes, s.size() - bytes);
    int matches = 0;
    for (size_t j = a + kMinRevolutionBytes; j <= last && matches < maxMatches; ++j) {
        if (s[j] != anchor[0] || !matchesAt(s, j, anchor)) continue;
        lengths.insert(static_cast<uint32_t>(j - a));
        ++matches;
    }
}

// Revolution lengths at which the stream meets itself again, in ascending
// order. Where the stream has an address field early enough to be met again
// within it, only address fields are looked for: a stream that holds them
// but none twice holds no revolution, however alike its sectors are.
std::set<uint32_t> candidateLengths(std::span<const uint8_t> s) {
    std::set<uint32_t> lengths;
    const size_t n = s.size();
    bool addressSeen = false;
    for (size_t a = 0; a + kMinRevolutionBytes + kAddressAnchorBytes <= n; ++a) {
        if (s[a] != kAddressPrologue[0] || !matchesAt(s, a, kAddressPrologue)) continue;
        addressSeen = true;
        lengthsFrom(s, a, kAddressAnchorBytes, kMaxMatchesPerAnchor, lengths);
    }
    if (addressSeen) return lengths;

    int anchors = 0;
    for (size_t a = 0; a + kMinRevolutionBytes + kAnchorBytes <= n && anchors < kMaxAnchors;
         a += kAnchorStep) {
        if (distinctBytes(s.subspan(a, kAnchorBytes)) < kAnchorDistinctBytes) continue;
        ++anchors;
        lengthsFrom(s, a, kAnchorBytes, kMaxMatchesPerAnchor, lengths);
    }
    return lengths;
}

}  // namespace

std::span<const uint8_t> captureStream(std::span<const uint8_t> block) {
    if (!block.empty() && !(block.back() & 0x80)) return block.first(block.size() - 1);
    return block;
}

int captureTrack(const tBlockDesc& desc) {
    if (desc.Track > kCaptureMaxHeadPosition || desc.Track % 2 != 0) return -1;
    return desc.Track / 2;
}

std::vector<SectorRead> findSectorReads(std::span<const uint8_t> s) {
    std::vector<SectorRead> reads;
    const size_t n = s.size();
    for (size_t i = 0; i + kAddressPrologue.size() + 8 <= n; ++i) {
        if (s[i] != kAddressPrologue[0] || !matchesAt(s, i, kAddressPrologue)) continue;
        const size_t first = i + kAddressPrologue.size();
        std::array<uint8_t, 4> v{};
        for (size_t k = 0; k < 4; ++k)
            v[k] = decodeFourAndFour(s[first + 2 * k], s[first + 2 * k + 1]);
        if ((v[0] ^ v[1] ^ v[2]) != v[3] || v[2] >= kSectorsPerTrack) continue;

        const size_t from = first + 8;
        const size_t window = std::min(n, from + kDataFieldSearchBytes);
        for (size_t j = from; j < window; ++j) {
            if (matchesAt(s, j, kAddressPrologue)) break;
            if (!matchesAt(s, j, kDataPrologue)) continue;
            const size_t data = j + kDataPrologue.size();
            if (data + kDataFieldBytes > n) break;
            SectorRead read{};
            read.begin = static_cast<uint32_t>(i);
            read.end = static_cast<uint32_t>(data + kDataFieldBytes);
            read.volume = v[0];
            read.track = v[1];
            read.sector = v[2];
            if (decodeDataField(s.subspan(data).first<kDataFieldBytes>(), read.data))
                reads.push_back(read);
            break;
        }
    }
    return reads;
}

std::optional<CaptureRevolution> findRevolution(std::span<const uint8_t> s,
                                                std::span<const SectorRead> reads,
                                                int expectedTrack) {
    const size_t n = s.size();
    if (n < kMinRevolutionBytes + kMinRepeatedBytes) return std::nullopt;

    // The length that repeats best; of lengths that repeat about as well,
    // the one nearest a nominal revolution.
    std::vector<Fit> fits;
    double best = 0;
    for (uint32_t length : candidateLengths(s)) {
        if (n - length < kMinRepeatedBytes) continue;
        fits.push_back(fitOf(s, length));
        best = std::max(best, fits.back().agreement);
    }
    if (fits.empty() || best < kMinRevolutionAgreement) return std::nullopt;
    const RevolutionCells cellsOf(s);
    const Fit* chosen = nullptr;
    long chosenDistance = 0;
    for (const Fit& f : fits) {
        if (f.agreement < best - kAgreementTolerance) continue;
        const uint32_t cells = cellsOf.of(f.length);
        const long distance =
            std::labs(static_cast<long>(cells) - static_cast<long>(kNominalRevolutionCells));
        if (!chosen || distance < chosenDistance) {
            chosen = &f;
            chosenDistance = distance;
        }
    }
    const uint32_t length = chosen->length;
    const size_t inStep = chosen->inStep;
    const size_t lastStart = n - length;

    // The start at which the most different sectors lie whole within the
    // revolution. Read r lies within it for starts from r.end - length to
    // r.begin, so one of those lower bounds is a best start.
    auto sectorsAt = [&](size_t start) {
        uint16_t seen = 0;
        for (const SectorRead& r : reads)
            if (r.track == expectedTrack && r.begin >= start && r.end <= start + length)
                seen |= static_cast<uint16_t>(1u << r.sector);
        return std::popcount(seen);
    };
    size_t start = inStep;
    int intact = sectorsAt(start);
    for (const SectorRead& r : reads) {
        if (r.track != expectedTrack || r.end - r.begin > length) continue;
        const size_t from = std::max(inStep, r.end > length ? size_t{r.end} - length : size_t{0});
        if (from > r.begin || from > lastStart) continue;
        const int count = sectorsAt(from);
        if (count > intact || (count == intact && from < start)) {
            start = from;
            intact = count;
        }
    }
    return CaptureRevolution{
        {static_cast<uint32_t>(start), length, chosen->agreement},
        intact,
    };
}

std::vector<CaptureUse> analyseCaptures(std::span<const CaptureBlock> blocks) {
    std::vector<CaptureUse> uses;
    uses.reserve(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        CaptureUse use{i, captureTrack(blocks[i].desc), {}, std::nullopt};
        const std::span<const uint8_t> stream = captureStream(blocks[i].bytes);
        use.reads = findSectorReads(stream);
        if (use.track >= 0) use.revolution = findRevolution(stream, use.reads, use.track);
        uses.push_back(std::move(use));
    }
    return uses;
}

std::array<const CaptureUse*, Diskette::kTracks> bestCaptures(
    std::span<const CaptureUse> uses, std::span<const CaptureBlock> blocks) {
    const DiskDecision votes = decideSectors(uses);
    std::array<const CaptureUse*, Diskette::kTracks> best{};
    std::array<int, Diskette::kTracks> bestConfirmed{};
    auto offset = [&](const CaptureUse& u) {
        return std::abs(attrHeadOffset(blocks[u.block].desc.Attr));
    };
    // Whether `a` serves its track better than `b`, given the sectors each
    // confirms; uses come in file order, so on a full tie the first stays.
    auto better = [&](const CaptureUse& a, int confirmedA, const CaptureUse& b, int confirmedB) {
        if (confirmedA != confirmedB) return confirmedA > confirmedB;
        if (a.revolution->intact != b.revolution->intact)
            return a.revolution->intact > b.revolution->intact;
        if (offset(a) != offset(b)) return offset(a) < offset(b);
        return a.revolution->revolution.agreement > b.revolution->revolution.agreement;
    };
    for (const CaptureUse& u : uses) {
        if (u.track < 0 || u.track >= Diskette::kTracks || !u.revolution) continue;
        const int confirmed = confirmedSectors(u, votes[u.track]);
        const CaptureUse*& slot = best[u.track];
        if (!slot || better(u, confirmed, *slot, bestConfirmed[u.track])) {
            slot = &u;
            bestConfirmed[u.track] = confirmed;
        }
    }
    return best;
}

TrackBits revolutionBits(std::span<const uint8_t> stream, const Revolution& revolution) {
    return diskBytesToBits(stream.subspan(revolution.start, revolution.length));
}

Diskette disketteFromCaptures(const std::array<const CaptureUse*, Diskette::kTracks>& best,
                              std::span<const CaptureBlock> blocks) {
    Diskette diskette;
    for (int t = 0; t < Diskette::kTracks; ++t) {
        const CaptureUse* use = best[t];
        if (!use) continue;
        Track track;
        track.bits =
            revolutionBits(captureStream(blocks[use->block].bytes), use->revolution->revolution);
        diskette.placeTrack(t, std::move(track));
    }
    return diskette;
}

Diskette disketteFromCaptures(std::span<const CaptureBlock> blocks) {
    const std::vector<CaptureUse> uses = analyseCaptures(blocks);
    return disketteFromCaptures(bestCaptures(uses, blocks), blocks);
}

}  // namespace formats
