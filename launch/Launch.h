// From main() to a program body on the chosen platform: options taken out,
// the console and the files set up, the backend built (simulated bridge or
// the hardware), the body run, and its Halt turned into the exit code.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Diskette.h"
#include "launch/Options.h"
#include "lib/pc/Console.h"
#include "lib/pc/Files.h"
#include "lib/pc/Pc.h"
#include "lib/pc/StopRequest.h"
#include "lib/pc/linux/HardwareHost.h"
#include "record/RecordFiles.h"
#include "record/Recorder.h"
#include "sim/Bridge.h"
#include "sim/Faults.h"
#include "sim/SimPc.h"
#include "sim/Trace.h"

namespace launch {

struct ProgramInfo {
    const char* name;
    const char* usage;
    const char* description;
    // The options it takes: by default the bridge's and the simulator's too.
    OptionSet options = {};
};

// A program: runs on `pc` with its own arguments; ends by returning (exit
// code 0) or by throwing pc::Halt.
using ProgramBody = std::function<void(pc::Pc& pc, const std::vector<std::string>& args)>;
// The same, told where to report its passes and tracks: the run record of
// --report and --map, or a record that keeps nothing.
using RecordedBody = std::function<void(pc::Pc& pc, record::Recorder& recorder,
                                        const std::vector<std::string>& args)>;

// The body of a program class as its main() runs it: told where to report
// its passes and tracks, then run on its arguments.
template <typename Program>
RecordedBody bodyOf() {
    return [](pc::Pc& pc, record::Recorder& recorder, const std::vector<std::string>& args) {
        Program program(pc);
        program.recordTo(recorder);
        program.run(args);
    };
}

// A program that needs no bridge: it has the console, the files and its
// record, and ends by returning (exit code 0) or by throwing pc::Halt.
using FileBody =
    std::function<void(pc::Console& console, pc::FileSystem& files, record::Recorder& recorder,
                       const std::vector<std::string>& args)>;

// The body of such a program's class.
template <typename Program>
FileBody fileBodyOf() {
    return [](pc::Console& console, pc::FileSystem& files, record::Recorder& recorder,
              const std::vector<std::string>& args) {
        Program program(console, files);
        program.recordTo(recorder);
        program.run(args);
    };
}

// The simulated bridge, its drive and diskette, and the PC on its virtual
// clock, for one run.
class SimSession {
public:
    // Null with `error` set when the diskette or the plan cannot be loaded,
    // the trace cannot be created, or the diskette could not be saved where
    // --sim-save says.
    // Once `stop` (when given) is requested, the simulated keyboard reads
    // Esc.
    static std::unique_ptr<SimSession> create(const PlatformOptions& options, pc::Console& console,
                                              pc::FileSystem& files, std::string& error,
                                              const pc::StopRequest* stop = nullptr);

    sim::SimPc& pc() { return pc_; }
    formats::Diskette& disk() { return disk_; }
    // What loading the diskette took otherwise than its name says.
    const std::vector<std::string>& loadWarnings() const { return loadWarnings_; }
    // Saves the diskette as it is now, naming `program` as the file's
    // creator where the format has one; warnings and errors go to `err`,
    // each line after the program's name.
    bool save(const std::string& program, const std::string& path, std::ostream& err);
    // Closes the trace file, if any; false, said on `err`, when some of the
    // trace could not be written.
    bool closeTrace(const std::string& program, const std::string& path, std::ostream& err);

    SimSession(formats::Diskette disk, sim::FaultPlan plan, int trace, uint64_t seed,
               int64_t clockUs, pc::Console& console, pc::FileSystem& files,
               const pc::StopRequest* stop = nullptr);

private:
    std::vector<std::string> loadWarnings_;
    formats::Diskette disk_;
    sim::FaultPlan plan_;
    sim::Trace trace_;
    sim::Bridge bridge_;
    sim::SimPc pc_;
};

// Runs `body` as the program `info` with the given options, console sink
// and files; diagnostics of the platform go to `err`, and so does the grid
// of --map=-, as `grid` says. With --report or --map their files
// are checked before anything else (exit code 64 when one cannot be
// written), again once a hardware run has become the user who started it,
// and written at the end, whatever ended the run. The hardware backends are
// built on `host` (null: the system's). Returns the exit code.
//
// A request to stop (`stop`, the signals of the process) is taken as Esc:
// the program ends the run by its own orderly road, and a run that would
// then have ended with 0 ends with 128 plus the signal's number. One that
// comes while the backend is set up ends the run before the program starts.
int run(const ProgramInfo& info, const PlatformOptions& options, const RecordedBody& body,
        pc::ConsoleSink& sink, pc::FileSystem& files, std::ostream& err,
        const record::GridLook& grid = {}, pc::hw::HardwareHost* host = nullptr,
        const pc::StopRequest* stop = nullptr);
// The same for a program that reports nothing to a run record.
int run(const ProgramInfo& info, const PlatformOptions& options, const ProgramBody& body,
        pc::ConsoleSink& sink, pc::FileSystem& files, std::ostream& err,
        pc::hw::HardwareHost* host = nullptr, const pc::StopRequest* stop = nullptr);

// Runs `body`, a program that needs no bridge: with --report or --map their
// files are checked first (64 when one cannot be written) and written at
// the end, whatever ended the run. A stop request ends it as for the
// others (the program, which polls no keyboard, runs to its end). Returns
// the exit code.
int run(const ProgramInfo& info, const PlatformOptions& options, const FileBody& body,
        pc::ConsoleSink& sink, pc::FileSystem& files, std::ostream& err,
        const record::GridLook& grid = {}, const pc::StopRequest* stop = nullptr);

// The whole of a program's main(): the process's start (pc::hw::ProcessStart:
// SIGPIPE and SIGXFSZ ignored, the stop signals taken over), the terminal,
// the host's files, the options from the command line; the hardware on
// `host` (null: the system's).
int main(const ProgramInfo& info, int argc, char** argv, const RecordedBody& body,
         pc::hw::HardwareHost* host = nullptr);
int main(const ProgramInfo& info, int argc, char** argv, const ProgramBody& body,
         pc::hw::HardwareHost* host = nullptr);
int main(const ProgramInfo& info, int argc, char** argv, const FileBody& body);

}  // namespace launch
