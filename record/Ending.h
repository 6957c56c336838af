// How a run ended, for the report: a word a script can test, and the exit
// code's meaning for the program that gave it, in the words of the README's
// table of exit codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "record/Outcomes.h"
#include "record/WatchedFiles.h"

namespace record {

// What is known besides the exit code.
struct EndFacts {
    bool escape = false;     // the program took Esc
    int signal = 0;          // a signal asked the run to stop; its Esc was the signal's
    bool tableFull = false;  // trackraw: a capture found the table full
    bool anyFileOpened = false;
    std::optional<FileFailure> fileFailure;  // the last file operation that failed
    bool recordFilesFailed = false;          // the map could not be written at the end
};

struct Ending {
    std::string how;  // "normal", "esc", "refused_command", "file_error", ...
    int exitCode = 0;
    std::string meaning;
    std::optional<FileFailure> file;  // with "file_error"
};

Ending judgeEnding(ProgramKind kind, int exitCode, const EndFacts& facts);

// The DOS words for a file error number ("path not found"); empty for one
// the programs do not use.
std::string_view dosErrorWords(int code);

// Exit codes of the launcher, outside the programs' own.
constexpr int kExitRecordFiles = 64;
constexpr int kExitSimulator = 66;

}  // namespace record
