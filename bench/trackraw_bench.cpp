// Whole trackraw runs on the simulator, in wall time and in virtual seconds
// per wall second: four sweeps over a clean diskette (140 passes), one
// track that never reads (81 passes a sweep, with every head offset), and a
// blank diskette read until the capture image's table is full (5250 stored
// passes, about half an hour of disk time).
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "formats/CaptureImage.h"
#include "formats/SectorImage.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/TerminalSink.h"
#include "sim/Bridge.h"
#include "sim/DiskFaults.h"
#include "sim/SampleDisk.h"
#include "sim/SimPc.h"
#include "src/trackraw/TrackRaw.h"

namespace {

formats::Diskette cleanDisk() {
    const auto image = sim::sampleImage();
    return formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(image));
}

struct Machine {
    explicit Machine(formats::Diskette d, const std::string& planText = "") : disk(std::move(d)) {
        std::string error;
        plan = *sim::parseFaultPlan(planText, error);
        sim::applyDiskFaults(disk, plan, error);
    }
    sim::FaultPlan plan;
    formats::Diskette disk;
    sim::Trace trace;
    pc::CaptureSink sink;
    pc::Console console{sink};
    pc::MemoryFileSystem files;
    sim::Bridge bridge{disk, plan, 1, trace};
    sim::SimPc pc{bridge, console, files, plan, 12 * 3600 * int64_t{1'000'000}};
};

// Runs trackraw on each iteration's fresh machine; counts the stored passes.
template <typename MakeMachine>
void runTrackRaw(benchmark::State& state, MakeMachine make, const std::vector<std::string>& args) {
    double virtualSeconds = 0;
    size_t passes = 0;
    for (auto _ : state) {
        Machine m = make();
        trackraw::TrackRaw(m.pc).run(args);
        virtualSeconds += static_cast<double>(m.pc.now()) / 1e9;
        const auto* file = m.files.find(args[0]);
        formats::CaptureFile contents;
        if (file && formats::readCaptureFile(*file, contents) == formats::CaptureFileStatus::Ok)
            passes = contents.blocks.size();
    }
    state.counters["stored_passes"] = static_cast<double>(passes);
    state.counters["virtual_s_per_wall_s"] =
        benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
}

void TrackRawCleanDiskette(benchmark::State& state) {
    runTrackRaw(state, [] { return Machine(cleanDisk()); }, {"disk.raw"});
}
BENCHMARK(TrackRawCleanDiskette)->Unit(benchmark::kMillisecond);

void TrackRawTrackThatNeverReads(benchmark::State& state) {
    runTrackRaw(state, [] { return Machine(cleanDisk(), "blank 5\n"); }, {"disk.raw", "5"});
}
BENCHMARK(TrackRawTrackThatNeverReads)->Unit(benchmark::kMillisecond);

void TrackRawBlankDisketteFillsTheTable(benchmark::State& state) {
    runTrackRaw(state, [] { return Machine(formats::blankDiskette()); }, {"disk.raw"});
}
BENCHMARK(TrackRawBlankDisketteFillsTheTable)->Unit(benchmark::kMillisecond);

}  // namespace
