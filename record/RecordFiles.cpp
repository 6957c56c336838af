#include "record/RecordFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "formats/ImageFiles.h"
#include "record/DiskMap.h"
#include "record/Report.h"

namespace record {

namespace {

// Whether a file can be put at `path` the way the end of the run puts it:
// a temporary file made in its folder and renamed over it. The probe is
// made and removed again; nothing else is touched.
bool canReplace(const std::string& path, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        reason = "it is a folder";
        return false;
    }
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string probe = (folder / (".lork" + std::to_string(::getpid()) + "-probe" +
                                             std::to_string(attempt) + ".tmp"))
                                      .string();
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            return true;
        }
        if (errno != EEXIST) break;
    }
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

bool save(const std::string& path, const std::string& text, std::ostream& err,
          const std::string& program) {
    std::string error;
    if (formats::replaceFile(
            path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error))
        return true;
    err << program << ": " << error << "\n";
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
                      bool colours) {
    const std::string& program = run.info().program;
    bool ok = true;
    if (options.mapOnStandardError()) {
        err << gridMap(run, colours);
        err.flush();
    } else if (!options.map.empty() && !save(options.map, svgMap(run), err, program)) {
        ok = false;
        run.recordFilesFailed();
    }
    if (!options.report.empty() && !save(options.report, reportJson(run), err, program)) ok = false;
    return ok;
}

}  // namespace record
