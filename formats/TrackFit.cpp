#include "formats/TrackFit.h"

#include <algorithm>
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

bool hasThreeZeros(const TrackBits& bits) {
    const uint32_t size = bits.size();
    // Round the end: the zeros at the end of the stream run on into those
    // at its start.
    uint32_t leading = 0;
    while (leading < size && !bits.get(leading)) ++leading;
    if (leading == size) return true;
    uint32_t run = 0;
    for (uint32_t i = leading; i < size; ++i) {
        run = bits.get(i) ? 0 : run + 1;
        if (run >= 3) return true;
    }
    return run + leading >= 3;
}

// A gap as the fitting changes it: its groups in track order.
struct Gap {
    uint32_t begin;
    uint32_t cells;  // in the track as it is
    std::vector<uint8_t> groups;
    bool start;  // the gap the track starts in

    size_t tens() const {
        return static_cast<size_t>(std::count(groups.begin(), groups.end(), 10));
    }
};

// The cells of the track that no fitting may touch: every field, and the
// cells between an address field and its data field.
std::vector<bool> fixedCells(const TrackBits& bits) {
    const uint32_t size = bits.size();
    std::vector<bool> fixed(size, false);
    const std::vector<FieldSpan> fields = fieldSpans(bits);
    for (size_t i = 0; i < fields.size(); ++i) {
        uint64_t length = fields[i].length;
        if (!fields[i].mayEndBeforeCut) {
            // Up to the end of its data field, the next field round.
            const FieldSpan& data = fields[(i + 1) % fields.size()];
            length = (uint64_t{data.begin} + size - fields[i].begin) % size + data.length;
        }
        // The span, and where it goes round the end, its rest from cell 0.
        const uint64_t end = std::min<uint64_t>(fields[i].begin + length, uint64_t{size} * 2);
        std::fill(fixed.begin() + fields[i].begin, fixed.begin() + std::min<uint64_t>(end, size),
                  true);
        if (end > size)
            std::fill(fixed.begin(), fixed.begin() + std::min<uint64_t>(end - size, size), true);
    }
    return fixed;
}

// The runs that may change: kMinGapGroups groups or more, none of their
// cells fixed. A run that goes round the end of the stream is two: the
// groups before the end and those from cell 0 on (a group across the end
// stays as it is), so that the gap the track starts in begins at cell 0.
std::vector<Gap> gapsOf(const TrackBits& bits, const std::vector<bool>& fixed) {
    const uint32_t size = bits.size();
    std::vector<Gap> gaps;
    auto keep = [&](Gap gap) {
        if (gap.groups.size() < kKeptGroups) return;
        if (std::any_of(fixed.begin() + gap.begin, fixed.begin() + gap.begin + gap.cells,
                        [](bool f) { return f; }))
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
uint32_t nextFixed(const std::vector<bool>& fixed, uint32_t from) {
    const auto at = std::find(fixed.begin() + from, fixed.end(), true);
    return static_cast<uint32_t>(at - fixed.begin());
}

// Writes `count` of the gap's 10-cell groups as 9-cell ones, the first ones
// of the gap first; returns how many it could.
int shorten(Gap& gap, int count) {
    int done = 0;
    for (uint8_t& g : gap.groups)
        if (done < count && g == 10) {
            g = 9;
            ++done;
        }
    return done;
}

}  // namespace

bool holdsNoFlux(const TrackBits& bits) {
    return std::all_of(bits.bytes().begin(), bits.bytes().end(), [](uint8_t b) { return b == 0; });
}

FittedTrack fitTrack(const Track& track, uint32_t cells) {
    FittedTrack out;
    if (track.bits.size() == 0 || hasThreeZeros(track.bits) || !track.weak.empty() ||
        !track.worn.empty() || !track.alternatives.empty()) {
        out.problem = FitProblem::RandomZone;
        return out;
    }

    // The track read from where a saved track starts; where that gap begins
    // with other bytes than sync, from the first group of its sync.
    TrackBits bits = track.bits.rotated(savedTrackStart(track).cell);
    std::vector<bool> fixed = fixedCells(bits);
    std::vector<Gap> gaps = gapsOf(bits, fixed);
    if (!gaps.empty() && gaps.front().begin != 0 && gaps.front().begin < nextFixed(fixed, 0)) {
        const uint32_t by = gaps.front().begin;
        bits = bits.rotated(by);
        std::rotate(fixed.begin(), fixed.begin() + by, fixed.end());
        gaps = gapsOf(bits, fixed);
    }
    const uint32_t size = bits.size();
    Gap* startGap = !gaps.empty() && gaps.front().begin == 0 ? &gaps.front() : nullptr;
    if (startGap) startGap->start = true;

    int64_t more = int64_t{cells} - size;  // cells to put in; below 0, to take out
    if (more > 0) {
        // Whole groups into the gap the track starts in, at its beginning;
        // the cells they come to above `more` are taken back by writing
        // that many of them (or of the gap's own) as 9-cell groups.
        const int added = static_cast<int>((more + 9) / 10);
        const int shorter = static_cast<int>(added * 10 - more);
        if (!startGap) {
            gaps.insert(gaps.begin(), Gap{0, 0, {}, true});
            startGap = &gaps.front();
        }
        startGap->groups.insert(startGap->groups.begin(), static_cast<size_t>(added), 10);
        out.groupsAdded = added;
        more = -shorter;
    } else if (more < 0) {
        uint32_t spare = 0;
        for (const Gap& g : gaps)
            for (size_t k = kKeptGroups; k < g.groups.size(); ++k) spare += g.groups[k];
        if (size - spare > cells) {
            out.problem = FitProblem::TooLong;
            out.fixedCells = size - spare;
            return out;
        }
        // Whole groups out of the widest gaps, down to less than a group.
        while (-more >= 9) {
            Gap* widest = nullptr;
            for (Gap& g : gaps)
                if (g.groups.size() > kKeptGroups &&
                    (!widest || g.groups.size() > widest->groups.size() ||
                     (g.groups.size() == widest->groups.size() && widest->start)))
                    widest = &g;
            if (!widest) break;
            // A 10-cell group while ten or more cells are to go, then a
            // 9-cell one if the gap has one; the first of its kind.
            auto take = widest->groups.end();
            if (-more >= 10) take = std::find(widest->groups.begin(), widest->groups.end(), 10);
            if (take == widest->groups.end())
                take = std::find(widest->groups.begin(), widest->groups.end(), 9);
            if (take == widest->groups.end()) break;
            more += *take;
            widest->groups.erase(take);
            ++out.groupsRemoved;
        }
    }
    // The last cells: 10-cell groups written as 9-cell ones, in the gap the
    // track starts in first, then in the others with the most groups.
    if (more < 0) {
        std::vector<Gap*> order;
        for (Gap& g : gaps) order.push_back(&g);
        std::stable_sort(order.begin(), order.end(), [](const Gap* a, const Gap* b) {
            if (a->start != b->start) return a->start;
            return a->groups.size() > b->groups.size();
        });
        for (Gap* g : order) {
            const int done = shorten(*g, static_cast<int>(-more));
            out.groupsShortened += done;
            more += done;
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
