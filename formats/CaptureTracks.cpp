#include "formats/CaptureTracks.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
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
// The most lengths whose fit is worked out for one stream. A real capture
// gives a handful (at most 6 in a full file of the sample diskette, most
// give one); a made-up stream of identical address fields gives hundreds,
// and fitting each would cost a pass over the stream. Beyond this many, the
// lengths met by the most anchors are fitted, then those nearest a nominal
// revolution.
constexpr size_t kMaxFittedLengths = 32;

// The first place from `from` on, before `end`, that holds `byte`, or `end`:
// the stream's scans jump from one D5 to the next.
size_t nextByte(std::span<const uint8_t> s, size_t from, size_t end, uint8_t byte) {
    if (from >= end) return end;
    const void* at = std::memchr(s.data() + from, byte, end - from);
    return at ? static_cast<size_t>(static_cast<const uint8_t*>(at) - s.data()) : end;
}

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

// How many of the bytes of `a` equal the byte at the same place in `b`
// (which is at least as long). Counted in runs of at most 255 in an 8-bit
// sum, which the compiler turns into a few wide compares per run: the
// revolution search spends most of its time here.
size_t sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    size_t same = 0;
    for (size_t at = 0; at < a.size();) {
        const size_t run = std::min<size_t>(a.size() - at, 255);
        uint8_t part = 0;
        for (size_t i = at; i < at + run; ++i) part = static_cast<uint8_t>(part + (a[i] == b[i]));
        same += part;
        at += run;
    }
    return same;
}

// One pass: the first run of kInStepBytes bytes that read the same one
// revolution later marks where the stream is in step, and the bytes from
// there on are counted.
Fit fitOf(std::span<const uint8_t> s, uint32_t length) {
    const size_t n = s.size();
    size_t k = 0;
    size_t run = 0;
    for (; k + length < n && run < kInStepBytes; ++k) run = s[k] == s[k + length] ? run + 1 : 0;
    if (run < kInStepBytes) return {length, n - length, 0.0};
    const size_t inStep = k - kInStepBytes;
    const size_t same =
        kInStepBytes + sameBytes(s.subspan(k, n - length - k), s.subspan(k + length));
    return {length, inStep, static_cast<double>(same) / static_cast<double>(n - length - inStep)};
}

// The bit cells that a revolution of the stream's first bytes takes, as
// diskBytesToBits would build it, for any length up to the longest
// revolution: counted once per stream, since many lengths are tried on one.
class RevolutionCells {
public:
    explicit RevolutionCells(std::span<const uint8_t> s)
        : s_(s), before_(std::min<size_t>(s.size(), kMaxRevolutionBytes), 0) {
        for (size_t i = 0; i + 1 < before_.size(); ++i)
            before_[i + 1] = before_[i] + diskByteCells(s[i], s[i + 1]);
    }

    // The first `length` bytes (1 to kMaxRevolutionBytes) as one
    // revolution: their last byte is followed by the first.
    uint32_t of(uint32_t length) const {
        return before_[length - 1] + diskByteCells(s_[length - 1], s_[0]);
    }

    // How far that is from a revolution at the nominal speed.
    long offNominal(uint32_t length) const {
        return std::labs(static_cast<long>(of(length)) -
                         static_cast<long>(kNominalRevolutionCells));
    }

private:
    std::span<const uint8_t> s_;
    // before_[k]: the cells of bytes 0 to k - 1, each followed by the next.
    std::vector<uint32_t> before_;
};

// The revolution lengths at which stretches of the stream are met again,
// each with the number of anchors met again after it.
class LengthVotes {
public:
    void add(size_t length) {
        if (votes_[length - kMinRevolutionBytes]++ == 0)
            lengths_.push_back(static_cast<uint32_t>(length));
    }

    // The lengths to fit on a stream `n` bytes long, in ascending order: those
    // that leave enough bytes to compare, at most kMaxFittedLengths of them.
    std::vector<uint32_t> toFit(size_t n, const RevolutionCells& cells) const {
        std::vector<uint32_t> lengths;
        for (uint32_t length : lengths_)
            if (n - length >= kMinRepeatedBytes) lengths.push_back(length);
        if (lengths.size() > kMaxFittedLengths) {
            const auto rank = [&](uint32_t a, uint32_t b) {
                if (votesOf(a) != votesOf(b)) return votesOf(a) > votesOf(b);
                if (cells.offNominal(a) != cells.offNominal(b))
                    return cells.offNominal(a) < cells.offNominal(b);
                return a < b;
            };
            std::partial_sort(lengths.begin(),
                              lengths.begin() + static_cast<std::ptrdiff_t>(kMaxFittedLengths),
                              lengths.end(), rank);
            lengths.resize(kMaxFittedLengths);
        }
        std::sort(lengths.begin(), lengths.end());
        return lengths;
    }

private:
    int votesOf(uint32_t length) const { return votes_[length - kMinRevolutionBytes]; }

    // Each anchor meets itself at most once after a given length, and a
    // stream holds far fewer than 65,536 anchors.
    std::array<uint16_t, kMaxRevolutionBytes - kMinRevolutionBytes + 1> votes_{};
    std::vector<uint32_t> lengths_;  // in the order first met
};

// The positions of every address prologue of either code in the stream, in
// order.
std::vector<uint32_t> addressPrologues(std::span<const uint8_t> s) {
    std::vector<uint32_t> at;
    if (s.size() < kAddressPrologue.size()) return at;
    const size_t end = s.size() - kAddressPrologue.size() + 1;
    for (size_t i = nextByte(s, 0, end, kAddressPrologue[0]); i < end;
         i = nextByte(s, i + 1, end, kAddressPrologue[0]))
        if (s[i + 1] == kAddressPrologue[1] && (s[i + 2] == kSixAndTwoTraits.addressMark ||
                                                s[i + 2] == kFiveAndThreeTraits.addressMark))
            at.push_back(static_cast<uint32_t>(i));
    return at;
}

// Each address field of the stream that lies early enough to come round
// again within it is an anchor; its first kMaxMatchesPerAnchor repeats,
// kMinRevolutionBytes to kMaxRevolutionBytes later, give lengths. A repeat
// begins with the prologue too, so only the prologues are compared: the
// fields are sorted by their eight bytes after it, and each anchor's
// repeats are the later fields of its group. False when no field is an
// anchor.
bool addressFieldLengths(std::span<const uint8_t> s, LengthVotes& votes) {
    const size_t n = s.size();
    struct Field {
        uint64_t bytes;  // the eight bytes after the prologue
        uint32_t at;
        bool operator<(const Field& o) const {
            return bytes != o.bytes ? bytes < o.bytes : at < o.at;
        }
    };
    std::vector<Field> fields;
    for (uint32_t at : addressPrologues(s)) {
        if (at + kAddressAnchorBytes > n) break;
        uint64_t bytes = 0;
        for (size_t k = kAddressPrologue.size(); k < kAddressAnchorBytes; ++k)
            bytes = bytes << 8 | s[at + k];
        fields.push_back({bytes, at});
    }
    std::sort(fields.begin(), fields.end());
    bool anchorSeen = false;
    for (const Field& anchor : fields) {
        const size_t a = anchor.at;
        if (a + kMinRevolutionBytes + kAddressAnchorBytes > n) continue;
        anchorSeen = true;
        const size_t last = a + kMaxRevolutionBytes;
        auto repeat =
            std::lower_bound(fields.begin(), fields.end(),
                             Field{anchor.bytes, static_cast<uint32_t>(a + kMinRevolutionBytes)});
        for (int matches = 0; repeat != fields.end() && repeat->bytes == anchor.bytes &&
                              repeat->at <= last && matches < kMaxMatchesPerAnchor;
             ++repeat, ++matches)
            votes.add(repeat->at - a);
    }
    return anchorSeen;
}

// The first kMaxMatchesPerAnchor places, kMinRevolutionBytes to
// kMaxRevolutionBytes after `a`, where the stretch of kAnchorBytes at `a`
// stands again, found in one pass (Knuth, Morris and Pratt), so that a
// stream of near misses costs no more than any other.
void stretchLengths(std::span<const uint8_t> s, size_t a, LengthVotes& votes) {
    const std::span<const uint8_t> anchor = s.subspan(a, kAnchorBytes);
    // fallback[k]: the longest proper border of the anchor's first k + 1 bytes.
    std::array<size_t, kAnchorBytes> fallback{};
    for (size_t k = 1, border = 0; k < kAnchorBytes; ++k) {
        while (border > 0 && anchor[k] != anchor[border]) border = fallback[border - 1];
        if (anchor[k] == anchor[border]) ++border;
        fallback[k] = border;
    }
    const size_t from = a + kMinRevolutionBytes;
    const size_t end = std::min(a + kMaxRevolutionBytes + kAnchorBytes, s.size());
    int matches = 0;
    for (size_t j = from, k = 0; j < end && matches < kMaxMatchesPerAnchor; ++j) {
        // Nothing matched yet: only the anchor's first byte can begin a match.
        if (k == 0 && (j = nextByte(s, j, end, anchor[0])) == end) break;
        while (k > 0 && s[j] != anchor[k]) k = fallback[k - 1];
        if (s[j] == anchor[k]) ++k;
        if (k == kAnchorBytes) {
            votes.add(j + 1 - kAnchorBytes - a);
            ++matches;
            k = fallback[k - 1];
        }
    }
}

// Revolution lengths at which the stream meets itself again. Where the
// stream has an address field early enough to be met again within it, only
// address fields are looked for: a stream that holds them but none twice
// holds no revolution, however alike its sectors are.
LengthVotes candidateLengths(std::span<const uint8_t> s) {
    LengthVotes votes;
    const size_t n = s.size();
    if (addressFieldLengths(s, votes)) return votes;

    int anchors = 0;
    for (size_t a = 0; a + kMinRevolutionBytes + kAnchorBytes <= n && anchors < kMaxAnchors;
         a += kAnchorStep) {
        if (distinctBytes(s.subspan(a, kAnchorBytes)) < kAnchorDistinctBytes) continue;
        ++anchors;
        stretchLengths(s, a, votes);
    }
    return votes;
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

std::vector<FieldSighting> findAddressFields(std::span<const uint8_t> s) {
    std::vector<FieldSighting> fields;
    const size_t n = s.size();
    constexpr size_t kAddressBytes = kAddressPrologue.size() + 8;
    if (n < kAddressBytes) return fields;
    const size_t end = n - kAddressBytes + 1;
    for (size_t i = nextByte(s, 0, end, kAddressPrologue[0]); i < end;
         i = nextByte(s, i + 1, end, kAddressPrologue[0])) {
        if (s[i + 1] != kAddressPrologue[1]) continue;
        Encoding encoding = Encoding::SixAndTwo;
        if (s[i + 2] == kFiveAndThreeTraits.addressMark)
            encoding = Encoding::FiveAndThree;
        else if (s[i + 2] != kSixAndTwoTraits.addressMark)
            continue;
        const EncodingTraits& code = traitsOf(encoding);
        const size_t first = i + kAddressPrologue.size();
        std::array<uint8_t, 4> v{};
        for (size_t k = 0; k < 4; ++k)
            v[k] = decodeFourAndFour(s[first + 2 * k], s[first + 2 * k + 1]);
        if ((v[0] ^ v[1] ^ v[2]) != v[3] || v[2] >= code.sectors) continue;

        FieldSighting field{{static_cast<uint32_t>(i), static_cast<uint32_t>(first + 8), v[0], v[1],
                             v[2], encoding},
                            FieldSighting::Data::Missing};
        const std::array<uint8_t, 3> ownPrologue = {kAddressPrologue[0], kAddressPrologue[1],
                                                    code.addressMark};
        const size_t from = first + 8;
        const size_t window = std::min(n, from + kDataFieldSearchBytes);
        const auto fieldBytes = static_cast<size_t>(code.fieldBytes);
        for (size_t j = from; j < window; ++j) {
            if (matchesAt(s, j, ownPrologue)) break;
            if (!matchesAt(s, j, kDataPrologue)) continue;
            const size_t data = j + kDataPrologue.size();
            if (data + fieldBytes > n) break;
            field.data = fieldIntact(encoding, s.subspan(data, fieldBytes))
                             ? FieldSighting::Data::Intact
                             : FieldSighting::Data::Damaged;
            field.read.end = static_cast<uint32_t>(data + fieldBytes);
            break;
        }
        fields.push_back(field);
    }
    return fields;
}

std::vector<SectorRead> findSectorReads(std::span<const uint8_t> s) {
    std::vector<SectorRead> reads;
    for (const FieldSighting& f : findAddressFields(s))
        if (f.data == FieldSighting::Data::Intact) reads.push_back(f.read);
    return reads;
}

std::span<const uint8_t> dataField(std::span<const uint8_t> stream, const SectorRead& read) {
    const auto bytes = static_cast<size_t>(traitsOf(read.encoding).fieldBytes);
    return stream.subspan(read.end - bytes, bytes);
}

std::array<uint8_t, kSectorBytes> sectorData(std::span<const uint8_t> stream,
                                             const SectorRead& read) {
    std::array<uint8_t, kSectorBytes> content{};
    decodeField(read.encoding, dataField(stream, read), content);
    return content;
}

Encoding readsEncoding(std::span<const SectorRead> reads, int track) {
    int fiveAndThree = 0, sixAndTwo = 0;
    for (const SectorRead& r : reads) {
        if (r.track != track) continue;
        ++(r.encoding == Encoding::FiveAndThree ? fiveAndThree : sixAndTwo);
    }
    return fiveAndThree > sixAndTwo ? Encoding::FiveAndThree : Encoding::SixAndTwo;
}

std::optional<CaptureRevolution> findRevolution(std::span<const uint8_t> s,
                                                std::span<const SectorRead> reads,
                                                int expectedTrack) {
    const size_t n = s.size();
    if (n < kMinRevolutionBytes + kMinRepeatedBytes) return std::nullopt;

    // The length that repeats best; of lengths that repeat about as well,
    // the one nearest a nominal revolution.
    const RevolutionCells cells(s);
    std::vector<Fit> fits;
    double best = 0;
    for (uint32_t length : candidateLengths(s).toFit(n, cells)) {
        fits.push_back(fitOf(s, length));
        best = std::max(best, fits.back().agreement);
    }
    if (fits.empty() || best < kMinRevolutionAgreement) return std::nullopt;
    const Fit* chosen = nullptr;
    long chosenDistance = 0;
    for (const Fit& f : fits) {
        if (f.agreement < best - kAgreementTolerance) continue;
        const long distance = cells.offNominal(f.length);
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

std::vector<CaptureUse> analyseCaptures(std::span<const CaptureBlock> blocks,
                                        CaptureAnalysis analysis) {
    std::vector<CaptureUse> uses;
    uses.reserve(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        CaptureUse use{
            i, captureTrack(blocks[i].desc), captureStream(blocks[i].bytes), {}, std::nullopt};
        use.reads = findSectorReads(use.stream);
        use.end = blockEnd(blocks[i].bytes);
        if (use.track >= 0 && analysis == CaptureAnalysis::ReadsAndRevolutions)
            use.revolution = findRevolution(use.stream, use.reads, use.track);
        uses.push_back(std::move(use));
    }
    return uses;
}

std::array<const CaptureUse*, Diskette::kTracks> bestCaptures(
    std::span<const CaptureUse> uses, std::span<const CaptureBlock> blocks) {
    return bestCaptures(uses, blocks, decideSectors(uses));
}

std::array<const CaptureUse*, Diskette::kTracks> bestCaptures(std::span<const CaptureUse> uses,
                                                              std::span<const CaptureBlock> blocks,
                                                              const DiskDecision& votes) {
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
        track.fromImage = true;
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
