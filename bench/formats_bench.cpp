// The offline track scanner on tracks made to be hard: back-to-back address
// fields, as many as the track holds. The work per field should not grow
// with the track's length.
#include <benchmark/benchmark.h>

#include <vector>

#include "formats/Gcr.h"
#include "formats/TrackBuilder.h"
#include "formats/TrackScanner.h"

namespace {

formats::TrackBits addressFieldsOnly(int fields) {
    formats::TrackWriter w;
    for (int i = 0; i < fields; ++i)
        w.addressField(254, static_cast<uint8_t>(i % 35), static_cast<uint8_t>(i % 16));
    return w.bits();
}

void ScanBackToBackAddressFields(benchmark::State& state) {
    const formats::TrackBits bits = addressFieldsOnly(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(formats::scanTrack(bits));
    state.SetComplexityN(state.range(0));
    state.counters["fields_per_s"] = benchmark::Counter(
        static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
// 1,000 fields fill the longest track a loader takes; the rest show the
// growth of the work.
BENCHMARK(ScanBackToBackAddressFields)
    ->RangeMultiplier(4)
    ->Range(1000, 64'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
