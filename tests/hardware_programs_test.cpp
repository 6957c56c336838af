// Whole programs through the real hardware backends, DirectPort over port
// I/O and PpdevPort over a ppdev device, with the simulated bridge behind
// their primitives: the same runs as on the simulated PC, the same images,
// and the accesses that the link fixes, in their order.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/ImageFiles.h"
#include "launch/Launch.h"
#include "lib/pc/PosixFiles.h"
#include "src/imgread/ImgRead.h"
#include "src/imgwrite/ImgWrite.h"
#include "src/trackraw/TrackRaw.h"
#include "tests/ProgramRun.h"
#include "tests/SimHardware.h"

namespace {

using test::Scratch;

struct Program {
    const char* name;
    launch::ProgramInfo info;
    launch::ProgramBody body;
    // The arguments, given the scratch folder; the file the run leaves.
    std::vector<std::string> (*args)(const Scratch& dir);
    const char* output;
};

const Program kPrograms[] = {
    {"imgread",
     {"imgread", "IMAGE", ""},
     [](pc::Pc& pc, const std::vector<std::string>& a) { imgread::ImgRead(pc).run(a); },
     [](const Scratch& dir) { return std::vector<std::string>{dir.path("out.dsk")}; },
     "out.dsk"},
    {"imgwrite",
     {"imgwrite", "[-f] IMAGE", ""},
     [](pc::Pc& pc, const std::vector<std::string>& a) { imgwrite::ImgWrite(pc).run(a); },
     [](const Scratch& dir) {
         dir.write("in.dsk", test::patternImage(7));
         return std::vector<std::string>{dir.path("in.dsk")};
     },
     "disk.dsk"},
    {"trackraw",
     {"trackraw", "IMAGE [FIRST [LAST]]", ""},
     [](pc::Pc& pc, const std::vector<std::string>& a) { trackraw::TrackRaw(pc).run(a); },
     [](const Scratch& dir) {
         return std::vector<std::string>{dir.path("out.raw"), "0", "1"};
     },
     "out.raw"},
};

enum class Backend { DirectIo, Ppdev };

struct Outcome {
    int code = -1;
    std::string console;
    std::string diagnostics;
    std::vector<uint8_t> output;
};

Outcome runOn(const Program& program, const std::vector<std::string>& platform, const Scratch& dir,
              test::SimBench* bench) {
    std::vector<std::string> argv = {program.name};
    argv.insert(argv.end(), platform.begin(), platform.end());
    const auto args = program.args(dir);
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    const auto options = launch::parseOptions(argv, error);
    EXPECT_TRUE(options) << error;
    Outcome run;
    if (!options) return run;
    pc::CaptureSink sink;
    pc::PosixFileSystem files;
    std::ostringstream err;
    if (bench) {
        test::SimHardwareHost host(*bench);
        run.code = launch::run(program.info, *options, program.body, sink, files, err, &host);
        // What imgwrite left on the diskette, saved as the simulator saves it.
        if (std::string(program.output) == "disk.dsk") {
            std::string why;
            std::vector<std::string> warnings;
            EXPECT_TRUE(formats::saveDiskette(bench->disk, dir.path("disk.dsk"), why, warnings))
                << why;
        }
    } else {
        run.code = launch::run(program.info, *options, program.body, sink, files, err);
    }
    run.console = sink.bytes();
    run.diagnostics = err.str();
    run.output = dir.read(program.output);
    return run;
}

class ThroughTheBackend : public ::testing::TestWithParam<std::tuple<const Program*, Backend>> {};

TEST_P(ThroughTheBackend, RunsAsOnTheSimulatedPcWithTheLinksAccesses) {
    const Program& program = *std::get<0>(GetParam());
    const Backend backend = std::get<1>(GetParam());
    const bool ppdev = backend == Backend::Ppdev;
    const bool writes = std::string(program.output) == "disk.dsk";

    Scratch simDir;
    std::vector<std::string> simPlatform = {"--bridge=sim", "--sim-seed=1"};
    if (writes) simPlatform.push_back("--sim-save=" + simDir.path("disk.dsk"));
    const Outcome expected = runOn(program, simPlatform, simDir, nullptr);
    ASSERT_EQ(expected.code, 0) << expected.diagnostics;
    ASSERT_FALSE(expected.output.empty());

    Scratch dir;
    test::SimBench bench(1);
    const Outcome got = runOn(program, {ppdev ? "--bridge=ppdev" : "--bridge=io"}, dir, &bench);
    EXPECT_EQ(got.code, expected.code);
    EXPECT_EQ(got.diagnostics, test::noKeyboardLine(program.name));
    EXPECT_TRUE(got.output == expected.output) << "the file differs from the simulated PC's";
    EXPECT_EQ(got.console, expected.console);

    EXPECT_EQ(bench.wrongControl, 0) << "a control or status value outside the link's";
    EXPECT_EQ(bench.foreignPorts, 0) << "a register the link never uses";
    ASSERT_GE(bench.controlWrites.size(), 2u);
    EXPECT_EQ(bench.controlWrites[0].value, 0x00);
    EXPECT_EQ(bench.controlWrites[1].value, 0x04);
    EXPECT_GE(bench.controlWrites[1].at - bench.controlWrites[0].at, 2'000'000'000)
        << "INIT held for the link reset's 2 s";

    // The claim, the privilege step, then the probe's accesses as the link
    // makes them: INIT low and high, cmd_Version (10, 1) with the status
    // cleared before and read after each byte, then the version text.
    std::vector<std::string> start;
    if (ppdev) {
        start = {"open /dev/parport0", "PPEXCL", "PPCLAIM", "PPGETMODES", "PPSETMODE EPP",
                 "drop privileges", "PPWCONTROL 00", "PPWCONTROL 04",
                 // status writes are the port's own flag: only reads reach the device
                 "PPRSTATUS", "write 0A", "PPRSTATUS", "write 01", "PPRSTATUS", "read", "PPRSTATUS",
                 "read"};
    } else {
        start = {"grant 889+2", "grant 892+1", "grant 1914+1", "drop privileges", "out 37A 00",
                 "out 37A 04",  "out 379 01",  "in 379",       "out 37C 0A",      "in 379",
                 "out 379 01",  "in 379",      "out 37C 01",   "in 379",          "out 379 01",
                 "in 379",      "in 37C",      "in 379",       "out 379 01"};
    }
    ASSERT_GE(bench.log.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(bench.log.begin(), bench.log.begin() + start.size()), start);
    if (ppdev) {
        // Compatibility mode before the release: the kernel's close has no
        // EPP mode to leave, so no INIT pulse reaches the bridge.
        const std::vector<std::string> end = {"PPSETMODE COMPAT", "PPRELEASE", "close"};
        ASSERT_GE(bench.log.size(), end.size());
        EXPECT_EQ(std::vector<std::string>(bench.log.end() - 3, bench.log.end()), end);
        EXPECT_EQ(bench.controlWrites.back().value, 0x04) << "INIT left low";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ThroughTheBackend,
                         ::testing::Combine(::testing::Values(&kPrograms[0], &kPrograms[1],
                                                              &kPrograms[2]),
                                            ::testing::Values(Backend::DirectIo, Backend::Ppdev)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)->name) +
                                    (std::get<1>(info.param) == Backend::Ppdev ? "Ppdev"
                                                                               : "DirectIo");
                         });

}  // namespace

namespace {

// Started as root, a run could write where its user may not: the record's
// files are checked again once the run has given root up, and refused then
// before the bridge hears anything. Here giving up root takes the report's
// folder away, as becoming a user without the right to it would.
TEST(ThroughTheBackend, TheRecordsFilesAreCheckedAgainAsTheRunsUser) {
    Scratch dir;
    std::filesystem::create_directory(dir.path("reports"));
    const std::vector<std::string> argv = {
        "imgread", "--bridge=io", "--report=" + dir.path("reports/r.json"), dir.path("out.dsk")};
    std::string error;
    const auto options = launch::parseOptions(argv, error);
    ASSERT_TRUE(options) << error;
    test::SimBench bench(1);
    test::SimHardwareHost host(bench);
    host.whenDropping = [&] { std::filesystem::remove(dir.path("reports")); };
    pc::CaptureSink sink;
    pc::PosixFileSystem files;
    std::ostringstream err;
    const int code =
        launch::run(kPrograms[0].info, *options, kPrograms[0].body, sink, files, err, &host);
    EXPECT_EQ(code, launch::kExitBadOptions);
    EXPECT_NE(
        err.str().find("--report=" + dir.path("reports/r.json") + ": cannot be written there"),
        std::string::npos)
        << err.str();
    EXPECT_EQ(sink.bytes(), "") << "the probe ran";
    EXPECT_TRUE(bench.controlWrites.empty()) << "the bridge was reset";
    EXPECT_FALSE(dir.exists("out.dsk"));
}

}  // namespace
