// The simulator on a blank, never formatted diskette, where every bit the
// head hears is noise: a whole-disk imgread (35 tracks of nine passes that
// find nothing), a long sector-frame stream on an unrecorded track, and raw
// track captures of one. The programs that stream for an hour of disk time
// spend most of it here.
#include <benchmark/benchmark.h>

#include "bench/BenchMachine.h"
#include "lib/rwts/SectorReader.h"
#include "src/imgread/ImgRead.h"

namespace {

bench::Machine blankMachine() {
    return bench::Machine(formats::blankDiskette());
}

void BlankDiskImgRead(benchmark::State& state) {
    bench::wholeRuns(state, blankMachine,
                     [](bench::Machine& m) { imgread::ImgRead(m.pc).run({"disk.dsk"}); });
}
BENCHMARK(BlankDiskImgRead)->Unit(benchmark::kMillisecond);

// Each frame request on an unrecorded track costs the bridge a revolution
// and more of listening before it answers that there is no sector.
void BlankFrameStream(benchmark::State& state) {
    bench::Machine m = blankMachine();
    rwts::SectorReader reader(m.guard);
    m.guard.i_Cmd(epp::cmd_fdStart, 1);
    m.guard.i_Cmd(epp::cmd_MoveHeadTo, 20);
    m.guard.i_Cmd(epp::cmd_GetEncTrack, 1);
    const int64_t before = m.pc.now();
    for (auto _ : state) {
        uint8_t sc = 0;
        benchmark::DoNotOptimize(reader.ReadSector(10, sc));
    }
    state.counters["virtual_s_per_wall_s"] = benchmark::Counter(
        static_cast<double>(m.pc.now() - before) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BlankFrameStream)->Unit(benchmark::kMillisecond);

// One raw capture of an unrecorded track: the command, then every byte up
// to the end byte below 128.
void BlankRawTrack(benchmark::State& state) {
    bench::Machine m = blankMachine();
    m.guard.i_Cmd(epp::cmd_fdStart, 1);
    m.guard.i_Cmd(epp::cmd_MoveHeadTo, 20);
    const int64_t before = m.pc.now();
    int64_t bytes = 0;
    for (auto _ : state) {
        m.guard.i_Cmd(epp::cmd_GetRawTrack, 1);
        uint8_t v = 0xFF;
        while (v >= 0x80 && !m.guard.NeedGlobalReset) {
            m.guard.i_RecvByte(v, 40);
            ++bytes;
        }
    }
    if (m.guard.NeedGlobalReset) state.SkipWithError("the raw stream broke off");
    state.SetBytesProcessed(bytes);
    state.counters["virtual_s_per_wall_s"] = benchmark::Counter(
        static_cast<double>(m.pc.now() - before) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BlankRawTrack)->Unit(benchmark::kMillisecond);

}  // namespace
