// Runs cut short, as users and scripts cut them: a signal in the middle of
// a run ends it in order at the end of the pass in progress, as Esc would
// there (exactly as Esc pressed at that moment, where the program looks at
// the keyboard after every pass or the track reads in one pass; a reader's
// long track is stored with what its first passes read), with 128 and the
// signal's number as the exit code and the report and map written; a
// run killed outright leaves every image it was replacing as it was; a
// pipe that closes early or a file-size limit is a write that fails, said
// and ended like a full disk, with no temporary file left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/ImageFiles.h"
#include "launch/Launch.h"
#include "lib/pc/PosixFiles.h"
#include "lib/pc/TerminalSink.h"
#include "lib/pc/linux/ExitGuard.h"
#include "sim/SampleDisk.h"
#include "src/imgread/ImgRead.h"
#include "src/imgreadx/ImgReadX.h"
#include "src/imgverify/ImgVerify.h"
#include "src/imgwrite/ImgWrite.h"
#include "src/rawconv/CommandLine.h"
#include "src/trackraw/TrackRaw.h"
#include "tests/CaptureFiles.h"
#include "tests/ProgramRun.h"
#include "tests/RecordTools.h"

namespace {

using test::Scratch;

// The real programs, as a shell runs them.
std::string binary(const std::string& program) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / program).string();
}

int shell(const std::string& script) {
    const int status = std::system(("bash -c '" + script + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> namesIn(const Scratch& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path("")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Program {
    const char* name;
    launch::RecordedBody body;
    // The program's own arguments, given the scratch folder, which holds
    // in.dsk (a sector image) and out (an old file the run replaces or adds
    // to).
    std::vector<std::string> (*args)(const Scratch& dir);
};

const Program kImgReadX{"imgreadx", launch::bodyOf<imgreadx::ImgReadX>(),
                        [](const Scratch& d) { return std::vector<std::string>{d.path("out")}; }};
const Program kTrackRaw{"trackraw", launch::bodyOf<trackraw::TrackRaw>(),
                        [](const Scratch& d) { return std::vector<std::string>{d.path("out")}; }};
const Program kImgWrite{"imgwrite", launch::bodyOf<imgwrite::ImgWrite>(), [](const Scratch& d) {
                            return std::vector<std::string>{d.path("in.dsk")};
                        }};
const Program kImgRead{"imgread", launch::bodyOf<imgread::ImgRead>(),
                       [](const Scratch& d) { return std::vector<std::string>{d.path("out")}; }};
const Program kImgVerify{"imgverify", launch::bodyOf<imgverify::ImgVerify>(), [](const Scratch& d) {
                             return std::vector<std::string>{d.path("in.dsk")};
                         }};
const Program kImgVerify13{
    "imgverify", launch::bodyOf<imgverify::ImgVerify>(),
    [](const Scratch& d) { return std::vector<std::string>{d.path("m.d13")}; }};

// A whole program on the simulator, with the process's stop signals taken
// over as its main() takes them.
test::RunResult runStoppable(const Program& program, std::vector<std::string> platform,
                             const Scratch& dir) {
    std::vector<std::string> argv = {program.name};
    argv.insert(argv.end(), platform.begin(), platform.end());
    const auto own = program.args(dir);
    argv.insert(argv.end(), own.begin(), own.end());
    std::string error;
    const auto options = launch::parseOptions(argv, error);
    EXPECT_TRUE(options) << error;
    test::RunResult result;
    if (!options) return result;
    const pc::hw::StopSignals stop;
    pc::CaptureSink sink;
    pc::PosixFileSystem files;
    std::ostringstream err;
    const launch::ProgramInfo info{program.name, "", ""};
    result.code =
        launch::run(info, *options, program.body, sink, files, err, {}, nullptr, &stop);
    result.console = sink.bytes();
    result.diagnostics = err.str();
    return result;
}

// The same run twice from the same files: once stopped by `stop` (a plan
// line), once by Esc pressed at the same moment.
struct Pair {
    test::RunResult byEsc, bySignal;
    std::vector<uint8_t> escOut, signalOut;
    std::string escTrace, signalTrace;
};

struct StopCase {
    const Program* program;
    int signal;
};

std::string signalWord(int signal) {
    return signal == SIGINT ? "INT" : signal == SIGTERM ? "TERM" : "HUP";
}

class SignalMidRun : public ::testing::TestWithParam<StopCase> {};

TEST_P(SignalMidRun, EndsTheRunAsEscDoesWith128PlusItsNumber) {
    const Program& program = *GetParam().program;
    const int signal = GetParam().signal;
    const bool writes = std::string(program.name) == "imgwrite";
    // The old file: a whole image that the run replaces (a capture image
    // for trackraw, which adds to it).
    Scratch first;
    first.write("in.dsk", test::patternImage(3));
    if (std::string(program.name) == "trackraw") {
        first.write("out", test::captureImage({}));
    } else {
        first.write("out", test::patternImage(4));
    }
    const std::vector<uint8_t> old = first.read("out");

    auto once = [&](const std::string& plan, const std::string& name) {
        Scratch& dir = first;
        dir.write("out", old);
        dir.writeText("plan", plan);
        std::vector<std::string> platform = {
            writes ? "--bridge=sim:blank" : "--bridge=sim", "--sim-faults=" + dir.path("plan"),
            "--sim-trace=" + dir.path(name + ".trace"), "--report=" + dir.path(name + ".json"),
            "--map=" + dir.path(name + ".svg")};
        if (writes) platform.push_back("--sim-save=" + dir.path(name + ".woz"));
        return runStoppable(program, platform, dir);
    };
    Pair p;
    p.byEsc = once("key esc on-track 3\n", "esc");
    p.escOut = first.read(writes ? "esc.woz" : "out");
    p.bySignal = once("signal " + signalWord(signal) + " on-track 3\n", "signal");
    p.signalOut = first.read(writes ? "signal.woz" : "out");

    ASSERT_EQ(p.byEsc.code, 0) << p.byEsc.diagnostics;
    EXPECT_EQ(p.bySignal.code, 128 + signal) << p.bySignal.diagnostics;
    EXPECT_EQ(p.bySignal.console, p.byEsc.console);
    // The same commands at the same moments, the drive's stop among them.
    const std::string trace = test::fileText(first.path("signal.trace"));
    EXPECT_EQ(trace, test::fileText(first.path("esc.trace")));
    EXPECT_NE(trace.find("(fdStop)"), std::string::npos);
    // The file as Esc leaves it: whole, with the tracks read by then.
    EXPECT_TRUE(p.signalOut == p.escOut) << "the file differs from the Esc run's";
    EXPECT_NE(p.signalOut, old) << "the run never got as far as its file";
    const auto report = test::readReport(first.path("signal.json"));
    EXPECT_EQ(report["ending"]["how"], "signal");
    EXPECT_EQ(report["ending"]["exit_code"], 128 + signal);
    // A stop in a track's last pass cuts nothing short: the tracks are
    // recorded as the Esc run's.
    EXPECT_EQ(report["tracks"], test::readReport(first.path("esc.json"))["tracks"]);
    EXPECT_EQ(test::xmlErrors(first.path("signal.svg")), "");
    EXPECT_FALSE(first.exists("out.part"));
}

// Track 3 of the sample reads in imgread's first pass; trackraw looks at
// the keyboard after every stored pass, imgwrite after every written track.
INSTANTIATE_TEST_SUITE_P(
    Programs, SignalMidRun,
    ::testing::Values(StopCase{&kImgRead, SIGINT}, StopCase{&kImgRead, SIGTERM},
                      StopCase{&kImgRead, SIGHUP}, StopCase{&kTrackRaw, SIGINT},
                      StopCase{&kTrackRaw, SIGTERM}, StopCase{&kTrackRaw, SIGHUP},
                      StopCase{&kImgWrite, SIGINT}, StopCase{&kImgWrite, SIGTERM},
                      StopCase{&kImgWrite, SIGHUP}),
    [](const auto& info) {
        return std::string(info.param.program->name) + signalWord(info.param.signal);
    });

// A signal during the first pass of a track that takes many: the reader
// ends the track after that pass, not after up to 40 more (imgreadx's 83
// seconds on the sample's track 17), stores (compares) it with what it has,
// and ends the run as Esc after that track would.
struct LongTrackCase {
    const char* name;
    const Program* program;
    std::string bridge;  // --bridge=, a file in the scratch folder after "sim:"
    std::string faults;  // plan lines besides the stop
    int track;
    int signal;
};

class SignalInALongTrack : public ::testing::TestWithParam<LongTrackCase> {};

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string trackHead(int track) {
    char head[24];
    std::snprintf(head, sizeof head, "Track #%3d", track);
    return head;
}

TEST_P(SignalInALongTrack, EndsTheTrackAfterThePassInProgressAndStoresIt) {
    const LongTrackCase& c = GetParam();
    const bool verifies = std::string(c.program->name) == "imgverify";
    Scratch dir;
    // imgverify's images: the sample's sectors as they were written (its
    // damaged sector among them), and a 13-sector image that the simulator
    // also records as the diskette.
    dir.write("in.dsk", sim::sampleImage());
    std::vector<uint8_t> thirteen = test::patternImage(13);
    thirteen.resize(35 * 13 * 256);
    dir.write("m.d13", thirteen);
    const std::string bridge =
        c.bridge.starts_with("sim:") ? "sim:" + dir.path(c.bridge.substr(4)) : c.bridge;

    auto once = [&](const std::string& stop, const std::string& name) {
        dir.writeText("plan", c.faults + stop + " on-track " + std::to_string(c.track) + "\n");
        return runStoppable(
            *c.program,
            {"--bridge=" + bridge, "--sim-faults=" + dir.path("plan"),
             "--sim-trace=" + dir.path(name + ".trace"), "--report=" + dir.path(name + ".json"),
             "--map=" + dir.path(name + ".svg")},
            dir);
    };
    const test::RunResult esc = once("key esc", "esc");
    const std::vector<uint8_t> escOut = dir.read("out");
    const test::RunResult stopped = once("signal " + signalWord(c.signal), "signal");
    const std::vector<uint8_t> out = dir.read("out");
    EXPECT_EQ(stopped.code, 128 + c.signal) << stopped.diagnostics;

    // The same run up to the track; of it, the pass in progress; then the end.
    const std::string head = trackHead(c.track);
    const size_t at = stopped.console.find(head);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(stopped.console.substr(0, at), esc.console.substr(0, at));
    EXPECT_EQ(occurrences(stopped.console, head), 1u) << pc::cp866ToUtf8(stopped.console);
    EXPECT_GT(occurrences(esc.console, head), 1u) << "the track reads in one pass: no test";
    EXPECT_EQ(stopped.console.find(trackHead(c.track + 1)), std::string::npos);
    EXPECT_NE(stopped.console.find(test::cp866("Время чтения:")), std::string::npos);
    // The bridge heard the same until the head went to the track, one pass
    // there, and the drive's stop last.
    const std::string trace = test::fileText(dir.path("signal.trace"));
    const std::string escTrace = test::fileText(dir.path("esc.trace"));
    const std::string move = "(MoveHeadTo) " + std::to_string(2 * c.track) + "\n";
    const size_t moved = trace.find(move);
    ASSERT_NE(moved, std::string::npos);
    EXPECT_EQ(trace.substr(0, moved), escTrace.substr(0, moved));
    EXPECT_EQ(occurrences(trace, move), 1u);
    ASSERT_GT(trace.size(), 1u);
    const std::string lastLine = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
    EXPECT_NE(lastLine.find("(fdStop)"), std::string::npos) << lastLine;

    // The record: the track has its one pass; what it had not read is
    // interrupted, not unread, and in no list of unread sectors.
    EXPECT_EQ(test::schemaErrors(dir.path("signal.json")), "");
    EXPECT_EQ(test::xmlErrors(dir.path("signal.svg")), "");
    const auto report = test::readReport(dir.path("signal.json"));
    EXPECT_EQ(report["ending"]["how"], "signal");
    EXPECT_EQ(report["ending"]["exit_code"], 128 + c.signal);
    const auto& track = report["tracks"][c.track];
    EXPECT_EQ(track["passes"].size(), 1u);
    ASSERT_TRUE(track["sectors"].contains("interrupted")) << track["sectors"].dump();
    const std::vector<int> cut = track["sectors"]["interrupted"].get<std::vector<int>>();
    EXPECT_FALSE(cut.empty());
    for (const auto& u : report["summary"]["unread"]) EXPECT_NE(u["track"], c.track) << u.dump();
    for (int t = 0; t < 35; ++t) {
        const auto& sectors = report["tracks"][t]["sectors"];
        if (t < c.track) {
            EXPECT_FALSE(sectors.contains("interrupted")) << t;
        } else if (t > c.track) {
            EXPECT_EQ(sectors.size(), 1u) << t << " " << sectors.dump();
        }
    }

    if (verifies) {
        // No finding made of the sectors the stop left: shown as such, and
        // the exit code is the signal's rather than 216's.
        EXPECT_EQ(occurrences(stopped.console, " ~~"), cut.size());
        char line[64];
        std::snprintf(line, sizeof line, "%4zu, трек %d\n", cut.size(), c.track);
        EXPECT_NE(stopped.console.find(test::cp866(std::string("не дочитаны:      ") + line)),
                  std::string::npos)
            << pc::cp866ToUtf8(stopped.console);
        return;
    }
    // The image: the Esc run's records up to the track, and of the track
    // the sectors read, the others 0xBD.
    const size_t record = 4096, sector = 256;
    ASSERT_EQ(out.size(), (c.track + 1) * record);
    ASSERT_EQ(escOut.size(), out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.track * record, escOut.begin()));
    for (int s = 0; s < 16; ++s) {
        const auto begin = out.begin() + static_cast<long>(c.track * record + s * sector);
        if (std::find(cut.begin(), cut.end(), s) != cut.end()) {
            EXPECT_TRUE(std::all_of(begin, begin + sector, [](uint8_t b) { return b == 0xBD; }))
                << "sector " << s;
        } else {
            EXPECT_TRUE(std::equal(begin, begin + sector, escOut.begin() + (begin - out.begin())))
                << "sector " << s;
        }
    }
    EXPECT_FALSE(dir.exists("out.part"));
}

INSTANTIATE_TEST_SUITE_P(Readers, SignalInALongTrack,
                         ::testing::Values(
                             // The sample's track 17: a damaged sector, and sectors read once in
                             // imgreadx's first pass.
                             LongTrackCase{"ImgreadxINT", &kImgReadX, "sim", "", 17, SIGINT},
                             LongTrackCase{"ImgreadxTERM", &kImgReadX, "sim", "", 17, SIGTERM},
                             LongTrackCase{"ImgreadxHUP", &kImgReadX, "sim", "", 17, SIGHUP},
                             // The bridge falls silent in that pass: the stop is taken after the
                             // link reset, before the pass is made again.
                             LongTrackCase{"ImgreadxLinkFaultINT", &kImgReadX, "sim",
                                           "hang 320500\n", 17, SIGINT},
                             LongTrackCase{"ImgreadINT", &kImgRead, "sim", "", 17, SIGINT},
                             LongTrackCase{"ImgverifyTERM", &kImgVerify, "sim", "", 17, SIGTERM},
                             // The 13-sector road: the first capture of track 5 (the sixth of the
                             // run) is cut short after 2,500 bytes.
                             LongTrackCase{"ImgverifyThirteenSectorsHUP", &kImgVerify13,
                                           "sim:m.d13", "raw-length 6 2500\n", 5, SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The files of a run, raising `signal` at the first read of the file named
// `at`: a signal that comes while rawconv works.
class SignalAtRead final : public pc::FileSystem {
public:
    SignalAtRead(std::string at, int signal) : at_(std::move(at)), signal_(signal) {}
    std::unique_ptr<pc::File> open(std::string_view name, pc::OpenMode mode,
                                   pc::FileStatus& status) override {
        auto file = posix_.open(name, mode, status);
        if (file && name == at_ && signal_ != 0) {
            ::raise(signal_);
            signal_ = 0;
        }
        return file;
    }
    bool remove(std::string_view name, pc::FileStatus& status) override {
        return posix_.remove(name, status);
    }
    bool sameFile(std::string_view a, std::string_view b) override { return posix_.sameFile(a, b); }
    std::unique_ptr<pc::File> openReplacing(std::string_view name, pc::FileStatus& status,
                                            pc::ReplaceTarget target) override {
        return posix_.openReplacing(name, status, target);
    }

private:
    pc::PosixFileSystem posix_;
    std::string at_;
    int signal_;
};

TEST(SignalMidRun, RawconvEndsBetweenItsStepsAndLeavesOutAsItWas) {
    Scratch dir;
    ASSERT_EQ(
        shell(binary("trackraw") + " --bridge=sim " + dir.path("cap.raw") + " 0 3 >/dev/null"), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        dir.write("out.woz", test::patternImage(9));
        std::string error;
        const auto line = rawconv::parseCommandLine(
            {"rawconv", "--report=" + dir.path("r.json"), "--map=" + dir.path("m.svg"),
             dir.path("cap.raw"), dir.path("out.woz")},
            error);
        ASSERT_TRUE(line) << error;
        const pc::hw::StopSignals stop;
        SignalAtRead files(dir.path("cap.raw"), signal);
        pc::CaptureSink sink;
        std::ostringstream err;
        const int code = rawconv::runRawConv(*line, sink, files, err, {}, &stop);
        EXPECT_EQ(code, 128 + signal) << err.str();
        EXPECT_EQ(dir.read("out.woz"), test::patternImage(9)) << "OUT is not the old one";
        EXPECT_FALSE(dir.exists("out.woz.part"));
        const auto report = test::readReport(dir.path("r.json"));
        EXPECT_EQ(report["ending"]["how"], "signal");
        EXPECT_EQ(test::xmlErrors(dir.path("m.svg")), "");
    }
}

// imgread killed at any moment (SIGKILL: nothing of it runs) over a whole
// image: the image is the old one, byte for byte, and NAME.part holds whole
// records of what it read. Each moment is a run of its own in a child
// process, killed by the simulator's plan at that moment of disk time.
TEST(KilledRun, LeavesTheOldImageAndWholeRecordsInThePart) {
    Scratch dir;
    const std::vector<uint8_t> old = test::patternImage(21);
    // The whole run, to know the records and how long it takes.
    dir.writeText("plan", "");
    const auto whole =
        runStoppable(kImgRead, {"--bridge=sim", "--report=" + dir.path("r.json")}, dir);
    ASSERT_EQ(whole.code, 0);
    const std::vector<uint8_t> complete = dir.read("out");
    ASSERT_EQ(complete.size(), 35u * 4096);
    const double seconds = test::readReport(dir.path("r.json"))["clock"]["disk_seconds"];

    std::mt19937 random(24);
    std::uniform_real_distribution<double> moment(0.0, seconds);
    int killed = 0;
    for (int i = 0; i < 50; ++i) {
        const double at = moment(random);
        dir.write("out", old);
        std::filesystem::remove(dir.path("out.part"));
        dir.writeText("plan", "signal KILL at " + std::to_string(at) + "\n");
        const pid_t child = fork();
        if (child == 0) {
            const auto r =
                runStoppable(kImgRead, {"--bridge=sim", "--sim-faults=" + dir.path("plan")}, dir);
            _exit(r.code == 0 ? 100 : 101);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "at " << at;
        ++killed;
        EXPECT_EQ(dir.read("out"), old) << "the image changed, killed at " << at << " s";
        if (!dir.exists("out.part")) continue;  // killed before the image was opened
        const std::vector<uint8_t> part = dir.read("out.part");
        EXPECT_EQ(part.size() % 4096, 0u) << "a record cut, killed at " << at << " s";
        EXPECT_TRUE(std::equal(part.begin(), part.end(), complete.begin()))
            << "records not as read, killed at " << at << " s";
    }
    EXPECT_EQ(killed, 50);
}

// rawconv FILE OUT | head -1: the reader is gone after the first line.
// Here it is gone before the first one, so that every line meets a closed
// pipe whatever the timing; rawconv goes on and finishes.
TEST(ClosedPipe, RawconvIntoAReaderThatLeftStillWritesOutWhole) {
    Scratch dir;
    ASSERT_EQ(
        shell(binary("trackraw") + " --bridge=sim " + dir.path("cap.raw") + " 0 3 >/dev/null"), 0);
    ASSERT_EQ(shell(binary("rawconv") + " " + dir.path("cap.raw") + " " + dir.path("want.woz") +
                    " >/dev/null"),
              0);
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    close(console[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, console[1], STDOUT_FILENO);
    const std::string program = binary("rawconv");
    std::string input = dir.path("cap.raw"), output = dir.path("out.woz");
    char* argv[] = {const_cast<char*>(program.c_str()), input.data(), output.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(console[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.read("out.woz"), dir.read("want.woz"));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"cap.raw", "out.woz", "want.woz"}))
        << "a temporary file was left";
}

// A file-size limit (bash's ulimit -f, in kilobytes) makes a write fail
// with EFBIG, said as a full disk is (101); the old file stays and no
// temporary is left.
TEST(SizeLimit, IsAWriteThatFailsNotASilentDeath) {
    Scratch dir;
    ASSERT_EQ(
        shell(binary("trackraw") + " --bridge=sim " + dir.path("cap.raw") + " 0 3 >/dev/null"), 0);
    const std::vector<uint8_t> old = test::patternImage(5, 1);
    const struct {
        std::string command;
        int kilobytes;     // the limit
        std::string file;  // the file the run writes
        bool replaces;     // and had an old one that it would replace
        int code;
    } cases[] = {
        // A .woz of four tracks is 28 KB, one of the whole sample 229 KB, a
        // sector image 140 KB, a capture image with one track's four
        // captures 77 KB.
        {binary("rawconv") + " " + dir.path("cap.raw") + " " + dir.path("out.woz"), 20, "out.woz",
         true, 101},
        {binary("imgread") + " --bridge=sim " + dir.path("out.dsk"), 100, "out.dsk", true, 101},
        {binary("trackraw") + " --bridge=sim --sim-save=" + dir.path("save.woz") + " " +
             dir.path("one.raw") + " 0",
         100, "save.woz", true, launch::kExitSimSetup},
        // The table fits, the first capture does not.
        {binary("trackraw") + " --bridge=sim " + dir.path("new.raw"), 50, "new.raw", false, 101},
    };
    for (const auto& c : cases) {
        if (c.replaces) dir.write(c.file, old);
        const int code = shell("ulimit -f " + std::to_string(c.kilobytes) + "; exec " + c.command +
                               " >" + dir.path("console") + " 2>" + dir.path("errors"));
        const std::string said =
            test::fileText(dir.path("console")) + test::fileText(dir.path("errors"));
        EXPECT_EQ(code, c.code) << c.command << "\n" << said;
        EXPECT_NE(said.find("File too large"), std::string::npos) << said;
        if (c.replaces) {
            EXPECT_EQ(dir.read(c.file), old) << c.command;
        } else {
            formats::ProgramImage image;
            pc::PosixFileSystem files;
            pc::FileStatus status;
            EXPECT_TRUE(formats::readProgramImage(files, dir.path(c.file), image, status))
                << status.reason;
        }
        EXPECT_FALSE(dir.exists(c.file + ".part")) << c.command;
        std::filesystem::remove(dir.path("console"));
        std::filesystem::remove(dir.path("errors"));
    }
}

}  // namespace
