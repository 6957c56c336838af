// Whole programs at a terminal, as a user meets them: a pseudo-terminal
// that is the controlling terminal of a session of its own, a "shell" that
// gives the program the foreground and takes it back when the job stops (and
// puts the terminal into line mode then, as shells do), and the program run
// through its real main road over the direct backend, with the simulated
// bridge behind the port. The program pauses, in real time, when the head
// first reaches a chosen track, so that the test can type, stop or signal it
// in the middle of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/ImageFiles.h"
#include "formats/SectorImage.h"
#include "launch/Launch.h"
#include "src/imgread/ImgRead.h"
#include "src/imgwrite/ImgWrite.h"
#include "tests/ProgramRun.h"
#include "tests/SimHardware.h"

namespace {

using test::Scratch;

constexpr int kPatienceMs = 20'000;

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Reads exactly `size` bytes, or fewer when the writer went or the patience
// ran out.
size_t readWithin(int fd, void* buffer, size_t size, int patienceMs = kPatienceMs) {
    size_t got = 0;
    while (got < size) {
        pollfd watch{fd, POLLIN, 0};
        const int ready = poll(&watch, 1, patienceMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

void writeAllOf(int fd, const void* data, size_t size) {
    while (write(fd, data, size) < 0 && errno == EINTR) {
    }
}

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() { closeBoth(); }
    void closeBoth() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
        read = write = -1;
    }
};

// The job starts as an interactive shell starts one, with the signals the
// test relies on as they are by default and not held: it types Ctrl-C and
// Ctrl-Z and sends SIGTERM, and the shell's own SIGTTOU, ignored, is not
// handed on. The test itself may have been started with some of them
// ignored (a background job of a shell ignores SIGINT), and a program keeps
// ignored what it was started with ignored.
void startAsForegroundJob() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : {SIGINT, SIGTERM, SIGTSTP, SIGTTOU}) {
        signal(s, SIG_DFL);
        sigaddset(&held, s);
    }
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

// What the shell tells the test: the job stopped (with whether the terminal
// was as before the run at that moment), or it ended (how, and whether the
// terminal is as before the run).
struct Report {
    char kind = 0;  // 'S' stopped, 'E' ended, 0 nothing came
    int status = 0;
    bool terminalAsBefore = false;
};

struct ProgramSetup {
    const char* name;
    launch::ProgramBody body;
    std::vector<std::string> args;
    formats::Diskette disk = sim::sampleDiskette();
    int pauseTrack = 3;
    std::string saveDisk;  // where the program's process saves the diskette at the end
    bool consoleToClosedPipe = false;
    // Started with &: the job has the terminal only once fg gives it.
    bool startInBackground = false;
};

class Session {
public:
    explicit Session(ProgramSetup setup) : setup_(std::move(setup)) {}
    ~Session() {
        if (shell_ > 0) {
            kill(-shell_, SIGKILL);
            if (program_ > 0) kill(-program_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    bool start(const Scratch& dir) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
        slavePath_ = ptsname(master_);
        slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0 || tcgetattr(slave_, &before_) != 0) return false;
        shell_ = fork();
        if (shell_ == 0) runShell(dir);
        return shell_ > 0;
    }

    // Waits until the program has reached its track and paused; its pid.
    pid_t awaitPause() {
        pid_t pid = 0;
        if (readWithin(pause_.read, &pid, sizeof pid) != sizeof pid) return 0;
        program_ = pid;
        return pid;
    }
    void resume() { writeAllOf(go_.write, "g", 1); }
    void type(const std::string& keys) { writeAllOf(master_, keys.data(), keys.size()); }
    // fg of a stopped job: the terminal, then SIGCONT.
    void foreground() { writeAllOf(command_.write, "f", 1); }
    // bg of a stopped job: SIGCONT, the terminal kept by the shell.
    void background() { writeAllOf(command_.write, "b", 1); }
    // fg of a job running in the background: the terminal, and no SIGCONT.
    void foregroundRunning() { writeAllOf(command_.write, "F", 1); }

    Report next() {
        Report r;
        char kind = 0;
        if (readWithin(report_.read, &kind, 1) != 1) return r;
        int status = 0;
        char asBefore = 0;
        if (readWithin(report_.read, &status, sizeof status) != sizeof status ||
            readWithin(report_.read, &asBefore, 1) != 1)
            return r;
        r.kind = kind;
        r.status = status;
        r.terminalAsBefore = asBefore != 0;
        return r;
    }

    bool raw() const {
        termios now{};
        return tcgetattr(slave_, &now) == 0 && (now.c_lflag & ICANON) == 0;
    }
    // Whether the terminal is in the program's raw mode, within the patience.
    bool awaitRaw() {
        for (int i = 0; i < kPatienceMs / 10; ++i) {
            termios now{};
            if (tcgetattr(slave_, &now) == 0 && (now.c_lflag & ICANON) == 0) return true;
            usleep(10'000);
        }
        return false;
    }

private:
    [[noreturn]] void runShell(const Scratch& dir) {
        setsid();
        const int tty = open(slavePath_.c_str(), O_RDWR);
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(90);
        signal(SIGTTOU, SIG_IGN);
        Pipe ready;
        const pid_t program = fork();
        if (program == 0) {
            setpgid(0, 0);
            char c = 0;
            if (readWithin(ready.read, &c, 1) != 1) _exit(91);
            startAsForegroundJob();
            runProgram(tty, dir);
        }
        setpgid(program, program);
        if (!setup_.startInBackground) tcsetpgrp(tty, program);
        writeAllOf(ready.write, "r", 1);
        char command = 0;
        if (setup_.startInBackground) {
            if (readWithin(command_.read, &command, 1, 60'000) != 1) _exit(94);
            tcsetpgrp(tty, program);
        }
        for (;;) {
            int status = 0;
            if (waitpid(program, &status, WUNTRACED) < 0) {
                if (errno == EINTR) continue;
                _exit(92);
            }
            termios now{};
            const bool asBefore = tcgetattr(tty, &now) == 0 && sameSettings(now, before_);
            const char kind = WIFSTOPPED(status) ? 'S' : 'E';
            writeAllOf(report_.write, &kind, 1);
            writeAllOf(report_.write, &status, sizeof status);
            const char flag = asBefore ? 1 : 0;
            writeAllOf(report_.write, &flag, 1);
            if (kind == 'E') _exit(0);
            // As a shell does with a stopped job: the terminal back to itself,
            // in line mode, until the user says fg.
            tcsetpgrp(tty, getpgrp());
            tcsetattr(tty, TCSANOW, &before_);
            if (readWithin(command_.read, &command, 1, 60'000) != 1) _exit(93);
            if (command == 'b') {
                // Running again in the background; a later fg gives it the
                // terminal without a signal.
                kill(-program, SIGCONT);
                if (readWithin(command_.read, &command, 1, 60'000) != 1) _exit(95);
                tcsetpgrp(tty, program);
                continue;
            }
            tcsetpgrp(tty, program);
            kill(-program, SIGCONT);
        }
    }

    [[noreturn]] void runProgram(int tty, const Scratch& dir) {
        dup2(tty, 0);
        Pipe closed;
        if (setup_.consoleToClosedPipe) {
            dup2(closed.write, 1);
            close(closed.read);  // nobody reads the console
        } else {
            const int out = open(dir.path("console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
        }
        const int err = open(dir.path("diagnostics").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);

        test::SimBench bench(1, setup_.disk);
        bool paused = false;
        bench.afterAccess = [&] {
            if (paused || ((bench.bridge.tracksVisited() >> setup_.pauseTrack) & 1) == 0) return;
            paused = true;
            const pid_t self = getpid();
            writeAllOf(pause_.write, &self, sizeof self);
            char c = 0;
            readWithin(go_.read, &c, 1, 60'000);
        };
        test::SimHardwareHost host(bench, 0);
        std::vector<std::string> args = {setup_.name, "--bridge=io"};
        args.insert(args.end(), setup_.args.begin(), setup_.args.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const launch::ProgramInfo info{setup_.name, "", ""};
        const int code =
            launch::main(info, static_cast<int>(args.size()), argv.data(), setup_.body, &host);
        std::fflush(stdout);
        if (!setup_.saveDisk.empty()) {
            std::string why;
            std::vector<std::string> warnings;
            formats::saveDiskette(bench.disk, setup_.saveDisk, why, warnings);
        }
        _exit(code);
    }

    ProgramSetup setup_;
    int master_ = -1, slave_ = -1;
    std::string slavePath_;
    termios before_{};
    pid_t shell_ = -1, program_ = -1;
    Pipe report_, command_, pause_, go_;
};

const launch::ProgramBody kImgRead = [](pc::Pc& pc, const std::vector<std::string>& a) {
    imgread::ImgRead(pc).run(a);
};
const launch::ProgramBody kImgWrite = [](pc::Pc& pc, const std::vector<std::string>& a) {
    imgwrite::ImgWrite(pc).run(a);
};

int exitCode(const Report& r) {
    if (WIFSIGNALED(r.status)) return -WTERMSIG(r.status);
    return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : 1000;
}

// Every way a run at a terminal ends leaves the terminal as it was.
struct WayOut {
    const char* name;
    int code;            // exit code, or the signal that ended it, negated
    size_t imageTracks;  // what imgread saved
};

class WaysOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(WaysOut, LeaveTheTerminalAsItWas) {
    const WayOut& way = GetParam();
    const std::string name = way.name;
    Scratch dir;
    Session session({"imgread",
                     kImgRead,
                     {dir.path("out.dsk")},
                     sim::sampleDiskette(),
                     3,
                     "",
                     name == "ConsolePipeClosed"});
    ASSERT_TRUE(session.start(dir));
    const pid_t program = session.awaitPause();
    ASSERT_GT(program, 0) << "the program never reached track 3";
    ASSERT_TRUE(session.awaitRaw()) << "the keyboard never took the terminal";
    if (name == "Esc") session.type("\x1b");
    if (name == "CtrlC") session.type("\x03");
    if (name == "Sigterm") kill(program, SIGTERM);
    if (name == "Sigpipe") kill(program, SIGPIPE);
    session.resume();
    const Report end = session.next();
    ASSERT_EQ(end.kind, 'E');
    EXPECT_EQ(exitCode(end), way.code);
    EXPECT_TRUE(end.terminalAsBefore) << "the terminal was left changed";
    if (way.imageTracks > 0) {
        EXPECT_EQ(dir.read("out.dsk").size(), way.imageTracks * 4096);
    }
}

INSTANTIATE_TEST_SUITE_P(Imgread, WaysOut,
                         ::testing::Values(WayOut{"NormalEnd", 0, 35}, WayOut{"Esc", 0, 4},
                                           // Taken as Esc: the run ends in order after the
                                           // track, with 128 + the signal's number.
                                           WayOut{"CtrlC", 128 + SIGINT, 4},
                                           WayOut{"Sigterm", 128 + SIGTERM, 4},
                                           // Ignored by the programs: the run goes on to its end.
                                           WayOut{"Sigpipe", 0, 35},
                                           // A run piped into a reader that left: the console's
                                           // writes fail, the image is still made whole.
                                           WayOut{"ConsolePipeClosed", 0, 35}),
                         [](const auto& info) { return info.param.name; });

TEST(TerminalJobControl, CtrlZThenFgThenEscEndsTheRunAfterTheCurrentTrack) {
    Scratch dir;
    Session session({"imgread", kImgRead, {dir.path("out.dsk")}, sim::sampleDiskette(), 3, ""});
    ASSERT_TRUE(session.start(dir));
    ASSERT_GT(session.awaitPause(), 0);
    ASSERT_TRUE(session.awaitRaw());
    session.type("\x1a");  // Ctrl-Z
    const Report stop = session.next();
    ASSERT_EQ(stop.kind, 'S') << "Ctrl-Z did not stop the job";
    EXPECT_TRUE(stop.terminalAsBefore) << "the terminal was left raw for the shell";
    // The shell has the terminal in line mode now; fg gives it back.
    session.foreground();
    ASSERT_TRUE(session.awaitRaw()) << "raw mode not set again after fg";
    session.type("\x1b");
    session.resume();
    const Report end = session.next();
    ASSERT_EQ(end.kind, 'E') << "the run froze after fg";
    EXPECT_EQ(exitCode(end), 0);
    EXPECT_TRUE(end.terminalAsBefore);
    EXPECT_EQ(dir.read("out.dsk").size(), 4u * 4096) << "not ended after track 3";
}

// bash sends no SIGCONT when fg takes a job that is running: after Ctrl-Z
// and bg, and for a job started with &. The key poll itself takes the
// terminal back into raw mode, so Esc still ends the run after its track.
TEST(TerminalJobControl, EscAfterBgThenFgOrAfterAStartInTheBackground) {
    for (const bool startedWithAmpersand : {false, true}) {
        Scratch dir;
        ProgramSetup setup{"imgread", kImgRead, {dir.path("out.dsk")}, sim::sampleDiskette(),
                           3,         ""};
        setup.startInBackground = startedWithAmpersand;
        Session session(std::move(setup));
        ASSERT_TRUE(session.start(dir));
        ASSERT_GT(session.awaitPause(), 0);
        if (startedWithAmpersand) {
            EXPECT_FALSE(session.raw()) << "a job in the background took the terminal";
        } else {
            ASSERT_TRUE(session.awaitRaw());
            session.type("\x1a");  // Ctrl-Z
            const Report stop = session.next();
            ASSERT_EQ(stop.kind, 'S');
            session.background();
            usleep(100'000);
            EXPECT_FALSE(session.raw()) << "raw mode set from the background";
        }
        session.foregroundRunning();
        session.type("\x1b");
        session.resume();
        const Report end = session.next();
        ASSERT_EQ(end.kind, 'E') << "the run froze";
        EXPECT_EQ(exitCode(end), 0);
        EXPECT_TRUE(end.terminalAsBefore);
        EXPECT_EQ(dir.read("out.dsk").size(), 4u * 4096)
            << (startedWithAmpersand ? "started with &" : "after bg")
            << ": not ended after track 3";
    }
}

TEST(TerminalEsc, EscDuringATrackOfImgwriteLeavesTheNextTrackUnwritten) {
    Scratch dir;
    const auto image = test::patternImage(11);
    dir.write("in.dsk", image);
    Session session({"imgwrite",
                     kImgWrite,
                     {dir.path("in.dsk")},
                     formats::blankDiskette(),
                     2,
                     dir.path("disk.dsk")});
    ASSERT_TRUE(session.start(dir));
    ASSERT_GT(session.awaitPause(), 0);
    ASSERT_TRUE(session.awaitRaw());
    session.type("\x1b");  // during track 2
    session.resume();
    const Report end = session.next();
    ASSERT_EQ(end.kind, 'E');
    EXPECT_EQ(exitCode(end), 0);
    EXPECT_TRUE(end.terminalAsBefore);
    const auto disk = dir.read("disk.dsk");
    ASSERT_EQ(disk.size(), image.size());
    auto track = [](const std::vector<uint8_t>& bytes, int t) {
        return std::vector<uint8_t>(bytes.begin() + t * 4096, bytes.begin() + (t + 1) * 4096);
    };
    for (int t = 0; t <= 2; ++t) EXPECT_EQ(track(disk, t), track(image, t)) << "track " << t;
    EXPECT_NE(track(disk, 3), track(image, 3)) << "track 3 was written after Esc";
}

}  // namespace
