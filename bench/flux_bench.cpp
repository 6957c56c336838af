// The flux loop on the simulator's own diskettes turned into flux: the
// sample diskette (a weak sector, one that reads two ways, a damaged one, a
// worn one, a track off the centre) and the plain sample content, heard
// through the simulator's head on drives that turn off their speed, each
// transition shifted by a normal draw. For each kind of capture: the
// sectors that decode from the cells the head heard, those that decode from
// the cells the loop found in the flux, and the cells the loop changed, put
// in or lost (against what the head heard), over the 35 tracks; and the
// time the loop takes a track.
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "formats/FluxTrack.h"
#include "formats/SectorImage.h"
#include "sim/SampleDisk.h"
#include "tests/SimFlux.h"

namespace {

// range(0): 0 the sample diskette with its defects, 1 its content alone;
// range(1): the drive's speed in thousandths; range(2): the shift of the
// transitions in thousandths of a cell; range(3): the head off the centre
// in thousandths of a quarter track; range(4): the speed's swing once a
// revolution, in thousandths.
void FluxLoopOnSimulatedCaptures(benchmark::State& state) {
    const auto image = sim::sampleImage();
    const formats::Diskette disk =
        state.range(0) == 0
            ? sim::sampleDiskette()
            : formats::dosImageToDiskette(
                  std::span<const uint8_t, formats::kSectorImageBytes>(image));
    const simflux::Capture how{static_cast<double>(state.range(1)) / 1000,
                               static_cast<double>(state.range(2)) / 1000,
                               static_cast<double>(state.range(3)) / 1000,
                               static_cast<double>(state.range(4)) / 1000};
    sim::Rng rng(2024);
    std::vector<simflux::CapturedTrack> captures;
    int heardSectors = 0;
    for (int t = 0; t < formats::Diskette::kTracks; ++t) {
        // The off-centre track is heard where its recording lies.
        const formats::Track& track = *disk.at(4 * t);
        captures.push_back(simflux::capture(track, how, rng));
        heardSectors += simflux::intactSectors(captures.back().heard, t);
    }
    std::vector<formats::TrackBits> found(captures.size());
    for (auto _ : state)
        for (size_t t = 0; t < captures.size(); ++t) {
            std::string reason;
            auto bits = formats::bitsFromFlux(captures[t].flux, formats::kNominalCellTicks, reason);
            found[t] = bits ? std::move(*bits) : formats::TrackBits{};
        }
    int loopSectors = 0;
    uint64_t errors = 0;
    for (size_t t = 0; t < captures.size(); ++t) {
        loopSectors += simflux::intactSectors(found[t], static_cast<int>(t));
        errors += simflux::cellErrors(captures[t].heard, found[t]);
    }
    state.counters["sectors_heard"] = heardSectors;
    state.counters["sectors_from_flux"] = loopSectors;
    state.counters["cell_errors"] = static_cast<double>(errors);
    state.counters["seconds_per_track"] = benchmark::Counter(
        static_cast<double>(captures.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(FluxLoopOnSimulatedCaptures)
    ->ArgNames({"sample", "speed", "jitter", "off", "wow"})
    ->ArgsProduct({{0, 1}, {950, 1000, 1050}, {0, 50, 100, 150}, {0}, {0}})
    ->ArgsProduct({{1}, {970, 1030}, {50}, {0}, {0, 10, 20}})
    ->ArgsProduct({{0}, {1000}, {50}, {80, 100, 120}, {0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
