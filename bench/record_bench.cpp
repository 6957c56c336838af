// What the run report and the disk map cost a whole-disk run: the same run
// of a program on the sample diskette, from the launcher as main() starts
// it, with and without --report and --map, side by side. The record may add
// at most 1 % to the run's wall time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launch/Launch.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/PosixFiles.h"
#include "lib/pc/TerminalSink.h"
#include "record/DiskMap.h"
#include "record/FileView.h"
#include "record/Report.h"
#include "record/RunRecord.h"
#include "record/Sha256.h"
#include "sim/SampleDisk.h"
#include "src/imgread/ImgRead.h"
#include "src/imgreadx/ImgReadX.h"

namespace {

// The run as main() makes it: the options parsed, the launcher, the
// simulated bridge with the sample diskette, the image written to `dir`.
class WholeRun {
public:
    WholeRun(const char* name, const std::filesystem::path& dir, bool recorded,
             launch::RecordedBody body)
        : name_(name), body_(std::move(body)) {
        std::vector<std::string> argv = {name, "--bridge=sim"};
        if (recorded) {
            argv.push_back("--report=" + (dir / "run.json").string());
            argv.push_back("--map=" + (dir / "run.svg").string());
        }
        argv.push_back((dir / (recorded ? "recorded.dsk" : "plain.dsk")).string());
        std::string error;
        options_ = *launch::parseOptions(argv, error);
    }

    // The run's wall time in seconds; 0 when it failed.
    double operator()() const {
        pc::CaptureSink sink;
        pc::PosixFileSystem files;
        std::ostringstream err;
        const auto start = std::chrono::steady_clock::now();
        const int code = launch::run({name_, "", ""}, options_, body_, sink, files, err);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return code == 0 ? took.count() : 0;
    }

private:
    const char* name_;
    launch::RecordedBody body_;
    launch::PlatformOptions options_;
};

// The same run without and with --report and --map, one after the other in
// each iteration, so that both see the machine as it is at that moment:
// `plain_ms` and `recorded_ms` are their mean wall times, `added_percent`
// what the record adds.
template <typename Program>
void pairedRuns(benchmark::State& state, const char* name) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("lork_record_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const WholeRun plain(name, dir, false, launch::bodyOf<Program>());
    const WholeRun recorded(name, dir, true, launch::bodyOf<Program>());
    double plainSeconds = 0, recordedSeconds = 0;
    bool recordedFirst = false;
    for (auto _ : state) {
        // Each goes first in every other iteration: neither gets the warmer
        // caches or the calmer moment all the time.
        double p = 0, r = 0;
        if (recordedFirst) {
            r = recorded();
            p = plain();
        } else {
            p = plain();
            r = recorded();
        }
        recordedFirst = !recordedFirst;
        if (p == 0 || r == 0) state.SkipWithError("a run failed");
        plainSeconds += p;
        recordedSeconds += r;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plainSeconds / n * 1e3;
    state.counters["recorded_ms"] = recordedSeconds / n * 1e3;
    state.counters["added_percent"] = (recordedSeconds / plainSeconds - 1) * 100;
    std::filesystem::remove_all(dir);
}

void SampleImgReadWithAndWithoutRecord(benchmark::State& state) {
    pairedRuns<imgread::ImgRead>(state, "imgread");
}
void SampleImgReadXWithAndWithoutRecord(benchmark::State& state) {
    pairedRuns<imgreadx::ImgReadX>(state, "imgreadx");
}
BENCHMARK(SampleImgReadWithAndWithoutRecord)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(SampleImgReadXWithAndWithoutRecord)->Unit(benchmark::kMillisecond)->Iterations(6);

// The parts of the record's work at the end of a run, each on its own: the
// record of imgread on the sample made once, then its report, its map, the
// file view of its image and the fingerprint of a whole sector image.
std::unique_ptr<record::RunRecord> sampleRecord() {
    record::RunInfo info;
    info.program = "imgread";
    info.bridge = "sim";
    auto r = std::make_unique<record::RunRecord>(info);
    const std::vector<std::string> argv = {"imgread", "--bridge=sim", "disk.dsk"};
    std::string error;
    const auto options = launch::parseOptions(argv, error);
    pc::CaptureSink sink;
    pc::MemoryFileSystem files;
    record::WatchedFiles watched(files);
    std::ostringstream err;
    launch::run(
        {"imgread", "", ""}, *options,
        [&r](pc::Pc& pc, record::Recorder&, const std::vector<std::string>& args) {
            imgread::ImgRead program(pc);
            program.recordTo(*r);
            program.run(args);
        },
        sink, watched, err);
    r->finish(0, &watched, files);
    return r;
}

void RecordReportJson(benchmark::State& state) {
    const auto run = sampleRecord();
    for (auto _ : state) benchmark::DoNotOptimize(record::reportJson(*run));
}
void RecordSvgMap(benchmark::State& state) {
    const auto run = sampleRecord();
    for (auto _ : state) benchmark::DoNotOptimize(record::svgMap(*run));
}
void RecordImageFingerprint(benchmark::State& state) {
    const std::vector<uint8_t> image(143360, 0xBD);
    for (auto _ : state) benchmark::DoNotOptimize(record::sha256(image));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
// The file view of a run's image: the sample's sectors read from the file,
// its catalog walked and each sector's files found.
void RecordFileView(benchmark::State& state) {
    pc::MemoryFileSystem files;
    files.put("disk.dsk", sim::sampleImage());
    for (auto _ : state)
        benchmark::DoNotOptimize(record::fileViewOfImage("disk.dsk", files, fs::Charset::Agat));
}
BENCHMARK(RecordReportJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(RecordSvgMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(RecordFileView)->Unit(benchmark::kMicrosecond);
BENCHMARK(RecordImageFingerprint)->Unit(benchmark::kMicrosecond);

}  // namespace
