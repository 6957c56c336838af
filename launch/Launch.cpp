#include "launch/Launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "formats/ImageFiles.h"
#include "fs/OrderCheck.h"
#include "lib/pc/Halt.h"
#include "lib/pc/PosixFiles.h"
#include "lib/pc/Printable.h"
#include "lib/pc/TerminalSink.h"
#include "lib/pc/linux/HardwarePc.h"
#include "lib/pc/linux/MonotonicClock.h"
#include "lib/pc/linux/ProcessStart.h"
#include "record/RecordFiles.h"
#include "record/RunRecord.h"
#include "record/Sha256.h"
#include "record/WatchedFiles.h"
#include "sim/DiskFaults.h"
#include "sim/SampleDisk.h"

namespace launch {

namespace {
// A plan is a short text; this is as large as the largest disk image, and
// far more than any plan needs.
constexpr size_t kMaxPlanBytes = 16 * 1024 * 1024;

// The diskette is saved only after the run, which may be a whole read. What
// would make that save fail for certain is said before the drive starts: a
// name of a type no saver writes, a folder that is not there (or is not a
// folder, or may not be written), a name that is no regular file (a FIFO, a
// device), a file that may not be written or that holds a capture image.
// The messages are those the save itself would give.
bool saveTargetUsable(const std::string& path, pc::FileSystem& files, std::string& error) {
    if (!formats::imageFormatOf(path)) {
        error = path + ": " + formats::unknownTypeReason();
        return false;
    }
    const auto refuse = [&](const std::string& why) {
        error = "cannot save " + path + ": " + why;
        return false;
    };
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return refuse(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return refuse(std::strerror(ENOTDIR));
    // Checked as the run will write: with its effective IDs.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return refuse(std::strerror(errno));
    if (::stat(path.c_str(), &info) != 0) return true;
    if (!S_ISREG(info.st_mode)) return refuse(pc::notRegularReason(info.st_mode));
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return refuse(std::strerror(errno));
    if (formats::holdsCaptureImage(files, path)) return refuse(formats::captureImageKept().reason);
    return true;
}

// The files a run reads or writes besides the record's own: a report or map
// must not be put over one of them.
std::vector<std::string> runFiles(const PlatformOptions& o) {
    std::vector<std::string> files = o.programArgs;
    if (o.simDisk != "blank") files.push_back(o.simDisk);
    files.push_back(o.simFaults);
    files.push_back(o.simTrace);
    files.push_back(o.simSave);
    return files;
}

// A program that reports nothing, as one told to keep no record.
RecordedBody withoutRecord(const ProgramBody& body) {
    return [&body](pc::Pc& pc, record::Recorder&, const std::vector<std::string>& args) {
        body(pc, args);
    };
}

record::RunInfo runInfo(const ProgramInfo& info, const PlatformOptions& o) {
    record::RunInfo r;
    r.program = info.name;
    r.version = kVersion;
    r.commandLine = o.commandLine;
    r.started = record::localTimeNow();
    if (!info.options.bridge) {
        r.bridge = "none";
        return r;
    }
    switch (o.bridge) {
        case BridgeKind::Sim:
            r.bridge = "sim";
            r.simDisk = o.simDisk.empty() ? "sample" : o.simDisk;
            r.virtualClock = true;
            r.startOfDayUs = o.simClockUs;
            break;
        case BridgeKind::DirectIo:
        case BridgeKind::Ppdev:
            r.bridge = o.bridge == BridgeKind::Ppdev ? "ppdev" : "io";
            r.startOfDayUs = pc::hw::localTimeOfDayMicroseconds();
            break;
    }
    return r;
}

}  // namespace

SimSession::SimSession(formats::Diskette disk, sim::FaultPlan plan, int trace, uint64_t seed,
                       int64_t clockUs, pc::Console& console, pc::FileSystem& files,
                       const pc::StopRequest* stop)
    : disk_(std::move(disk)),
      plan_(std::move(plan)),
      trace_(trace),
      bridge_(disk_, plan_, seed, trace_),
      pc_(bridge_, console, files, plan_, clockUs, stop) {}

std::unique_ptr<SimSession> SimSession::create(const PlatformOptions& options, pc::Console& console,
                                               pc::FileSystem& files, std::string& error,
                                               const pc::StopRequest* stop) {
    if (!options.simSave.empty()) {
        pc::PosixFileSystem host;
        if (!saveTargetUsable(options.simSave, host, error)) return nullptr;
    }
    sim::FaultPlan plan;
    if (!options.simFaults.empty()) {
        std::vector<uint8_t> text;
        if (!pc::readRegularFile(options.simFaults, kMaxPlanBytes, "a fault plan", text, error))
            return nullptr;
        std::string what;
        auto parsed = sim::parseFaultPlan(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), what);
        if (!parsed) {
            error = options.simFaults + ": " + what;
            return nullptr;
        }
        plan = std::move(*parsed);
    }

    formats::Diskette disk;
    std::vector<std::string> warnings;
    if (options.simDisk.empty()) {
        disk = sim::sampleDiskette();
    } else if (options.simDisk == "blank") {
        disk = formats::blankDiskette();
    } else {
        const fs::CatalogOrderCheck order;
        auto loaded = formats::loadDiskette(options.simDisk, error, &warnings, &order);
        if (!loaded) return nullptr;
        disk = std::move(*loaded);
    }
    if (!sim::applyDiskFaults(disk, plan, error)) {
        error = options.simFaults + ": " + error;
        return nullptr;
    }

    int trace = -1;
    if (!options.simTrace.empty()) {
        // A pipe will do if someone reads it; the open never waits for one.
        const pc::HostFile file = pc::openForWriting(options.simTrace, O_WRONLY);
        if (!file.ok()) {
            error = "cannot create the trace file " + options.simTrace + ": " + file.reason;
            return nullptr;
        }
        trace = file.fd;
    }
    auto session = std::make_unique<SimSession>(std::move(disk), std::move(plan), trace,
                                                options.simSeed, options.simClockUs, console, files,
                                                stop);
    session->loadWarnings_ = std::move(warnings);
    return session;
}

bool SimSession::save(const std::string& program, const std::string& path, std::ostream& err) {
    std::string error;
    std::vector<std::string> warnings;
    const bool ok = formats::saveDiskette(disk_, path, error, warnings, program);
    for (const auto& w : warnings)
        err << program << ": " << pc::withoutTerminalControls(path + ": " + w) << "\n";
    if (!ok) err << program << ": " << pc::withoutTerminalControls(error) << "\n";
    return ok;
}

bool SimSession::closeTrace(const std::string& program, const std::string& path,
                            std::ostream& err) {
    const int error = trace_.close();
    if (error != 0)
        err << program << ": cannot write the trace file " << pc::withoutTerminalControls(path) << ": "
            << std::strerror(error) << "\n";
    return error == 0;
}

namespace {

// The run record of --report and --map, for a run that asked for them:
// the record and the files the program uses through it. Without them the
// program gets a record that keeps nothing and its files as they are.
class Recording {
public:
    Recording(const ProgramInfo& info, const PlatformOptions& options, pc::FileSystem& files,
              std::ostream& err, const record::GridLook& grid, const pc::StopRequest* stop)
        : info_(info), options_(options), files_(files), err_(err), grid_(grid), stop_(stop) {}

    // Before anything else: false, said on `err`, when a record file cannot
    // be written (`runFiles`: those of the run itself, which it must not
    // replace); the run then ends with kExitBadOptions.
    bool start(const std::vector<std::string>& runFiles) {
        if (!options_.record.wanted()) return true;
        if (!check(runFiles)) return false;
        run_ = std::make_unique<record::RunRecord>(runInfo(info_, options_));
        // Only the report shows the images' digests.
        watched_ = std::make_unique<record::WatchedFiles>(files_, !options_.record.report.empty());
        return true;
    }
    // The record's files checked once more (false, said on `err`, when one
    // cannot be written).
    bool check(const std::vector<std::string>& runFiles) {
        std::string error;
        if (record::checkRecordFiles(options_.record, runFiles, files_, error)) return true;
        err_ << info_.name << ": " << pc::withoutTerminalControls(error) << "\n";
        return false;
    }

    record::RunRecord* run() { return run_.get(); }
    record::Recorder& recorder() { return run_ ? *run_ : static_cast<record::Recorder&>(none_); }
    pc::FileSystem& files() { return watched_ ? *watched_ : files_; }

    // The end of every road: a stop request's exit code, then the record's
    // files, written whatever the exit code; one that cannot be written
    // fails a run that would otherwise have ended with 0.
    int finish(int code) {
        code = pc::stoppedCode(code, stop_, info_.name, err_);
        if (!run_) return code;
        if (stop_ != nullptr) run_->stoppedBy(stop_->signal());
        run_->finish(code, watched_.get(), files_);
        if (!record::writeRecordFiles(options_.record, *run_, err_, grid_) && code == 0)
            code = kExitBadOptions;
        return code;
    }

private:
    const ProgramInfo& info_;
    const PlatformOptions& options_;
    pc::FileSystem& files_;
    std::ostream& err_;
    const record::GridLook& grid_;
    const pc::StopRequest* stop_;
    std::unique_ptr<record::RunRecord> run_;
    std::unique_ptr<record::WatchedFiles> watched_;
    record::Recorder none_;
};

}  // namespace

int run(const ProgramInfo& info, const PlatformOptions& options, const RecordedBody& body,
        pc::ConsoleSink& sink, pc::FileSystem& files, std::ostream& err,
        const record::GridLook& grid, pc::hw::HardwareHost* host, const pc::StopRequest* stop) {
    Recording recording(info, options, files, err, grid, stop);
    if (!recording.start(runFiles(options))) return kExitBadOptions;
    record::RunRecord* runRecord = recording.run();
    pc::FileSystem& programFiles = recording.files();
    auto finish = [&recording](int code) { return recording.finish(code); };

    pc::Console console(sink);
    std::unique_ptr<SimSession> session;
    std::unique_ptr<pc::Pc> hardware;
    pc::Pc* machine = nullptr;
    if (options.bridge == BridgeKind::Sim) {
        std::string error;
        session = SimSession::create(options, console, programFiles, error, stop);
        if (!session) {
            err << info.name << ": " << pc::withoutTerminalControls(error) << "\n";
            return finish(kExitSimSetup);
        }
        for (const std::string& w : session->loadWarnings())
            err << info.name << ": " << pc::withoutTerminalControls(options.simDisk + ": " + w)
                << "\n";
        machine = &session->pc();
        // Disk time on the simulator is its virtual time, read without
        // touching the simulated PC.
        if (runRecord) runRecord->useClock([&pc = session->pc()] { return pc.now() / 1000; });
    } else if (runRecord) {
        const auto start = std::chrono::steady_clock::now();
        runRecord->useClock([start] {
            return std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - start)
                .count();
        });
    }

    int code = 0;
    try {
        // The hardware backend may itself refuse to go on (privileges that
        // cannot be given up); that ends the program like any other Halt.
        if (!machine) {
            pc::hw::SystemHardwareHost system;
            pc::hw::HardwareHost& parts = host ? *host : system;
            hardware =
                options.bridge == BridgeKind::Ppdev
                    ? pc::hw::makePpdevPc(console, programFiles, info.name, err,
                                          options.ppdevDevice, parts, stop)
                    : pc::hw::makeDirectIoPc(console, programFiles, info.name, err, parts, stop);
            machine = hardware.get();
            // The record's files once more, now as the user the run has
            // become: started as root, it could write where that user may not.
            // Refused, they end the run as the first check does, with nothing
            // written.
            if (runRecord && !recording.check(runFiles(options))) return kExitBadOptions;
        }
        // A stop that came while the backend was set up (a wait for a busy
        // port) ends the run before the program touches the bridge.
        if (stop == nullptr || !stop->requested())
            body(*machine, recording.recorder(), options.programArgs);
    } catch (const pc::Halt& halt) {
        code = halt.code;
    }
    console.flush();
    // A diskette or a trace that could not be written is a failure of the
    // run even when the program itself did well.
    if (session && !options.simSave.empty() && !session->save(info.name, options.simSave, err) &&
        code == 0)
        code = kExitSimSetup;
    if (session && !session->closeTrace(info.name, options.simTrace, err) && code == 0)
        code = kExitSimSetup;
    return finish(code);
}

int run(const ProgramInfo& info, const PlatformOptions& options, const ProgramBody& body,
        pc::ConsoleSink& sink, pc::FileSystem& files, std::ostream& err, pc::hw::HardwareHost* host,
        const pc::StopRequest* stop) {
    return run(info, options, withoutRecord(body), sink, files, err, {}, host, stop);
}

int run(const ProgramInfo& info, const PlatformOptions& options, const FileBody& body,
        pc::ConsoleSink& sink, pc::FileSystem& files, std::ostream& err,
        const record::GridLook& grid, const pc::StopRequest* stop) {
    Recording recording(info, options, files, err, grid, stop);
    if (!recording.start(options.programArgs)) return kExitBadOptions;
    pc::Console console(sink);
    int code = 0;
    try {
        body(console, recording.files(), recording.recorder(), options.programArgs);
    } catch (const pc::Halt& halt) {
        code = halt.code;
    }
    console.flush();
    return recording.finish(code);
}

int main(const ProgramInfo& info, int argc, char** argv, const ProgramBody& body,
         pc::hw::HardwareHost* host) {
    return main(info, argc, argv, withoutRecord(body), host);
}

namespace {

// The options of a main()'s command line, --help and --version answered:
// nothing when the program is not to run, with `code` its exit code.
std::optional<PlatformOptions> takeOptions(const ProgramInfo& info, int argc, char** argv,
                                           int& code) {
    const std::vector<std::string> args(argv, argv + argc);
    std::string error;
    auto options = parseOptions(args, error, info.options);
    code = 0;
    if (!options) {
        std::cerr << info.name << ": " << pc::withoutTerminalControls(error) << "\n";
        code = kExitBadOptions;
        return std::nullopt;
    }
    if (options->help) {
        std::cout << helpText(info.name, info.usage, info.description, info.options);
        return std::nullopt;
    }
    if (options->version) {
        std::cout << info.name << " " << kVersion << "\n";
        return std::nullopt;
    }
    return options;
}

// The start every main() shares, then `go` with the options, the console,
// the host's files, the look of the grid and the stop request. Writes to a
// pipe whose reader has gone (a run piped into head) and past a size limit
// fail instead of ending the run: the files report it in their own words,
// and the console's lost lines must not cost the rescue of a diskette half
// read. Signals that ask for the end of the run end it in order.
template <typename Go>
int startThen(const ProgramInfo& info, int argc, char** argv, const Go& go) {
    const pc::hw::ProcessStart start;
    int code = 0;
    const auto options = takeOptions(info, argc, argv, code);
    if (!options) return code;
    const record::Sha256Preparation digests(!options->record.report.empty());
    pc::TerminalSink sink(options->encoding, stdout);
    pc::PosixFileSystem files;
    const record::GridLook grid{pc::colourWanted(STDERR_FILENO), sink.encoding()};
    return go(*options, sink, files, grid, &start.stop());
}

}  // namespace

int main(const ProgramInfo& info, int argc, char** argv, const RecordedBody& body,
         pc::hw::HardwareHost* host) {
    return startThen(info, argc, argv,
                     [&](const PlatformOptions& options, pc::ConsoleSink& sink,
                         pc::FileSystem& files, const record::GridLook& grid,
                         const pc::StopRequest* stop) {
                         return run(info, options, body, sink, files, std::cerr, grid, host, stop);
                     });
}

int main(const ProgramInfo& info, int argc, char** argv, const FileBody& body) {
    return startThen(info, argc, argv,
                     [&](const PlatformOptions& options, pc::ConsoleSink& sink,
                         pc::FileSystem& files, const record::GridLook& grid,
                         const pc::StopRequest* stop) {
                         return run(info, options, body, sink, files, std::cerr, grid, stop);
                     });
}

}  // namespace launch
