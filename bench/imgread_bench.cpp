// How fast the simulator runs the suite: a whole-disk imgread of a clean
// diskette, in virtual seconds per wall second, and the host's cost per byte
// received in the sector-frame loop.
#include <benchmark/benchmark.h>

#include <span>

#include "formats/SectorImage.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/Halt.h"
#include "lib/pc/TerminalSink.h"
#include "lib/rwts/SectorReader.h"
#include "lib/timer/Timer.h"
#include "sim/Bridge.h"
#include "sim/SampleDisk.h"
#include "sim/SimPc.h"
#include "src/imgread/ImgRead.h"

namespace {

formats::Diskette cleanDisk() {
    const auto image = sim::sampleImage();
    return formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(image));
}

struct Machine {
    sim::FaultPlan plan;
    formats::Diskette disk = cleanDisk();
    sim::Trace trace;
    pc::CaptureSink sink;
    pc::Console console{sink};
    pc::MemoryFileSystem files;
    sim::Bridge bridge{disk, plan, 1, trace};
    sim::SimPc pc{bridge, console, files, plan, 12 * 3600 * int64_t{1'000'000}};
};

void WholeDiskImgRead(benchmark::State& state) {
    double virtualSeconds = 0;
    for (auto _ : state) {
        Machine m;
        imgread::ImgRead(m.pc).run({"disk.dsk"});
        virtualSeconds += static_cast<double>(m.pc.now()) / 1e9;
        benchmark::DoNotOptimize(m.files.find("disk.dsk"));
    }
    // Divided by the wall time: virtual seconds per wall second.
    state.counters["virtual_s_per_wall_s"] =
        benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(WholeDiskImgRead)->Unit(benchmark::kMillisecond);

void FrameLoopPerByte(benchmark::State& state) {
    Machine m;
    epp::Link link(m.pc);
    rwts::Guard guard(link);
    rwts::SectorReader reader(guard);
    guard.i_Cmd(epp::cmd_fdStart, 1);
    guard.i_Cmd(epp::cmd_MoveHeadTo, 20);
    guard.i_Cmd(epp::cmd_GetEncTrack, 1);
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
