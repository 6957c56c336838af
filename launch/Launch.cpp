#include "launch/Launch.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "formats/ImageFiles.h"
#include "lib/pc/Halt.h"
#include "lib/pc/PosixFiles.h"
#include "lib/pc/TerminalSink.h"
#include "lib/pc/linux/HardwarePc.h"
#include "sim/DiskFaults.h"
#include "sim/SampleDisk.h"

namespace launch {

SimSession::SimSession(formats::Diskette disk, sim::FaultPlan plan, std::FILE* trace, uint64_t seed,
                       int64_t clockUs, pc::Console& console, pc::FileSystem& files)
    : disk_(std::move(disk)),
      plan_(std::move(plan)),
      trace_(trace),
      bridge_(disk_, plan_, seed, trace_),
      pc_(bridge_, console, files, plan_, clockUs) {}

std::unique_ptr<SimSession> SimSession::create(const PlatformOptions& options, pc::Console& console,
                                               pc::FileSystem& files, std::string& error) {
    sim::FaultPlan plan;
    if (!options.simFaults.empty()) {
        std::ifstream in(options.simFaults, std::ios::binary);
        if (!in) {
            error = "cannot open the fault plan " + options.simFaults + ": " + std::strerror(errno);
            return nullptr;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string what;
        auto parsed = sim::parseFaultPlan(text.str(), what);
        if (!parsed) {
            error = options.simFaults + ": " + what;
            return nullptr;
        }
        plan = std::move(*parsed);
    }

    formats::Diskette disk;
    if (options.simDisk.empty()) {
        disk = sim::sampleDiskette();
    } else if (options.simDisk == "blank") {
        disk = formats::blankDiskette();
    } else {
        auto loaded = formats::loadDiskette(options.simDisk, error);
        if (!loaded) return nullptr;
        disk = std::move(*loaded);
    }
    if (!sim::applyDiskFaults(disk, plan, error)) {
        error = options.simFaults + ": " + error;
        return nullptr;
    }

    std::FILE* trace = nullptr;
    if (!options.simTrace.empty()) {
        trace = std::fopen(options.simTrace.c_str(), "w");
        if (!trace) {
            error =
                "cannot create the trace file " + options.simTrace + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    return std::make_unique<SimSession>(std::move(disk), std::move(plan), trace, options.simSeed,
                                        options.simClockUs, console, files);
}

bool SimSession::save(const std::string& path, std::ostream& err) {
    std::string error;
    std::vector<std::string> warnings;
    const bool ok = formats::saveDiskette(disk_, path, error, warnings);
    for (const auto& w : warnings) err << path << ": " << w << "\n";
    if (!ok) err << error << "\n";
    return ok;
}

int run(const ProgramInfo& info, const PlatformOptions& options, const ProgramBody& body,
        pc::ConsoleSink& sink, pc::FileSystem& files, std::ostream& err) {
    pc::Console console(sink);
    std::unique_ptr<SimSession> session;
    std::unique_ptr<pc::Pc> hardware;
    pc::Pc* machine = nullptr;
    if (options.bridge == BridgeKind::Sim) {
        std::string error;
        session = SimSession::create(options, console, files, error);
        if (!session) {
            err << info.name << ": " << error << "\n";
            return kExitSimSetup;
        }
        machine = &session->pc();
    }

    int code = 0;
    try {
        // The hardware backend may itself refuse to go on (privileges that
        // cannot be given up); that ends the program like any other Halt.
        if (!machine) {
            hardware =
                options.bridge == BridgeKind::Ppdev
                    ? pc::hw::makePpdevPc(console, files, info.name, err, options.ppdevDevice)
                    : pc::hw::makeDirectIoPc(console, files, info.name, err);
            machine = hardware.get();
        }
        body(*machine, options.programArgs);
    } catch (const pc::Halt& halt) {
        code = halt.code;
    }
    console.flush();
    if (session && !options.simSave.empty() && !session->save(options.simSave, err) && code == 0)
        code = kExitSimSetup;
    return code;
}

int main(const ProgramInfo& info, int argc, char** argv, const ProgramBody& body) {
    const std::vector<std::string> args(argv, argv + argc);
    std::string error;
    const auto options = parseOptions(args, error);
    if (!options) {
        std::cerr << info.name << ": " << error << "\n";
        return kExitBadOptions;
    }
    if (options->help) {
        std::cout << helpText(info.name, info.usage, info.description);
        return 0;
    }
    if (options->version) {
        std::cout << info.name << " 1.0.0\n";
        return 0;
    }
    pc::TerminalSink sink(options->encoding, stdout);
    pc::PosixFileSystem files;
    return run(info, *options, body, sink, files, std::cerr);
}

}  // namespace launch
