#include "record/RecordFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>

#include "formats/ImageFiles.h"
#include "lib/pc/PosixFiles.h"
#include "lib/pc/Printable.h"
#include "record/DiskMap.h"
#include "record/Report.h"
#include "record/TextOut.h"

namespace record {

namespace {

// Whether a file can be put at `path` the way the end of the run puts it: a
// temporary file made in its folder and renamed over it. So the folder must
// be there and writable for the program as it runs, and the name must not
// be a folder. The kernel's own check of the effective IDs answers that
// without making anything (a full disk is found only at the end).
bool canReplace(const std::string& path, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        reason = "it is a folder";
        return false;
    }
    // A FIFO or a device would take the record in place of a file, and a
    // FIFO nobody reads would hold the end of the run.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        reason = pc::notRegularReason(st.st_mode);
        return false;
    }
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

bool checkOne(std::string_view option, const std::string& path,
              const std::vector<std::string>& runFiles, pc::FileSystem& files, std::string& error) {
    for (const std::string& f : runFiles) {
        if (f.empty() || !(f == path || files.sameFile(f, path))) continue;
        error = std::string(option) + "=" + path + " names a file of the run itself (" + f +
                "), which it would overwrite";
        return false;
    }
    std::string reason;
    if (!canReplace(path, reason)) {
        error = std::string(option) + "=" + path + ": cannot be written there: " + reason;
        return false;
    }
    return true;
}

// The map is SVG, whatever its name. A name that asks for another picture
// format would get SVG under that name, so it is refused: rsvg-convert makes
// each of these from the SVG, and the programs need no graphics library.
std::string_view otherMapFormat(std::string_view name) {
    constexpr std::string_view kFormats[] = {"png", "pdf", "ps", "eps"};
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return {};
    const std::string_view extension = name.substr(dot + 1);
    for (std::string_view format : kFormats) {
        if (extension.size() == format.size() &&
            std::equal(format.begin(), format.end(), extension.begin(),
                       [](char f, char e) { return f == std::tolower(static_cast<unsigned char>(e)); }))
            return format;
    }
    return {};
}

std::string mapFormatRefusal(std::string_view name, std::string_view format) {
    const std::string target(name);
    const std::string svg = target.substr(0, target.rfind('.')) + ".svg";
    std::string upper(format);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "--map=" + target + ": the map is drawn as SVG; draw it to " + svg + " and make the " +
           upper + " from it with rsvg-convert -f " + std::string(format) + " -o " + target + " " +
           svg;
}

// A record file is handed to its file in chunks of this size as it is made:
// a long run's report is megabytes, which are never held whole.
constexpr size_t kChunkBytes = 64 * 1024;

// Saves the text `make` writes, as the platform's files replace a file.
bool save(const std::string& path, const std::function<void(TextOut&)>& make, std::ostream& err,
          const std::string& program) {
    formats::FileReplacement file(path);
    TextOut out(
        [&file](std::string_view chunk) {
            file.write(std::span(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()));
        },
        kChunkBytes);
    make(out);
    out.flush();
    std::string error;
    if (file.finish(error)) return true;
    err << program << ": " << pc::withoutTerminalControls(error) << "\n";
    return false;
}

}  // namespace

OptionTaken takeRecordOption(std::string_view name, std::string_view value, bool hasValue,
                             RecordOptions& options, std::string& error) {
    if (name != "--report" && name != "--map") return OptionTaken::NotOurs;
    if (!hasValue || value.empty()) {
        error = "option " + std::string(name) + " needs a value (" + std::string(name) + "=FILE)";
        return OptionTaken::Refused;
    }
    if (name == "--report") {
        // Standard output carries the program's console.
        if (value == "-") {
            error = "--report needs a file name; standard output is the console's";
            return OptionTaken::Refused;
        }
        options.report = value;
    } else {
        if (const std::string_view kind = otherMapFormat(value); !kind.empty()) {
            error = mapFormatRefusal(value, kind);
            return OptionTaken::Refused;
        }
        options.map = value;
    }
    return OptionTaken::Taken;
}

std::string_view recordOptionsHelp() {
    return "  --report=FILE.json   write a report of the run (JSON) at its end, whatever\n"
           "                       ends it\n"
           "  --map=FILE.svg       draw a map of the diskette, each sector coloured by\n"
           "                       how the run got on with it (SVG)\n"
           "  --map=-              the same map as a grid on standard error\n";
}

bool checkRecordFiles(const RecordOptions& options, const std::vector<std::string>& runFiles,
                      pc::FileSystem& files, std::string& error) {
    if (!options.report.empty() && !options.map.empty() && options.report == options.map) {
        error = "--report and --map name the same file " + options.report;
        return false;
    }
    if (!options.report.empty() && !checkOne("--report", options.report, runFiles, files, error))
        return false;
    if (!options.map.empty() && !options.mapOnStandardError() &&
        !checkOne("--map", options.map, runFiles, files, error))
        return false;
    return true;
}

bool writeRecordFiles(const RecordOptions& options, RunRecord& run, std::ostream& err,
                      const GridLook& grid) {
    const std::string& program = run.info().program;
    // The map first: the report says whether it could be written. All of it
    // is done here, one piece after another: the pieces take a few hundred
    // microseconds each, less than a thread costs to start and to wait for,
    // and what takes long (a large image's digest) has its own thread
    // already, which the report waits for last.
    bool ok = true;
    if (!options.map.empty() && !options.mapOnStandardError() &&
        !save(options.map, [&run](TextOut& out) { writeSvgMap(run, out); }, err, program)) {
        ok = false;
        run.recordFilesFailed();
    }
    if (options.mapOnStandardError()) {
        err << pc::encodeForTerminal(gridMap(run, grid.colours), grid.encoding);
        err.flush();
    }
    const auto report = [&run](TextOut& out) {
        writeReport(run, out, [&run] { run.fingerprint(); });
    };
    if (!options.report.empty() && !save(options.report, report, err, program)) ok = false;
    return ok;
}

}  // namespace record
