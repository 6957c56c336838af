#include "launch/Options.h"

#include <algorithm>
#include <charconv>

namespace launch {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// One to `most` decimal digits at `at`, moved past; false when there are none.
bool digits(std::string_view text, size_t& at, size_t most, int64_t& value, size_t& count) {
    value = 0;
    count = 0;
    while (at < text.size() && count < most && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        ++count;
    }
    return count > 0;
}

// HH:MM:SS or HH:MM:SS.fraction (one or two digits each, the fraction to
// the microsecond or finer, cut to the microsecond). Read digit by digit:
// no floating point, so nothing can be NaN or overflow.
bool parseClock(std::string_view text, int64_t& us) {
    int64_t h = 0, m = 0, s = 0, fraction = 0;
    size_t at = 0, n = 0;
    if (!digits(text, at, 2, h, n) || at >= text.size() || text[at++] != ':') return false;
    if (!digits(text, at, 2, m, n) || at >= text.size() || text[at++] != ':') return false;
    if (!digits(text, at, 2, s, n)) return false;
    if (at < text.size()) {
        if (text[at++] != '.' || !digits(text, at, 9, fraction, n) || at != text.size())
            return false;
        for (; n < 6; ++n) fraction *= 10;
        for (; n > 6; --n) fraction /= 10;
    }
    if (h > 23 || m > 59 || s > 59) return false;
    us = ((h * 60 + m) * 60 + s) * 1'000'000 + fraction;
    return true;
}

}  // namespace

std::optional<PlatformOptions> parseOptions(const std::vector<std::string>& args,
                                            std::string& error, const OptionSet& set) {
    PlatformOptions o;
    o.commandLine = args;
    bool ended = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (ended || !startsWith(a, "--")) {
            o.programArgs.push_back(args[i]);
            continue;
        }
        if (a == "--") {
            ended = true;
            continue;
        }
        if (std::find(set.own.begin(), set.own.end(), a) != set.own.end()) {
            o.programArgs.push_back(args[i]);
            continue;
        }
        const size_t eq = a.find('=');
        const std::string_view name = a.substr(0, eq);
        const bool bridgeOption = name == "--bridge" || startsWith(name, "--sim-");
        if (bridgeOption && !set.bridge) {
            error = "option " + std::string(name) + ": this program needs no bridge (see --help)";
            return std::nullopt;
        }
        const std::string_view value = eq == std::string_view::npos ? "" : a.substr(eq + 1);
        const bool hasValue = eq != std::string_view::npos;
        auto needValue = [&] {
            if (hasValue && !value.empty()) return true;
            error =
                "option " + std::string(name) + " needs a value (" + std::string(name) + "=...)";
            return false;
        };
        const auto taken = record::takeRecordOption(name, value, hasValue, o.record, error);
        if (taken == record::OptionTaken::Refused) return std::nullopt;
        if (taken == record::OptionTaken::Taken) {
        } else if (name == "--bridge") {
            if (!needValue()) return std::nullopt;
            if (value == "io") {
                o.bridge = BridgeKind::DirectIo;
            } else if (value == "ppdev") {
                o.bridge = BridgeKind::Ppdev;
            } else if (startsWith(value, "ppdev:") && value.size() > 6) {
                o.bridge = BridgeKind::Ppdev;
                o.ppdevDevice = std::string(value.substr(6));
            } else if (value == "sim") {
                o.bridge = BridgeKind::Sim;
                o.simDisk.clear();
            } else if (startsWith(value, "sim:") && value.size() > 4) {
                o.bridge = BridgeKind::Sim;
                o.simDisk = std::string(value.substr(4));
            } else {
                error = "unknown bridge \"" + std::string(value) +
                        "\" (use --bridge=io, --bridge=ppdev[:DEVICE], --bridge=sim or "
                        "--bridge=sim:FILE)";
                return std::nullopt;
            }
        } else if (name == "--sim-faults") {
            if (!needValue()) return std::nullopt;
            o.simFaults = value;
        } else if (name == "--sim-trace") {
            if (!needValue()) return std::nullopt;
            o.simTrace = value;
        } else if (name == "--sim-save") {
            if (!needValue()) return std::nullopt;
            o.simSave = value;
        } else if (name == "--sim-seed") {
            if (!needValue()) return std::nullopt;
            const auto [p, ec] =
                std::from_chars(value.data(), value.data() + value.size(), o.simSeed);
            if (p != value.data() + value.size() || ec == std::errc::invalid_argument) {
                error = "--sim-seed needs a whole number, not \"" + std::string(value) + "\"";
                return std::nullopt;
            }
            if (ec == std::errc::result_out_of_range) {
                error =
                    "--sim-seed " + std::string(value) + " is out of range 0..18446744073709551615";
                return std::nullopt;
            }
        } else if (name == "--sim-clock") {
            if (!needValue()) return std::nullopt;
            if (!parseClock(value, o.simClockUs)) {
                error =
                    "--sim-clock needs a time of day HH:MM:SS, not \"" + std::string(value) + "\"";
                return std::nullopt;
            }
        } else if (name == "--utf8" && !hasValue) {
            o.encoding = pc::ConsoleEncoding::Utf8;
        } else if (name == "--cp866" && !hasValue) {
            o.encoding = pc::ConsoleEncoding::Cp866;
        } else if (name == "--help" && !hasValue) {
            o.help = true;
        } else if (name == "--version" && !hasValue) {
            o.version = true;
        } else {
            error = "unknown option " + std::string(a) + " (see --help)";
            return std::nullopt;
        }
    }
    const bool simOnly = !o.simFaults.empty() || !o.simTrace.empty() || !o.simSave.empty();
    if (simOnly && o.bridge != BridgeKind::Sim) {
        error = "the --sim-... options need the simulated bridge (--bridge=sim)";
        return std::nullopt;
    }
    return o;
}

std::string helpText(std::string_view program, std::string_view usage, std::string_view description,
                     const OptionSet& set) {
    std::string t;
    if (!set.bridge) {
        t += "Usage: " + std::string(program) + " [options] " + std::string(usage) + "\n";
        t += std::string(description) + "\n\n";
        t += "Options (a bare -- ends them):\n"
             "  --utf8, --cp866      console encoding (default: code page 866 under a CP866\n"
             "                       locale, UTF-8 otherwise)\n";
        t += record::recordOptionsHelp();
        t += "  --help, --version    this text; the version\n\n"
             "Exit codes: 0 done, 100 no image file name, other numbers file errors (DOS\n"
             "numbering); 64 an unknown option, or a --report or --map file that cannot\n"
             "be written; 129, 130, 131, 143 stopped by SIGHUP, SIGINT (Ctrl-C), SIGQUIT\n"
             "or SIGTERM (128 + its number), where the run would have ended with 0.\n";
        return t;
    }
    t += "Usage: " + std::string(program) + " [platform options] " + std::string(usage) + "\n";
    t += std::string(description) + "\n\n";
    t += "Platform options (a bare -- ends them):\n"
         "  --bridge=io          the bridge on the parallel port at 0x378 (the default;\n"
         "                       needs root or CAP_SYS_RAWIO, given up once the port is had)\n"
         "  --bridge=ppdev[:DEV] the bridge through the kernel's ppdev driver\n"
         "                       (default /dev/parport0; a busy port is waited for 10 s)\n"
         "  --bridge=sim         the simulated bridge with the built-in sample diskette\n"
         "  --bridge=sim:FILE    the simulated bridge with a diskette loaded from FILE\n"
         "                       (.dsk/.do, .po, .nib, .nb2, .woz, or a trackraw\n"
         "                       capture image, by its signature); FILE is never modified\n"
         "  --bridge=sim:blank   the simulated bridge with a blank, unformatted diskette\n"
         "  --sim-faults=FILE    a fault plan for the simulator (see the README)\n"
         "  --sim-seed=N         seed of the simulator's random choices (default 1)\n"
         "  --sim-trace=FILE     write a log of the simulated bridge's traffic to FILE\n"
         "  --sim-save=FILE      save the simulated diskette after the run\n"
         "                       (.woz, .nib, .nb2, .dsk/.do/.po, by extension)\n"
         "  --sim-clock=HH:MM:SS time of day at which the simulated run starts (12:00:00)\n"
         "  --utf8, --cp866      console encoding (default: code page 866 under a CP866\n"
         "                       locale, UTF-8 otherwise)\n";
    t += record::recordOptionsHelp();
    t += "  --help, --version    this text; the version\n\n"
         "Exit codes: 0 done (also after Esc), 1 and 2 no working bridge, 3 a command\n"
         "refused, 100 no image file name, other numbers file errors (DOS numbering);\n"
         "64 bad platform options (unknown, or a value that is not a number or out of\n"
         "range, or a --report or --map file that cannot be written); 66 the simulator\n"
         "could not be set up or finish: a diskette, fault plan or trace it cannot take\n"
         "(not a regular file, too large, damaged, a value out of range, a pipe nobody\n"
         "reads), or a --sim-save or trace that could not be written; 129, 130, 131,\n"
         "143 stopped by SIGHUP, SIGINT (Ctrl-C), SIGQUIT or SIGTERM (128 + its number):\n"
         "the first is taken as Esc, the run ends in order after the pass in progress\n"
         "(a reader stores its track with what it has read); a run that found something\n"
         "or failed keeps its code; a second signal ends it at once.\n"
         "Every such message names the file (and the plan's line) and the reason. An image\n"
         "being written is NAME.part until the run's end puts it in NAME's place.\n";
    return t;
}

}  // namespace launch
