// imgreadx on a blank, never formatted diskette: every track takes its 41
// counted passes (4 of 5 ticks, 37 of 40), about 53 minutes of disk time in
// all, with the head nudged off the centre and the table switched as the
// schedule says. The wall time of one run is what a user of the simulator
// waits for the longest read the suite knows.
#include <benchmark/benchmark.h>

#include "formats/SectorImage.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/TerminalSink.h"
#include "sim/Bridge.h"
#include "sim/SimPc.h"
#include "src/imgreadx/ImgReadX.h"

namespace {

struct BlankMachine {
    sim::FaultPlan plan;
    formats::Diskette disk = formats::blankDiskette();
    sim::Trace trace;
    pc::CaptureSink sink;
    pc::Console console{sink};
    pc::MemoryFileSystem files;
    sim::Bridge bridge{disk, plan, 1, trace};
    sim::SimPc pc{bridge, console, files, plan, 12 * 3600 * int64_t{1'000'000}};
};

void BlankDiskImgReadX(benchmark::State& state) {
    double virtualSeconds = 0;
    for (auto _ : state) {
        BlankMachine m;
        imgreadx::ImgReadX(m.pc).run({"disk.dsk"});
        virtualSeconds += static_cast<double>(m.pc.now()) / 1e9;
        benchmark::DoNotOptimize(m.files.find("disk.dsk"));
    }
    state.counters["virtual_s"] =
        benchmark::Counter(virtualSeconds / static_cast<double>(state.iterations()));
    state.counters["virtual_s_per_wall_s"] =
        benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BlankDiskImgReadX)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
