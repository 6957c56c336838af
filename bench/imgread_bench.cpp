// How fast the simulator runs the suite: a whole-disk imgread of a clean
// diskette, in virtual seconds per wall second, and the host's cost per byte
// received in the sector-frame loop, on a clean track and on one with a
// sector that varies.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchMachine.h"
#include "lib/rwts/SectorReader.h"
#include "src/imgread/ImgRead.h"

namespace {

void WholeDiskImgRead(benchmark::State& state) {
    bench::wholeRuns(
        state, [] { return bench::Machine(bench::cleanDisk()); },
        [](bench::Machine& m) { imgread::ImgRead(m.pc).run({"disk.dsk"}); });
}
BENCHMARK(WholeDiskImgRead)->Unit(benchmark::kMillisecond);

// `plan`: the faults of the track the frames come from.
void frameLoop(benchmark::State& state, const std::string& plan) {
    bench::Machine m(bench::cleanDisk(), plan);
    rwts::SectorReader reader(m.guard);
    m.guard.i_Cmd(epp::cmd_fdStart, 1);
    m.guard.i_Cmd(epp::cmd_MoveHeadTo, 20);
    m.guard.i_Cmd(epp::cmd_GetEncTrack, 1);
    int64_t bytes = 0;
    for (auto _ : state) {
        uint8_t sc = 0;
        if (reader.ReadSector(10, sc) == rwts::stOk) bytes += 349;
    }
    state.SetBytesProcessed(bytes);
    // Wall time per byte received (shown with its SI prefix, e.g. "76n").
    state.counters["host_s_per_byte"] = benchmark::Counter(
        static_cast<double>(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void FrameLoopPerByte(benchmark::State& state) {
    frameLoop(state, "");
}
BENCHMARK(FrameLoopPerByte)->Unit(benchmark::kMicrosecond);

// The same on a track with a sector that reads two ways, which the head
// reader works out afresh for every frame.
void FrameLoopPerByteVaryingSector(benchmark::State& state) {
    frameLoop(state, "varies 10 3\n");
}
BENCHMARK(FrameLoopPerByteVaryingSector)->Unit(benchmark::kMicrosecond);

}  // namespace
