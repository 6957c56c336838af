// rawconv on a full capture image: 5250 blocks, every descriptor in use,
// read from a file through the host's file system and converted to a sector
// image, to a WOZ image, and reported on. The captures are taken from the
// simulated bridge the way trackraw takes them (three a track, one in two
// with the head nudged), then repeated until the table is full. A hostile
// file of as many crafted blocks of either kind in fuzz/HostileCapture.h
// shows that no content makes the conversion slow.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "bench/CaptureFiles.h"
#include "fuzz/HostileCapture.h"
#include "lib/pc/PosixFiles.h"
#include "src/rawconv/CommandLine.h"

namespace {

using bench::Capture;
using bench::FullFile;
using bench::simulatedCaptures;

// Fills the table without repeats: each block gets its own number from 1 up, and the positions go
// round 0, 2, ... 68, which makes 150 blocks for each of the 35 tracks.
std::vector<Capture> hostileCaptures() {
    std::vector<Capture> captures;
    for (uint32_t n = 0; n < formats::kCaptureDescriptors; ++n)
        captures.push_back({static_cast<uint8_t>(2 * (n % 35)), formats::blockAttr(3, 0),
                            fuzz::hostileCaptureBlock(n + 1)});
    return captures;
}

// Puts all the blocks at position 0, so that one track has to take in the reads of the whole
// table.
std::vector<Capture> differingReadsCaptures() {
    std::vector<Capture> captures;
    for (uint32_t n = 0; n < formats::kCaptureDescriptors; ++n)
        captures.push_back({0, formats::blockAttr(3, 0), fuzz::differingReadsBlock(n + 1)});
    return captures;
}

// Times whole runs of the program on one file. With a null `outputExt` the input is the only
// argument, which makes the run a report. The file is made before the loop and stays the same for
// all iterations; each gets a new sink, so no output piles up from run to run.
void convert(benchmark::State& state, const std::vector<Capture>& captures, const char* outputExt) {
    const FullFile file(captures);
    std::vector<std::string> args = {file.path(".raw")};
    if (outputExt) args.push_back(file.path(outputExt));
    for (auto _ : state) {
        pc::CaptureSink sink;
        pc::PosixFileSystem files;
        std::ostringstream diagnostics;
        const int code = rawconv::runRawConv(args, sink, files, diagnostics);
        if (code != 0) state.SkipWithError(("rawconv ended with " + std::to_string(code)).c_str());
        benchmark::DoNotOptimize(sink.bytes().size());
    }
    state.counters["blocks"] = formats::kCaptureDescriptors;
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

// The captures are simulated while the argument is evaluated, before the timed loop starts, so the
// bridge's work is not in the result.
void RawConvFullFileToDsk(benchmark::State& state) {
    convert(state, simulatedCaptures(), ".dsk");
}
void RawConvFullFileToWoz(benchmark::State& state) {
    convert(state, simulatedCaptures(), ".woz");
}
void RawConvFullFileReport(benchmark::State& state) {
    convert(state, simulatedCaptures(), nullptr);
}
void RawConvHostileFileToDsk(benchmark::State& state) {
    convert(state, hostileCaptures(), ".dsk");
}
void RawConvHostileFileToWoz(benchmark::State& state) {
    convert(state, hostileCaptures(), ".woz");
}
void RawConvHostileFileReport(benchmark::State& state) {
    convert(state, hostileCaptures(), nullptr);
}
void RawConvDifferingReadsToDsk(benchmark::State& state) {
    convert(state, differingReadsCaptures(), ".dsk");
}
void RawConvDifferingReadsToWoz(benchmark::State& state) {
    convert(state, differingReadsCaptures(), ".woz");
}
// Real time, because the runs read and write files, and waiting for those does not show in CPU
// time.
BENCHMARK(RawConvFullFileToDsk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawConvFullFileToWoz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawConvFullFileReport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawConvHostileFileToDsk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawConvHostileFileToWoz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawConvHostileFileReport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawConvDifferingReadsToDsk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawConvDifferingReadsToWoz)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
