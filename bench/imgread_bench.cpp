// How fast the simulator runs the suite: whole-disk imgread runs, in virtual
// seconds per wall second, of a clean diskette, of the sample and of one
// whose every track lies half a quarter track off the centre (the head hears
// only noise); and the host's cost per byte received in the sector-frame
// loop, on a clean track and on one with a sector that varies, and per byte
// of disk time on a track the head has lost.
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

void SampleDiskImgRead(benchmark::State& state) {
    bench::wholeRuns(
        state, [] { return bench::Machine(sim::sampleDiskette()); },
        [](bench::Machine& m) { imgread::ImgRead(m.pc).run({"disk.dsk"}); });
}
BENCHMARK(SampleDiskImgRead)->Unit(benchmark::kMillisecond);

// Every recording half a quarter track off the centre, where the head at the
// centre finds none of them: each track takes its nine passes of noise.
std::string everyTrackOffCentre() {
    std::string plan;
    for (int t = 0; t < formats::Diskette::kTracks; ++t)
        plan += "off-centre " + std::to_string(t) + " 0.5\n";
    return plan;
}

void OffCentreDiskImgRead(benchmark::State& state) {
    const std::string plan = everyTrackOffCentre();
    bench::wholeRuns(
        state, [&] { return bench::Machine(bench::cleanDisk(), plan); },
        [](bench::Machine& m) { imgread::ImgRead(m.pc).run({"disk.dsk"}); });
}
BENCHMARK(OffCentreDiskImgRead)->Unit(benchmark::kMillisecond);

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

// Frame requests on a track whose recording lies half a quarter track off the
// head: each listens a revolution and more to noise before it answers that
// there is no sector. The cost is per byte of disk time (8 cells of 4 us).
void FrameLoopOffCentreTrack(benchmark::State& state) {
    bench::Machine m(bench::cleanDisk(), "off-centre 10 0.5\n");
    rwts::SectorReader reader(m.guard);
    m.guard.i_Cmd(epp::cmd_fdStart, 1);
    m.guard.i_Cmd(epp::cmd_MoveHeadTo, 20);
    m.guard.i_Cmd(epp::cmd_GetEncTrack, 1);
    const int64_t before = m.pc.now();
    for (auto _ : state) {
        uint8_t sc = 0;
        benchmark::DoNotOptimize(reader.ReadSector(10, sc));
    }
    const double virtualSeconds = static_cast<double>(m.pc.now() - before) / 1e9;
    state.counters["virtual_s_per_wall_s"] =
        benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
    state.counters["host_s_per_disk_byte"] =
        benchmark::Counter(virtualSeconds / (sim::Bridge::kByteNs / 1e9),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FrameLoopOffCentreTrack)->Unit(benchmark::kMillisecond);

}  // namespace
