#include "formats/TrackFit.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "formats/SyncRuns.h"
#include "formats/TrackStart.h"

namespace formats {
namespace {

// Groups every gap keeps.
constexpr size_t kKeptGroups = kMinGapGroups;

// The two groups as cells, most significant first: FF and two zeros, FF
// and one.
constexpr uint32_t kLongGroup = 0x3FC;
constexpr uint32_t kShortGroup = 0x1FE;

// Zero cells in a row from which on the drive's amplifier hears noise.
constexpr uint32_t kNoiseAfter = 3;
// How far on either side of a splice's zero cells the cells it disturbed
// are taken to reach, at most: to the sync group before it and after it,
// within a few bytes.
constexpr uint32_t kSpliceReach = 40;

// The field each cell of the track lies in: field i's own cells are 2i, the
// cells between address field i and its data field 2i + 1, any other cell
// kNoField. No fitting may touch a cell that lies in a field.
constexpr int kNoField = -1;

std::vector<int> fieldOwners(const TrackBits& bits, const std::vector<FieldSpan>& fields) {
    const uint32_t size = bits.size();
    std::vector<int> owner(size, kNoField);
    // [from, from + length), going round past the end at most once.
    const auto mark = [&](uint64_t from, uint64_t length, int who) {
        from %= size;
        length = std::min<uint64_t>(length, size);
        const uint64_t first = std::min<uint64_t>(length, size - from);
        std::fill_n(owner.begin() + static_cast<std::ptrdiff_t>(from), first, who);
        std::fill_n(owner.begin(), length - first, who);
    };
    for (size_t i = 0; i < fields.size(); ++i) {
        const int self = 2 * static_cast<int>(i);
        if (!fields[i].mayEndBeforeCut) {
            // Up to its data field, the next field round.
            const FieldSpan& data = fields[(i + 1) % fields.size()];
            const uint64_t end = fields[i].begin + uint64_t{fields[i].length};
            mark(end, (uint64_t{data.begin} + size - end % size) % size, self + 1);
        }
        mark(fields[i].begin, fields[i].length, self);
    }
    return owner;
}

// A gap as the fitting changes it: its groups in track order.
struct Gap {
    uint32_t begin;
    uint32_t cells;  // in the track as it is
    std::vector<uint8_t> groups;
    bool start;  // the gap the track starts in
};

// The runs that may change: kMinGapGroups groups or more, none of their
// cells in a field. A run that goes round the end of the stream is two: the
// groups before the end and those from cell 0 on (a group across the end
// stays as it is), so that the gap the track starts in begins at cell 0.
std::vector<Gap> gapsOf(const TrackBits& bits, const std::vector<int>& owner) {
    const uint32_t size = bits.size();
    std::vector<Gap> gaps;
    auto keep = [&](Gap gap) {
        if (gap.groups.size() < kKeptGroups) return;
        if (std::any_of(owner.begin() + gap.begin, owner.begin() + gap.begin + gap.cells,
                        [](int o) { return o != kNoField; }))
            return;
        gaps.push_back(std::move(gap));
    };
    for (const SyncRun& run : findSyncRuns(bits)) {
        Gap before{run.begin, 0, {}, false};
        Gap after{0, 0, {}, false};
        bool started = false;
        uint64_t at = run.begin;
        for (uint8_t length : run.groups) {
            if (at + length <= size) {
                before.groups.push_back(length);
                before.cells += length;
            } else if (at >= size) {
                if (!started) after.begin = static_cast<uint32_t>(at - size);
                started = true;
                after.groups.push_back(length);
                after.cells += length;
            }
            at += length;
        }
        keep(std::move(before));
        if (started) keep(std::move(after));
    }
    std::sort(gaps.begin(), gaps.end(),
              [](const Gap& a, const Gap& b) { return a.begin < b.begin; });
    return gaps;
}

// The first cell that is part of a field, from `from` on; the size when none is.
uint32_t nextInField(const std::vector<int>& owner, uint32_t from) {
    const auto at = std::find_if(owner.begin() + from, owner.end(), [](int o) { return o != kNoField; });
    return static_cast<uint32_t>(at - owner.begin());
}

// Where in its field a weak spot at `cell` of the track read from `start`
// lies, when it lies in one.
std::optional<FieldPlace> placeOf(const std::vector<FieldSpan>& fields,
                                  const std::vector<int>& owner, uint32_t cell, uint32_t start,
                                  uint32_t size) {
    const int who = owner[cell];
    if (who == kNoField) return std::nullopt;
    const FieldSpan& field = fields[static_cast<size_t>(who / 2)];
    const FieldPlace::Part part = who % 2 == 1       ? FieldPlace::Part::BetweenFields
                                  : field.address ? FieldPlace::Part::Address
                                                  : FieldPlace::Part::Data;
    return FieldPlace{part, field.sector, static_cast<uint32_t>((uint64_t{cell} + start) % size)};
}

// The first spot inside a field that reads differently from pass to pass:
// three zero cells or more, or a zone the track marks as weak, worn or
// read two ways. `bits` is the track read from `start`.
std::optional<FieldPlace> weakSpotInField(const Track& track, const TrackBits& bits,
                                          const std::vector<FieldSpan>& fields,
                                          const std::vector<int>& owner, uint32_t start) {
    const uint32_t size = bits.size();
    std::optional<FieldPlace> first;
    const auto consider = [&](uint32_t cell) {
        const std::optional<FieldPlace> place = placeOf(fields, owner, cell, start, size);
        if (place && (!first || (cell + size - start) % size <
                                    (first->cell + size - start) % size))
            first = place;
    };
    // A run of zero cells is weak from its third zero on, from its first
    // cell where it begins in the field; bit 0 is a transition, so no run
    // goes round the end.
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < size; ++i) {
        zeros = bits.get(i) ? 0 : zeros + 1;
        if (zeros >= kNoiseAfter && owner[i] != kNoField) {
            const uint32_t runStart = i + 1 - zeros;
            consider(owner[runStart] != kNoField ? runStart : i);
            break;
        }
    }
    const auto zone = [&](uint32_t begin, uint32_t end) {
        const uint32_t length = (end + size - begin) % size;
        for (uint32_t k = 0; k < length; ++k) {
            const uint32_t cell = (begin + size - start + k) % size;
            if (owner[cell] != kNoField) {
                consider(cell);
                return;
            }
        }
    };
    for (const WeakZone& z : track.weak) zone(z.begin, z.end);
    for (const WornZone& z : track.worn) zone(z.begin, z.end);
    for (const AlternativeReading& a : track.alternatives) zone(a.begin, a.end);
    return first;
}

// The track with each splice in its gaps written as sync: a run of
// kNoiseAfter to kLongestSplice zero cells in no field, with a sync group
// (or a field's edge) on either side within kSpliceReach cells, is written,
// from the end of that group to the start of the next, as near in cells as
// whole 10-cell groups come (the fitting makes the length exact). Other
// runs of zero cells stay as they are: a longer one is meant to be there,
// and one with no sync near it may lie in a field of a format the scan
// does not know. `bits` begins with a transition.
TrackBits withSplicesAsSync(const TrackBits& bits, const std::vector<int>& owner,
                            int& splices) {
    const uint32_t size = bits.size();
    // Most tracks have none: the groups are looked for only where one may be.
    bool any = false;
    for (uint32_t i = 0, zeros = 0; i < size && !any; ++i) {
        zeros = bits.get(i) ? 0 : zeros + 1;
        any = zeros == kNoiseAfter && owner[i] == kNoField;
    }
    if (!any) return bits;
    std::vector<bool> groupStart(size + 1, false), groupEnd(size + 1, false);
    for (const SyncRun& run : findSyncRuns(bits, 1)) {
        uint64_t at = run.begin;
        for (uint8_t length : run.groups) {
            if (at + length <= size) {
                groupStart[at] = true;
                groupEnd[at + length] = true;
            }
            at += length;
        }
    }
    TrackBits out;
    uint32_t copied = 0;  // the cells before this are in `out`
    for (uint32_t i = 0; i < size;) {
        if (bits.get(i)) {
            ++i;
            continue;
        }
        uint32_t end = i;
        while (end < size && !bits.get(end)) ++end;
        const uint32_t zeros = end - i;
        const bool inField = std::any_of(owner.begin() + i, owner.begin() + end,
                                         [](int o) { return o != kNoField; });
        if (zeros < kNoiseAfter || zeros > kLongestSplice || inField) {
            i = end;
            continue;
        }
        uint32_t from = i;
        while (from > copied && owner[from - 1] == kNoField && i - from < kSpliceReach &&
               !groupEnd[from])
            --from;
        uint32_t to = end;
        while (to < size && owner[to] == kNoField && to - end < kSpliceReach && !groupStart[to])
            ++to;
        const bool syncBefore = groupEnd[from] || (from > 0 && owner[from - 1] != kNoField);
        const bool syncAfter = to == size || groupStart[to] || owner[to] != kNoField;
        if (!syncBefore || !syncAfter) {
            i = end;
            continue;
        }
        for (uint32_t k = copied; k < from; ++k) out.append(bits.get(k), 1);
        for (uint32_t g = 0; g < (to - from + 5) / 10; ++g) out.append(kLongGroup, 10);
        copied = to;
        ++splices;
        i = to;
    }
    for (uint32_t k = copied; k < size; ++k) out.append(bits.get(k), 1);
    return out;
}

// The gaps in the order their groups are made a cell shorter or longer:
// the gap the track starts in first, then those with the most groups.
std::vector<Gap*> byPreference(std::vector<Gap>& gaps) {
    std::vector<Gap*> order;
    for (Gap& g : gaps) order.push_back(&g);
    std::stable_sort(order.begin(), order.end(), [](const Gap* a, const Gap* b) {
        if (a->start != b->start) return a->start;
        return a->groups.size() > b->groups.size();
    });
    return order;
}

// The gap with the most groups above those every gap keeps, the gap the
// track starts in last among equals; null when none has any.
Gap* widestWithSpare(std::vector<Gap>& gaps) {
    Gap* widest = nullptr;
    for (Gap& g : gaps)
        if (g.groups.size() > kKeptGroups &&
            (!widest || g.groups.size() > widest->groups.size() ||
             (g.groups.size() == widest->groups.size() && widest->start)))
            widest = &g;
    return widest;
}

// Takes a group of `length` cells out of the gap, its first one of that
// length, or any when there is none; returns the cells taken.
uint8_t takeGroup(Gap& gap, uint8_t length) {
    auto take = std::find(gap.groups.begin(), gap.groups.end(), length);
    if (take == gap.groups.end()) take = gap.groups.begin();
    const uint8_t cells = *take;
    gap.groups.erase(take);
    return cells;
}

// Writes the first group of `from` cells in the preferred gap as one of
// `to` cells; false when no gap has one.
bool changeGroup(std::vector<Gap*>& order, uint8_t from, uint8_t to) {
    for (Gap* g : order) {
        const auto group = std::find(g->groups.begin(), g->groups.end(), from);
        if (group == g->groups.end()) continue;
        *group = to;
        return true;
    }
    return false;
}

}  // namespace

bool holdsNoFlux(const TrackBits& bits) {
    return std::all_of(bits.bytes().begin(), bits.bytes().end(), [](uint8_t b) { return b == 0; });
}

FittedTrack fitTrack(const Track& track, uint32_t cells) {
    FittedTrack out;
    if (holdsNoFlux(track.bits)) {
        out.problem = FitProblem::NoGap;
        return out;
    }
    // The track read from where a saved track starts, from a transition on.
    const uint32_t size0 = track.bits.size();
    uint32_t start = savedTrackStart(track).cell;
    while (!track.bits.get(start)) start = (start + 1) % size0;
    TrackBits bits = track.bits.rotated(start);
    std::vector<int> owner;
    {
        const std::vector<FieldSpan> fields = fieldSpans(bits);
        owner = fieldOwners(bits, fields);
        if (const auto weak = weakSpotInField(track, bits, fields, owner, start)) {
            out.problem = FitProblem::WeakField;
            out.weak = *weak;
            return out;
        }
        bits = withSplicesAsSync(bits, owner, out.splices);
        // The fields moved with the cells a splice gave up or took.
        if (out.splices > 0) owner = fieldOwners(bits, fieldSpans(bits));
    }

    // Where the gap the track starts in begins with other bytes than sync,
    // from the first group of its sync.
    std::vector<Gap> gaps = gapsOf(bits, owner);
    if (!gaps.empty() && gaps.front().begin != 0 && gaps.front().begin < nextInField(owner, 0)) {
        const uint32_t by = gaps.front().begin;
        bits = bits.rotated(by);
        std::rotate(owner.begin(), owner.begin() + by, owner.end());
        gaps = gapsOf(bits, owner);
    }
    const uint32_t size = bits.size();
    Gap* startGap = !gaps.empty() && gaps.front().begin == 0 ? &gaps.front() : nullptr;
    if (startGap) startGap->start = true;

    int64_t more = int64_t{cells} - size;  // cells to put in; below 0, to take out
    if (more > 0) {
        // Whole groups into the gap the track starts in, at its beginning;
        // the cells they come to above `more` are taken back below.
        const int added = static_cast<int>((more + 9) / 10);
        if (!startGap) {
            gaps.insert(gaps.begin(), Gap{0, 0, {}, true});
            startGap = &gaps.front();
        }
        startGap->groups.insert(startGap->groups.begin(), static_cast<size_t>(added), 10);
        out.groupsAdded = added;
        more -= 10 * added;
    } else if (more < 0) {
        uint32_t spare = 0;
        for (const Gap& g : gaps)
            for (size_t k = kKeptGroups; k < g.groups.size(); ++k) spare += g.groups[k];
        if (size - spare > cells) {
            out.problem = FitProblem::TooLong;
            out.fixedCells = size - spare;
            return out;
        }
        // Whole groups out of the widest gaps, down to less than a group: a
        // 10-cell group while ten or more cells are to go, else a 9-cell one.
        while (-more >= 9) {
            Gap* widest = widestWithSpare(gaps);
            if (!widest) break;
            more += takeGroup(*widest, -more >= 10 ? 10 : 9);
            ++out.groupsRemoved;
        }
    }
    // The last cells, one a group: 10-cell groups written as 9-cell ones, or
    // 9-cell ones as 10; where there is none of the kind wanted, one group
    // more out (or in) turns the count the other way.
    std::vector<Gap*> order = byPreference(gaps);
    while (more != 0 && startGap) {
        if (more < 0) {
            if (changeGroup(order, 10, 9)) {
                ++out.groupsShortened;
                ++more;
            } else if (Gap* widest = widestWithSpare(gaps)) {
                more += takeGroup(*widest, 9);
                ++out.groupsRemoved;
            } else {
                break;
            }
        } else if (changeGroup(order, 9, 10)) {
            ++out.groupsLengthened;
            --more;
        } else {
            startGap->groups.insert(startGap->groups.begin(), 10);
            ++out.groupsAdded;
            more -= 10;
        }
    }
    if (more != 0 || !startGap || startGap->groups.size() < kKeptGroups) {
        out.problem = FitProblem::NoGap;
        return out;
    }

    // The fitted track: the cells as they are, each gap replaced by its
    // groups.
    TrackBits fitted;
    uint32_t at = 0;
    for (const Gap& g : gaps) {
        for (; at < g.begin; ++at) fitted.append(bits.get(at), 1);
        for (uint8_t length : g.groups)
            fitted.append(length == 10 ? kLongGroup : kShortGroup, length);
        at += g.cells;
    }
    for (; at < size; ++at) fitted.append(bits.get(at), 1);
    out.bits = std::move(fitted);
    return out;
}

}  // namespace formats
