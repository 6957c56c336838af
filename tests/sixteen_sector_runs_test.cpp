// The same 16-sector runs as before 13-sector diskettes were known give the
// same bytes: every program on the sample diskette and on what the others
// made of it, each run's exit code, console, diagnostics, report and files
// reduced to one SHA-256 that was recorded from the programs as they were.
//
// A change to what these runs show or write, made on purpose, changes a
// digest: the failure prints the new one, to be put in the table once the
// change is known to be the one intended.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "record/Sha256.h"
#include "src/imgread/ImgRead.h"
#include "src/imgreadx/ImgReadX.h"
#include "src/imgverify/ImgVerify.h"
#include "src/imgwrite/ImgWrite.h"
#include "src/trackraw/TrackRaw.h"
#include "tests/ProgramRun.h"
#include "tests/RecordTools.h"

namespace {

enum class Program { ImgRead, ImgReadX, TrackRaw, RawConv, ImgWrite, ImgVerify };

struct RecordedRun {
    Program program;
    // Arguments with "@" standing for the scratch folder.
    std::vector<std::string> args;
    // Files of the folder the run writes, and its report and map, if it
    // makes them.
    std::vector<std::string> files;
    std::string report;
    const char* digest;
    std::string map = "";
};

// A map's title holds the date of the run.
std::string withoutDates(const std::string& text) {
    const std::regex date(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})");
    return std::regex_replace(text, date, "DATE");
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

test::RunResult runOne(Program program, const std::vector<std::string>& args) {
    switch (program) {
        case Program::ImgRead:
            return test::runProgram({"imgread", "IMAGE", ""}, launch::bodyOf<imgread::ImgRead>(),
                                    args);
        case Program::ImgReadX:
            return test::runProgram({"imgreadx", "IMAGE", ""}, launch::bodyOf<imgreadx::ImgReadX>(),
                                    args);
        case Program::TrackRaw:
            return test::runProgram({"trackraw", "IMAGE [FIRST [LAST]]", ""},
                                    launch::bodyOf<trackraw::TrackRaw>(), args);
        case Program::ImgWrite:
            return test::runProgram({"imgwrite", "[-f] IMAGE", ""},
                                    launch::bodyOf<imgwrite::ImgWrite>(), args);
        case Program::ImgVerify:
            return test::runProgram({"imgverify", "IMAGE", ""},
                                    launch::bodyOf<imgverify::ImgVerify>(), args);
        case Program::RawConv:
            break;
    }
    return test::runRawConv(args);
}

// The runs in order: each later one takes what the earlier ones wrote.
std::vector<RecordedRun> runs() {
    return {
        {Program::ImgRead,
         {"--bridge=sim", "@/read.dsk"},
         {"read.dsk"},
         "",
         "c8439f4934958a7faffd562dc5c49693feaeb9e813c1cee12d58fa8af670b269"},
        {Program::ImgReadX,
         {"--bridge=sim", "--report=@/readx.json", "--map=@/readx.svg", "@/readx.po"},
         {"readx.po"},
         "readx.json",
         "77290be3735aa5039e56757547f45e64bb8201037efa1a5a88f7af339209b6bf",
         "readx.svg"},
        {Program::TrackRaw,
         {"--bridge=sim", "--report=@/trackraw.json", "--map=@/trackraw.svg", "@/cap.raw"},
         {"cap.raw"},
         "trackraw.json",
         "cf233d80c059312ecb2fd24cbf4b0b303357bf432490e72f186c7daaba4ba253",
         "trackraw.svg"},
        {Program::TrackRaw,
         {"--bridge=sim", "@/cap.raw", "7", "9"},
         {"cap.raw"},
         "",
         "f3472f1dc7094ae47de1ef253e73761db60ffdb7187f5681127a9ea8eec74dcb"},
        {Program::RawConv,
         {"--report=@/rawconv.json", "--map=-", "@/cap.raw"},
         {},
         "rawconv.json",
         "fc8ea19285c418fe23bcef37aa8f7e25a1f5fdf946d77687ce04c9530109604f"},
        {Program::RawConv,
         {"@/cap.raw", "@/back.dsk"},
         {"back.dsk"},
         "",
         "764413e33b0246a8f5ac63f7c99cb752da2b4117e5a76f5a600e2120e8c53f90"},
        {Program::RawConv,
         {"@/cap.raw", "@/back.woz"},
         {"back.woz"},
         "",
         "ea02279d7e166fa9ad6fd1343f7d025df98ec5d3ed605821afe100e6e791644b"},
        {Program::RawConv,
         {"@/cap.raw", "@/back.nib"},
         {"back.nib"},
         "",
         "fc9e4d7887b08ecd26821d1bca484a0cf20b66f5b7db18b6520e0752d4066e6c"},
        {Program::ImgWrite,
         {"--bridge=sim:blank", "--sim-save=@/copy.woz", "--report=@/imgwrite.json",
          "--map=@/imgwrite.svg", "@/read.dsk"},
         {"copy.woz"},
         "imgwrite.json",
         "32d84deeb7ddb92eb4bc0d32b25a790d9c19e3daf8455bde0f6fb7e9394007a4",
         "imgwrite.svg"},
        {Program::ImgWrite,
         {"--bridge=sim:blank", "--sim-save=@/fast.nib", "-f", "@/readx.po"},
         {"fast.nib"},
         "",
         "e0724b28440f047d4602d4c9f7857e6c1283791c5c34846a60449f649f7b01cc"},
        {Program::ImgWrite,
         {"--bridge=sim:blank", "--sim-save=@/tracks.dsk", "@/back.woz"},
         {"tracks.dsk"},
         "",
         "3926dcb9eec9391a164e2468212a54da46c8e0be798d412529cf3d3996406508"},
        {Program::ImgVerify,
         {"--bridge=sim:@/copy.woz", "--report=@/verify.json", "--map=-", "@/read.dsk"},
         {},
         "verify.json",
         "583709cd12036f15659a9896a15315f4b8522fa8e4b601d7f595d3e149de08ae"},
        {Program::ImgVerify,
         {"--bridge=sim:@/fast.nib", "@/back.nib"},
         {},
         "",
         "3ea19c8b55ab9750f3daaa08cbbe581b7d0bd27ac001c68d1ec527f34d575c07"},
        {Program::ImgRead,
         {"--bridge=sim:@/cap.raw", "--sim-save=@/replay.po", "@/replay.dsk"},
         {"replay.dsk", "replay.po"},
         "",
         "1fa3f6719bb56cfb55c0d87745a7191e85db479c7eb53ce76fcd91e73afa56aa"},
    };
}

TEST(SixteenSectorRuns, GiveTheSameBytesAsBefore) {
    test::Scratch dir;
    const std::string folder = dir.path("");
    const std::string root = folder.substr(0, folder.size() - 1);  // without the last '/'
    for (const RecordedRun& run : runs()) {
        std::vector<std::string> args;
        for (const std::string& a : run.args) args.push_back(replaceAll(a, "@", root));
        const test::RunResult r = runOne(run.program, args);

        // The folder's name changes from run to run; the report's start time
        // is the host's.
        record::Sha256 hash;
        auto add = [&hash](const std::string& text) {
            hash.update(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            const uint8_t end = 0;
            hash.update(std::span(&end, 1));
        };
        add(std::to_string(r.code));
        add(replaceAll(r.console, root, "@"));
        add(withoutDates(replaceAll(r.diagnostics, root, "@")));
        for (const std::string& f : run.files) {
            const std::vector<uint8_t> bytes = dir.read(f);
            EXPECT_FALSE(bytes.empty()) << f;
            hash.update(bytes);
        }
        if (!run.report.empty()) {
            nlohmann::json report =
                nlohmann::json::parse(replaceAll(test::fileText(dir.path(run.report)), root, "@"));
            report.erase("started");
            add(report.dump());
        }
        if (!run.map.empty())
            add(withoutDates(replaceAll(test::fileText(dir.path(run.map)), root, "@")));
        EXPECT_EQ(record::hexDigest(hash.finish()), run.digest)
            << args.back() << ": exit " << r.code << "\n"
            << pc::cp866ToUtf8(r.console) << r.diagnostics;
    }
}

}  // namespace
