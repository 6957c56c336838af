// imgreadx on a blank, never formatted diskette: every track takes its 41
// counted passes (4 of 5 ticks, 37 of 40), about 53 minutes of disk time in
// all, with the head nudged off the centre and the table switched as the
// schedule says. The wall time of one run is what a user of the simulator
// waits for the longest read the suite knows.
//
// And imgreadx on the sample diskette: clean tracks read at once, and the
// sample's defects (a weak sector, one that varies, one damaged, one worn, a
// track off the centre) take their passes with the head nudged both ways,
// where it hears a recording faintly or loses it altogether.
#include "bench/BenchMachine.h"
#include "src/imgreadx/ImgReadX.h"

namespace {

void BlankDiskImgReadX(benchmark::State& state) {
    bench::wholeRuns(
        state, [] { return bench::Machine(formats::blankDiskette()); },
        [](bench::Machine& m) { imgreadx::ImgReadX(m.pc).run({"disk.dsk"}); });
}
BENCHMARK(BlankDiskImgReadX)->Unit(benchmark::kMillisecond)->Iterations(3);

void SampleDiskImgReadX(benchmark::State& state) {
    bench::wholeRuns(
        state, [] { return bench::Machine(sim::sampleDiskette()); },
        [](bench::Machine& m) { imgreadx::ImgReadX(m.pc).run({"disk.dsk"}); });
}
BENCHMARK(SampleDiskImgReadX)->Unit(benchmark::kMillisecond);

}  // namespace
