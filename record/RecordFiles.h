// The run report and the disk map as options of every program: taken from
// the command line, their files checked before the drive starts, and both
// written at the end of the run, whatever ended it, each to a temporary name
// in its folder and then renamed, so that a half-written file never exists.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "lib/pc/Files.h"
#include "lib/pc/TerminalSink.h"
#include "record/RunRecord.h"

namespace record {

struct RecordOptions {
    std::string report;  // --report=FILE
    std::string map;     // --map=FILE, or "-" for the grid on standard error

    bool wanted() const { return !report.empty() || !map.empty(); }
    bool mapOnStandardError() const { return map == "-"; }
};

enum class OptionTaken {
    NotOurs,  // not --report or --map
    Taken,
    Refused,  // ours, with a value that will not do: `error` says why
};

// Takes --report=FILE or --map=FILE into `options`.
OptionTaken takeRecordOption(std::string_view name, std::string_view value, bool hasValue,
                             RecordOptions& options, std::string& error);

// The --help lines of the two options.
std::string_view recordOptionsHelp();

// Before the run: a file the record cannot replace (its folder missing or
// not writable, a folder of that name) is refused, and so is one of
// `runFiles`, the files the run itself reads or writes, which the record
// would overwrite at the end. False with `error` saying why.
bool checkRecordFiles(const RecordOptions& options, const std::vector<std::string>& runFiles,
                      pc::FileSystem& files, std::string& error);

// How the grid of --map=- is written on standard error: in the console's
// encoding, like the program's own texts, and in colour where colour is
// wanted.
struct GridLook {
    bool colours = false;
    pc::ConsoleEncoding encoding = pc::ConsoleEncoding::Utf8;
};

// At the end, after finish(): the map (a file, or the grid on `err` as
// `grid` says), then the report. A file that cannot be written is said on
// `err` after `program`'s name; false then.
bool writeRecordFiles(const RecordOptions& options, RunRecord& run, std::ostream& err,
                      const GridLook& grid);

}  // namespace record
