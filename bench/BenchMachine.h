// The simulated PC the benchmarks run the programs and the library on: a
// bridge, drive and diskette in virtual time, the console captured, the files
// in memory, and the link with its guard for benchmarks that drive the bridge
// command by command.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>

#include "formats/SectorImage.h"
#include "lib/epp/Epp.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/TerminalSink.h"
#include "lib/rwts/Guard.h"
#include "sim/Bridge.h"
#include "sim/DiskFaults.h"
#include "sim/SampleDisk.h"
#include "sim/SimPc.h"

namespace bench {

// The sample diskette's content without its defects.
inline formats::Diskette cleanDisk() {
    const auto image = sim::sampleImage();
    return formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(image));
}

struct Machine {
    // `planText` is a fault plan the benchmark knows to be valid.
    explicit Machine(formats::Diskette d, const std::string& planText = "") : disk(std::move(d)) {
        std::string error;
        plan = *sim::parseFaultPlan(planText, error);
        sim::applyDiskFaults(disk, plan, error);
    }
    // Its parts refer to one another: made in place, never copied.
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    sim::FaultPlan plan;
    formats::Diskette disk;
    sim::Trace trace;
    pc::CaptureSink sink;
    pc::Console console{sink};
    pc::MemoryFileSystem files;
    sim::Bridge bridge{disk, plan, 1, trace};
    sim::SimPc pc{bridge, console, files, plan, 12 * 3600 * int64_t{1'000'000}};
    epp::Link link{pc};
    rwts::Guard guard{link};
};

// Runs a whole program on a fresh machine each iteration and reports the
// virtual seconds it took, per run and per wall second, and the wall time
// per byte the bridge sent (shown with its SI prefix, e.g. "31n").
template <typename MakeMachine, typename Run>
void wholeRuns(benchmark::State& state, MakeMachine make, Run run) {
    double virtualSeconds = 0;
    double bytesSent = 0;
    for (auto _ : state) {
        Machine m = make();
        run(m);
        virtualSeconds += static_cast<double>(m.pc.now()) / 1e9;
        bytesSent += static_cast<double>(m.bridge.bytesSent());
    }
    state.counters["virtual_s"] =
        benchmark::Counter(virtualSeconds / static_cast<double>(state.iterations()));
    state.counters["virtual_s_per_wall_s"] =
        benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
    state.counters["host_s_per_byte_sent"] =
        benchmark::Counter(bytesSent, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace bench
