// Whole trackraw runs on the simulator, in wall time and in virtual seconds
// per wall second: four sweeps over a clean diskette (140 passes) and over
// the sample with its defects, one track that never reads (81 passes a
// sweep, with every head offset), and a blank diskette read until the
// capture image's table is full (5250 stored passes, about half an hour of
// disk time).
#include <string>
#include <vector>

#include "bench/BenchMachine.h"
#include "formats/CaptureImage.h"
#include "src/trackraw/TrackRaw.h"

namespace {

// Runs trackraw on each iteration's fresh machine; counts the stored passes.
template <typename MakeMachine>
void runTrackRaw(benchmark::State& state, MakeMachine make, const std::vector<std::string>& args) {
    size_t passes = 0;
    bench::wholeRuns(state, make, [&](bench::Machine& m) {
        trackraw::TrackRaw(m.pc).run(args);
        const auto* file = m.files.find(args[0]);
        formats::CaptureFile contents;
        if (file && formats::readCaptureFile(*file, contents) == formats::CaptureFileStatus::Ok)
            passes = contents.blocks.size();
    });
    state.counters["stored_passes"] = static_cast<double>(passes);
}

void TrackRawCleanDiskette(benchmark::State& state) {
    runTrackRaw(state, [] { return bench::Machine(bench::cleanDisk()); }, {"disk.raw"});
}
BENCHMARK(TrackRawCleanDiskette)->Unit(benchmark::kMillisecond);

void TrackRawSampleDiskette(benchmark::State& state) {
    runTrackRaw(state, [] { return bench::Machine(sim::sampleDiskette()); }, {"disk.raw"});
}
BENCHMARK(TrackRawSampleDiskette)->Unit(benchmark::kMillisecond);

void TrackRawTrackThatNeverReads(benchmark::State& state) {
    runTrackRaw(state, [] { return bench::Machine(bench::cleanDisk(), "blank 5\n"); },
                {"disk.raw", "5"});
}
BENCHMARK(TrackRawTrackThatNeverReads)->Unit(benchmark::kMillisecond);

void TrackRawBlankDisketteFillsTheTable(benchmark::State& state) {
    runTrackRaw(state, [] { return bench::Machine(formats::blankDiskette()); }, {"disk.raw"});
}
BENCHMARK(TrackRawBlankDisketteFillsTheTable)->Unit(benchmark::kMillisecond);

}  // namespace
