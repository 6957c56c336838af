// The platform options: what is taken out of the command line, what is left
// for the program, and what is refused; the console a whole run reaches; and
// the simulator's setup from the files they name, hostile ones included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "formats/CaptureImage.h"
#include "launch/Options.h"
#include "sim/Faults.h"
#include "src/imgread/ImgRead.h"
#include "src/imgverify/ImgVerify.h"
#include "src/imgwrite/ImgWrite.h"
#include "src/rawconv/CommandLine.h"
#include "src/trackraw/TrackRaw.h"
#include "tests/ProgramRun.h"

namespace {

using launch::BridgeKind;

std::optional<launch::PlatformOptions> parse(std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), "prog");
    return launch::parseOptions(args, error);
}

TEST(Options, PlatformOptionsAreTakenOutWhereverTheyStand) {
    std::string error;
    auto o = parse({"-f", "--bridge=sim:disk.woz", "img.dsk", "--sim-seed=7",
                    "--sim-clock=23:59:58", "--cp866", "--", "--utf8"},
                   error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->bridge, BridgeKind::Sim);
    EXPECT_EQ(o->simDisk, "disk.woz");
    EXPECT_EQ(o->simSeed, 7u);
    EXPECT_EQ(o->simClockUs, (23 * 3600 + 59 * 60 + 58) * int64_t{1'000'000});
    EXPECT_EQ(o->encoding, pc::ConsoleEncoding::Cp866);
    // After a bare "--" everything is the program's, even what looks like an option.
    EXPECT_EQ(o->programArgs, (std::vector<std::string>{"-f", "img.dsk", "--utf8"}));

    o = parse({"img"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->bridge, BridgeKind::DirectIo) << "without --bridge, the hardware";
    o = parse({"--bridge=ppdev:/dev/parport1"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->bridge, BridgeKind::Ppdev);
    EXPECT_EQ(o->ppdevDevice, "/dev/parport1");
    o = parse({"--bridge=sim"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->simDisk, "");
}

TEST(Options, BadOptionsAreRefusedWithTheirName) {
    const struct {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--bridge=usb"}, "usb"},
        {{"--bridge="}, "--bridge"},
        {{"--sim-seed=x"}, "--sim-seed"},
        {{"--sim-clock=25:00:00"}, "--sim-clock"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"--utf8=yes"}, "--utf8"},
        {{"--sim-faults=plan"}, "--bridge=sim"},
        // Every number is read whole and checked: no NaN, no overflow.
        {{"--sim-clock=12:00:nan"}, "12:00:nan"},
        {{"--sim-clock=12:00:inf"}, "--sim-clock"},
        {{"--sim-clock=12:00:60"}, "--sim-clock"},
        {{"--sim-clock=12:60:00"}, "--sim-clock"},
        {{"--sim-clock=12:00:1e1"}, "--sim-clock"},
        {{"--sim-clock=+1:00:00"}, "--sim-clock"},
        {{"--sim-clock= 1:00:00"}, "--sim-clock"},
        {{"--sim-clock=123:00:00"}, "--sim-clock"},
        {{"--sim-clock=12:00:00."}, "--sim-clock"},
        {{"--sim-clock=12:00:00.1234567891"}, "--sim-clock"},
        {{"--sim-clock=12:00"}, "--sim-clock"},
        {{"--sim-seed=18446744073709551616"}, "out of range"},
        {{"--sim-seed=-1"}, "--sim-seed"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.args, error)) << c.args[0];
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST(Options, TimesOfDayToTheMicrosecond) {
    const struct {
        const char* value;
        int64_t us;
    } cases[] = {
        {"0:0:0", 0},
        {"00:00:00.5", 500'000},
        {"23:59:59.999999", 86'399'999'999},
        {"23:59:59.9999999", 86'399'999'999},  // finer than a microsecond is cut
        {"12:34:56.000001", (12 * 3600 + 34 * 60 + 56) * int64_t{1'000'000} + 1},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto o = parse({std::string("--sim-clock=") + c.value}, error);
        ASSERT_TRUE(o) << c.value << ": " << error;
        EXPECT_EQ(o->simClockUs, c.us) << c.value;
    }
    std::string error;
    const auto o = parse({"--sim-seed=18446744073709551615"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->simSeed, UINT64_MAX);
}

const launch::ProgramInfo kImgRead{"imgread", "IMAGE", ""};
const launch::ProgramInfo kImgWrite{"imgwrite", "[-f] IMAGE", ""};

test::RunResult imgread(const std::vector<std::string>& args) {
    return test::runProgram(
        kImgRead,
        [](pc::Pc& pc, const std::vector<std::string>& a) { imgread::ImgRead(pc).run(a); }, args);
}

// What a terminal in `encoding` is sent during the run.
std::string shownOnTerminal(pc::ConsoleEncoding encoding, const launch::ProgramInfo& info,
                            const launch::ProgramBody& body, const std::vector<std::string>& args,
                            int& code) {
    std::vector<std::string> argv = {info.name};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    const auto options = launch::parseOptions(argv, error);
    EXPECT_TRUE(options) << error;
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (!options || stream == nullptr) return "";
    {
        pc::TerminalSink sink(encoding, stream);
        pc::PosixFileSystem files;
        std::ostringstream err;
        code = launch::run(info, *options, body, sink, files, err);
    }
    std::fclose(stream);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

// A file name reaches a UTF-8 terminal as the user gave it, bytes that are
// not UTF-8 as \xNN; a CP866 one gets '?' for what the code page lacks.
TEST(ConsoleNames, AFileNameIsShownAsItWasGiven) {
    test::Scratch dir;
    const struct {
        std::string name;
        std::string utf8;
        std::string cp866;
    } cases[] = {
        {"café日本.dsk", "café日本.dsk", "caf???.dsk"},
        {"образ.dsk", "образ.dsk", "образ.dsk"},
        {"caf\xE9.dsk", "caf\\xE9.dsk", "caf?.dsk"},
        // Bytes that a terminal takes as orders show as their codes in either.
        {"\x1B[2J\r\\.dsk", "\\x1B[2J\\x0D\\\\.dsk", "\\x1B[2J\\x0D\\\\.dsk"},
        {"образ\x1B.dsk", "образ\\x1B.dsk", "образ\\x1B.dsk"},
    };
    const launch::ProgramBody body = [](pc::Pc& pc, const std::vector<std::string>& a) {
        imgwrite::ImgWrite(pc).run(a);
    };
    for (const auto& c : cases) {
        const auto message = [&](const std::string& shown) {
            return "Ошибка файла \"" + dir.path(shown) + "\": код 2 (" + std::strerror(ENOENT) +
                   ")\n";
        };
        int code = -1;
        const std::string utf8 = shownOnTerminal(pc::ConsoleEncoding::Utf8, kImgWrite, body,
                                                 {"--bridge=sim:blank", dir.path(c.name)}, code);
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(utf8.ends_with(message(c.utf8))) << utf8;
        const std::string cp866 = shownOnTerminal(pc::ConsoleEncoding::Cp866, kImgWrite, body,
                                                  {"--bridge=sim:blank", dir.path(c.name)}, code);
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(cp866.ends_with(test::cp866(message(c.cp866)))) << c.cp866;
    }
}

// Every program shows a name that holds an ESC by its code wherever it
// names the file: the introductions, rawconv's summary and the image it
// wrote, a file error. No ESC reaches the console.
TEST(ConsoleNames, AnEscInANameNeverReachesTheConsole) {
    test::Scratch dir;
    const std::string image = "disk\x1B[2J.dsk", capture = "raw\x1B[2J.raw";
    const std::string out = "out\x1B[2J.dsk", missing = "none\x1B[2J.raw";
    // The name in its quotes as the console shows it.
    const auto shown = [&](const std::string& name) {
        std::string n = '"' + dir.path(name) + '"';
        n.replace(n.find('\x1B'), 1, "\\x1B");
        return n;
    };
    dir.writeText("plan", "key esc on-track 0\n");
    const auto program = [&](const char* name, const launch::RecordedBody& body,
                             const std::string& file) {
        return test::runProgram({name, "", ""}, body,
                                {"--bridge=sim", "--sim-faults=" + dir.path("plan"), dir.path(file)});
    };
    const auto rawconv = [&](const std::vector<std::string>& names) {
        std::vector<std::string> args;
        for (const auto& n : names) args.push_back(dir.path(n));
        pc::CaptureSink sink;
        pc::PosixFileSystem files;
        std::ostringstream err;
        test::RunResult r;
        r.code = rawconv::runRawConv(args, sink, files, err);
        r.console = sink.bytes();
        return r;
    };
    // In this order: each run makes the file the next one reads. imgread is
    // ended after track 0, so imgverify finds the image short.
    const struct {
        const char* what;
        std::function<test::RunResult()> run;
        int code;
        std::vector<std::string> names;
    } cases[] = {
        {"imgread", [&] { return program("imgread", launch::bodyOf<imgread::ImgRead>(), image); }, 0,
         {image}},
        {"imgverify", [&] { return program("imgverify", launch::bodyOf<imgverify::ImgVerify>(), image); },
         pc::dos::kDiskReadError, {image}},
        {"trackraw", [&] { return program("trackraw", launch::bodyOf<trackraw::TrackRaw>(), capture); },
         0, {capture}},
        {"rawconv", [&] { return rawconv({capture, out}); }, 0, {capture, out}},
        {"a file error", [&] { return rawconv({missing}); }, 2, {missing}},
    };
    for (const auto& c : cases) {
        const test::RunResult r = c.run();
        const std::string console = pc::cp866ToUtf8(r.console);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << console;
        for (const auto& name : c.names)
            EXPECT_NE(console.find(shown(name)), std::string::npos) << c.what << "\n" << console;
        EXPECT_EQ(r.console.find('\x1B'), std::string::npos) << c.what;
    }
}

TEST(ConsoleNames, AnEscInANameNeverReachesTheDiagnostics) {
    // The platform's lines on standard error name the user's files too: a
    // save of a type no saver writes, a report into a missing folder.
    test::Scratch dir;
    const std::string save = dir.path("copy\x1B[2J.txt");
    const std::string report = dir.path("none\x1B[2J/r.json");
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--sim-save=" + save}, {"--report=" + report}}) {
        std::vector<std::string> args = {"--bridge=sim"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dir.path("out.dsk"));
        const test::RunResult r =
            test::runProgram({"imgread", "", ""}, launch::bodyOf<imgread::ImgRead>(), args);
        EXPECT_NE(r.code, 0) << options[0];
        EXPECT_NE(r.diagnostics.find("\\x1B[2J"), std::string::npos) << r.diagnostics;
        EXPECT_EQ(r.diagnostics.find('\x1B'), std::string::npos) << r.diagnostics;
    }
}

// A file of `size` bytes that takes no room: its bytes are a hole.
void sparseFile(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Whatever the files hold or are, the run ends at once with exit code 66 and
// one line that names the file and the reason. A FIFO that nobody writes or
// reads would block an open or a read forever; the test would not end.
TEST(SimSetup, FilesThatCannotBeTakenEndTheRunWithTheirNameAndReason) {
    test::Scratch dir;
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.path("fifo.woz").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path("folder"));
    sparseFile(dir.path("huge"), 16 * 1024 * 1024 + 1);
    sparseFile(dir.path("huge.dsk"), 16 * 1024 * 1024 + 1);
    dir.writeText("nan", "# speed\nspeed nan\n");
    dir.writeText("escape", "\x1B[2J\n");
    dir.writeText("blank", "blank 2\ndamage-data 3 2\n");
    std::filesystem::create_directory(dir.path("folder.woz"));
    const formats::CaptureSignature signature = formats::captureSignature();
    dir.write("captures.dsk", std::vector<uint8_t>(signature.begin(), signature.end()));
    const std::string out = dir.path("out.dsk");
    const struct {
        std::vector<std::string> args;
        std::string diagnostics;
    } cases[] = {
        {{"--bridge=sim", "--sim-faults=" + dir.path("fifo"), out},
         "cannot open " + dir.path("fifo") + ": not a regular file (a FIFO)"},
        {{"--bridge=sim", "--sim-faults=" + dir.path("folder"), out},
         "cannot open " + dir.path("folder") + ": Is a directory"},
        {{"--bridge=sim", "--sim-faults=/dev/zero", out},
         "cannot open /dev/zero: not a regular file (a character device)"},
        {{"--bridge=sim", "--sim-faults=" + dir.path("huge"), out},
         dir.path("huge") + ": more than 16777216 bytes, too large for a fault plan"},
        {{"--bridge=sim", "--sim-faults=" + dir.path("nan"), out},
         dir.path("nan") + ": line 2: \"nan\" is not a finite number"},
        {{"--bridge=sim", "--sim-faults=" + dir.path("escape"), out},
         dir.path("escape") + ": line 1: unknown directive \"\\x1B[2J\""},
        {{"--bridge=sim:blank", "--sim-faults=" + dir.path("blank"), out},
         dir.path("blank") + ": line 2: track 3 sector 2: nothing is recorded on that track"},
        {{"--bridge=sim:" + dir.path("fifo.woz"), out},
         "cannot open " + dir.path("fifo.woz") + ": not a regular file (a FIFO)"},
        {{"--bridge=sim:" + dir.path("huge.dsk"), out},
         dir.path("huge.dsk") + ": more than 16777216 bytes, too large for a disk image"},
        {{"--bridge=sim", "--sim-trace=" + dir.path("fifo"), out},
         "cannot create the trace file " + dir.path("fifo") + ": nothing reads from the pipe"},
        {{"--bridge=sim", "--sim-trace=" + dir.path("folder"), out},
         "cannot create the trace file " + dir.path("folder") + ": Is a directory"},
        // A diskette the run could not save at its end is refused before
        // the drive starts, not after the whole read.
        {{"--bridge=sim", "--sim-save=" + dir.path("copy.txt"), out},
         dir.path("copy.txt") + ": unknown image type (use .dsk, .do, .po, .d13, .nib, .nb2 or .woz)"},
        {{"--bridge=sim", "--sim-save=" + dir.path("copy"), out},
         dir.path("copy") + ": unknown image type (use .dsk, .do, .po, .d13, .nib, .nb2 or .woz)"},
        {{"--bridge=sim", "--sim-save=" + dir.path("nofolder/copy.woz"), out},
         "cannot save " + dir.path("nofolder/copy.woz") + ": No such file or directory"},
        {{"--bridge=sim", "--sim-save=" + dir.path("blank/copy.dsk"), out},
         "cannot save " + dir.path("blank/copy.dsk") + ": Not a directory"},
        // Nor is a name that is no file to replace, or a file not to lose.
        {{"--bridge=sim", "--sim-save=" + dir.path("folder.woz"), out},
         "cannot save " + dir.path("folder.woz") + ": Is a directory"},
        {{"--bridge=sim", "--sim-save=" + dir.path("fifo.woz"), out},
         "cannot save " + dir.path("fifo.woz") + ": not a regular file (a FIFO)"},
        {{"--bridge=sim", "--sim-save=" + dir.path("captures.dsk"), out},
         "cannot save " + dir.path("captures.dsk") +
             ": it holds a capture image of trackraw, which would be lost; give another name"},
    };
    for (const auto& c : cases) {
        const auto r = imgread(c.args);
        EXPECT_EQ(r.code, launch::kExitSimSetup) << c.diagnostics;
        EXPECT_EQ(r.diagnostics, "imgread: " + c.diagnostics + "\n");
        EXPECT_EQ(r.console, "") << c.diagnostics;
        EXPECT_FALSE(dir.exists("out.dsk")) << c.diagnostics;
    }
}

// `refuse` names a command by its code or by its name, with or without
// "cmd_", in any case; every name stands for the code the library sends.
TEST(SimSetup, ARefusedCommandIsNamedByItsCodeOrItsName) {
    const struct {
        const char* name;
        uint8_t code;
    } names[] = {
        {"cmd_fdInit", 1},         {"cmd_fdStart", 2},      {"cmd_fdStop", 3},
        {"cmd_MoveHeadInc", 4},    {"cmd_MoveHeadDec", 5},  {"cmd_MoveHeadTo", 6},
        {"cmd_MoveHeadToZero", 7}, {"cmd_LinkTest250", 8},  {"cmd_LinkTest500", 9},
        {"cmd_Version", 10},       {"cmd_SpeedTest", 11},   {"cmd_ClockTest", 12},
        {"cmd_SetSeqTable", 13},   {"cmd_GetEncTrack", 14}, {"cmd_GetRawTrack", 15},
        {"cmd_DuplexTest", 16},    {"cmd_PutRawTrack", 17},
    };
    for (const auto& n : names) {
        std::string lower = std::string(n.name).substr(4);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& word : {std::string(n.name), std::string(n.name).substr(4), lower,
                                        "CMD_" + lower, std::to_string(n.code)}) {
            std::string error;
            const auto plan = sim::parseFaultPlan("refuse " + word + " 3 argument\n", error);
            ASSERT_TRUE(plan) << word << ": " << error;
            ASSERT_EQ(plan->refusals.size(), 1u) << word;
            EXPECT_EQ(plan->refusals[0].command, n.code) << word;
            EXPECT_EQ(plan->refusals[0].instance, 3) << word;
            EXPECT_TRUE(plan->refusals[0].atArgument) << word;
        }
    }
    const struct {
        const char* plan;
        const char* error;
    } bad[] = {
        {"refuse cmd_Nothing 1",
         "line 1: unknown command \"cmd_Nothing\" (a code 0..255 or a name such as "
         "cmd_GetEncTrack)"},
        {"refuse cmd_ 1", "line 1: unknown command \"cmd_\""},
        {"refuse GetEncTrackX 1", "line 1: unknown command \"GetEncTrackX\""},
        {"refuse 256 1", "line 1: 256 is out of range 0..255"},
        {"refuse -1 1", "line 1: -1 is out of range 0..255"},
        {"refuse fdStop 0", "line 1: 0 is out of range 1..1073741824"},
    };
    for (const auto& b : bad) {
        std::string error;
        EXPECT_FALSE(sim::parseFaultPlan(b.plan, error)) << b.plan;
        EXPECT_TRUE(error.starts_with(b.error)) << b.plan << ": " << error;
    }

    // A whole run: the named refusal is the refusal of that code.
    test::Scratch dir;
    dir.writeText("plan", "refuse cmd_GetEncTrack 1\n");
    const auto r = imgread({"--bridge=sim", "--sim-faults=" + dir.path("plan"), dir.path("out")});
    EXPECT_EQ(r.code, 3) << r.diagnostics;
    EXPECT_TRUE(r.console.ends_with(test::cp866("Мост не пожелал принять команду [14] :((\n")));
}

TEST(SimSetup, ImgwriteTakesItsImageOnlyFromARegularFile) {
    test::Scratch dir;
    ASSERT_EQ(::mkfifo(dir.path("fifo.dsk").c_str(), 0600), 0);
    const auto r = test::runProgram(
        kImgWrite,
        [](pc::Pc& pc, const std::vector<std::string>& a) { imgwrite::ImgWrite(pc).run(a); },
        {"--bridge=sim:blank", dir.path("fifo.dsk")});
    EXPECT_EQ(r.code, 5);
    const std::string message = test::cp866("Ошибка файла \"" + dir.path("fifo.dsk") +
                                            "\": код 5 (not a regular file (a FIFO))\n");
    ASSERT_GE(r.console.size(), message.size());
    EXPECT_EQ(r.console.substr(r.console.size() - message.size()), message);
}

TEST(SimSetup, ATraceGoesToAPipeThatIsRead) {
    test::Scratch dir;
    const std::string fifo = dir.path("trace");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    // Held open so that the reader sees the end only when the run is over.
    const int holder = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    std::string trace;
    std::thread drain([&] {
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
            trace.append(buffer, static_cast<size_t>(n));
    });
    const auto r = imgread({"--bridge=sim", "--sim-trace=" + fifo, dir.path("out.dsk")});
    ::close(holder);
    drain.join();
    ::close(reader);
    EXPECT_EQ(r.code, 0) << r.diagnostics;
    EXPECT_EQ(r.diagnostics, "");
    EXPECT_NE(trace.find("INIT asserted: link reset"), std::string::npos);
    EXPECT_NE(trace.find("sector-frame stream closed"), std::string::npos);
}

// A reader who leaves early makes the rest of the trace fail to be written:
// the run ends with 66 and a line saying so, not by the signal a write to a
// pipe without a reader raises.
TEST(SimSetup, ATraceWhoseReaderLeavesIsReported) {
    test::Scratch dir;
    const std::string fifo = dir.path("trace");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    std::thread leave([&] {
        // Until the program opens the pipe a read finds no writer and ends
        // at once with nothing.
        char first[100];
        while (::read(reader, first, sizeof first) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(reader);
    });
    const auto r = imgread({"--bridge=sim", "--sim-trace=" + fifo, dir.path("out.dsk")});
    leave.join();
    EXPECT_EQ(r.code, launch::kExitSimSetup);
    EXPECT_EQ(r.diagnostics,
              "imgread: cannot write the trace file " + fifo + ": " + std::strerror(EPIPE) + "\n");
    EXPECT_EQ(dir.read("out.dsk").size(), 143'360u) << "the program's own image is whole";
}

// After a run that went well, a trace that could not be written makes the
// exit code 66, said in a line with the program's name and the user's file.
TEST(SimSetup, WhatCannotBeWrittenAfterTheRunIsReported) {
    test::Scratch dir;
    const struct {
        std::string option;
        std::string diagnostics;
    } cases[] = {
        {"--sim-trace=/dev/full",
         "imgread: cannot write the trace file /dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        if (c.option.find("/dev/full") != std::string::npos && ::access("/dev/full", W_OK) != 0)
            continue;
        const auto r = imgread({"--bridge=sim", c.option, dir.path("out.dsk")});
        EXPECT_EQ(r.code, launch::kExitSimSetup) << c.option;
        // The last line; before it may stand what a .woz cannot hold.
        ASSERT_GE(r.diagnostics.size(), c.diagnostics.size()) << r.diagnostics;
        EXPECT_EQ(r.diagnostics.substr(r.diagnostics.size() - c.diagnostics.size()), c.diagnostics);
        EXPECT_EQ(dir.read("out.dsk").size(), 143'360u) << "the program's own image is whole";
    }
    // Nothing but the program's image is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")), {}), 1);
}

TEST(SimSetup, ASavedDiskMayHaveTheLongestNameAFolderTakes) {
    test::Scratch dir;
    const std::string name = std::string(251, 'd') + ".woz";  // 255 bytes
    // A clean diskette, so that both reads give the same image.
    dir.write("src.dsk", test::patternImage(5));
    const auto r = imgread({"--bridge=sim:" + dir.path("src.dsk"), "--sim-save=" + dir.path(name),
                            dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.diagnostics;
    // The WOZ creator field names the program that saved the diskette.
    const auto woz = dir.read(name);
    ASSERT_GT(woz.size(), 57u);
    EXPECT_EQ(std::string(woz.begin() + 25, woz.begin() + 57), "lork imgread                    ");
    const auto back = imgread({"--bridge=sim:" + dir.path(name), dir.path("back.dsk")});
    ASSERT_EQ(back.code, 0) << back.diagnostics;
    EXPECT_EQ(dir.read("back.dsk"), dir.read("src.dsk"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")), {}), 4);
}

}  // namespace
