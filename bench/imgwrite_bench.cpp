// A whole-disk imgwrite on the simulator: its virtual time against the
// physical floor (35 revolutions of writing and the head moves), and the
// wall time it takes.
#include <benchmark/benchmark.h>

#include <span>

#include "formats/SectorImage.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/TerminalSink.h"
#include "sim/Bridge.h"
#include "sim/Drive.h"
#include "sim/SampleDisk.h"
#include "sim/SimPc.h"
#include "src/imgwrite/ImgWrite.h"

namespace {

void WholeDiskImgWrite(benchmark::State& state) {
    const auto image = sim::sampleImage();
    double virtualSeconds = 0;
    for (auto _ : state) {
        sim::FaultPlan plan;
        formats::Diskette disk = formats::blankDiskette();
        sim::Trace trace;
        pc::CaptureSink sink;
        pc::Console console(sink);
        pc::MemoryFileSystem files;
        files.put("disk.dsk", image);
        sim::Bridge bridge(disk, plan, 1, trace);
        sim::SimPc pc(bridge, console, files, plan, 12 * 3600 * int64_t{1'000'000});
        const int64_t before = pc.now();
        imgwrite::ImgWrite(pc).run({"disk.dsk"});
        virtualSeconds = static_cast<double>(pc.now() - before) / 1e9;
    }
    // The floor: each track's 6349 bytes of 32 us on the disk, the head's
    // move from one track to the next as the drive makes it (two half-track
    // steps and the settling), and the fixed waits of the run (probe reset
    // 2 s, recalibration pause 3 s, final pause about 1 s, closing reset 2 s).
    const double writing = 35 * 6349 * 32e-6;
    const double moves = 34 * (2 * sim::Drive::kStepNs + sim::Drive::kSettleNs) / 1e9;
    const double waits = 2 + 3 + 18 / 18.2065 + 2;
    state.counters["virtual_s"] = virtualSeconds;
    state.counters["floor_s"] = writing + moves + waits;
    state.counters["virtual_over_floor"] = virtualSeconds / (writing + moves + waits);
}
BENCHMARK(WholeDiskImgWrite)->Unit(benchmark::kMillisecond);

}  // namespace
