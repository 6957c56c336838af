// rawconv as a user runs it: the console bytes (CP866), the exit code and
// the files it writes, for capture images made on the simulated bridge
// and for images made in code, sound and hostile.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/CaptureImage.h"
#include "formats/CaptureTracks.h"
#include "formats/Gcr.h"
#include "formats/ImageFiles.h"
#include "formats/SectorImage.h"
#include "formats/TrackBuilder.h"
#include "formats/TrackScanner.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/PosixFiles.h"
#include "src/imgread/ImgRead.h"
#include "src/rawconv/CommandLine.h"
#include "src/trackraw/TrackRaw.h"
#include "tests/CaptureFiles.h"
#include "tests/ProgramRun.h"
#include "tests/StrictReader.h"

namespace {

namespace fs = std::filesystem;
using test::cp866;

constexpr int kTracks = 35;
constexpr int kSectors = 16;

struct Result {
    int code = -1;
    std::string console;  // CP866
    std::string diagnostics;

    bool hasLine(std::string_view utf8) const {
        return ("\n" + console).find("\n" + cp866(utf8) + "\n") != std::string::npos;
    }
    // The first line that begins with `utf8`, in UTF-8; empty when there is none.
    std::string lineStarting(std::string_view utf8) const {
        const std::string all = "\n" + console;
        const size_t at = all.find("\n" + cp866(utf8));
        if (at == std::string::npos) return "";
        return pc::cp866ToUtf8(all.substr(at + 1, all.find('\n', at + 1) - at - 1));
    }
};

// rawconv with these arguments, options included, as from the command line.
Result rawconv(const std::vector<std::string>& args, pc::FileSystem* files = nullptr) {
    std::vector<std::string> argv = {"rawconv"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    const auto line = rawconv::parseCommandLine(argv, error);
    EXPECT_TRUE(line) << error;
    Result run;
    if (!line) return run;
    pc::CaptureSink sink;
    pc::PosixFileSystem posix;
    std::ostringstream diagnostics;
    run.code = rawconv::runRawConv(line->args, sink, files ? *files : posix, diagnostics);
    run.console = sink.bytes();
    run.diagnostics = diagnostics.str();
    return run;
}

std::string what(const Result& r) {
    return "exit " + std::to_string(r.code) + "\n" + pc::cp866ToUtf8(r.console) + r.diagnostics;
}

// ----------------------------------------------------- captures made in code

std::array<uint8_t, 256> content(int track, int physical, uint8_t variant = 0) {
    std::array<uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<uint8_t>(track * 17 + physical * 5 + i * 3 + variant * 101);
    return s;
}

struct Made {
    int track = 0;
    uint16_t spoilt = 0;  // bit p: physical sector p's data check fails
    std::function<uint8_t(int physical)> variant = [](int) { return 0; };
    double revolutions = 1.5;
    uint8_t end = 0x27;  // 0x80 and above: no end byte, the block holds 10000 bytes
    uint8_t attr = formats::blockAttr(3, 0);
};

// A capture as the sequencer frames a standard track that carries content()
// in each sector, for `revolutions` turns from its first gap.
test::Capture made(const Made& m) {
    formats::TrackWriter w;
    w.sync(40);
    for (int p = 0; p < kSectors; ++p) {
        w.addressField(254, static_cast<uint8_t>(m.track), static_cast<uint8_t>(p));
        w.sync(6);
        auto field = formats::encodeDataField(content(m.track, p, m.variant(p)));
        if (m.spoilt >> p & 1) field[50] = field[50] == 0x96 ? 0x97 : 0x96;
        for (uint8_t b : formats::kDataPrologue) w.byte(b);
        for (uint8_t b : field) w.byte(b);
        for (uint8_t b : formats::kEpilogue) w.byte(b);
        w.sync(16);
    }
    const auto cells = static_cast<uint32_t>(m.revolutions * w.bits().size());
    test::Capture c;
    c.position = static_cast<uint8_t>(2 * m.track);
    c.attr = m.attr;
    for (const auto& b : formats::readBytes(w.bits(), 0, cells)) c.bytes.push_back(b.value);
    if (m.end < 0x80) {
        if (c.bytes.size() >= formats::kCaptureMaxBlockBytes)
            c.bytes.resize(formats::kCaptureMaxBlockBytes - 1);
        c.bytes.push_back(m.end);
    } else {
        c.bytes.resize(formats::kCaptureMaxBlockBytes, 0xFF);
    }
    return c;
}

// The sector image the made captures stand for.
std::vector<uint8_t> madeImage() {
    std::vector<uint8_t> image(formats::kSectorImageBytes);
    for (int t = 0; t < kTracks; ++t)
        for (int p = 0; p < kSectors; ++p) {
            const auto s = content(t, p);
            std::copy(s.begin(), s.end(),
                      image.begin() + (t * kSectors + formats::kDosLogicalOfPhysical[p]) * 256);
        }
    return image;
}

// A capture of every track, clean.
std::vector<test::Capture> cleanCaptures() {
    std::vector<test::Capture> captures;
    for (int t = 0; t < kTracks; ++t) captures.push_back(made({.track = t}));
    return captures;
}

std::vector<uint8_t> sectorAt(const std::vector<uint8_t>& image, int track, int logical) {
    const auto at = image.begin() + (track * kSectors + logical) * 256;
    return {at, at + 256};
}

// ------------------------------------------- captures from the simulator

const launch::ProgramInfo kTrackRaw{"trackraw", "IMAGE [FIRST [LAST]]", ""};
const launch::ProgramInfo kImgRead{"imgread", "IMAGE", ""};

test::RunResult trackraw(const std::vector<std::string>& args) {
    return test::runProgram(
        kTrackRaw,
        [](pc::Pc& pc, const std::vector<std::string>& a) { trackraw::TrackRaw(pc).run(a); }, args);
}
test::RunResult imgread(const std::vector<std::string>& args) {
    return test::runProgram(
        kImgRead,
        [](pc::Pc& pc, const std::vector<std::string>& a) { imgread::ImgRead(pc).run(a); }, args);
}

// A pattern diskette captured by trackraw on the simulator: two weak
// sectors (each reads right in about a third of the streams, so trackraw
// captures their tracks until they do) and a data field damaged for good,
// whose track trackraw captures up to 81 times a sweep.
class SimulatedCaptures : public testing::Test {
protected:
    // Made once for the suite, in a folder of its own (a test's Scratch
    // needs a running test).
    static void SetUpTestSuite() {
        const fs::path dir =
            fs::temp_directory_path() / ("lork_SimulatedCaptures_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        auto path = [&dir](const char* name) { return (dir / name).string(); };
        source_ = new std::vector<uint8_t>(test::patternImage(2024));
        writeFile(path("src.dsk"), *source_);
        const std::string plan = "weak 3 5 0.3\nweak 20 9 0.3\ndamage-data 12 4\n";
        writeFile(path("plan"), {plan.begin(), plan.end()});
        const test::RunResult r = trackraw(
            {"--bridge=sim:" + path("src.dsk"), "--sim-faults=" + path("plan"), path("disk.raw")});
        EXPECT_EQ(r.code, 0) << pc::cp866ToUtf8(r.console) << r.diagnostics;
        std::ifstream in(path("disk.raw"), std::ios::binary);
        file_ = new std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
        fs::remove_all(dir);
    }
    static void TearDownTestSuite() {
        delete source_;
        delete file_;
    }
    static void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    static const std::vector<uint8_t>& source() { return *source_; }
    static const std::vector<uint8_t>& file() { return *file_; }

private:
    static std::vector<uint8_t>* source_;
    static std::vector<uint8_t>* file_;
};
std::vector<uint8_t>* SimulatedCaptures::source_ = nullptr;
std::vector<uint8_t>* SimulatedCaptures::file_ = nullptr;

// The intact reads the report counts for a track's sectors.
std::vector<int> intactRow(const Result& r, int track) {
    const std::string head =
        cp866("Трек " + std::string(track < 10 ? " " : "") + std::to_string(track) + ": ");
    size_t at = r.console.find("\n" + head);
    if (at == std::string::npos) return {};
    at = r.console.find(cp866("  целых:  "), at);
    std::istringstream row(r.console.substr(at + 10, r.console.find('\n', at) - at - 10));
    std::vector<int> counts;
    for (int n; row >> n;) counts.push_back(n);
    return counts;
}

TEST_F(SimulatedCaptures, SectorImageIsTheSourceWhereverACaptureReadTheSector) {
    test::Scratch dir;
    dir.write("disk.raw", file());
    const Result r = rawconv({dir.path("disk.raw"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << what(r);
    const auto out = dir.read("out.dsk");
    ASSERT_EQ(out.size(), formats::kSectorImageBytes);

    // The damaged sector, and nothing else, is filled and named; every
    // other sector is the source's, the weak ones included.
    EXPECT_TRUE(r.hasLine("Заполнены 0xBD секторы (всего 1):")) << what(r);
    EXPECT_TRUE(r.hasLine("  трек 12: 4")) << what(r);
    EXPECT_EQ(r.lineStarting("  трек "), "  трек 12: 4") << what(r);
    for (int t = 0; t < kTracks; ++t)
        for (int s = 0; s < kSectors; ++s) {
            const bool filled = t == 12 && s == 4;
            const auto want = filled ? std::vector<uint8_t>(256, 0xBD) : sectorAt(source(), t, s);
            EXPECT_EQ(sectorAt(out, t, s), want) << "track " << t << " sector " << s;
        }
    // The damaged track's line counts every capture trackraw made of it: up
    // to 81 a sweep (fewer when a capture off the centre garbles the field
    // into one that passes its check, which ends that sweep's track early),
    // far more than the 4 of a clean track.
    formats::CaptureFile contents;
    ASSERT_EQ(formats::readCaptureFile(file(), contents), formats::CaptureFileStatus::Ok);
    int captures = 0;
    for (const auto& b : contents.blocks) captures += b.desc.Track == 2 * 12;
    EXPECT_GT(captures, 4 * 9);
    char line[80];
    std::snprintf(line, sizeof line,
                  "Track # 12 [%3d] ok ok ok ok __ ok ok ok ok ok ok ok ok ok ok ok", captures);
    EXPECT_TRUE(r.hasLine(line)) << what(r);

    // The weak sectors read intact in fewer captures than their neighbours.
    const Result report = rawconv({dir.path("disk.raw")});
    ASSERT_EQ(report.code, 0) << what(report);
    for (const auto& [track, sector] : {std::pair{3, 5}, std::pair{20, 9}}) {
        const std::vector<int> row = intactRow(report, track);
        ASSERT_EQ(row.size(), 16u) << what(report);
        EXPECT_GT(row[sector], 0) << "track " << track;
        EXPECT_LT(row[sector], row[(sector + 1) % 16]) << "track " << track;
    }

    // ProDOS order holds the same sectors in its own order.
    const Result po = rawconv({dir.path("disk.raw"), dir.path("out.po")});
    ASSERT_EQ(po.code, 0) << what(po);
    EXPECT_EQ(dir.read("out.po"), formats::prodosOrderFromDosOrder(
                                      std::span<const uint8_t, formats::kSectorImageBytes>(out)));
}

// What a strict decoder of other tools makes of a track image: the first
// sector it lacks (other than `except`) or reads differently from `image`,
// or "".
std::string strictlyReads(const std::vector<uint8_t>& file, bool woz,
                          const std::vector<uint8_t>& image,
                          std::pair<int, int> except = {-1, -1}) {
    const strict::DiskRead r = strict::readDisk(file, woz);
    const std::string skipped =
        "track " + std::to_string(except.first) + " sector " + std::to_string(except.second) + " ";
    for (const std::string& m : r.missing)
        if (m.rfind(skipped, 0) != 0) return m;
    for (int t = 0; t < kTracks; ++t)
        for (int s = 0; s < kSectors; ++s)
            if (std::pair{t, s} != except && sectorAt(r.image, t, s) != sectorAt(image, t, s))
                return "track " + std::to_string(t) + " sector " + std::to_string(s) + " differs";
    return "";
}

TEST_F(SimulatedCaptures, TrackImagesReadAsTheDisketteDid) {
    test::Scratch dir;
    dir.write("disk.raw", file());
    for (const char* name : {"out.woz", "out.nib"}) {
        const Result r = rawconv({dir.path("disk.raw"), dir.path(name)});
        ASSERT_EQ(r.code, 0) << what(r);
        EXPECT_NE(r.lineStarting("Track # 12 блок ")
                      .find(" целых секторов 15, подтверждённых 15, оборот "),
                  std::string::npos)
            << what(r);
        EXPECT_TRUE(
            r.hasLine("Образ \"" + dir.path(name) + "\" записан: размечено треков 35 из 35."))
            << what(r);
        EXPECT_EQ(strictlyReads(dir.read(name), name == std::string("out.woz"), source(), {12, 4}),
                  "")
            << name;
    }
}

// A clean diskette through the whole road: trackraw captures it on the
// simulator, rawconv makes a WOZ and a .nib of the captures, and these read
// back to the diskette in a strict decoder and in imgread on the simulator;
// imgread also reads the capture image itself, as a diskette.
TEST(RawConvRoad, CleanDisketteCapturedConvertedAndReadBack) {
    test::Scratch dir;
    const auto source = test::patternImage(77);
    dir.write("src.dsk", source);
    const test::RunResult captured =
        trackraw({"--bridge=sim:" + dir.path("src.dsk"), dir.path("disk.raw")});
    ASSERT_EQ(captured.code, 0) << pc::cp866ToUtf8(captured.console);

    for (const char* name : {"copy.woz", "copy.nib"}) {
        const Result r = rawconv({dir.path("disk.raw"), dir.path(name)});
        ASSERT_EQ(r.code, 0) << what(r);
        EXPECT_EQ(strictlyReads(dir.read(name), name == std::string("copy.woz"), source), "")
            << name;
    }
    // The WOZ file names the program that made it in its creator field.
    const auto woz = dir.read("copy.woz");
    ASSERT_GT(woz.size(), 57u);
    EXPECT_EQ(std::string(woz.begin() + 25, woz.begin() + 57), "lork rawconv                    ");
    for (const char* name : {"copy.woz", "copy.nib", "disk.raw"}) {
        const test::RunResult read =
            imgread({"--bridge=sim:" + dir.path(name), dir.path("back.dsk")});
        EXPECT_EQ(read.code, 0) << name << "\n" << pc::cp866ToUtf8(read.console);
        EXPECT_EQ(dir.read("back.dsk"), source) << name;
    }
}

// ----------------------------------------------------------- the report

TEST(RawConvReport, CapturesByTableAndOffsetWithSizesEndsAndReads) {
    test::Scratch dir;
    // One revolution each, so each capture reads each sector once; the cut
    // one is padded with self-sync bytes to a full block.
    std::vector<test::Capture> captures = {
        made({.track = 2, .revolutions = 1.0}),
        made({.track = 2, .spoilt = 0x0010, .revolutions = 1.0, .end = 0x4D}),  // logical 13
        made({.track = 2, .revolutions = 1.0, .end = 0x00, .attr = formats::blockAttr(0, -2)}),
        made({.track = 2,
              .variant = [](int p) { return p == 1 ? 1 : 0; },  // logical 7
              .revolutions = 1.0,
              .end = 0xFF,
              .attr = formats::blockAttr(0, -2)}),
        made({.track = 5, .revolutions = 1.0}),
    };
    captures.back().position = 11;  // between tracks 5 and 6
    dir.write("disk.raw", test::captureImage(captures));
    const Result r = rawconv({dir.path("disk.raw")});
    ASSERT_EQ(r.code, 0) << what(r);
    size_t total = 0;
    for (const auto& c : captures) total += c.bytes.size();
    const std::string size = std::to_string(captures[0].bytes.size());
    // Lines whose noun takes the form its number asks for: their beginning
    // and their end.
    const std::pair<std::string, std::string> framed[] = {
        {"Оглавление: описателей занято 5 из 5250 (0%), в прочитанных блоках " +
             std::to_string(total) + " байт",
         "."},
        {"  [Apple33]       2 шт.: " + size + " байт", "; норм. 1, переб. 1"},
        {"  [Apple33]       1 шт.: " + std::to_string(captures[4].bytes.size()) + " байт",
         "; норм. 1"},
    };
    for (const auto& [start, end] : framed) {
        const std::string line = r.lineStarting(start);
        ASSERT_FALSE(line.empty()) << start << "\n" << what(r);
        EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
    }
    const std::string lines[] = {
        "Файл \"" + dir.path("disk.raw") + "\": образ захватов, сигнатура \"QOR 140 Signature\", " +
            std::to_string(formats::kCaptureBlocksOffset + total) + " байт.",
        "Трек  2: 4 захвата",
        "  [ Агат ]  -2    2 шт.: " + size + "..10000 байт; прот. 1, обрез. 1",
        "  сектор:    0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15",
        "  целых:     4   4   4   4   4   4   4   4   4   4   4   4   4   3   4   4",
        "  разных:    1   1   1   1   1   1   1   2   1   1   1   1   1   1   1   1",
        "Полутрек 11 (между треками 5 и 6): 1 захват, в образы не идут",
        "Треки без захватов: 0 1 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 "
        "26 27 28 29 30 31 32 33 34",
    };
    for (const std::string& line : lines) EXPECT_TRUE(r.hasLine(line)) << line << "\n" << what(r);
}

// ------------------------------------------------- deciding the sectors

TEST(RawConvSectors, EachSectorIsTheContentMostIntactReadsAgreeOn) {
    test::Scratch dir;
    // Track 4, one revolution per capture so each capture reads each
    // sector once. Physical 1 (logical 7): A, A, B -> A by majority.
    // Physical 2 (logical 14): A, B, spoilt -> no majority. Physical 3
    // (logical 6): spoilt three times -> no read. Physical 5 (logical 5):
    // read in one capture only -> that read.
    auto variant = [](int capture) {
        return [capture](int p) -> uint8_t {
            if (p == 1) return capture == 2 ? 1 : 0;
            if (p == 2) return capture == 1 ? 1 : 0;
            return 0;
        };
    };
    std::vector<test::Capture> captures = {
        made({.track = 4, .spoilt = 0x0028, .variant = variant(0), .revolutions = 1.0}),
        made({.track = 4, .spoilt = 0x0028, .variant = variant(1), .revolutions = 1.0}),
        made({.track = 4, .spoilt = 0x000C, .variant = variant(2), .revolutions = 1.0}),
    };
    dir.write("disk.raw", test::captureImage(captures));
    const Result r = rawconv({dir.path("disk.raw"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << what(r);
    EXPECT_TRUE(r.hasLine("Track #  4 [  3] ok ok ok ok ok ok __ mj ok ok ok ok ok ok ?? ok"))
        << what(r);
    EXPECT_TRUE(
        r.hasLine("   сектор  7: целых чтений 3, разных содержимых 2; взято то, что дали 2."))
        << what(r);
    EXPECT_TRUE(
        r.hasLine("   сектор 14: целых чтений 2, разных содержимых 2; большинства нет (по 1)."))
        << what(r);
    EXPECT_TRUE(r.hasLine("Track #  0 [  0] __ __ __ __ __ __ __ __ __ __ __ __ __ __ __ __"))
        << what(r);

    const auto out = dir.read("out.dsk");
    ASSERT_EQ(out.size(), formats::kSectorImageBytes);
    const auto a = content(4, 1);
    EXPECT_EQ(sectorAt(out, 4, 7), std::vector<uint8_t>(a.begin(), a.end()));
    const auto five = content(4, 5);
    EXPECT_EQ(sectorAt(out, 4, 5), std::vector<uint8_t>(five.begin(), five.end()));
    for (int logical : {14, 6})
        EXPECT_EQ(sectorAt(out, 4, logical), std::vector<uint8_t>(256, 0xBD));
    EXPECT_TRUE(r.hasLine("  трек  4: 6 14")) << what(r);
}

// A capture of a clean track makes a WOZ track that reads as the track did,
// whatever the capture's length and end.
TEST(RawConvTracks, EveryTrackFromOneRevolutionOfItsBestCapture) {
    test::Scratch dir;
    std::vector<test::Capture> captures = cleanCaptures();
    captures[3] = made({.track = 3, .revolutions = 2.0, .end = 0xFF});  // cut at 10000
    captures[4] = made({.track = 4, .revolutions = 1.05});              // barely more than a turn
    captures[5] = made({.track = 5, .revolutions = 0.9});               // less than a turn
    // More intact sectors beat a capture made nearer the centre.
    captures[6] = made({.track = 6, .spoilt = 0x00FF});
    captures.push_back(made({.track = 6, .attr = formats::blockAttr(0, 3)}));
    dir.write("disk.raw", test::captureImage(captures));
    const Result r = rawconv({dir.path("disk.raw"), dir.path("out.woz")});
    ASSERT_EQ(r.code, 0) << what(r);
    const std::string revolution =
        std::to_string(made({.track = 0, .revolutions = 1.0}).bytes.size() - 1);
    EXPECT_TRUE(r.hasLine(
        "Track #  6 блок   36 [ Агат ]  +3 целых секторов 16, подтверждённых 16, оборот " +
        revolution + " байт"))
        << what(r);
    EXPECT_TRUE(r.hasLine("Track #  5 захватов 1, ни в одном нет целого оборота: трек не размечен"))
        << what(r);
    std::string error;
    const auto disk = formats::loadDiskette(dir.path("out.woz"), error);
    ASSERT_TRUE(disk) << error;
    std::vector<std::string> warnings;
    const auto back = formats::disketteToDosImage(*disk, warnings);
    const auto image = madeImage();
    for (int t = 0; t < kTracks; ++t)
        for (int s = 0; s < kSectors; ++s) {
            const auto want = t == 5 ? std::vector<uint8_t>(256, 0xBD) : sectorAt(image, t, s);
            EXPECT_EQ(sectorAt(back, t, s), want) << "track " << t << " sector " << s;
        }
}

// --------------------------------------------------------- hostile files

TEST(RawConvHostile, RefusedFilesNameTheFileAndTheProblem) {
    test::Scratch dir;
    const auto good = test::captureImage(cleanCaptures());
    auto lower = good;
    lower[1] = 'q';
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int code;
        std::string line;
    };
    const std::string name = dir.path("bad.raw");
    const std::string notOurs =
        "Файл \"" + name + "\" ни разу не похож на ожидаемый QOR-образ контроллера 140 кб.";
    // A file too short for the signature field ends with 100 whatever it
    // holds, as in trackraw, which reads the field whole before it looks.
    auto tooShort = [&](size_t bytes) {
        return "Ошибка файла \"" + name +
               "\": код 100 (файл кончается раньше оглавления: " + std::to_string(bytes) +
               " байт из 42032)";
    };
    const Case cases[] = {
        {"empty", {}, 100, tooShort(0)},
        {"five bytes not ours", {'h', 'e', 'l', 'l', 'o'}, 100, tooShort(5)},
        {"31 bytes not ours", std::vector<uint8_t>(31, 'x'), 100, tooShort(31)},
        {"32 bytes not ours", std::vector<uint8_t>(32, 'x'), 142, notOurs},
        {"a sector image", test::patternImage(1), 142, notOurs},
        {"lower case signature", lower, 142, notOurs},
        {"cut inside the signature", std::vector<uint8_t>(good.begin(), good.begin() + 10), 100,
         "Ошибка файла \"" + name +
             "\": код 100 (файл кончается раньше оглавления: 10 байт из "
             "42032)"},
        {"cut inside the table", std::vector<uint8_t>(good.begin(), good.begin() + 42031), 100,
         "Ошибка файла \"" + name +
             "\": код 100 (файл кончается раньше оглавления: 42031 байт "
             "из 42032)"},
    };
    for (const Case& c : cases) {
        dir.write("bad.raw", c.file);
        const Result r = rawconv({name, dir.path("out.dsk")});
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << what(r);
        EXPECT_EQ(r.console, cp866(c.line + "\n")) << c.what;
        EXPECT_FALSE(dir.exists("out.dsk")) << c.what;
        EXPECT_EQ(dir.read("bad.raw"), c.file) << c.what;
    }
}

// A disk image given for FILE is refused as any other file that is not a
// capture image, with a word on what it is and where it goes.
TEST(RawConvHostile, ADiskImageIsRefusedWithWhatItIs) {
    test::Scratch dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string kind;
    };
    const Case cases[] = {
        {"disk.nib", std::vector<uint8_t>(232960, 0xFF), "дорожек"},
        {"DISK.WOZ", std::vector<uint8_t>(1000, 0), "дорожек"},
        {"disk.dsk", test::patternImage(3), "секторов"},
        {"disk.po", test::patternImage(3), "секторов"},
    };
    for (const Case& c : cases) {
        dir.write(c.name, c.file);
        const std::string name = dir.path(c.name);
        const std::string ext = fs::path(c.name).extension().string();
        const Result r = rawconv({name});
        EXPECT_EQ(r.code, 142) << c.name;
        const std::string lines[] = {
            "Файл \"" + name + "\" ни разу не похож на ожидаемый QOR-образ контроллера 140 кб.",
            "Файлы " + ext + " - образы " + c.kind +
                ", а rawconv читает только образы захватов trackraw.",
            "Образ " + c.kind + " открывают программы с симулятором моста: --bridge=sim:" + name,
        };
        EXPECT_EQ(r.console, cp866(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n")) << c.name;
    }
}

TEST(RawConvHostile, BadDescriptorsAreNamedAndSkippedAndTheRestConverted) {
    const auto clean = cleanCaptures();
    const auto good = test::captureImage(clean);
    const int32_t end = static_cast<int32_t>(good.size());
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        int track;  // the track whose only capture is lost
        std::string line;
    };
    auto change = [](size_t n, std::function<void(formats::tBlockDesc&)> edit) {
        return [n, edit](std::vector<uint8_t>& f) {
            formats::tBlockDesc d = test::descriptorOf(f, n);
            edit(d);
            test::putDescriptor(f, n, d);
        };
    };
    const Case cases[] = {
        {"past the end", change(8, [&](auto& d) { d.Offs = end - 100; }), 7,
         "Описатель 8 пропущен: блок с байта " + std::to_string(end - 100) + " длиной " +
             std::to_string(clean[7].bytes.size()) + " выходит за конец файла."},
        {"far past the end", change(9, [](auto& d) { d.Offs = 0x7FFFFFF0; }), 8,
         "Описатель 9 пропущен: блок с байта 2147483632 длиной " +
             std::to_string(clean[8].bytes.size()) + " выходит за конец файла."},
        {"inside the header", change(10, [](auto& d) { d.Offs = -1; }), 9,
         "Описатель 10 пропущен: блок с байта -1 начинается раньше конца оглавления."},
        {"overlapping",
         change(12, [&](auto& d) { d.Offs = test::descriptorOf(good, 11).Offs + 5; }), 11,
         "Описатель 12 пропущен: его блок пересекается с блоком описателя 11."},
        {"size above 10000", change(14, [](auto& d) { d.Size = 10001; }), 13,
         "Описатель 14 пропущен: размер блока 10001 больше 10000."},
        {"size 65535", change(15, [](auto& d) { d.Size = 65535; }), 14,
         "Описатель 15 пропущен: размер блока 65535 больше 10000."},
        {"head position 69", change(16, [](auto& d) { d.Track = 69; }), 15,
         "Описатель 16 пропущен: позиция головки 69 больше 68."},
        {"zeros where a cut file was continued",
         [&](std::vector<uint8_t>& f) {
             const auto d = test::descriptorOf(f, 18);
             std::fill_n(f.begin() + d.Offs, d.Size, uint8_t{0});
         },
         17,
         "Описатель 18 пропущен: блок с байта " +
             std::to_string(test::descriptorOf(good, 18).Offs) + " длиной " +
             std::to_string(clean[17].bytes.size()) +
             " - одни нули: он был за концом обрезанного файла, который потом дописали."},
        {"file cut inside the last block", [](std::vector<uint8_t>& f) { f.resize(f.size() - 1); },
         34,
         "Описатель 35 пропущен: блок с байта " + std::to_string(end - clean[34].bytes.size()) +
             " длиной " + std::to_string(clean[34].bytes.size()) + " выходит за конец файла."},
    };
    const auto image = madeImage();
    for (const Case& c : cases) {
        test::Scratch dir;
        auto file = good;
        c.spoil(file);
        dir.write("disk.raw", file);
        const Result r = rawconv({dir.path("disk.raw"), dir.path("out.dsk")});
        EXPECT_EQ(r.code, 141) << c.what << "\n" << what(r);
        EXPECT_TRUE(r.hasLine(c.line)) << c.what << "\n" << what(r);
        EXPECT_TRUE(r.hasLine("Пропущено описателей: 1 (см. выше).")) << c.what;
        const auto out = dir.read("out.dsk");
        ASSERT_EQ(out.size(), formats::kSectorImageBytes) << c.what;
        for (int t = 0; t < kTracks; ++t) {
            const auto at = out.begin() + t * 4096;
            if (t == c.track)
                EXPECT_TRUE(std::all_of(at, at + 4096, [](uint8_t b) { return b == 0xBD; }))
                    << c.what;
            else
                EXPECT_TRUE(std::equal(at, at + 4096, image.begin() + t * 4096))
                    << c.what << " track " << t;
        }
    }
}

// A file cut inside its last block: what is left of the block is named
// with the descriptor skipped for it, not as leftovers of an earlier run.
TEST(RawConvHostile, WhatACutFileKeepsOfItsLastBlockIsNamedWithItsDescriptor) {
    test::Scratch dir;
    auto file = test::captureImage(cleanCaptures());
    const formats::tBlockDesc last = test::descriptorOf(file, 35);
    file.resize(static_cast<size_t>(last.Offs) + 1000);
    dir.write("disk.raw", file);
    const Result r = rawconv({dir.path("disk.raw")});
    EXPECT_EQ(r.code, 141) << what(r);
    EXPECT_TRUE(r.hasLine("В блоках пропущенных описателей 1000 байт в 1 участке:")) << what(r);
    EXPECT_TRUE(r.hasLine("  байты " + std::to_string(last.Offs) + ".." +
                          std::to_string(last.Offs + 999) + " - описатель 35"))
        << what(r);
    EXPECT_EQ(r.lineStarting("Вне оглавления"), "") << what(r);
}

TEST(RawConvHostile, UnlistedBytesAndGapsInTheTableAreReportedNotErrors) {
    test::Scratch dir;
    auto file = test::captureImage(cleanCaptures(), 20000);
    // Descriptor 3 freed: its block is unlisted, and 4 on follow a free one.
    test::putDescriptor(file, 3, {});
    dir.write("disk.raw", file);
    const Result r = rawconv({dir.path("disk.raw")});
    EXPECT_EQ(r.code, 0) << what(r);
    const auto d2 = test::descriptorOf(file, 2), d4 = test::descriptorOf(file, 4);
    const std::string lines[] = {
        "Занятых описателей после свободного: 32 (первый - 4), их блоки взяты как есть.",
        "  байты " + std::to_string(d2.Offs + d2.Size) + ".." + std::to_string(d4.Offs - 1),
        "  байты " + std::to_string(file.size() - 20000) + ".." + std::to_string(file.size() - 1),
        "Треки без захватов: 2",
    };
    for (const std::string& line : lines) EXPECT_TRUE(r.hasLine(line)) << line << "\n" << what(r);
    const std::string unlisted = r.lineStarting(
        "Вне оглавления " + std::to_string(d4.Offs - d2.Offs - d2.Size + 20000) + " байт");
    const std::string tail = " в 2 участках - остатки запуска, не записавшего оглавление:";
    ASSERT_GT(unlisted.size(), tail.size()) << what(r);
    EXPECT_EQ(unlisted.substr(unlisted.size() - tail.size()), tail);
}

// Whatever the bytes, the run ends with a known code and never writes a
// file it should not; the table and the blocks are noise of a fixed seed.
TEST(RawConvHostile, NoiseNeverCrashesOrHangs) {
    test::Scratch dir;
    uint32_t x = 7;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return static_cast<uint8_t>(x >> 24);
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> fill;
    };
    const Case cases[] = {
        {"noise for a table",
         [&](std::vector<uint8_t>& f) {
             for (size_t i = formats::kCaptureTableOffset; i < formats::kCaptureBlocksOffset; ++i)
                 f[i] = next();
         }},
        {"small noisy descriptors",
         [&](std::vector<uint8_t>& f) {
             for (size_t n = 1; n <= formats::kCaptureDescriptors; ++n)
                 test::putDescriptor(
                     f, n,
                     {static_cast<uint8_t>(next() % 72), next(), static_cast<uint16_t>(next() * 40),
                      static_cast<int32_t>(formats::kCaptureBlocksOffset + next() * 1000 +
                                           next())});
         }},
        {"noise for blocks",
         [&](std::vector<uint8_t>& f) {
             for (size_t i = formats::kCaptureBlocksOffset; i < f.size(); ++i) f[i] = next();
         }},
        {"every block one field mark after another",
         [&](std::vector<uint8_t>& f) {
             const uint8_t marks[] = {0xD5, 0xAA, 0x96, 0xFF, 0xFE, 0xD5, 0xAA, 0xAD};
             for (size_t i = formats::kCaptureBlocksOffset; i < f.size(); ++i) f[i] = marks[i % 8];
         }},
        {"every descriptor the same block",
         [&](std::vector<uint8_t>& f) {
             const formats::tBlockDesc d = test::descriptorOf(f, 1);
             for (size_t n = 2; n <= formats::kCaptureDescriptors; ++n)
                 test::putDescriptor(f, n, d);
         }},
    };
    const auto base = test::captureImage(cleanCaptures(), 200000);
    for (const Case& c : cases) {
        auto file = base;
        c.fill(file);
        dir.write("disk.raw", file);
        for (const char* out : {"", "out.dsk", "out.woz", "out.nib"}) {
            std::vector<std::string> args = {dir.path("disk.raw")};
            if (*out) args.push_back(dir.path(out));
            const Result r = rawconv(args);
            EXPECT_TRUE(r.code == 0 || r.code == 141) << c.what << " " << out << "\n" << what(r);
            if (*out) {
                EXPECT_TRUE(dir.exists(out)) << c.what << " " << out;
            }
        }
        EXPECT_EQ(dir.read("disk.raw"), file) << c.what;
    }
}

// ------------------------------------------------ arguments and files

TEST(RawConvArguments, WrongArgumentsAndOutputsThatAreTheInput) {
    test::Scratch dir;
    const auto file = test::captureImage(cleanCaptures());
    dir.write("disk.raw", file);
    fs::create_hard_link(dir.path("disk.raw"), dir.path("hard.dsk"));
    fs::create_symlink(dir.path("disk.raw"), dir.path("soft.woz"));
    const std::string in = dir.path("disk.raw");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string console;
    };
    const Case cases[] = {
        {{}, 100, "Укажите имя файла образа захватов !\n"},
        {{""}, 100, "Укажите имя файла образа захватов !\n"},
        {{in, dir.path("a.dsk"), dir.path("b.dsk")},
         24,
         "Аргументов больше двух: укажите образ захватов и, если нужно, файл результата.\n"},
        {{in, dir.path("out.img")},
         24,
         "Тип файла \"" + dir.path("out.img") +
             "\" не известен: укажите .dsk, .do, .po, .d13, .nib, .nb2 или .woz.\n"},
        {{in, ""}, 24, "Тип файла \"\" не известен: укажите .dsk, .do, .po, .d13, .nib, .nb2 или .woz.\n"},
        {{in, in}, 25, "Файл \"" + in + "\" - это сам образ захватов, писать в него нельзя.\n"},
        {{in, dir.path("hard.dsk")},
         25,
         "Файл \"" + dir.path("hard.dsk") + "\" - это сам образ захватов, писать в него нельзя.\n"},
        {{in, dir.path("soft.woz")},
         25,
         "Файл \"" + dir.path("soft.woz") + "\" - это сам образ захватов, писать в него нельзя.\n"},
        {{dir.path("missing.raw"), dir.path("out.dsk")},
         2,
         "Ошибка файла \"" + dir.path("missing.raw") + "\": код 2 (No such file or directory)\n"},
    };
    for (const Case& c : cases) {
        const Result r = rawconv(c.args);
        EXPECT_EQ(r.code, c.code) << what(r);
        EXPECT_EQ(r.console, cp866(c.console));
    }
    EXPECT_EQ(dir.read("disk.raw"), file);
    EXPECT_FALSE(dir.exists("out.dsk"));

    // The same file under its own name, with a .dsk extension.
    dir.write("self.dsk", file);
    const Result self = rawconv({dir.path("self.dsk"), dir.path("self.dsk")});
    EXPECT_EQ(self.code, 25) << what(self);
    EXPECT_EQ(dir.read("self.dsk"), file);
}

TEST(RawConvArguments, OutputFileErrorsFollowTheFileErrorConvention) {
    test::Scratch dir;
    dir.write("disk.raw", test::captureImage(cleanCaptures()));
    const std::string out = dir.path("out.woz");
    // An OUT in a folder that is not there, also through a link, ends the run
    // before a single track line.
    fs::create_symlink(dir.path("nowhere/out.dsk"), dir.path("lost.dsk"));
    for (const std::string& name : {dir.path("nowhere/out.dsk"), dir.path("lost.dsk")}) {
        const Result r = rawconv({dir.path("disk.raw"), name});
        EXPECT_EQ(r.code, 3) << what(r);
        EXPECT_EQ(r.console,
                  cp866("Ошибка файла \"" + name + "\": код 3 (No such file or directory)\n"));
    }
    {
        // A good image stays as it was when the new one cannot be written
        // whole, and no temporary file is left beside it.
        const std::vector<uint8_t> good(1000, 0x5A);
        dir.write("out.woz", good);
        pc::PosixFileSystem posix;
        pc::FaultyFileSystem faulty(posix);
        faulty.onlyFor(out);
        faulty.diskFullAfter(1000);
        const Result r = rawconv({dir.path("disk.raw"), out}, &faulty);
        EXPECT_EQ(r.code, 101) << what(r);
        EXPECT_TRUE(r.hasLine("Ошибка файла \"" + out + "\": код 101 (No space left on device)"))
            << what(r);
        EXPECT_EQ(dir.read("out.woz"), good);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("")), {}), 3);
    }
    {
        pc::PosixFileSystem posix;
        pc::FaultyFileSystem faulty(posix);
        faulty.onlyFor(dir.path("disk.raw"));
        faulty.shortReadAt(3);
        const Result r = rawconv({dir.path("disk.raw"), out}, &faulty);
        EXPECT_EQ(r.code, 100) << what(r);
        EXPECT_NE(r.console.find(cp866("Ошибка файла \"" + dir.path("disk.raw") + "\": код 100")),
                  std::string::npos)
            << what(r);
    }
}

TEST(RawConvArguments, OptionsAndHelp) {
    std::string error;
    const auto line =
        rawconv::parseCommandLine({"rawconv", "--utf8", "disk.raw", "--", "--odd.dsk"}, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->encoding, pc::ConsoleEncoding::Utf8);
    EXPECT_EQ(line->args, (std::vector<std::string>{"disk.raw", "--odd.dsk"}));
    for (const char* bad : {"--bridge=sim", "--sim-faults=x", "--utf8=1", "--cp"}) {
        EXPECT_FALSE(rawconv::parseCommandLine({"rawconv", bad, "disk.raw"}, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
    const std::string help = rawconv::helpText();
    for (const char* code : {" 0 done", "141 done", "100 no file name", "142", "24 more than two",
                             "25 OUT is FILE", "64 an unknown option"})
        EXPECT_NE(help.find(code), std::string::npos) << code;
}

}  // namespace

namespace {

// The simulator refuses a capture image cut before its table, whatever the
// file is called, and builds a diskette from the sound blocks of one with a
// bad descriptor.
TEST(RawConvRoad, SimulatorTakesCaptureImagesByTheirSignature) {
    test::Scratch dir;
    auto file = test::captureImage(cleanCaptures());
    const std::vector<uint8_t> cut(file.begin(), file.begin() + 1000);
    dir.write("cut.dsk", cut);
    const test::RunResult refused =
        imgread({"--bridge=sim:" + dir.path("cut.dsk"), dir.path("out.dsk")});
    EXPECT_EQ(refused.code, 66) << pc::cp866ToUtf8(refused.console);
    EXPECT_NE(refused.diagnostics.find(dir.path("cut.dsk") +
                                       ": a capture image that ends before its table"),
              std::string::npos)
        << refused.diagnostics;
    EXPECT_FALSE(dir.exists("out.dsk"));

    formats::tBlockDesc d = test::descriptorOf(file, 4);
    d.Size = 10001;
    test::putDescriptor(file, 4, d);
    dir.write("disk.img", file);
    const test::RunResult read =
        imgread({"--bridge=sim:" + dir.path("disk.img"), dir.path("out.dsk")});
    EXPECT_EQ(read.code, 0) << pc::cp866ToUtf8(read.console) << read.diagnostics;
    const auto out = dir.read("out.dsk");
    const auto image = madeImage();
    ASSERT_EQ(out.size(), image.size());
    for (int t = 0; t < kTracks; ++t)
        for (int s = 0; s < kSectors; ++s)
            EXPECT_EQ(sectorAt(out, t, s),
                      t == 3 ? std::vector<uint8_t>(256, 0xBD) : sectorAt(image, t, s))
                << "track " << t << " sector " << s;
}

}  // namespace
