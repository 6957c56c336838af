// A whole-disk imgwrite on the simulator: its virtual time against the
// physical floor (35 revolutions of writing and the head moves), and the
// wall time it takes; for a sector image and for a WOZ of the same
// diskette, whose tracks go out as streams of the same length, and for a
// .d13, a 13-sector image.
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "formats/ImageFiles.h"
#include "formats/SectorImage.h"
#include "formats/ThirteenSectors.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/TerminalSink.h"
#include "sim/Bridge.h"
#include "sim/Drive.h"
#include "sim/SampleDisk.h"
#include "sim/SimPc.h"
#include "src/imgwrite/ImgWrite.h"

namespace {

// The virtual seconds of one whole run of imgwrite with `image` as `name`,
// onto a blank diskette.
double virtualSecondsOfWrite(const std::string& name, const std::vector<uint8_t>& image) {
    sim::FaultPlan plan;
    formats::Diskette disk = formats::blankDiskette();
    sim::Trace trace;
    pc::CaptureSink sink;
    pc::Console console(sink);
    pc::MemoryFileSystem files;
    files.put(name, image);
    sim::Bridge bridge(disk, plan, 1, trace);
    sim::SimPc pc(bridge, console, files, plan, 12 * 3600 * int64_t{1'000'000});
    const int64_t before = pc.now();
    imgwrite::ImgWrite(pc).run({name});
    return static_cast<double>(pc.now() - before) / 1e9;
}

// The sample's content as a WOZ, its tracks as a DOS-order image lays them
// out (50,464 cells each, so the writer fits every one).
std::vector<uint8_t> sampleWoz() {
    const auto image = sim::sampleImage();
    std::vector<std::string> warnings;
    return formats::encodeImage(
        formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(image)),
        formats::ImageFormat::Woz, warnings);
}

void report(benchmark::State& state, double virtualSeconds) {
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

void WholeDiskImgWrite(benchmark::State& state) {
    const auto image = sim::sampleImage();
    double virtualSeconds = 0;
    for (auto _ : state) virtualSeconds = virtualSecondsOfWrite("disk.dsk", image);
    report(state, virtualSeconds);
}
BENCHMARK(WholeDiskImgWrite)->Unit(benchmark::kMillisecond);

// The same diskette from a WOZ: the tracks fitted and streamed instead of
// built from sectors. Its virtual time over the sector image's shows what
// a track image costs on the disk.
void WholeDiskImgWriteWoz(benchmark::State& state) {
    const auto woz = sampleWoz();
    double virtualSeconds = 0;
    for (auto _ : state) virtualSeconds = virtualSecondsOfWrite("disk.woz", woz);
    report(state, virtualSeconds);
    state.counters["virtual_over_sector_image"] =
        virtualSeconds / virtualSecondsOfWrite("disk.dsk", sim::sampleImage());
}
BENCHMARK(WholeDiskImgWriteWoz)->Unit(benchmark::kMillisecond);

// A .d13 of the same size on the disk: its 13-sector tracks go out as
// streams of the same 6349 bytes, made from the sectors before each
// attempt, under the same floor.
void WholeDiskImgWriteD13(benchmark::State& state) {
    std::vector<uint8_t> image(formats::kThirteenImageBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 256);
    double virtualSeconds = 0;
    for (auto _ : state) virtualSeconds = virtualSecondsOfWrite("disk.d13", image);
    report(state, virtualSeconds);
    state.counters["virtual_over_sector_image"] =
        virtualSeconds / virtualSecondsOfWrite("disk.dsk", sim::sampleImage());
}
BENCHMARK(WholeDiskImgWriteD13)->Unit(benchmark::kMillisecond);

}  // namespace
