// rawconv's command line: its own few options (it has no bridge, so none of
// the bridge programs' platform options), the --help text, and the run from
// the arguments to the exit code.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "lib/pc/Console.h"
#include "lib/pc/Files.h"
#include "lib/pc/StopRequest.h"
#include "lib/pc/TerminalSink.h"
#include "record/RecordFiles.h"

namespace rawconv {

// An option rawconv does not know, as the other programs answer it; also a
// --report or --map file that cannot be written.
inline constexpr int kExitBadOptions = 64;

inline constexpr std::string_view kVersion = "1.0.0";

struct CommandLine {
    pc::ConsoleEncoding encoding = pc::ConsoleEncoding::Auto;
    bool help = false;
    bool version = false;
    record::RecordOptions record;          // --report, --map
    std::vector<std::string> args;         // the program's own: FILE [OUT]
    std::vector<std::string> commandLine;  // as given, for the run report
};

// Options begin with "--" and may stand anywhere; a bare "--" ends them.
// `argv[0]` is not looked at. Nothing, with `error` set, for an option
// rawconv does not take.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& argv,
                                            std::string& error);

std::string helpText();

// Runs the program on `args` with its console on `sink`: the exit code. A
// request to stop (`stop`) ends the run between its steps, and a run that
// would then have ended with 0 ends with 128 plus the signal's number.
int runRawConv(const std::vector<std::string>& args, pc::ConsoleSink& sink, pc::FileSystem& files,
               std::ostream& diagnostics, const pc::StopRequest* stop = nullptr);
// The same for a whole command line: with --report or --map their files are
// checked first (64 when one cannot be written) and written at the end; the
// grid of --map=- goes to `diagnostics`, as `grid` says.
int runRawConv(const CommandLine& line, pc::ConsoleSink& sink, pc::FileSystem& files,
               std::ostream& diagnostics, const record::GridLook& grid = {},
               const pc::StopRequest* stop = nullptr);

}  // namespace rawconv
