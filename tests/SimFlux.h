// The simulator's diskettes turned into flux, as a capture device would
// record them: each track heard once round through the simulator's own
// read head (the noise of a head off the recording's centre, the weak spots
// rolled as the bridge rolls them), on a drive that may turn off its speed,
// each transition shifted by a normal draw. What the flux loop is measured
// on, by its tests and its benchmark.
#pragma once

#include <bitset>
#include <cmath>
#include <cstdint>
#include <vector>

#include "formats/Diskette.h"
#include "formats/FluxTrack.h"
#include "formats/TrackScanner.h"
#include "sim/Bridge.h"
#include "sim/HeadReader.h"
#include "sim/Rng.h"

namespace simflux {

struct Capture {
    double speed = 1.0;    // the drive turns this many times as fast as it should
    double jitter = 0;     // the shift of each transition: its standard deviation, in cells
    double offCentre = 0;  // the head off the recording's centre, in quarter tracks
    // The speed going up and down by this share of itself once a revolution,
    // as a drive's does with an uneven belt or a warped disk.
    double wow = 0;
};

struct CapturedTrack {
    std::vector<uint8_t> flux;  // WOZ 2.1 flux bytes, 125 ns ticks
    // The cells the head heard, from the cell after the capture's first
    // transition: what a faultless loop gives back.
    formats::TrackBits heard;
};

// A draw of the standard normal distribution (Box and Muller's).
inline double normal(sim::Rng& rng) {
    const double u = 1.0 - rng.uniform();  // (0, 1]
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * rng.uniform());
}

// One revolution of `track` as flux. The capture begins at the first
// transition heard and its last interval runs round to it.
inline CapturedTrack capture(const formats::Track& track, const Capture& how, sim::Rng& rng) {
    std::vector<sim::BadZone> bad;
    for (const formats::WeakZone& zone : track.weak)
        if (!rng.chance(zone.goodChance)) bad.push_back({zone.begin, zone.end});
    sim::HeadReader head(&track, sim::DiskPoint{}, sim::offCentreFlipChance(how.offCentre), bad,
                         rng);
    const uint32_t cells = track.bits.size();
    std::vector<bool> heard(cells);
    for (uint32_t i = 0; i < cells; ++i) heard[i] = head.bit();

    std::vector<int64_t> at;  // the tick of each transition
    std::vector<uint32_t> cellOf;
    double begins = 0;  // the tick the cell begins at
    for (uint32_t i = 0; i < cells; ++i) {
        const double cell = formats::kNominalCellTicks /
                            (how.speed * (1 + how.wow * std::sin(6.283185307179586 * i / cells)));
        if (heard[i]) {
            at.push_back(std::llround(begins + (0.5 + how.jitter * normal(rng)) * cell));
            cellOf.push_back(i);
        }
        begins += cell;
    }
    CapturedTrack out;
    if (at.empty()) return out;
    const auto interval = [&out](int64_t ticks) {
        ticks = std::max<int64_t>(ticks, 0);
        for (; ticks >= formats::kFluxCarry; ticks -= formats::kFluxCarry)
            out.flux.push_back(formats::kFluxCarry);
        out.flux.push_back(static_cast<uint8_t>(ticks));
    };
    for (size_t k = 1; k < at.size(); ++k) interval(at[k] - at[k - 1]);
    interval(std::llround(begins) + at.front() - at.back());
    for (uint32_t i = 1; i <= cells; ++i) out.heard.append(heard[(cellOf.front() + i) % cells], 1);
    return out;
}

// The sectors of `track` that read intact from the cells, as decodeSectors
// finds them. Counted from the scan's own list: GCC 12.2 at -O2 reads a
// copy it never made of decodeSectors' result when a caller only counts it.
inline int intactSectors(const formats::TrackBits& bits, int track) {
    std::bitset<formats::kSectorsPerTrack> intact;
    for (const formats::SectorLocation& s : formats::scanTrack(bits))
        if (s.checksumOk && s.track == track && s.sector < formats::kSectorsPerTrack && s.data &&
            s.data->checksumOk)
            intact.set(s.sector);
    return static_cast<int>(intact.count());
}

// How far apart two streams of cells are: the fewest cells changed, put in
// or taken out to make one the other, counted within `band` cells of where
// each lies (a loop that slips stays near); more than `band` if farther.
inline uint64_t cellErrors(const formats::TrackBits& a, const formats::TrackBits& b,
                           uint32_t band = 32) {
    const int64_t n = a.size(), m = b.size();
    if (std::llabs(n - m) > band) return band + 1;
    const int64_t width = 2 * band + 1;
    const uint64_t far = uint64_t{1} << 40;
    std::vector<uint64_t> before(width, far), row(width, far);
    // row[k] stands for b's cell j = i + k - band.
    for (int64_t k = band; k < width; ++k) before[k] = static_cast<uint64_t>(k - band);
    for (int64_t i = 1; i <= n; ++i) {
        for (int64_t k = 0; k < width; ++k) {
            const int64_t j = i + k - band;
            if (j < 0 || j > m) {
                row[k] = far;
                continue;
            }
            uint64_t best = far;
            if (j > 0) best = before[k] + (a.get(static_cast<uint32_t>(i - 1)) !=
                                           b.get(static_cast<uint32_t>(j - 1)));
            if (k + 1 < width) best = std::min(best, before[k + 1] + 1);  // a's cell taken out
            if (k > 0 && j > 0) best = std::min(best, row[k - 1] + 1);    // b's cell put in
            if (j == 0) best = std::min(best, static_cast<uint64_t>(i));
            row[k] = best;
        }
        std::swap(before, row);
    }
    return before[m - n + band];
}

}  // namespace simflux
