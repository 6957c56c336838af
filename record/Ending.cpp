#include "record/Ending.h"

#include "lib/pc/StopRequest.h"

namespace record {

namespace {

// A failed file operation is what ended the run when the program ended with
// its number (the file-error convention), with 100 or 101 after a read or
// write that came up short, or with 103 (trackraw's code for a file it could
// not open for reading and writing).
bool endedByFile(int code, const FileFailure& f) {
    if (f.status.code == code && code != 0) return true;
    if (code == 100 && f.operation == FileOperation::Read) return true;
    if (code == 101 && f.operation == FileOperation::Write) return true;
    return code == 103 && f.operation == FileOperation::Open;
}

std::string programMeaning(ProgramKind kind, int code) {
    switch (code) {
        case 0:
            return "done";
        case 1:
            return "the bridge does not take the version command (no bridge)";
        case 2:
            return "the bridge's version text stops early";
        case 3:
            return "the bridge refused a command";
        case 100:
            return "no image file name";
        case kExitRecordFiles:
            return "a --report or --map file could not be written";
        case kExitSimulator:
            return "the simulator could not be set up or finish";
        default:
            break;
    }
    switch (kind) {
        case ProgramKind::ImgRead:
        case ProgramKind::ImgReadX:
            if (code == 26)
                return "the name is a track image's (.woz, .nib, .nb2): a sector reader makes none";
            break;
        case ProgramKind::ImgVerify:
            if (code == 215) return "a sector read from the diskette differs from the image";
            if (code == 216) return "no sector differs, but some could not be read";
            if (code == 218) return "nothing was compared: no sector of the image was read";
            break;
        case ProgramKind::ImgWrite:
            if (code == 213) return "the diskette is write-protected";
            if (code == 214) return "a track could not be written in 10 attempts";
            if (code == 217)
                return "tracks of the track image could not be written faithfully (left as they "
                       "were)";
            if (code == 231) return "the bridge reports a transfer time below 203 ms";
            break;
        case ProgramKind::TrackRaw:
            if (code == 23) return "the second argument is not a track number from 0 to 34";
            if (code == 233) return "the third argument is not a track number from 0 to 34";
            if (code == 142) return "the file is not a capture image";
            break;
        case ProgramKind::RawConv:
            if (code == 24)
                return "more than two arguments, or an OUT of a type rawconv does not write";
            if (code == 25) return "OUT is the input file itself";
            if (code == 141) return "done, but descriptors that cannot be right were skipped";
            if (code == 142) return "the file is not a capture image";
            break;
        case ProgramKind::ImgCat:
            if (code == 219) return "files of the catalog, or the catalog itself, are damaged";
            if (code == 220) return "no file system known on the image";
            break;
        default:
            break;
    }
    return "exit code " + std::to_string(code);
}

std::string howOf(ProgramKind kind, int code, const EndFacts& facts) {
    // Esc ends a run in order; its exit code is the program's usual one. A
    // stop signal is taken as Esc, and a 0 becomes 128 plus its number.
    const bool inOrder = facts.escape || facts.signal != 0;
    const char* const stopped = facts.signal != 0 ? "signal" : "esc";
    if (facts.signal != 0 && code == pc::exitCodeForSignal(facts.signal)) return "signal";
    switch (code) {
        case 0:
            if (inOrder) return stopped;
            return facts.tableFull ? "table_full" : "normal";
        case 1:
        case 2:
            return "no_bridge";
        case 3:
            return "refused_command";
        case 100:
            return facts.anyFileOpened ? "file_error" : "no_file_name";
        case kExitRecordFiles:
            return "record_files";
        case kExitSimulator:
            return "simulator";
        default:
            break;
    }
    switch (kind) {
        case ProgramKind::ImgRead:
        case ProgramKind::ImgReadX:
            if (code == 26) return "bad_arguments";
            break;
        case ProgramKind::ImgVerify:
            // The verdict of the tracks compared; Esc may have cut them short.
            if (code == 215 || code == 216 || code == 218) return inOrder ? stopped : "normal";
            break;
        case ProgramKind::ImgWrite:
            if (code == 213) return "write_protected";
            if (code == 214) return "track_not_written";
            if (code == 217) return "unwritable_tracks";
            if (code == 231) return "short_transfer";
            break;
        case ProgramKind::TrackRaw:
            if (code == 23 || code == 233) return "bad_arguments";
            if (code == 142) return "not_capture_image";
            break;
        case ProgramKind::RawConv:
            if (code == 24 || code == 25) return "bad_arguments";
            if (code == 141) return "normal";
            if (code == 142) return "not_capture_image";
            break;
        case ProgramKind::ImgCat:
            // The verdict on the catalog: the run itself went as it should.
            if (code == 219 || code == 220) return "normal";
            break;
        default:
            break;
    }
    return "other";
}

}  // namespace

std::string_view dosErrorWords(int code) {
    switch (code) {
        case 2:
            return "file not found";
        case 3:
            return "path not found";
        case 4:
            return "too many open files";
        case 5:
            return "access denied";
        case 6:
            return "invalid handle";
        case 31:
            return "general failure";
        case 32:
            return "sharing violation: another program has the file";
        case 80:
            return "file exists";
        case 100:
            return "a record could not be read whole";
        case 101:
            return "a record could not be written whole";
        case 103:
            return "file not open";
        default:
            return "";
    }
}

Ending judgeEnding(ProgramKind kind, int exitCode, const EndFacts& facts) {
    Ending e;
    e.exitCode = exitCode;
    if (facts.signal != 0 && exitCode == pc::exitCodeForSignal(facts.signal)) {
        e.how = "signal";
        e.meaning = std::string("stopped by ") + pc::stopSignalName(facts.signal) + " (" +
                    std::to_string(facts.signal) + "): the run ended in order";
        return e;
    }
    // A map that could not be written turned a good run's 0 into 64; the
    // run itself ended as the rest says.
    if (facts.recordFilesFailed && exitCode == kExitRecordFiles) {
        e.how = howOf(kind, 0, facts);
        e.meaning = programMeaning(kind, kExitRecordFiles);
        return e;
    }
    if (facts.fileFailure && exitCode != kExitSimulator &&
        endedByFile(exitCode, *facts.fileFailure)) {
        e.how = "file_error";
        e.file = facts.fileFailure;
        const std::string_view words = dosErrorWords(exitCode);
        e.meaning = "file error " + std::to_string(exitCode) +
                    (words.empty() ? std::string() : " (" + std::string(words) + ")") + " on " +
                    facts.fileFailure->name;
        return e;
    }
    e.how = howOf(kind, exitCode, facts);
    e.meaning = programMeaning(kind, exitCode);
    return e;
}

}  // namespace record
