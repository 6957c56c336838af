// What the run report and the disk map cost whole runs: the same run of a
// program, from the launcher as main() starts it, with and without --report
// and --map, side by side: imgread and imgreadx on the sample diskette,
// trackraw capturing it into a new capture image, and rawconv converting a
// full capture image of 5250 captures (47 MB). The record may add at most
// 2 % to a run's wall time.
//
// The runs write their files into a folder on a memory file system
// (/dev/shm) where the host has one, so that the figures are the record's
// own work (the hashes, the report and the map made and written) and not
// the disk's: where a replaced file is flushed to the disk before it is
// renamed, a flush costs what the disk takes, whatever the program. Set
// LORK_BENCH_DIR to a folder on a disk to see what the record costs there.
//
// The runs start from launch::run, as a process does once it has its
// options, so one thing a process pays once is left out: libcrypto's set-up
// for the digests (about a millisecond), which a process with --report
// starts on a thread of its own before its run (record::Sha256Preparation)
// and which the run overlaps; here the first recorded run pays it, once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/CaptureFiles.h"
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
#include "src/rawconv/CommandLine.h"
#include "src/trackraw/TrackRaw.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for one benchmark's runs, removed with what they wrote.
class RunFolder {
public:
    RunFolder() {
        fs::path base = fs::temp_directory_path();
        if (const char* chosen = std::getenv("LORK_BENCH_DIR"))
            base = chosen;
        else if (fs::is_directory("/dev/shm"))
            base = "/dev/shm";
        path_ = base / ("lork_record_bench_" + std::to_string(::getpid()));
        fs::create_directories(path_);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder() { fs::remove_all(path_); }

    std::string path(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// A run's program arguments, given the name of its output without type
// ("plain" or "recorded", so that the two runs never share a file).
using ArgsOf = std::function<std::vector<std::string>(const std::string& output)>;

// One whole run: its exit code.
using WholeRun = std::function<int()>;

// A program of the launcher on the simulated bridge with the sample.
template <typename Program>
WholeRun launched(const char* name, const RunFolder& dir, bool recorded, const ArgsOf& argsOf) {
    std::vector<std::string> argv = {name, "--bridge=sim"};
    if (recorded) {
        argv.push_back("--report=" + dir.path("run.json"));
        argv.push_back("--map=" + dir.path("run.svg"));
    }
    for (std::string& a : argsOf(recorded ? "recorded" : "plain")) argv.push_back(std::move(a));
    std::string error;
    const launch::PlatformOptions options = *launch::parseOptions(argv, error);
    return [name, options] {
        pc::CaptureSink sink;
        pc::PosixFileSystem files;
        std::ostringstream err;
        return launch::run({name, "", ""}, options, launch::bodyOf<Program>(), sink, files, err);
    };
}

WholeRun rawconvRun(const RunFolder& dir, bool recorded, const ArgsOf& argsOf) {
    std::vector<std::string> argv = {"rawconv"};
    if (recorded) {
        argv.push_back("--report=" + dir.path("run.json"));
        argv.push_back("--map=" + dir.path("run.svg"));
    }
    for (std::string& a : argsOf(recorded ? "recorded" : "plain")) argv.push_back(std::move(a));
    std::string error;
    const rawconv::CommandLine line = *rawconv::parseCommandLine(argv, error);
    return [line] {
        pc::CaptureSink sink;
        pc::PosixFileSystem files;
        std::ostringstream err;
        return rawconv::runRawConv(line, sink, files, err);
    };
}

// The run without and with the record, one after the other in each
// iteration, so that both see the machine as it is at that moment:
// `plain_ms` and `recorded_ms` are their mean wall times, `added_percent`
// what the record adds to their sums, and `median_added_percent` the median
// of what it adds pair by pair, which a few runs slowed by the rest of a
// shared machine do not move. `prepare`, untimed, comes before each run.
void pairedRuns(benchmark::State& state, const WholeRun& plain, const WholeRun& recorded,
                const std::function<void()>& prepare = [] {}) {
    auto timed = [&](const WholeRun& run) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        const int code = run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (code != 0) state.SkipWithError(("a run ended with " + std::to_string(code)).c_str());
        return took.count();
    };
    double plainSeconds = 0, recordedSeconds = 0;
    std::vector<double> added;  // per pair, in percent
    bool recordedFirst = false;
    for (auto _ : state) {
        // Each goes first in every other iteration: neither gets the warmer
        // caches or the calmer moment all the time.
        double p = 0, r = 0;
        if (recordedFirst) {
            r = timed(recorded);
            p = timed(plain);
        } else {
            p = timed(plain);
            r = timed(recorded);
        }
        plainSeconds += p;
        recordedSeconds += r;
        added.push_back((r / p - 1) * 100);
        recordedFirst = !recordedFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plainSeconds / n * 1e3;
    state.counters["recorded_ms"] = recordedSeconds / n * 1e3;
    state.counters["added_percent"] = (recordedSeconds / plainSeconds - 1) * 100;
    std::sort(added.begin(), added.end());
    const size_t half = added.size() / 2;
    state.counters["median_added_percent"] =
        added.empty() ? 0
        : added.size() % 2 ? added[half]
                           : (added[half - 1] + added[half]) / 2;
}

template <typename Program>
void sampleRead(benchmark::State& state, const char* name) {
    const RunFolder dir;
    const ArgsOf args = [&](const std::string& out) {
        return std::vector<std::string>{dir.path(out + ".dsk")};
    };
    pairedRuns(state, launched<Program>(name, dir, false, args),
               launched<Program>(name, dir, true, args));
}

void SampleImgReadWithAndWithoutRecord(benchmark::State& state) {
    sampleRead<imgread::ImgRead>(state, "imgread");
}
void SampleImgReadXWithAndWithoutRecord(benchmark::State& state) {
    sampleRead<imgreadx::ImgReadX>(state, "imgreadx");
}

// trackraw makes a new capture image each run: the last run's is removed
// before it.
void SampleTrackRawWithAndWithoutRecord(benchmark::State& state) {
    const RunFolder dir;
    const ArgsOf args = [&](const std::string& out) {
        return std::vector<std::string>{dir.path(out + ".raw")};
    };
    pairedRuns(state, launched<trackraw::TrackRaw>("trackraw", dir, false, args),
               launched<trackraw::TrackRaw>("trackraw", dir, true, args), [&] {
                   fs::remove(dir.path("plain.raw"));
                   fs::remove(dir.path("recorded.raw"));
               });
}

// rawconv on a full capture image, into OUT of the given type, or a report.
void fullFileConversion(benchmark::State& state, const char* type) {
    const RunFolder dir;
    const bench::FullFile input(bench::simulatedCaptures(), dir.path(""));
    const ArgsOf args = [&](const std::string& out) {
        std::vector<std::string> a = {input.path(".raw")};
        if (type) a.push_back(dir.path(out + type));
        return a;
    };
    pairedRuns(state, rawconvRun(dir, false, args), rawconvRun(dir, true, args));
}

void FullRawConvToDskWithAndWithoutRecord(benchmark::State& state) {
    fullFileConversion(state, ".dsk");
}
void FullRawConvToWozWithAndWithoutRecord(benchmark::State& state) {
    fullFileConversion(state, ".woz");
}
void FullRawConvReportWithAndWithoutRecord(benchmark::State& state) {
    fullFileConversion(state, nullptr);
}

BENCHMARK(SampleImgReadWithAndWithoutRecord)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(SampleImgReadXWithAndWithoutRecord)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(SampleTrackRawWithAndWithoutRecord)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(FullRawConvToDskWithAndWithoutRecord)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(FullRawConvToWozWithAndWithoutRecord)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(FullRawConvReportWithAndWithoutRecord)->Unit(benchmark::kMillisecond)->MinTime(4);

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
        benchmark::DoNotOptimize(record::fileViewOfImage("disk.dsk", files, ::fs::Charset::Agat));
}
BENCHMARK(RecordReportJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(RecordSvgMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(RecordFileView)->Unit(benchmark::kMicrosecond);
BENCHMARK(RecordImageFingerprint)->Unit(benchmark::kMicrosecond);

}  // namespace
