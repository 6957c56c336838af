// How fast the simulator runs the suite: a whole-disk imgread of a clean
// diskette, in virtual seconds per wall second, and the host's cost per byte
// received in the sector-frame loop.
#include <benchmark/benchmark.h>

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

void FrameLoopPerByte(benchmark::State& state) {
    bench::Machine m(bench::cleanDisk());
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
BENCHMARK(FrameLoopPerByte)->Unit(benchmark::kMicrosecond);

}  // namespace
