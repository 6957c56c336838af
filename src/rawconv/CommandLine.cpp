#include "src/rawconv/CommandLine.h"

#include <ostream>

#include "lib/pc/Halt.h"
#include "lib/pc/Printable.h"
#include "record/RunRecord.h"
#include "record/WatchedFiles.h"
#include "src/rawconv/RawConv.h"

namespace rawconv {

namespace {

// --report=FILE and --map=FILE, as the bridge programs take them.
record::OptionTaken takeRecord(const std::string& a, record::RecordOptions& options,
                               std::string& error) {
    const size_t eq = a.find('=');
    const bool hasValue = eq != std::string::npos;
    return record::takeRecordOption(std::string_view(a).substr(0, eq),
                                    hasValue ? std::string_view(a).substr(eq + 1) : "", hasValue,
                                    options, error);
}

}  // namespace

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& argv,
                                            std::string& error) {
    CommandLine line;
    line.commandLine = argv;
    bool ended = false;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (ended || a.rfind("--", 0) != 0) {
            line.args.push_back(a);
        } else if (a == "--") {
            ended = true;
        } else if (const auto taken = takeRecord(a, line.record, error);
                   taken != record::OptionTaken::NotOurs) {
            if (taken == record::OptionTaken::Refused) return std::nullopt;
        } else if (a == "--utf8") {
            line.encoding = pc::ConsoleEncoding::Utf8;
        } else if (a == "--cp866") {
            line.encoding = pc::ConsoleEncoding::Cp866;
        } else if (a == "--help") {
            line.help = true;
        } else if (a == "--version") {
            line.version = true;
        } else {
            error = "unknown option " + a + " (rawconv needs no bridge; see --help)";
            return std::nullopt;
        }
    }
    return line;
}

std::string helpText() {
    return "Usage: rawconv [options] FILE [OUT]\n"
           "Converts a capture image that trackraw wrote (its raw track captures) into\n"
           "an image other programs open. FILE is only read; OUT is never FILE, and\n"
           "it is replaced only once the new image is written whole.\n"
           "\n"
           "  rawconv FILE            a report: the table, the captures of each track by\n"
           "                          sequencer table and head offset, their sizes and\n"
           "                          end bytes, and per sector the intact reads and the\n"
           "                          different contents among them\n"
           "  rawconv FILE OUT.dsk    a sector image (.dsk or .do in DOS order, .po in\n"
           "                          ProDOS order; .d13 of a 13-sector diskette, whose\n"
           "                          captures make no other): each sector is the\n"
           "                          content most of its intact reads agree on, or\n"
           "                          0xBD when it has none or no majority; such\n"
           "                          sectors are named\n"
           "  rawconv FILE OUT.woz    a track image (.woz, .nib or .nb2): each track is one\n"
           "                          revolution of its best capture with the self-sync\n"
           "                          bits restored; a track without one is left\n"
           "                          unformatted and named\n"
           "\n"
           "Options (a bare -- ends them):\n"
           "  --utf8, --cp866      console encoding (default: code page 866 under a CP866\n"
           "                       locale, UTF-8 otherwise)\n" +
           std::string(record::recordOptionsHelp()) +
           "  --help, --version    this text; the version\n"
           "\n"
           "Exit codes: 0 done; 141 done, but descriptors that cannot be right were\n"
           "named and skipped; 100 no file name, or FILE ends before its table (any\n"
           "file shorter than the 32-byte signature field does); 142 FILE is not a\n"
           "capture image; 24 more than two arguments, OUT of a type rawconv does not\n"
           "write, or a sector image of the other sector count than the captures'\n"
           "diskette (nothing written); 25 OUT is FILE itself (also through another name);\n"
           "other numbers file errors (DOS numbering: 2 not found, 3 path not found,\n"
           "5 access denied, 101 not written whole, also past a file-size limit...);\n"
           "64 an unknown option, or a --report or --map file that cannot be written;\n"
           "129, 130, 131, 143 stopped by SIGHUP, SIGINT (Ctrl-C), SIGQUIT or SIGTERM\n"
           "(128 + its number): the run ends between its steps and OUT is left as it was.\n"
           "OUT is written as OUT.part until it is whole.\n";
}

namespace {

int runWith(const std::vector<std::string>& args, pc::ConsoleSink& sink, pc::FileSystem& files,
            std::ostream& diagnostics, record::Recorder& recorder, const pc::StopRequest* stop) {
    pc::Console console(sink);
    int code = 0;
    try {
        RawConv program(console, files, diagnostics);
        program.recordTo(recorder);
        program.stopOn(stop);
        program.run(args);
    } catch (const pc::Halt& halt) {
        code = halt.code;
    }
    console.flush();
    return pc::stoppedCode(code, stop, "rawconv", diagnostics);
}

}  // namespace

int runRawConv(const std::vector<std::string>& args, pc::ConsoleSink& sink, pc::FileSystem& files,
               std::ostream& diagnostics, const pc::StopRequest* stop) {
    record::Recorder noRecord;
    return runWith(args, sink, files, diagnostics, noRecord, stop);
}

int runRawConv(const CommandLine& line, pc::ConsoleSink& sink, pc::FileSystem& files,
               std::ostream& diagnostics, const record::GridLook& grid,
               const pc::StopRequest* stop) {
    if (!line.record.wanted()) return runRawConv(line.args, sink, files, diagnostics, stop);
    std::string error;
    if (!record::checkRecordFiles(line.record, line.args, files, error)) {
        diagnostics << "rawconv: " << pc::withoutTerminalControls(error) << "\n";
        return kExitBadOptions;
    }
    record::RunInfo info;
    info.program = "rawconv";
    info.version = kVersion;
    info.commandLine = line.commandLine;
    info.bridge = "none";
    info.started = record::localTimeNow();
    record::RunRecord run(std::move(info));
    if (!line.record.report.empty()) run.reportWanted();
    record::WatchedFiles watched(files, !line.record.report.empty());
    int code = runWith(line.args, sink, watched, diagnostics, run, stop);
    if (stop != nullptr) run.stoppedBy(stop->signal());
    run.finish(code, &watched, files);
    if (!record::writeRecordFiles(line.record, run, diagnostics, grid) && code == 0)
        code = kExitBadOptions;
    return code;
}

}  // namespace rawconv
