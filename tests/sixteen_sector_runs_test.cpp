// The same 16-sector runs as before 13-sector diskettes were known give the
// same bytes: every program on the sample diskette and on what the others
// made of it, each run's exit code, console, diagnostics, report and files
// reduced to one SHA-256 that was recorded from the programs as they were.
//
// A change to what these runs show or write, made on purpose, changes a
// digest: the failure prints the new one, to be put in the table once the
// change is known to be the one intended. The digests were taken again
// when the sample came to hold a DOS 3.3 volume: its images, the reports'
// file view and the maps' file names changed, and the consoles of the runs
// whose passes read tracks 17, 21 and 26 with the head off the centre
// (imgreadx, trackraw, and rawconv on trackraw's captures), while those of
// imgread, imgwrite and imgverify stayed byte for byte the same.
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
         "edec33483ee1fa8446307c47c476c1eadd7b70ff31df4eb6c5b90fee52a1f634"},
        {Program::ImgReadX,
         {"--bridge=sim", "--report=@/readx.json", "--map=@/readx.svg", "@/readx.po"},
         {"readx.po"},
         "readx.json",
         "945b1114d6985d2919f6ef534e2fbff8487b1130ee2dd9d8f5382e68bf46d6f5",
         "readx.svg"},
        {Program::TrackRaw,
         {"--bridge=sim", "--report=@/trackraw.json", "--map=@/trackraw.svg", "@/cap.raw"},
         {"cap.raw"},
         "trackraw.json",
         "7e7a3d6d14ab041cdab00944c989bebb95eeab638875e34caf534812a6d463fc",
         "trackraw.svg"},
        {Program::TrackRaw,
         {"--bridge=sim", "@/cap.raw", "7", "9"},
         {"cap.raw"},
         "",
         "ec275536dbc38a7b1147e86ca347305e29feacec1192473d08c72d35dafa8ead"},
        {Program::RawConv,
         {"--report=@/rawconv.json", "--map=-", "@/cap.raw"},
         {},
         "rawconv.json",
         "29b218f7b556e7a514964574cecb921c87c53228aab861a366ee7bb6aac19af9"},
        {Program::RawConv,
         {"@/cap.raw", "@/back.dsk"},
         {"back.dsk"},
         "",
         "47791603775fe35601ae892e6d2c9e047990ec579b4b41e57bf9ed0ad1af4395"},
        {Program::RawConv,
         {"@/cap.raw", "@/back.woz"},
         {"back.woz"},
         "",
         "2fa9336cd0bb5b85943ed1e388dd64c238b0b58eca6b39ce4255c20abc256dd7"},
        {Program::RawConv,
         {"@/cap.raw", "@/back.nib"},
         {"back.nib"},
         "",
         "9b13bdfd775c82912f8de038daff6f056059357c5196de703a309ab996f25d8a"},
        {Program::ImgWrite,
         {"--bridge=sim:blank", "--sim-save=@/copy.woz", "--report=@/imgwrite.json",
          "--map=@/imgwrite.svg", "@/read.dsk"},
         {"copy.woz"},
         "imgwrite.json",
         "06b140b89c3fe26af5e0fd936b9683ec110c6e7f751ebeb1d45f5003c363f07e",
         "imgwrite.svg"},
        {Program::ImgWrite,
         {"--bridge=sim:blank", "--sim-save=@/fast.nib", "-f", "@/readx.po"},
         {"fast.nib"},
         "",
         "ba8418538e0680b95c69cf97ed087d96c0356278d41e2dbc923d7892395c72ab"},
        {Program::ImgWrite,
         {"--bridge=sim:blank", "--sim-save=@/tracks.dsk", "@/back.woz"},
         {"tracks.dsk"},
         "",
         "a4bf6e89ddc058958cef45b810349b81296eb813d03179dc3698ebc084c3bb85"},
        {Program::ImgVerify,
         {"--bridge=sim:@/copy.woz", "--report=@/verify.json", "--map=-", "@/read.dsk"},
         {},
         "verify.json",
         "8e54b09798e89dc0072c7c64579fd5c64d9fe64e064f68f512c85a35474d9a12"},
        {Program::ImgVerify,
         {"--bridge=sim:@/fast.nib", "@/back.nib"},
         {},
         "",
         "9680841b61df26a8df93d09cc1b730386e287a617a6b70ff07ed4d041637ce76"},
        {Program::ImgRead,
         {"--bridge=sim:@/cap.raw", "--sim-save=@/replay.po", "@/replay.dsk"},
         {"replay.dsk", "replay.po"},
         "",
         "590d7e75b2c532748a2b5146a9a60c5d4c5abd4a4c490263987f40adbeb98764"},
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
