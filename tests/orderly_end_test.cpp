// Runs cut short, as users and scripts cut them: a signal in the middle of
// a run ends it in order, exactly as Esc would at that moment, with 128 and
// the signal's number as the exit code and the report and map written; a
// run killed outright leaves every image it was replacing as it was; a
// pipe that closes early or a file-size limit is a write that fails, said
// and ended like a full disk, with no temporary file left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "src/imgread/ImgRead.h"
#include "src/imgreadx/ImgReadX.h"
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
    EXPECT_EQ(test::xmlErrors(first.path("signal.svg")), "");
    EXPECT_FALSE(first.exists("out.part"));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SignalMidRun,
    ::testing::Values(StopCase{&kImgReadX, SIGINT}, StopCase{&kImgReadX, SIGTERM},
                      StopCase{&kImgReadX, SIGHUP}, StopCase{&kTrackRaw, SIGINT},
                      StopCase{&kTrackRaw, SIGTERM}, StopCase{&kTrackRaw, SIGHUP},
                      StopCase{&kImgWrite, SIGINT}, StopCase{&kImgWrite, SIGTERM},
                      StopCase{&kImgWrite, SIGHUP}),
    [](const auto& info) {
        return std::string(info.param.program->name) + signalWord(info.param.signal);
    });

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
