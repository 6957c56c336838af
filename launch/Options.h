// The platform options every program takes before its own arguments: which
// bridge to use, the simulator's settings, the console encoding, --help and
// --version. They are long options beginning with "--", taken out wherever
// they stand; a bare "--" ends them and the rest belongs to the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/pc/TerminalSink.h"
#include "record/RecordFiles.h"

namespace launch {

enum class BridgeKind { DirectIo, Ppdev, Sim };

struct PlatformOptions {
    BridgeKind bridge = BridgeKind::DirectIo;
    // With the simulator: empty for the built-in sample diskette, "blank"
    // for an unformatted one, otherwise a file to load (never modified).
    std::string simDisk;
    // With ppdev: the device of the parallel port.
    std::string ppdevDevice = "/dev/parport0";
    std::string simFaults;
    std::string simTrace;
    std::string simSave;
    uint64_t simSeed = 1;
    // Time of day at the start of a simulated run, microseconds.
    int64_t simClockUs = 12 * 3600 * int64_t{1'000'000};
    pc::ConsoleEncoding encoding = pc::ConsoleEncoding::Auto;
    // The run report and the disk map.
    record::RecordOptions record;
    bool help = false;
    bool version = false;
    std::vector<std::string> programArgs;
    // The whole command line as given, for the run report.
    std::vector<std::string> commandLine;
};

// Which options a program takes besides its arguments.
struct OptionSet {
    // The bridge's and the simulator's; a program that needs no bridge
    // takes only the console's, the record's, --help and --version.
    bool bridge = true;
    // Long options of the program's own (imgcat's --apple), handed on to it
    // among its arguments, where they stood.
    std::vector<std::string_view> own;
};

// The options and the program's own arguments, or nothing with `error`
// saying which option is wrong. `argv[0]` is not looked at.
std::optional<PlatformOptions> parseOptions(const std::vector<std::string>& args,
                                            std::string& error, const OptionSet& set = {});

// The --help text for a program whose own usage line is `usage`.
std::string helpText(std::string_view program, std::string_view usage, std::string_view description,
                     const OptionSet& set = {});

// The suite's version, as --version and the run report give it.
constexpr std::string_view kVersion = "1.0.0";

// Exit codes of the launcher itself, outside the programs' own set. A
// --report or --map file that cannot be written is a bad option too.
constexpr int kExitBadOptions = 64;
constexpr int kExitSimSetup = 66;

}  // namespace launch
