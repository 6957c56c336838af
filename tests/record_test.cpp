// The run report and the disk map as a user gets them: the programs run
// with --report and --map on the simulated bridge, each report checked
// against the schema by a real validator, each map by xmllint and rendered
// by rsvg-convert, and what they say compared with the console, the image
// and the README's account of the sample diskette.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "launch/Launch.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/PosixFiles.h"
#include "lib/pc/TerminalSink.h"
#include "record/CaptureReads.h"
#include "record/DiskMap.h"
#include "record/Ending.h"
#include "record/JsonWriter.h"
#include "record/Outcomes.h"
#include "record/Report.h"
#include "record/RunRecord.h"
#include "record/Sha256.h"
#include "record/TextOut.h"
#include "src/imgcat/ImgCat.h"
#include "src/imgread/ImgRead.h"
#include "src/imgreadx/ImgReadX.h"
#include "src/imgverify/ImgVerify.h"
#include "src/imgwrite/ImgWrite.h"
#include "src/rawconv/CommandLine.h"
#include "src/trackraw/TrackRaw.h"
#include "tests/CaptureFiles.h"
#include "tests/DiskFixtures.h"
#include "tests/ProgramRun.h"
#include "tests/RecordTools.h"

namespace {

using nlohmann::json;

using test::bodyOf;

// A program run as from the command line, the grid of --map=- as `grid`
// says.
test::RunResult run(const char* name, const launch::RecordedBody& body,
                    const std::vector<std::string>& args, const record::GridLook& grid = {}) {
    std::vector<std::string> argv = {name};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    const auto options = launch::parseOptions(argv, error);
    EXPECT_TRUE(options) << error;
    test::RunResult result;
    if (!options) return result;
    pc::CaptureSink sink;
    pc::PosixFileSystem files;
    std::ostringstream err;
    result.code = launch::run({name, "", ""}, *options, body, sink, files, err, grid);
    result.console = sink.bytes();
    result.diagnostics = err.str();
    return result;
}

test::RunResult imgread(const std::vector<std::string>& args, const record::GridLook& grid = {}) {
    return run("imgread", bodyOf<imgread::ImgRead>(), args, grid);
}
test::RunResult imgreadx(const std::vector<std::string>& args) {
    return run("imgreadx", bodyOf<imgreadx::ImgReadX>(), args);
}
test::RunResult imgverify(const std::vector<std::string>& args) {
    return run("imgverify", bodyOf<imgverify::ImgVerify>(), args);
}
test::RunResult imgwrite(const std::vector<std::string>& args) {
    return run("imgwrite", bodyOf<imgwrite::ImgWrite>(), args);
}
test::RunResult trackraw(const std::vector<std::string>& args) {
    return run("trackraw", bodyOf<trackraw::TrackRaw>(), args);
}
test::RunResult rawconv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"rawconv"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    const auto line = rawconv::parseCommandLine(argv, error);
    EXPECT_TRUE(line) << error;
    test::RunResult result;
    if (!line) return result;
    pc::CaptureSink sink;
    pc::PosixFileSystem files;
    std::ostringstream err;
    result.code = rawconv::runRawConv(*line, sink, files, err);
    result.console = sink.bytes();
    result.diagnostics = err.str();
    return result;
}

test::RunResult imgcat(const std::vector<std::string>& args) {
    const launch::ProgramInfo info{
        "imgcat", "", "", {.bridge = false, .own = {imgcat::kAppleOption}}};
    return test::runFileProgram(info, launch::fileBodyOf<imgcat::ImgCat>(), args);
}

// The text put after a failed check. The console is held as CP866 bytes and is turned into UTF-8
// so that it can be read in the test's log.
std::string shown(const test::RunResult& r) {
    return "exit " + std::to_string(r.code) + "\n" + pc::cp866ToUtf8(r.console) + r.diagnostics;
}

using SectorSet = std::set<std::pair<int, int>>;

// The (track, logical sector) pairs whose outcome is `outcome`.
SectorSet withOutcome(const json& report, const std::string& outcome) {
    // A track lists only the outcomes it has, so contains() comes first: operator[] on a const
    // json must not be given a key that is absent. An outcome found nowhere gives an empty set.
    SectorSet out;
    for (const auto& track : report["tracks"])
        if (track["sectors"].contains(outcome))
            for (const auto& s : track["sectors"][outcome])
                out.insert({track["track"].get<int>(), s.get<int>()});
    return out;
}

// Taken from the summary and not from the tracks, so that a test can hold the two against each
// other. The two sets need not be equal: for imgreadx this list also has the sectors of outcome
// read_once.
SectorSet unreadList(const json& report) {
    SectorSet out;
    for (const auto& u : report["summary"]["unread"])
        out.insert({u["track"].get<int>(), u["sector"].get<int>()});
    return out;
}

// The sectors of a sector image that hold nothing but 0xBD.
SectorSet filledSectors(const std::vector<uint8_t>& image) {
    // The image must be a whole number of 4096-byte tracks, as the inner loop reads all 16 sectors
    // of a track once it has begun.
    SectorSet out;
    for (size_t t = 0; t * 4096 < image.size(); ++t)
        for (size_t s = 0; s < 16; ++s) {
            // Sectors lie in logical order, 256 bytes each: sector 10 of track 17 begins at 17 *
            // 4096 + 10 * 256 = 72192.
            const auto begin = image.begin() + static_cast<long>(t * 4096 + s * 256);
            if (std::all_of(begin, begin + 256, [](uint8_t b) { return b == 0xBD; }))
                out.insert({static_cast<int>(t), static_cast<int>(s)});
        }
    return out;
}

SectorSet wholeTrack(int track) {
    SectorSet out;
    for (int s = 0; s < 16; ++s) out.insert({track, s});
    return out;
}

// The map places its cells by physical sector while the report and the image count logical ones.
// Logical 3, for one, is drawn at physical 9; 0, 5, 10 and 15 keep their numbers. The argument
// must be 0 to 15, as the table is read without a check.
int physicalOf(int logical) {
    static constexpr int kPhysical[] = {0, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 15};
    return kPhysical[logical];
}

// The rendered colour of the cell of a track's logical sector.
uint32_t cellColour(const test::Picture& picture, int track, int logical) {
    // Tests name a cell by its logical sector, so the number is translated here; a test that calls
    // cellCentre itself has to give the physical one.
    const record::MapPoint c = record::cellCentre(track, physicalOf(logical));
    return picture.mainColour(c.x, c.y);
}

// The expected colour comes from the same table of looks that the record library offers, so a
// change of palette there needs no change in the tests that use this.
uint32_t colourOf(record::Outcome o) {
    return record::look(o).colour;
}

// The height the SVG gives itself: the map's, and the list of damaged
// files under the disk.
int svgHeight(const std::string& svg) {
    const std::string text = test::fileText(svg);
    const size_t at = text.find("height=\"");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + 8));
}

void expectMapRenders(const std::string& svg, test::Picture& picture) {
    ASSERT_TRUE(std::filesystem::exists(svg)) << svg;
    EXPECT_EQ(test::xmlErrors(svg), "");
    ASSERT_TRUE(test::render(svg, picture));
    EXPECT_EQ(picture.width(), static_cast<int>(record::kMapWidth));
    EXPECT_EQ(picture.height(), svgHeight(svg));
    EXPECT_GE(picture.height(), static_cast<int>(record::kMapHeight));
}

// ------------------------------------------------------------------ imgread

// One run of a reader (`Reader::run`) on the sample diskette with both
// options, shared by the tests that look at what it left: the report r.json,
// the map m.svg and the image s.dsk.
template <typename Reader>
class SampleRun : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of each suite, so the slow simulated run is
    // made once and its tests must only read what it left.
    static void SetUpTestSuite() {
        // The process number keeps test processes that run side by side out of each other's
        // folder, and the reader's name does the same for the two suites within one process.
        scratch_ = std::filesystem::temp_directory_path() /
                   ("lork_record_" + std::string(Reader::kName) + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(scratch_);
        // The result is made on the heap because it has to live from here until TearDownTestSuite,
        // across the separate fixture objects GoogleTest makes for each test.
        result_ = new test::RunResult(Reader::run({"--bridge=sim", "--report=" + path("r.json"),
                                                   "--map=" + path("m.svg"), path("s.dsk")}));
    }
    static void TearDownTestSuite() {
        delete result_;
        std::filesystem::remove_all(scratch_);
    }
    static std::string path(const std::string& name) { return (scratch_ / name).string(); }

    // Static members of a template exist once for each Reader, so the suites of imgread and
    // imgreadx have their own folder and result.
    static inline std::filesystem::path scratch_;
    static inline test::RunResult* result_ = nullptr;
};

// What SampleRun needs of a Reader: a name that can stand in a folder name, and a static run()
// that takes the arguments without the program's name.
struct ImgReadOnSample {
    static constexpr const char* kName = "imgread";
    static test::RunResult run(const std::vector<std::string>& args) { return imgread(args); }
};
using ImgReadSample = SampleRun<ImgReadOnSample>;

TEST_F(ImgReadSample, OutcomesAgreeWithTheImageAndTheConsole) {
    ASSERT_EQ(result_->code, 0) << shown(*result_);
    const json report = test::readReport(path("r.json"));
    test::Scratch none;
    const std::vector<uint8_t> image = [&] {
        std::ifstream in(path("s.dsk"), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_EQ(image.size(), 143360u);

    // Every sector stored as 0xBD is an unread one, and no other is.
    EXPECT_EQ(withOutcome(report, "unread"), filledSectors(image));
    EXPECT_EQ(unreadList(report), filledSectors(image));
    // The README's sample table: 17/10 damaged, track 26 off the centre.
    SectorSet expected = wholeTrack(26);
    expected.insert({17, 10});
    EXPECT_EQ(unreadList(report), expected);
    // Track 7's weak sector comes in a later pass.
    EXPECT_EQ(withOutcome(report, "read_after_retries"), (SectorSet{{7, 3}}));

    // The counts agree with the console: the codes of each track's last
    // pass line, and one pass in the report for each line.
    int notOk = 0, lines = 0;
    std::map<int, std::string> lastLine;
    for (const std::string& l : test::lines(result_->console))
        if (l.rfind("Track #", 0) == 0) {
            lastLine[std::stoi(l.substr(7, 3))] = l;
            ++lines;
        }
    for (const auto& [track, l] : lastLine)
        for (size_t at = l.size() - 48; at < l.size(); at += 3) notOk += l.substr(at, 3) != " ok";
    EXPECT_EQ(report["summary"]["counts"]["unread"], notOk);
    EXPECT_EQ(report["summary"]["counts"]["read_at_once"].get<int>() +
                  report["summary"]["counts"]["read_after_retries"].get<int>(),
              560 - notOk);
    int passes = 0;
    for (const auto& t : report["tracks"]) passes += static_cast<int>(t["passes"].size());
    EXPECT_EQ(passes, lines);
    // Track 26 never reads: 9 passes numbered 1, 1, 2, ..., 8, each 5 ticks
    // of frames and the frame that runs over, with the head's move and the
    // table's switch before them.
    const json& t26 = report["tracks"][26]["passes"];
    ASSERT_EQ(t26.size(), 9u);
    const int tries[] = {1, 1, 2, 3, 4, 5, 6, 7, 8};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(t26[i]["try"], tries[i]);
        EXPECT_GE(t26[i]["ticks"].get<int>(), 5);
        EXPECT_LE(t26[i]["ticks"].get<int>(), 10);
        EXPECT_EQ(t26[i]["table_switched"], tries[i] > 1);
    }

    EXPECT_EQ(report["program"], "imgread");
    EXPECT_EQ(report["ending"]["how"], "normal");
    EXPECT_EQ(report["ending"]["exit_code"], 0);
    EXPECT_TRUE(report["clock"]["virtual"].get<bool>());
    EXPECT_EQ(report["clock"]["start_of_day"], "12:00:00.000000");
    EXPECT_GT(report["clock"]["disk_seconds"].get<double>(), 15);
    ASSERT_EQ(report["images"].size(), 1u);
    EXPECT_EQ(report["images"][0]["name"], path("s.dsk"));
    EXPECT_FALSE(report["images"][0].contains("name_hex"));
    EXPECT_EQ(report["images"][0]["use"], "written");
    EXPECT_EQ(report["images"][0]["bytes"], 143360);
    EXPECT_EQ(report["images"][0]["sha256"],
              record::hexDigest(record::sha256(std::span<const uint8_t>(image))));
}

TEST_F(ImgReadSample, MapCellsHaveTheColoursOfTheirOutcomes) {
    test::Picture picture;
    expectMapRenders(path("m.svg"), picture);
    // One cell is sampled for each kind of outcome on the sample diskette, with the first and the
    // last sector of the disk for the two far corners of the grid. Cell 7/3 also proves the
    // translation, as logical 3 is drawn at physical 9.
    EXPECT_EQ(cellColour(picture, 17, 10), colourOf(record::Outcome::Unread));
    EXPECT_EQ(cellColour(picture, 26, 4), colourOf(record::Outcome::Unread));
    EXPECT_EQ(cellColour(picture, 7, 3), colourOf(record::Outcome::ReadAfterRetries));
    EXPECT_EQ(cellColour(picture, 0, 0), colourOf(record::Outcome::ReadAtOnce));
    EXPECT_EQ(cellColour(picture, 34, 15), colourOf(record::Outcome::ReadAtOnce));
    // The title names the program and the image.
    const std::string svg = test::fileText(path("m.svg"));
    EXPECT_NE(svg.find("<title>imgread - " + path("s.dsk") + " - "), std::string::npos);
    EXPECT_NE(svg.find("not read (0xBD): 17"), std::string::npos);
}

// "track/sector" for each sector a report lists.
std::vector<std::string> places(const json& list) {
    std::vector<std::string> out;
    for (const auto& p : list)
        out.push_back(std::to_string(p["track"].get<int>()) + "/" +
                      std::to_string(p["sector"].get<int>()));
    return out;
}

// The live files of a report's file view that are not whole, by name: their
// state and the sectors the image does not know.
std::map<std::string, std::pair<std::string, std::vector<std::string>>> hitFiles(
    const json& report) {
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& f : report["filesystem"]["files"])
        if (!f["deleted"].get<bool>() && f["state"] != "whole")
            out[f["name"]] = {f["state"], places(f["unknown"])};
    return out;
}

std::vector<std::string> trackSectors(int track, int first, int last) {
    std::vector<std::string> out;
    for (int s = first; s <= last; ++s)
        out.push_back(std::to_string(track) + "/" + std::to_string(s));
    return out;
}

// The catalog of the sample as imgread leaves it: track 26 unread holds
// eight sectors of GAME and the list of MUSIC, the catalog's 17/10 none.
TEST_F(ImgReadSample, ReportNamesEveryFileAnUnreadSectorHitsAndImgcatListsTheSame) {
    const json report = test::readReport(path("r.json"));
    const json& fsys = report["filesystem"];
    EXPECT_EQ(fsys["kind"], "dos33");
    EXPECT_EQ(fsys["volume"], 254);
    EXPECT_EQ(fsys["image"], path("s.dsk"));
    using Hit = std::pair<std::string, std::vector<std::string>>;
    EXPECT_EQ(hitFiles(report), (std::map<std::string, Hit>{
                                    {"ИГРА", {"damaged", trackSectors(26, 0, 7)}},
                                    {"МУЗЫКА", {"lost", {"26/8"}}},
                                }));
    // The unread sectors no file holds: the catalog's and the rest of 26.
    EXPECT_EQ(fsys["summary"]["outside_files_unknown"], 8);
    EXPECT_EQ(fsys["problems"][0]["problem"], "catalog_unknown");
    EXPECT_EQ(fsys["problems"][0]["at"], (json{{"track", 17}, {"sector", 10}}));
    // Every unread sector is one a file lists, or one no file holds.
    size_t inFiles = 0;
    for (const auto& [name, hit] : hitFiles(report)) inFiles += hit.second.size();
    EXPECT_EQ(report["summary"]["unread"].size(),
              inFiles + fsys["summary"]["outside_files_unknown"].get<size_t>());

    const auto listed = imgcat({path("s.dsk")});
    EXPECT_EQ(listed.code, imgcat::kExitDamaged) << shown(listed);
    const std::string text = pc::cp866ToUtf8(listed.console);
    EXPECT_NE(text.find(" B 024 ИГРА\n       не прочитано секторов: 8 из 24: 26/0-7\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" B 009 МУЗЫКА\n       потерян: не прочитан его список секторов 26/8\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Файлов целых: 5, повреждённых: 1, потерянных: 1; удалённых: 1.\n"
                        "Секторов вне файлов: 510, из них не прочитано: 8.\n"),
              std::string::npos)
        << text;
}

TEST_F(ImgReadSample, MapNamesTheFileOfEachSectorAndListsTheDamaged) {
    const std::string svg = test::fileText(path("m.svg"));
    EXPECT_NE(
        svg.find("<title>track 26, sector 0 (physical 0): not read (0xBD) - file ИГРА</title>"),
        std::string::npos);
    EXPECT_NE(
        svg.find("<title>track 17, sector 10 (physical 10): not read (0xBD) - catalog</title>"),
        std::string::npos);
    EXPECT_NE(svg.find("- file ПРИВЕТ</title>"), std::string::npos);
    EXPECT_NE(svg.find("МУЗЫКА (lost): not known 26/8</text>"), std::string::npos);
    EXPECT_NE(svg.find("ИГРА (damaged): not known 26/0, 26/1"), std::string::npos);
    EXPECT_NE(svg.find(">Damaged files (2), "), std::string::npos);
}

TEST(RecordedCatalog, ImgcatsReportKeepsEachNamesBytesAndEachSectorKnownOrNot) {
    test::Scratch dir;
    test::DosVolume dos;
    dos.addFile(test::agatName(U"ПИСЬМО"), 0x00, {{19, 15}}, {{19, 14}, {19, 13}}, true);
    auto image = dos.image();
    std::fill_n(image.begin() + (19 * 16 + 13) * 256, 256, 0xBD);
    dir.write("v.dsk", image);
    const auto r = imgcat({"--apple", "--report=" + dir.path("r.json"), dir.path("v.dsk")});
    EXPECT_EQ(r.code, imgcat::kExitDamaged);
    const json report = test::readReport(dir.path("r.json"));
    EXPECT_EQ(report["bridge"]["kind"], "none");
    EXPECT_EQ(report["ending"]["how"], "normal");
    EXPECT_EQ(report["summary"]["counts"], (json{{"known", 559}, {"unknown", 1}}));
    EXPECT_EQ(unreadList(report), (SectorSet{{19, 13}}));
    const json& f = report["filesystem"]["files"][0];
    // As the Apple shows it; the bytes as the catalog holds them.
    EXPECT_EQ(f["name"], "pisxmo");
    std::string padded = "F0E9F3F8EDEF";
    while (padded.size() < 60) padded += "A0";
    EXPECT_EQ(f["name_bytes"], padded);
    EXPECT_EQ(f["type"], "T");
    EXPECT_EQ(f["locked"], true);
    EXPECT_EQ(f["sectors"], 3);
    EXPECT_EQ(f["state"], "damaged");
    EXPECT_EQ(f["unknown"], (json::array({{{"track", 19}, {"sector", 13}}})));

    test::ProdosVolume prodos("LORK");
    const auto sub = prodos.subdirectory(0, "SUB", {7});
    prodos.sapling(sub, "INNER", 8, {9, 10}, 1000);
    dir.write("p.po", test::prodosOrderOf(prodos.image()));
    EXPECT_EQ(imgcat({"--report=" + dir.path("p.json"), dir.path("p.po")}).code, 0);
    const json p = test::readReport(dir.path("p.json"));
    EXPECT_EQ(p["filesystem"]["kind"], "prodos");
    EXPECT_EQ(p["filesystem"]["volume"], "LORK");
    const json& inner = p["filesystem"]["files"][1];
    EXPECT_EQ(inner["name"], "SUB/INNER");
    EXPECT_EQ(inner["name_bytes"], "5355422F494E4E4552");
    EXPECT_EQ(inner["blocks"], 3);
    EXPECT_EQ(inner["eof"], 1000);
    EXPECT_EQ(inner["type"], "BIN");
}

// Recording must not be seen from outside: the same run is made with and without the options, and
// console, image and messages are compared byte for byte.
TEST(RecordedRun, ShowsTheSameConsoleAndWritesTheSameImageAsWithout) {
    test::Scratch dir;
    const auto plain = imgread({"--bridge=sim", dir.path("a.dsk")});
    const auto recorded = imgread({"--bridge=sim", "--report=" + dir.path("r.json"),
                                   "--map=" + dir.path("m.svg"), dir.path("b.dsk")});
    ASSERT_EQ(plain.code, 0);
    EXPECT_EQ(recorded.code, 0);
    // The console names the image, so the names are put back before the
    // comparison.
    std::string console = recorded.console;
    // Both names are converted to CP866 since the captured console is in that code page. They
    // differ in one letter and have the same length, so putting one for the other moves no column.
    const std::string b = test::cp866(dir.path("b.dsk")), a = test::cp866(dir.path("a.dsk"));
    // Only the first place where the name stands is replaced. If the console did not show the
    // name, find() would give npos and replace() would throw std::out_of_range.
    console.replace(console.find(b), b.size(), a);
    EXPECT_EQ(console, plain.console);
    EXPECT_EQ(recorded.diagnostics, "");
    EXPECT_EQ(dir.read("b.dsk"), dir.read("a.dsk"));
}

// ------------------------------------------------------------------ imgreadx

struct ImgReadXOnSample {
    static constexpr const char* kName = "imgreadx";
    static test::RunResult run(const std::vector<std::string>& args) { return imgreadx(args); }
};
using ImgReadXSample = SampleRun<ImgReadXOnSample>;

TEST_F(ImgReadXSample, ReportNamesTheSectorsOfTheReadmesSampleTable) {
    ASSERT_EQ(result_->code, 0) << shown(*result_);
    const json report = test::readReport(path("r.json"));
    // Track 26 reads only with the +2 nudge, at try 17.
    EXPECT_EQ(withOutcome(report, "read_with_nudge"), wholeTrack(26));
    const json& t26 = report["tracks"][26];
    for (int s = 0; s < 16; ++s) {
        EXPECT_EQ(t26["offset"][s], 2);
        // read_at_pass counts passes from 1, so one is taken off to index the list. It is 0 for a
        // sector that no pass settled, such as 21/6 below, and must not be used as an index then.
        EXPECT_EQ(t26["passes"][t26["read_at_pass"][s].get<int>() - 1]["try"], 17);
    }
    // The worn sector read once and stored as 0xBD; the varying one seen
    // with two contents; the damaged one never read.
    EXPECT_EQ(withOutcome(report, "read_once"), (SectorSet{{21, 6}}));
    EXPECT_EQ(withOutcome(report, "two_contents"), (SectorSet{{12, 5}}));
    EXPECT_EQ(withOutcome(report, "unread"), (SectorSet{{17, 10}}));
    // The worn sector 21/6 has the outcome read_once, yet it belongs to this list too, because its
    // place in the image holds 0xBD.
    EXPECT_EQ(unreadList(report), (SectorSet{{17, 10}, {21, 6}}));
    EXPECT_EQ(report["tracks"][21]["count"][6], 1);
    // The sector was read intact one time (count 1), which was not enough for it to be taken as
    // read, so no pass is named.
    EXPECT_EQ(report["tracks"][21]["read_at_pass"][6], 0);
    // The outcome two_contents has to rest on something: at least one intact read of 12/5 differed
    // from another.
    EXPECT_GT(report["tracks"][12]["differing_reads"][5].get<int>(), 0);
    // One pass for each track line; the damaged sector keeps its track to
    // the 40th try.
    int lines = 0;
    // The number is padded to three columns, so the prefix with its blank matches track 17 and no
    // other track.
    for (const std::string& l : test::lines(result_->console))
        lines += l.rfind("Track # 17", 0) == 0;
    EXPECT_EQ(report["tracks"][17]["passes"].size(), static_cast<size_t>(lines));
    const json& last = report["tracks"][17]["passes"].back();
    EXPECT_EQ(last["try"], 40);
    // A count of 0 on the last try is what sets the damaged sector apart from the worn one, whose
    // count is 1.
    EXPECT_EQ(last["counts"][10], 0);
    EXPECT_EQ(last["codes"][10], "checksum");
    EXPECT_GE(last["ticks"].get<int>(), 40);

    // The image agrees: the sectors stored as 0xBD are the unread ones.
    std::ifstream in(path("s.dsk"), std::ios::binary);
    const std::vector<uint8_t> image(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(filledSectors(image), unreadList(report));
}

TEST_F(ImgReadXSample, ReportNamesTheFileTheWornSectorHitsAndImgcatListsTheSame) {
    const json report = test::readReport(path("r.json"));
    using Hit = std::pair<std::string, std::vector<std::string>>;
    EXPECT_EQ(hitFiles(report), (std::map<std::string, Hit>{{"ДАННЫЕ", {"damaged", {"21/6"}}}}));
    const auto listed = imgcat({path("s.dsk")});
    EXPECT_NE(pc::cp866ToUtf8(listed.console)
                  .find(" B 011 ДАННЫЕ\n       не прочитано секторов: 1 из 11: 21/6\n"),
              std::string::npos)
        << shown(listed);
}

TEST_F(ImgReadXSample, MapShowsTheUnreadTheNudgedAndTheAtOnce) {
    test::Picture picture;
    expectMapRenders(path("m.svg"), picture);
    const json report = test::readReport(path("r.json"));
    EXPECT_EQ(cellColour(picture, 17, 10), colourOf(record::Outcome::Unread));
    // Three sectors spread over the track stand for all 16; they are drawn at physical 0, 1 and
    // 15.
    for (int s : {0, 7, 15})
        EXPECT_EQ(cellColour(picture, 26, s), colourOf(record::Outcome::ReadWithNudge));
    EXPECT_EQ(cellColour(picture, 21, 6), colourOf(record::Outcome::ReadOnce));
    EXPECT_EQ(cellColour(picture, 12, 5), colourOf(record::Outcome::TwoContents));
    const auto atOnce = withOutcome(report, "read_at_once");
    ASSERT_FALSE(atOnce.empty());
    // The set is ordered by track and then sector, so these are the lowest and the highest sector
    // read at once. The ASSERT before it matters, as an empty set has no first element to
    // dereference.
    for (const auto& [t, s] : {*atOnce.begin(), *atOnce.rbegin()})
        EXPECT_EQ(cellColour(picture, t, s), colourOf(record::Outcome::ReadAtOnce))
            << t << "/" << s;
}

// ------------------------------------------------------------------ imgverify

TEST(RecordedVerify, AfterAWriteOnAFastDriveListsTheDamagedSectorOfEveryTrack) {
    test::Scratch dir;
    dir.write("image.dsk", test::patternImage(22));
    dir.writeText("plan.txt", "speed 1.007\n");
    // --sim-save carries the written diskette from this run to the next: imgverify mounts copy.woz
    // through its own --bridge option.
    const auto write = imgwrite({"--bridge=sim:blank", "--sim-faults=" + dir.path("plan.txt"),
                                 "--sim-save=" + dir.path("copy.woz"),
                                 "--report=" + dir.path("w.json"), dir.path("image.dsk")});
    ASSERT_EQ(write.code, 0) << shown(write);
    const json written = test::readReport(dir.path("w.json"));
    // imgwrite cannot tell: every track written at its first attempt, with
    // the bridge's three replies.
    EXPECT_EQ(written["summary"]["counts"]["written"], 560);
    for (const auto& t : written["tracks"]) {
        ASSERT_EQ(t["attempts"].size(), 1u);
        const json& a = t["attempts"][0];
        EXPECT_TRUE(a["confirmed"].get<bool>());
        EXPECT_EQ(a["replies"]["received"], 3);
        // The sum the bridge sent back is the one the program expected, so by everything imgwrite
        // can see the track went out whole, even though it is damaged on the diskette.
        EXPECT_EQ(a["replies"]["sum"], a["expected_sum"]);
        EXPECT_GE(a["replies"]["milliseconds"].get<int>(), 203);
    }

    const auto verify = imgverify({"--bridge=sim:" + dir.path("copy.woz"),
                                   "--report=" + dir.path("v.json"), dir.path("image.dsk")});
    // Which of the two codes comes out depends on whether damaged sectors can still be read, so
    // both are taken here, and the report's exit_code is compared with the one that came.
    EXPECT_TRUE(verify.code == imgverify::kExitDiffers || verify.code == imgverify::kExitUnreadable)
        << shown(verify);
    const json report = test::readReport(dir.path("v.json"));
    std::map<int, int> damaged;
    // Whatever is not "same" counts as damage. A track gets an entry only if it has such an
    // outcome, so 35 entries mean that no track came through whole.
    for (const auto& t : report["tracks"])
        for (const auto& [outcome, sectors] : t["sectors"].items())
            if (outcome != "same")
                damaged[t["track"].get<int>()] += static_cast<int>(sectors.size());
    ASSERT_EQ(damaged.size(), 35u) << report["summary"].dump();
    // An outcome listed with no sectors would still have made an entry, with the value 0; this
    // check catches that case.
    for (const auto& [track, n] : damaged) EXPECT_GE(n, 1) << "track " << track;
    EXPECT_EQ(report["ending"]["how"], "normal");
    EXPECT_EQ(report["ending"]["exit_code"], verify.code);
    EXPECT_EQ(report["images"][0]["use"], "read");
    // For imgverify the summary's unread list holds the sectors of outcome "unreadable", and not
    // those that were read and differ from the image.
    EXPECT_EQ(unreadList(report), withOutcome(report, "unreadable"));
}

// ------------------------------------------------------------- trackraw, rawconv

// The reads found beside the run are those found in each capture on its
// own, in the order the captures came, with their data fields kept; also
// for captures added while the worker has not been woken yet (fewer than a
// batch at the end), for a buffer that changes as soon as it was added, and
// for an empty capture.
TEST(CaptureReadsBeside, GiveEachCapturesReadsInOrderWithTheirDataFields) {
    test::SimRig rig;
    const std::vector<test::Capture> captures = test::captureTracks(rig, 0, 34, 2);
    ASSERT_EQ(captures.size(), 70u);  // two batches and part of a third
    record::CaptureReads beside;
    std::vector<uint8_t> buffer;
    for (size_t i = 0; i < captures.size(); ++i) {
        buffer = captures[i].bytes;
        beside.add(captures[i].position / 2, buffer);
        std::fill(buffer.begin(), buffer.end(), uint8_t{0xFF});
    }
    beside.add(7, {});
    const std::vector<record::CaptureReads::Found> found = beside.finish();
    ASSERT_EQ(found.size(), captures.size() + 1);
    size_t reads = 0;
    for (size_t i = 0; i < captures.size(); ++i) {
        const formats::CaptureUse& use = found[i].use;
        EXPECT_EQ(use.block, i);
        EXPECT_EQ(use.track, captures[i].position / 2);
        const auto stream = formats::captureStream(captures[i].bytes);
        const std::vector<formats::SectorRead> expected = formats::findSectorReads(stream);
        ASSERT_EQ(use.reads.size(), expected.size()) << "capture " << i;
        reads += expected.size();
        for (size_t r = 0; r < expected.size(); ++r) {
            EXPECT_EQ(use.reads[r].sector, expected[r].sector);
            EXPECT_EQ(use.reads[r].track, expected[r].track);
            const auto field = formats::dataField(use.stream, use.reads[r]);
            const auto want = formats::dataField(stream, expected[r]);
            EXPECT_TRUE(std::equal(field.begin(), field.end(), want.begin(), want.end()))
                << "capture " << i << ", read " << r;
            EXPECT_EQ(formats::sectorData(use.stream, use.reads[r]),
                      formats::sectorData(stream, expected[r]));
        }
    }
    EXPECT_GT(reads, captures.size() * 8);
    EXPECT_TRUE(found.back().use.reads.empty());
    EXPECT_EQ(found.back().use.track, 7);
    // Once finished it takes nothing more; a reader dropped before its
    // finish waits for its worker (the sanitizers see to the rest).
    beside.add(3, captures[0].bytes);
    EXPECT_TRUE(beside.finish().empty());
    record::CaptureReads dropped;
    for (const test::Capture& c : captures) dropped.add(c.position / 2, c.bytes);
}

TEST(RecordedCaptures, TrackrawAndRawconvAgreeOnTheCapturesOfEachTrack) {
    test::Scratch dir;
    const auto capture = trackraw({"--bridge=sim", "--report=" + dir.path("t.json"),
                                   "--map=" + dir.path("t.svg"), dir.path("disk.raw"), "5", "8"});
    ASSERT_EQ(capture.code, 0) << shown(capture);
    const auto convert = rawconv({"--report=" + dir.path("c.json"), "--map=" + dir.path("c.svg"),
                                  dir.path("disk.raw"), dir.path("out.dsk")});
    ASSERT_EQ(convert.code, 0) << shown(convert);
    const json t = test::readReport(dir.path("t.json"));
    const json c = test::readReport(dir.path("c.json"));
    for (int track = 0; track < 35; ++track) {
        EXPECT_EQ(t["tracks"][track]["captures"], c["tracks"][track]["captures"]) << track;
        // trackraw's passes that went into the file are rawconv's blocks.
        int stored = 0;
        for (const auto& p : t["tracks"][track]["passes"])
            stored += p["capture"]["stored"].get<bool>();
        EXPECT_EQ(stored, c["tracks"][track]["captures"].get<int>()) << track;
        ASSERT_EQ(c["tracks"][track]["blocks"].size(), static_cast<size_t>(stored));
        // Each block, in the file's order, is the capture of such a pass.
        size_t b = 0;
        for (const auto& p : t["tracks"][track]["passes"]) {
            if (!p["capture"]["stored"].get<bool>()) continue;
            const json& block = c["tracks"][track]["blocks"][b++];
            EXPECT_EQ(block["bytes"], p["capture"]["bytes"]) << track;
            EXPECT_EQ(block["end"], p["capture"]["end"]) << track;
            EXPECT_EQ(block["intact"], p["capture"]["intact"]) << track;
            EXPECT_EQ(block["table"], p["table"]) << track;
            EXPECT_EQ(block["offset"], p["offset"]) << track;
            EXPECT_EQ(block["head_position"], 2 * track) << track;
        }
    }
    // Four sweeps over tracks 5 to 8: at least four captures each; the rest
    // not reached.
    for (int track = 5; track <= 8; ++track)
        EXPECT_GE(t["tracks"][track]["captures"].get<int>(), 4);
    EXPECT_EQ(t["summary"]["counts"]["not_reached"], 31 * 16);
    EXPECT_EQ(c["summary"]["counts"]["no_read"], 31 * 16);
    EXPECT_EQ(t["summary"]["counts"]["unanimous"], 4 * 16);
    // Both count the same intact reads of each sector.
    for (int track = 5; track <= 8; ++track)
        for (int s = 0; s < 16; ++s) {
            EXPECT_EQ(t["tracks"][track]["reads"][s], c["tracks"][track]["reads"][s]);
            EXPECT_GE(t["tracks"][track]["reads"][s].get<int>(), 1);
            EXPECT_EQ(t["tracks"][track]["contents"][s], 1);
        }
    EXPECT_EQ(c["images"].size(), 2u);
    EXPECT_EQ(c["bridge"]["kind"], "none");
    EXPECT_TRUE(c["clock"]["disk_seconds"].is_null());

    // The cells show the captures: the count of intact reads in each.
    for (const char* svg : {"t.svg", "c.svg"}) {
        test::Picture picture;
        expectMapRenders(dir.path(svg), picture);
        EXPECT_EQ(cellColour(picture, 6, 0), colourOf(record::Outcome::Unanimous)) << svg;
        const std::string text = test::fileText(dir.path(svg));
        const int reads = t["tracks"][6]["reads"][0];
        const record::MapPoint p = record::cellCentre(6, 0);
        char cell[64];
        std::snprintf(cell, sizeof cell, "<text x=\"%.2f\" y=\"%.2f\" fill=\"#000000\">%d</text>",
                      p.x, p.y, reads);
        EXPECT_NE(text.find(cell), std::string::npos) << svg << " " << cell;
    }
    EXPECT_EQ(cellColour(
                  [&] {
                      test::Picture p;
                      test::render(dir.path("t.svg"), p);
                      return p;
                  }(),
                  20, 3),
              colourOf(record::Outcome::NotReached));
}

// ------------------------------------------------------------------ endings

struct EndingCase {
    // Also used as the name of the test case, so it may hold only letters, digits and underscores.
    const char* name;
    std::string plan;
    std::string image;  // relative to the scratch folder
    int code;
    const char* how;
    // Tracks are stored from 0 upwards, so this is also the number of the first track that is not
    // in the image.
    int stored;  // tracks whose record is in the image
    // True when the run broke off within track `stored`: its 16 sectors then count as interrupted
    // and not as not reached.
    bool interrupted;
};

class RecordedEnding : public ::testing::TestWithParam<EndingCase> {};

// Whatever ended the run, the counts must share out all 560 sectors. For RefusedCommand, 3 stored
// tracks give 48 read or unread sectors, the interrupted track 16, and the 31 others 496. For
// FileError, nothing is stored and all 560 are not reached.
TEST_P(RecordedEnding, LeavesACompleteReportThatSaysHowTheRunEnded) {
    const EndingCase& c = GetParam();
    test::Scratch dir;
    // Written even when the plan is empty, because --sim-faults must name a file that exists;
    // without one the run would end as a simulator error, not in the way the case is about.
    dir.writeText("plan.txt", c.plan);
    const auto r = imgread({"--bridge=sim", "--sim-faults=" + dir.path("plan.txt"),
                            "--report=" + dir.path("r.json"), "--map=" + dir.path("m.svg"),
                            dir.path(c.image)});
    EXPECT_EQ(r.code, c.code) << shown(r);
    // Read in each case, also when the image could not be opened: the report does not depend on
    // the image having been made.
    const json report = test::readReport(dir.path("r.json"));
    EXPECT_EQ(report["ending"]["how"], c.how);
    EXPECT_EQ(report["ending"]["exit_code"], c.code);
    const auto& counts = report["summary"]["counts"];
    EXPECT_EQ(counts["read_at_once"].get<int>() + counts["read_after_retries"].get<int>() +
                  counts["unread"].get<int>(),
              16 * c.stored);
    EXPECT_EQ(counts["interrupted"], c.interrupted ? 16 : 0);
    EXPECT_EQ(counts["not_reached"], 16 * (35 - c.stored - (c.interrupted ? 1 : 0)));
    test::Picture picture;
    expectMapRenders(dir.path("m.svg"), picture);
    if (c.interrupted) {
        // Tracks 0 to stored - 1 are complete, so the one with the number `stored` is the one that
        // was broken off.
        EXPECT_EQ(cellColour(picture, c.stored, 0), colourOf(record::Outcome::Interrupted));
    }
    // Each case stops well before the last track, so its cell shows that the map draws the whole
    // disk and not just the part the run came to.
    EXPECT_EQ(cellColour(picture, 34, 0), colourOf(record::Outcome::NotReached));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RecordedEnding,
    ::testing::Values(
        EndingCase{"Esc", "key esc on-track 3\n", "s.dsk", 0, "esc", 4, false},
        // The fourth head move is track 3's first pass.
        EndingCase{"RefusedCommand", "refuse 6 4\n", "s.dsk", 3, "refused_command", 3, true},
        // A missing folder is DOS error 3 as well, and the report tells the two apart.
        EndingCase{"FileError", "", "missing/s.dsk", 3, "file_error", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordedRunEnd, FileErrorNamesTheFileAndTheReason) {
    test::Scratch dir;
    const auto r =
        imgread({"--bridge=sim", "--report=" + dir.path("r.json"), dir.path("no/s.dsk")});
    EXPECT_EQ(r.code, 3);
    const json report = test::readReport(dir.path("r.json"));
    EXPECT_EQ(report["ending"]["file"]["name"], dir.path("no/s.dsk"));
    EXPECT_EQ(report["ending"]["file"]["operation"], "open");
    // Only that a reason is given is checked, not its words. With no file opened there is nothing
    // to hash, so the digest must be null and not that of an empty file.
    EXPECT_FALSE(report["ending"]["file"]["reason"].get<std::string>().empty());
    EXPECT_EQ(report["images"][0]["opened"], false);
    EXPECT_TRUE(report["images"][0]["sha256"].is_null());
}

TEST(RecordedRunEnd, WriteProtectedDisketteSaysSoAndNamesTheTrack) {
    test::Scratch dir;
    dir.write("image.dsk", test::patternImage(5));
    dir.writeText("plan.txt", "write-protect\n");
    const auto r = imgwrite({"--bridge=sim:blank", "--sim-faults=" + dir.path("plan.txt"),
                             "--report=" + dir.path("w.json"), "--map=-", dir.path("image.dsk")});
    EXPECT_EQ(r.code, imgwrite::kExitWriteProtected);
    const json report = test::readReport(dir.path("w.json"));
    EXPECT_EQ(report["ending"]["how"], "write_protected");
    // The refusal comes at the first write, so track 0 was begun and is interrupted as a whole,
    // and the other 34 tracks count as not reached: 34 * 16 = 544 sectors.
    EXPECT_EQ(withOutcome(report, "interrupted"), wholeTrack(0));
    EXPECT_EQ(report["summary"]["counts"]["not_reached"], 34 * 16);
}

TEST(RecordedWrite, RetriedAndLeftOutTracksAreTold) {
    test::Scratch dir;
    std::vector<uint8_t> image = test::patternImage(9);
    // Track 2, bytes 8192 to 12287, gets the value with which unread sectors are stored, so that
    // imgwrite leaves it out of the write.
    std::fill(image.begin() + 2 * 4096, image.begin() + 3 * 4096, 0xBD);
    dir.write("image.dsk", image);
    dir.writeText("plan.txt", "wrong-sum 2\n");
    const auto r = imgwrite({"--bridge=sim:blank", "--sim-faults=" + dir.path("plan.txt"),
                             "--report=" + dir.path("w.json"), "-f", dir.path("image.dsk")});
    ASSERT_EQ(r.code, 0) << shown(r);
    const json report = test::readReport(dir.path("w.json"));
    // The second write (track 1) answers a wrong sum and is written again.
    const json& attempts = report["tracks"][1]["attempts"];
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_FALSE(attempts[0]["confirmed"].get<bool>());
    // The plan makes the simulator answer one more than the right sum. The sum is a byte and
    // wraps, so an expected 255 would be answered with 0.
    EXPECT_EQ(attempts[0]["replies"]["sum"].get<int>(),
              (attempts[0]["expected_sum"].get<int>() + 1) % 256);
    EXPECT_TRUE(attempts[1]["confirmed"].get<bool>());
    EXPECT_EQ(withOutcome(report, "written_after_retries"), wholeTrack(1));
    EXPECT_EQ(withOutcome(report, "skipped"), wholeTrack(2));
    // A skipped track is told by its outcome and an empty list of attempts, so a reader of the
    // report must not count on a first attempt being there.
    EXPECT_EQ(report["tracks"][2]["attempts"].size(), 0u);
    // Tracks 1 and 2 have outcomes of their own, which leaves 33 of the 35 tracks, or 528 sectors,
    // as plainly written.
    EXPECT_EQ(report["summary"]["counts"]["written"], 33 * 16);
}

// --------------------------------------------------------- options and files

TEST(RecordFiles, APathThatCannotBeWrittenIsRefusedBeforeTheDriveStarts) {
    test::Scratch dir;
    dir.write("in.dsk", test::patternImage(1));
    std::filesystem::create_directories(dir.path("folder"));
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> refused = {
        {"--report=" + dir.path("nowhere/r.json"), dir.path("s.dsk")},
        {"--map=" + dir.path("nowhere/m.svg"), dir.path("s.dsk")},
        {"--report=" + dir.path("folder"), dir.path("s.dsk")},
        // A FIFO would take the record in place of a file.
        {"--map=" + dir.path("fifo"), dir.path("s.dsk")},
        // The record would overwrite the run's own image.
        {"--report=" + dir.path("s.dsk"), dir.path("s.dsk")},
        {"--map=" + dir.path("in.dsk"), "--bridge=sim:" + dir.path("in.dsk"), dir.path("s.dsk")},
        {"--report=" + dir.path("same"), "--map=" + dir.path("same"), dir.path("s.dsk")},
    };
    for (const auto& args : refused) {
        std::vector<std::string> all = {"--bridge=sim"};
        all.insert(all.end(), args.begin(), args.end());
        const auto r = imgread(all);
        EXPECT_EQ(r.code, launch::kExitBadOptions) << args[0];
        // Nothing was said to the bridge: not even the probe's banner.
        EXPECT_EQ(r.console, "") << args[0];
        EXPECT_EQ(r.diagnostics.rfind("imgread: --", 0), 0u) << r.diagnostics;
        EXPECT_FALSE(dir.exists("s.dsk"));
    }
    EXPECT_EQ(dir.read("in.dsk"), test::patternImage(1));
    // Nothing was made in the folder.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path("")))
        ++files;
    EXPECT_EQ(files, 3);
}

TEST(RecordFiles, GridOnStandardErrorFollowsTheProgramsOutput) {
    test::Scratch dir;
    dir.writeText("plan.txt", "blank 2\nkey esc on-track 3\n");
    const std::vector<std::string> args = {"--bridge=sim", "--sim-faults=" + dir.path("plan.txt"),
                                           "--map=-", dir.path("s.dsk")};
    const auto plain = imgread(args);
    EXPECT_EQ(plain.code, 0);
    const auto grid = test::lines(plain.diagnostics);
    ASSERT_EQ(grid.size(), 3u + 35 + 5 + 1) << plain.diagnostics;
    EXPECT_EQ(grid[0].rfind("imgread - " + dir.path("s.dsk") + " - ", 0), 0u);
    EXPECT_EQ(grid[3], "    0  +  +  +  +  +  +  +  +  +  +  +  +  +  +  +  + ");
    EXPECT_EQ(grid[5], "    2  X  X  X  X  X  X  X  X  X  X  X  X  X  X  X  X ");
    EXPECT_EQ(grid[7], "    4  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . ");
    EXPECT_EQ(grid[3 + 35 + 2], "  X not read (0xBD): 16");
    EXPECT_EQ(grid.back(), "run ended: esc (exit code 0: done)");
    EXPECT_EQ(plain.diagnostics.find('\x1b'), std::string::npos);
    // On a terminal each cell carries its colour.
    const auto coloured = imgread(args, {.colours = true});
    EXPECT_NE(coloured.diagnostics.find("\x1b[38;2;255;255;255;48;2;26;26;26m X \x1b[0m"),
              std::string::npos);
    EXPECT_EQ(coloured.console, plain.console);
}

// The grid's title names the image as every console text does, in the
// console's encoding: CP866 bytes on a CP866 console, '?' for what the code
// page lacks, and control bytes by their codes in either.
TEST(RecordFiles, GridTitleIsInTheConsolesEncoding) {
    test::Scratch dir;
    dir.writeText("plan.txt", "key esc on-track 0\n");
    const struct {
        std::string name;
        std::string utf8;   // as a UTF-8 console shows it
        std::string cp866;  // as a CP866 one does, written here in UTF-8
    } cases[] = {
        {"образ.dsk", "образ.dsk", "образ.dsk"},
        {"café日本.dsk", "café日本.dsk", "caf???.dsk"},
        {"диск\x1B[2J.dsk", "диск\\x1B[2J.dsk", "диск\\x1B[2J.dsk"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> args = {
            "--bridge=sim", "--sim-faults=" + dir.path("plan.txt"), "--map=-", dir.path(c.name)};
        for (const pc::ConsoleEncoding encoding :
             {pc::ConsoleEncoding::Utf8, pc::ConsoleEncoding::Cp866}) {
            const auto r = imgread(args, {.colours = true, .encoding = encoding});
            ASSERT_EQ(r.code, 0) << shown(r);
            const std::string title = "imgread - " + dir.path(
                encoding == pc::ConsoleEncoding::Utf8 ? c.utf8 : c.cp866) + " - ";
            const std::string expected =
                encoding == pc::ConsoleEncoding::Utf8 ? title : test::cp866(title);
            EXPECT_EQ(r.diagnostics.rfind(expected, 0), 0u) << c.name;
            // The grid's colours are the same in either.
            EXPECT_NE(r.diagnostics.find("\x1b[38;2;0;0;0;48;2;"), std::string::npos);
        }
    }
}

TEST(RecordFiles, OptionsAreTakenOutOfTheCommandLine) {
    std::string error;
    const auto o = launch::parseOptions({"imgread", "--report=r.json", "x.dsk", "--map=-"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->record.report, "r.json");
    EXPECT_TRUE(o->record.mapOnStandardError());
    EXPECT_EQ(o->programArgs, std::vector<std::string>{"x.dsk"});
    // The command line is kept whole, with the program's name and the record options, while
    // programArgs has only what is left for the program.
    EXPECT_EQ(o->commandLine.size(), 4u);
    // An option needs its value after the equals sign, and the value may not be empty. A lone "-"
    // is taken for --map but not for --report. Both parsers must refuse the same forms.
    for (const char* bad : {"--report", "--report=", "--map=", "--report=-"}) {
        EXPECT_FALSE(launch::parseOptions({"imgread", bad, "x.dsk"}, error)) << bad;
        EXPECT_FALSE(rawconv::parseCommandLine({"rawconv", bad, "x.raw"}, error)) << bad;
    }
    const auto line =
        rawconv::parseCommandLine({"rawconv", "in.raw", "--map=m.svg", "--", "--report=x"}, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->record.map, "m.svg");
    EXPECT_EQ(line->record.report, "");
    // Everything after "--" is a plain argument even if it looks like an option, so "--report=x"
    // stays in args as a file name and no report is asked for.
    EXPECT_EQ(line->args, (std::vector<std::string>{"in.raw", "--report=x"}));
    EXPECT_NE(launch::helpText("imgread", "IMAGE", "").find("--report=FILE.json"),
              std::string::npos);
    EXPECT_NE(rawconv::helpText().find("--map=-"), std::string::npos);
}

// The map is SVG whatever its name: a name of a picture format that
// rsvg-convert makes from it is refused before the run, with the command
// that makes it; other names are the user's.
TEST(RecordFiles, AMapNamedAsAnotherPictureFormatIsRefused) {
    std::string error;
    for (const char* name : {"o.png", "maps/O.PNG", "o.pdf", "o.eps", "o.ps"}) {
        const std::string option = std::string("--map=") + name;
        EXPECT_FALSE(launch::parseOptions({"imgread", option, "x.dsk"}, error)) << name;
        EXPECT_NE(error.find("rsvg-convert -f "), std::string::npos) << error;
        EXPECT_NE(error.find(std::string(" -o ") + name + " "), std::string::npos) << error;
        EXPECT_FALSE(rawconv::parseCommandLine({"rawconv", option, "x.raw"}, error)) << name;
    }
    EXPECT_NE(error.find("rsvg-convert -f ps -o o.ps o.svg"), std::string::npos) << error;
    for (const char* name : {"m.svg", "same", "png", "maps.png/m", "m.png.svg"}) {
        const auto o = launch::parseOptions({"imgread", std::string("--map=") + name, "x.dsk"}, error);
        ASSERT_TRUE(o) << name << ": " << error;
        EXPECT_EQ(o->record.map, name);
    }
}

TEST(RecordFiles, AnImageNameThatIsNotTextLeavesBothValid) {
    test::Scratch dir;
    const std::string name = dir.path("\x1b[2J<&\xff\".dsk");
    dir.writeText("plan.txt", "key esc on-track 0\n");
    const auto s = imgread({"--bridge=sim", "--sim-faults=" + dir.path("plan.txt"),
                            "--report=" + dir.path("r.json"), "--map=" + dir.path("m.svg"), name});
    ASSERT_EQ(s.code, 0) << shown(s);
    const json report = test::readReport(dir.path("r.json"));
    EXPECT_EQ(report["ending"]["how"], "esc");
    // The name, which JSON can hold only with U+FFFD for the byte that is
    // not UTF-8, is there byte for byte in hexadecimal as well.
    const auto& image = report["images"][0];
    EXPECT_NE(image["name"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
    std::string bytes;
    const std::string hex = image["name_hex"];
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(bytes, name);
    test::Picture picture;
    expectMapRenders(dir.path("m.svg"), picture);
    EXPECT_EQ(test::fileText(dir.path("m.svg")).find('\x1b'), std::string::npos);
}

TEST(RecordFiles, TheValidatorRejectsAReportThatBreaksTheSchema) {
    test::Scratch dir;
    // plan.txt is left unwritten on purpose. The run ends during setup, which gives a complete
    // report quickly and tests that ending as well.
    const auto r = imgread({"--bridge=sim", "--sim-faults=" + dir.path("plan.txt"),
                            "--report=" + dir.path("r.json"), dir.path("s.dsk")});
    // No plan file: the simulator cannot be set up, and the report says so.
    EXPECT_EQ(r.code, launch::kExitSimSetup);
    json report = test::readReport(dir.path("r.json"));
    EXPECT_EQ(report["ending"]["how"], "simulator");
    // Sector 4 of track 3 is put under an outcome that does not exist. The braces make a JSON
    // array of one number, the shape of a real list of sectors, so only the unknown name is wrong.
    report["tracks"][3]["sectors"]["lost"] = {4};
    dir.writeText("broken.json", report.dump());
    EXPECT_NE(test::schemaErrors(dir.path("broken.json")), "");
}

}  // namespace

namespace {

// How an ending is judged from the exit code and what the record saw.
// The images' fingerprints are worked out as the program works: a file it
// only reads is hashed beside it where the file system allows (the host's),
// else from the bytes that pass, as a file it writes is. Each way of using a
// file gives the report the digest of the file as it is at the end, in
// memory and on the host; `passed` says whether it came from the program's
// time (else the file is read again at the end).
struct PassingCase {
    const char* what;
    std::function<void(pc::FileSystem&, const std::string& name)> use;
    bool passed;
};

TEST(RecordFiles, EachImagesDigestIsThatOfTheFileAtTheEnd) {
    // More than a megabyte, so that a file only read is hashed beside the
    // program on the host, and what is read back comes in many pieces.
    std::vector<uint8_t> bytes(1'200'007);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    const uint8_t* data = bytes.data();
    pc::FileStatus st;
    auto readAll = [&](pc::File& f) {
        std::vector<uint8_t> into(bytes.size());
        for (size_t at = 0; at < into.size(); at += 3000)
            f.read(into.data() + at, std::min<size_t>(3000, into.size() - at), st);
    };
    const std::vector<PassingCase> cases = {
        {"written whole in pieces",
         [&](pc::FileSystem& fs, const std::string& name) {
             auto f = fs.open(name, pc::OpenMode::Create, st);
             for (size_t at = 0; at < bytes.size(); at += 4096)
                 f->write(data + at, std::min<size_t>(4096, bytes.size() - at), st);
             f->close();
         },
         true},
        {"written whole through a replacing file",
         [&](pc::FileSystem& fs, const std::string& name) {
             auto f = fs.openReplacing(name, st);
             f->write(data, bytes.size(), st);
             f->close();
         },
         true},
        {"read whole",
         [&](pc::FileSystem& fs, const std::string& name) {
             auto f = fs.open(name, pc::OpenMode::Read, st);
             readAll(*f);
             f->close();
         },
         true},
        {"read in part and out of order: the rest is read at its close",
         [&](pc::FileSystem& fs, const std::string& name) {
             auto f = fs.open(name, pc::OpenMode::Read, st);
             uint8_t some[100];
             f->seek(5000, st);
             f->read(some, 100, st);
             f->seek(0, st);
             f->read(some, 100, st);
             f->close();
         },
         true},
        {"written ahead of what has passed, then the rest",
         [&](pc::FileSystem& fs, const std::string& name) {
             auto f = fs.open(name, pc::OpenMode::Create, st);
             f->writeAt(8000, data + 8000, 2000, st);
             f->write(data, 8000, st);
             f->close();
         },
         true},
        {"written, then changed where it has passed",
         [&](pc::FileSystem& fs, const std::string& name) {
             auto f = fs.open(name, pc::OpenMode::Create, st);
             f->write(data, bytes.size(), st);
             const uint8_t patch[] = {1, 2, 3};
             f->writeAt(32, patch, sizeof patch, st);
             f->close();
         },
         false},
        {"changed by a second open while the first reads it",
         [&](pc::FileSystem& fs, const std::string& name) {
             auto reader = fs.open(name, pc::OpenMode::Read, st);
             auto writer = fs.open(name, pc::OpenMode::ReadWrite, st);
             const uint8_t patch[] = {9};
             writer->writeAt(0, patch, 1, st);
             writer->close();
             readAll(*reader);
             reader->close();
         },
         false},
        {"changed by an open never closed, then read whole",
         [&](pc::FileSystem& fs, const std::string& name) {
             {
                 auto writer = fs.open(name, pc::OpenMode::ReadWrite, st);
                 const uint8_t patch[] = {9};
                 writer->writeAt(0, patch, 1, st);
             }
             auto reader = fs.open(name, pc::OpenMode::Read, st);
             readAll(*reader);
             reader->close();
         },
         false},
    };
    test::Scratch dir;
    pc::MemoryFileSystem memory;
    pc::PosixFileSystem posix;
    for (pc::FileSystem* host : {static_cast<pc::FileSystem*>(&memory),
                                 static_cast<pc::FileSystem*>(&posix)}) {
        const bool onHost = host == &posix;
        const std::string name = onHost ? dir.path("f") : "f";
        for (const PassingCase& c : cases) {
            const std::string what = std::string(c.what) + (onHost ? " (host)" : " (memory)");
            if (onHost)
                dir.write("f", bytes);
            else
                memory.put(name, bytes);
            record::WatchedFiles watched(*host, true);
            c.use(watched, name);
            record::RunInfo info;
            info.program = "imgread";
            record::RunRecord run(info);
            run.finish(0, &watched, *host);
            run.fingerprint();
            const std::vector<uint8_t> now = onHost ? dir.read("f") : *memory.find(name);
            ASSERT_EQ(run.fingerprints().size(), 1u) << what;
            EXPECT_EQ(run.fingerprints()[0].bytes, now.size()) << what;
            EXPECT_EQ(run.fingerprints()[0].sha256, record::hexDigest(record::sha256(now))) << what;
            const record::FutureDigest& digest = watched.opened()[0].digest;
            EXPECT_EQ(digest.valid() && digest.get().has_value(), c.passed) << what;
        }
    }
}

// The host's files, whose reads wait until the gate is opened: a digest
// worked out beside the program is still in the making until then.
class GatedFiles : public pc::FileSystem {
public:
    explicit GatedFiles(std::shared_future<void> gate) : gate_(std::move(gate)) {}

    std::unique_ptr<pc::File> open(std::string_view name, pc::OpenMode mode,
                                   pc::FileStatus& status) override {
        std::unique_ptr<pc::File> file = host_.open(name, mode, status);
        if (!file || mode != pc::OpenMode::Read) return file;
        return std::make_unique<Gated>(std::move(file), gate_);
    }
    bool remove(std::string_view name, pc::FileStatus& status) override {
        return host_.remove(name, status);
    }
    bool readsBeside() const override { return true; }

private:
    class Gated : public pc::File {
    public:
        Gated(std::unique_ptr<pc::File> file, std::shared_future<void> gate)
            : file_(std::move(file)), gate_(std::move(gate)) {}
        size_t read(uint8_t* data, size_t size, pc::FileStatus& status) override {
            gate_.wait();
            return file_->read(data, size, status);
        }
        size_t write(const uint8_t* data, size_t size, pc::FileStatus& status) override {
            return file_->write(data, size, status);
        }
        size_t writeAt(uint64_t offset, const uint8_t* data, size_t size,
                       pc::FileStatus& status) override {
            return file_->writeAt(offset, data, size, status);
        }
        bool seek(uint64_t offset, pc::FileStatus& status) override {
            return file_->seek(offset, status);
        }
        bool size(uint64_t& bytes, pc::FileStatus& status) override {
            return file_->size(bytes, status);
        }
        bool lock(pc::FileStatus& status) override { return file_->lock(status); }
        pc::FileStatus close() override { return file_->close(); }

    private:
        std::unique_ptr<pc::File> file_;
        std::shared_future<void> gate_;
    };

    pc::PosixFileSystem host_;
    std::shared_future<void> gate_;
};

// A report that has to wait for a large image's digest makes the members
// after the images meanwhile: it is the same report, byte for byte, as one
// made once the digest is in, for a short report and for one larger than
// the part held while waiting.
TEST(RecordFiles, AReportWaitingForADigestIsTheSameReport) {
    std::vector<uint8_t> bytes(1'300'000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 509);
    for (const int passes : {3, 30'000}) {
        SCOPED_TRACE(passes);
        test::Scratch dir;
        std::promise<void> open;
        GatedFiles gated(open.get_future().share());
        record::WatchedFiles watched(gated, true);
        const std::string name = dir.path("image.raw");
        pc::FileStatus st;
        // Written past its start first, as trackraw writes its table last:
        // the rest is read back after the close, beside the run.
        auto file = watched.open(name, pc::OpenMode::Create, st);
        ASSERT_TRUE(file);
        file->writeAt(100, bytes.data() + 100, bytes.size() - 100, st);
        file->write(bytes.data(), 100, st);
        ASSERT_TRUE(file->close().ok());

        record::RunInfo info;
        info.program = "trackraw";
        info.bridge = "sim";
        record::RunRecord run(info);
        for (int p = 0; p < passes; ++p) {
            record::Pass pass;
            pass.track = static_cast<uint8_t>(p % 35);
            pass.tries = p + 1;
            pass.sweep = 1;
            run.passBegins(pass.track);
            run.pass(pass);
        }
        run.finish(0, &watched, gated);
        EXPECT_TRUE(run.digestsInTheMaking());
        const std::string waited = record::reportJson(run, [&] {
            open.set_value();
            run.fingerprint();
        });
        EXPECT_FALSE(run.digestsInTheMaking());
        const std::string after = record::reportJson(run, [&] { run.fingerprint(); });
        EXPECT_EQ(waited, after);
        if (passes > 3) {
            EXPECT_GT(waited.size(), size_t{4} << 20);
        }
        const json report = json::parse(waited);
        ASSERT_EQ(report["images"].size(), 1u);
        EXPECT_EQ(report["images"][0]["sha256"], record::hexDigest(record::sha256(bytes)));
        EXPECT_EQ(report["tracks"][0]["passes"].size(), static_cast<size_t>((passes + 34) / 35));
    }
}

// How an ending is judged from the exit code and what the record saw.
struct JudgeCase {
    record::ProgramKind kind;
    int code;
    bool escape;
    std::optional<record::FileFailure> failure;
    // Tells apart the runs that ended before any file was opened: with exit code 100 and no file
    // failure, false stands for a missing file name.
    bool anyFileOpened;
    const char* how;
};

// The name and the reason are fixed because the judgement is tested on the operation, the code and
// whether the transfer fell short. A short transfer comes with code 0, as the system reported no
// error.
record::FileFailure failure(record::FileOperation op, int code, bool shortTransfer = false) {
    return {"image", op, {code, "reason"}, shortTransfer};
}

TEST(RecordEnding, JudgedFromTheExitCodeAndWhatTheRecordSaw) {
    using record::FileOperation;
    using record::ProgramKind;
    const JudgeCase cases[] = {
        {ProgramKind::ImgRead, 0, false, {}, true, "normal"},
        {ProgramKind::ImgRead, 0, true, {}, true, "esc"},
        {ProgramKind::ImgRead, 3, false, {}, true, "refused_command"},
        {ProgramKind::ImgRead, 3, false, failure(FileOperation::Open, 3), true, "file_error"},
        // trackraw's failed first open of a new file is not what ended it.
        {ProgramKind::TrackRaw, 3, false, failure(FileOperation::Open, 2), true, "refused_command"},
        {ProgramKind::TrackRaw, 103, false, failure(FileOperation::Open, 5), true, "file_error"},
        {ProgramKind::ImgRead, 100, false, {}, false, "no_file_name"},
        {ProgramKind::ImgWrite, 100, false, failure(FileOperation::Read, 0, true), true,
         "file_error"},
        {ProgramKind::ImgRead, 101, false, failure(FileOperation::Write, 28), true, "file_error"},
        {ProgramKind::ImgVerify, 215, true, {}, true, "esc"},
        {ProgramKind::ImgVerify, 216, false, {}, true, "normal"},
        {ProgramKind::ImgVerify, 218, false, {}, true, "normal"},
        {ProgramKind::ImgWrite, 214, false, {}, true, "track_not_written"},
        {ProgramKind::TrackRaw, 233, false, {}, true, "bad_arguments"},
        {ProgramKind::RawConv, 141, false, {}, true, "normal"},
        {ProgramKind::ImgRead, 1, false, {}, false, "no_bridge"},
        {ProgramKind::ImgRead, 66, false, failure(FileOperation::Write, 66), true, "simulator"},
    };
    for (const JudgeCase& c : cases) {
        record::EndFacts facts;
        facts.escape = c.escape;
        facts.fileFailure = c.failure;
        facts.anyFileOpened = c.anyFileOpened;
        const record::Ending e = record::judgeEnding(c.kind, c.code, facts);
        EXPECT_EQ(e.how, c.how) << c.code;
        EXPECT_EQ(e.exitCode, c.code);
        EXPECT_EQ(e.file.has_value(), std::string(c.how) == "file_error") << c.code;
        EXPECT_FALSE(e.meaning.empty());
    }
}

}  // namespace

namespace {

// The same pieces into one buffer and into a sink that takes chunks of
// each size: a piece longer than a chunk, put or handed through, one that
// ends exactly at a chunk's end, numbers and fixed decimals at the edges of
// their rounding, and a piece made beforehand, which a sink takes whole when
// it is longer than a chunk.
TEST(RecordText, ChunksHandedOnMakeTheSameTextAsOneBuffer) {
    const std::string longPiece(300, 'x');
    const std::string madeBefore = std::string(399, 'y') + "z";
    const auto write = [&](record::TextOut& out) {
        for (int i = 0; i < 50; ++i) {
            out.put("<rect x=\"");
            out.fixed2(i * 1.005);
            out.put(',');
            out.fixed2(-i * 0.125);
            out.put('"');
            out.number(int64_t{-i} * 1'000'000'007);
            out.number(uint64_t{18'446'744'073'709'551'615u});
            out.put(std::string_view());
            if (i % 7 == 0) out.put(longPiece);
            // Handed on as they stand where they are longer than a chunk.
            if (i % 11 == 5) out.putThrough(longPiece);
            if (i % 11 == 3) out.putThrough(madeBefore);
        }
    };
    record::TextOut whole;
    write(whole);
    const uint64_t size = whole.size();
    const std::string text = whole.take();
    EXPECT_EQ(size, text.size());
    EXPECT_NE(text.find("<rect x=\"1.00,-0.13\"-100000000718446744073709551615"),
              std::string::npos);
    for (size_t chunk : {size_t{1}, size_t{64}, size_t{100}, size_t{4096}}) {
        std::string handed;
        size_t largest = 0;
        int madeBeforeWhole = 0;
        record::TextOut out(
            [&](std::string_view piece) {
                handed.append(piece);
                largest = std::max(largest, piece.size());
                madeBeforeWhole += piece == madeBefore;
            },
            chunk);
        write(out);
        out.flush();
        EXPECT_EQ(handed, text) << chunk;
        EXPECT_EQ(madeBeforeWhole, chunk < madeBefore.size() ? 5 : 0) << chunk;
        EXPECT_EQ(out.size(), text.size()) << chunk;
        EXPECT_LE(largest, std::max<size_t>({chunk, 64, longPiece.size(), madeBefore.size()}))
            << chunk;
    }
}

// Pieces of every length up to past the longest short copy, each cut from
// its own place of a text, come out as they went in.
TEST(RecordText, PiecesOfEveryLengthComeOutWhole) {
    std::string source;
    for (int i = 0; i < 200; ++i) source.push_back(static_cast<char>('!' + i % 90));
    record::TextOut out;
    std::string expected;
    for (size_t length = 0; length <= 40; ++length) {
        const std::string_view piece = std::string_view(source).substr(length * 3, length);
        out.put(piece);
        expected.append(piece);
    }
    EXPECT_EQ(out.take(), expected);
}

// A JSON string's escapes, as JSON writes them, wherever in the text the
// byte that needs one stands: at each place of the first and second group
// of eight bytes, and past them, in texts of every length around them.
TEST(RecordText, JsonStringsAreEscapedWhereverTheByteStands) {
    struct Escape {
        std::string in, out;
    };
    const Escape kEscapes[] = {
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {std::string(1, '\0'), "\\u0000"},
        {"\x01", "\\u0001"},
        {"\n", "\\u000a"},
        {"\x1f", "\\u001f"},
        {" ", " "},             // the first byte that is plain
        {"\x7f", "\x7f"},       // the last
        {"!", "!"},             // between the quote and the control bytes
        {"#", "#"},             // just past the quote
        {"[", "["},             // before the backslash
        {"]", "]"},             // past it
        {"\xD0\x96", "\xD0\x96"},  // a whole UTF-8 character stays
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xFF", "\xEF\xBF\xBD"},     // a byte that is no UTF-8 becomes U+FFFD
        {"\x80", "\xEF\xBF\xBD"},
        {"\xD0", "\xEF\xBF\xBD"},     // a character cut off
    };
    for (const Escape& e : kEscapes)
        for (size_t before = 0; before <= 17; ++before)
            for (size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}}) {
                const std::string text =
                    std::string(before, 'a') + e.in + std::string(after, 'z');
                std::string expected(1, '"');
                expected.append(before, 'a').append(e.out).append(after, 'z').push_back('"');
                record::TextOut out;
                record::JsonWriter(out).value(text);
                EXPECT_EQ(out.take(), expected) << before << " " << after;
            }
}

}  // namespace
