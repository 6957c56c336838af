// imgread as a user runs it, on the simulated bridge: console bytes, exit
// code, the image file.
#include "src/imgread/ImgRead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <span>

#include "formats/CaptureImage.h"
#include "formats/SectorImage.h"
#include "lib/pc/Halt.h"
#include "sim/Bridge.h"
#include "sim/DiskFaults.h"
#include "sim/SampleDisk.h"
#include "tests/ProgramRun.h"
#include "tests/ReaderConsole.h"

namespace {

using test::cp866;
using test::lines;

const launch::ProgramInfo kInfo{"imgread", "IMAGE", ""};

test::RunResult imgread(const std::vector<std::string>& args, pc::FileSystem* files = nullptr) {
    return test::runProgram(
        kInfo, [](pc::Pc& pc, const std::vector<std::string>& a) { imgread::ImgRead(pc).run(a); },
        args, files);
}

std::string trackLine(int track, int tries, const std::string& label, const std::string& codes) {
    char head[32];
    std::snprintf(head, sizeof head, "Track #%3d [%d] ", track, tries);
    return head + label + codes + "\n";
}

const std::string kDitto = "[--\"\"--] ";
const std::string kAllOk = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += " ok";
    return s;
}();
const std::string kNoneFound = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += " __";
    return s;
}();

using test::patternImage;

double reportedSeconds(const std::string& console) {
    const std::string prefix = cp866("Время чтения:");
    const size_t at = console.rfind(prefix);
    if (at == std::string::npos) return -1;
    return std::stod(console.substr(at + prefix.size(), 10));
}

TEST(ImgRead, CleanDiskReadsInOnePassPerTrackAndMatchesTheSource) {
    test::Scratch dir;
    const auto image = patternImage(7);
    dir.write("src.dsk", image);
    const std::string out = dir.path("out.dsk");
    const auto r = imgread({"--bridge=sim:" + dir.path("src.dsk"), out});
    ASSERT_EQ(r.code, 0) << r.console;
    std::string expected = test::probeOutput() + test::readerIntroduction(out);
    for (int t = 0; t < 35; ++t) expected += trackLine(t, 1, kDitto, kAllOk);
    ASSERT_EQ(r.console.substr(0, expected.size()), expected);
    // The time report: "Время чтения:", 5 characters with one decimal, " секунд(ы)".
    const std::string report = r.console.substr(expected.size());
    EXPECT_TRUE(std::regex_match(
        report,
        std::regex(cp866("Время чтения:") + "[ 0-9]{2}[0-9]\\.[0-9]" + cp866(" секунд\\(ы\\)\n"))))
        << report;
    // 35 passes of a little over 5 ticks and the head moves between them.
    EXPECT_GT(reportedSeconds(r.console), 35 * 5 / 18.2);
    EXPECT_LT(reportedSeconds(r.console), 35 * 7 / 18.2);
    EXPECT_EQ(dir.read("out.dsk"), image);
}

TEST(ImgRead, SampleDiskette) {
    test::Scratch dir;
    const auto r = imgread({"--bridge=sim", dir.path("s.dsk")});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto out = dir.read("s.dsk");
    ASSERT_EQ(out.size(), 143360u);
    const auto sample = sim::sampleImage();
    // The damaged sector never reads and the track off the centre reads only
    // with the head nudged: both hold the fill. The sector that varies holds
    // whichever content came first; the worn one its only good read. Every
    // other byte was read.
    const size_t damaged = 17 * 4096 + 10 * 256;
    const size_t varied = 12 * 4096 + 5 * 256 + sim::kVariedByte;
    for (size_t i = 0; i < out.size(); ++i) {
        if ((i >= damaged && i < damaged + 256) || i / 4096 == 26)
            ASSERT_EQ(out[i], 0xBD) << i;
        else if (i == varied)
            ASSERT_TRUE(out[i] == sample[i] || out[i] == (sample[i] ^ sim::kVariedBits)) << i;
        else
            ASSERT_EQ(out[i], sample[i]) << i;
    }
    // The weak track takes more than one pass; the damaged one and the one
    // off the centre all nine.
    size_t track7 = 0, track17 = 0, track26 = 0;
    for (const auto& l : lines(r.console)) {
        track7 += l.rfind("Track #  7 [", 0) == 0;
        track17 += l.rfind("Track # 17 [", 0) == 0;
        track26 += l.rfind("Track # 26 [", 0) == 0;
    }
    EXPECT_GT(track7, 1u);
    EXPECT_EQ(track17, 9u);
    EXPECT_EQ(track26, 9u);
}

TEST(ImgRead, BlankTrackTakesNinePassesAndIsStoredAsFill) {
    test::Scratch dir;
    dir.write("src.dsk", patternImage(3));
    dir.writeText("plan", "blank 3   # nothing recorded\n");
    const auto r = imgread({"--bridge=sim:" + dir.path("src.dsk"),
                            "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.console;
    std::string expected =
        trackLine(3, 1, kDitto, kNoneFound) + trackLine(3, 1, kDitto, kNoneFound);
    const char* labels[] = {"[Apple33]", "[ Агат ] "};
    for (int tries = 2; tries <= 8; ++tries)
        expected += trackLine(3, tries, cp866(labels[tries % 2]), kNoneFound);
    EXPECT_NE(r.console.find(trackLine(2, 1, kDitto, kAllOk) + expected +
                             trackLine(4, 1, kDitto, kAllOk)),
              std::string::npos)
        << r.console;
    EXPECT_EQ(trackLine(3, 1, kDitto, kNoneFound).size(), 73u)
        << "72 characters and the line break";
    const auto out = dir.read("out.dsk");
    ASSERT_EQ(out.size(), 143360u);
    for (size_t i = 3 * 4096; i < 4 * 4096; ++i) ASSERT_EQ(out[i], 0xBD);
}

TEST(ImgRead, ExitCodesAndMessages) {
    struct Case {
        const char* what;
        const char* plan;  // fault plan, or empty
        bool withName;
        int code;
        std::string tail;  // the console ends with this
    };
    const Case cases[] = {
        {"no file name", "", false, 100, cp866("Укажите имя файла для сохранения образа !\n")},
        {"no bridge", "absent", true, 1,
         test::probeBanner() + cp866("Мост не принимает команду :((\n")},
        {"version text stops early", "hang 5", true, 2,
         "\r\n" + cp866("Мост не возвращает данные :(((\n")},
        {"version text never starts", "hang 0", true, 2,
         test::probeBanner() + "\r\n" + cp866("Мост не возвращает данные :(((\n")},
        {"frame stream refused", "refuse 14 1", true, 3,
         cp866("Мост не пожелал принять команду [14] :((\n")},
        {"argument of a head move refused", "refuse 6 4 argument", true, 3,
         cp866("Мост не пожелал принять команду [6] :((\n")},
        {"drive stop refused", "refuse 3 1", true, 3,
         cp866(" секунд(ы)\nМост не пожелал принять команду [3] :((\n")},
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        std::vector<std::string> args = {"--bridge=sim"};
        if (*c.plan) {
            dir.writeText("plan", c.plan);
            args.push_back("--sim-faults=" + dir.path("plan"));
        }
        if (c.withName) args.push_back(dir.path("out.dsk"));
        const auto r = imgread(args);
        EXPECT_EQ(r.code, c.code) << c.what;
        ASSERT_GE(r.console.size(), c.tail.size()) << c.what;
        EXPECT_EQ(r.console.substr(r.console.size() - c.tail.size()), c.tail) << c.what;
        if (!c.withName || c.code < 3) {
            EXPECT_FALSE(dir.exists("out.dsk")) << c.what;
        }
    }
}

// The image is replaced only when the run is over, by the orderly end: a
// refused command ends the run there, and the tracks read by then become
// the image; with none read, the old image stays. Nothing beside it.
TEST(ImgRead, TheImageIsReplacedAtTheEndWithTheTracksRead) {
    const std::vector<uint8_t> old = patternImage(41);
    const struct {
        const char* plan;
        size_t records;  // the image's afterwards; 0: the old one
    } cases[] = {
        {"refuse 14 1", 0},          // the first pass's frame stream
        {"refuse 6 4 argument", 3},  // the head's move to track 3
        {"refuse 3 1", 35},          // the drive's stop, after the image was closed
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        dir.write("out.dsk", old);
        dir.writeText("plan", c.plan);
        const auto r =
            imgread({"--bridge=sim", "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
        EXPECT_EQ(r.code, 3) << c.plan;
        const auto image = dir.read("out.dsk");
        if (c.records == 0) {
            EXPECT_EQ(image, old) << c.plan;
        } else {
            EXPECT_EQ(image.size(), c.records * 4096) << c.plan;
        }
        EXPECT_FALSE(dir.exists("out.dsk.part")) << c.plan;
    }
}

// What the image's name holds is looked at before the drive starts: a
// name another run is writing (32), a capture image that trackraw made
// (80: a sector image would take the place of captures that cannot be made
// again), a FIFO (5). Each is left as it is.
TEST(ImgRead, AnImageThatMustNotBeWrittenIsRefusedBeforeTheDriveStarts) {
    test::Scratch dir;
    const formats::CaptureSignature signature = formats::captureSignature();
    std::vector<uint8_t> captures(signature.begin(), signature.end());
    captures.resize(formats::kCaptureBlocksOffset);
    dir.write("keep.raw", captures);
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    dir.write("busy.dsk", patternImage(42));
    pc::PosixFileSystem posix;
    pc::FileStatus status;
    const auto other = posix.openReplacing(dir.path("busy.dsk"), status);
    ASSERT_TRUE(other) << status.reason;
    const struct {
        std::string name;
        int code;
        std::string reason;
    } cases[] = {
        {"busy.dsk", 32, "another run is writing it (" + dir.path("busy.dsk.part") + " is locked)"},
        {"keep.raw", 80,
         "it holds a capture image of trackraw, which would be lost; give another name"},
        {"fifo", 5, "not a regular file (a FIFO)"},
    };
    for (const auto& c : cases) {
        const auto r =
            imgread({"--bridge=sim", "--sim-trace=" + dir.path("trace"), dir.path(c.name)});
        EXPECT_EQ(r.code, c.code) << c.name;
        const std::string message = cp866("Ошибка файла \"" + dir.path(c.name) + "\": код " +
                                          std::to_string(c.code) + " (" + c.reason + ")\n");
        ASSERT_GE(r.console.size(), message.size()) << c.name;
        EXPECT_EQ(r.console.substr(r.console.size() - message.size()), message) << c.name;
        const auto trace = dir.read("trace");
        EXPECT_EQ(std::string(trace.begin(), trace.end()).find("(fdStart)"), std::string::npos)
            << c.name;
    }
    EXPECT_EQ(dir.read("keep.raw"), captures);
    EXPECT_EQ(dir.read("busy.dsk"), patternImage(42));
    EXPECT_TRUE(dir.exists("busy.dsk.part")) << "the other run's file was taken away";
}

// The refusal of a name that stands for a track image, as both readers
// print it.
std::string trackImageRefusal(const std::string& fn) {
    return cp866("Файл \"" + fn +
                 "\" - образ дорожек (.woz, .nib, .nb2), а диск читается по секторам:\n"
                 "честный образ дорожек так не собрать. Снимите дорожки программой trackraw\n"
                 "и сделайте из снимков образ .woz или .nib программой rawconv.\n");
}

TEST(ImgRead, TrackImageNamesAreRefusedBeforeTheDriveStarts) {
    for (const char* name : {"out.woz", "OUT.NIB", "out.nb2"}) {
        test::Scratch dir;
        dir.writeText("trace", "");
        const auto r =
            imgread({"--bridge=sim", "--sim-trace=" + dir.path("trace"), dir.path(name)});
        EXPECT_EQ(r.code, 26) << name;
        EXPECT_EQ(r.console, test::probeOutput() + trackImageRefusal(dir.path(name))) << name;
        EXPECT_FALSE(dir.exists(name));
        const auto trace = dir.read("trace");
        EXPECT_EQ(std::string(trace.begin(), trace.end()).find("(fdStart)"), std::string::npos);
    }
}

// A .po gets the order every other tool reads in it: 256-byte sector k of a
// track is DOS 3.3 sector kDosOfProdos[k] of the same track.
TEST(ImgRead, APoNameGetsProdosOrder) {
    constexpr int kDosOfProdos[16] = {0, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 15};
    test::Scratch dir;
    const auto image = patternImage(31);
    dir.write("src.dsk", image);
    const auto r = imgread({"--bridge=sim:" + dir.path("src.dsk"), dir.path("out.po")});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto out = dir.read("out.po");
    ASSERT_EQ(out.size(), image.size());
    for (int t = 0; t < 35; ++t)
        for (int k = 0; k < 16; ++k)
            ASSERT_TRUE(std::equal(out.begin() + (t * 16 + k) * 256,
                                   out.begin() + (t * 16 + k + 1) * 256,
                                   image.begin() + (t * 16 + kDosOfProdos[k]) * 256))
                << "track " << t << " sector " << k;
}

TEST(ImgRead, NoBridgeEndsSoonAfterTheLinkReset) {
    test::Scratch dir;
    dir.writeText("plan", "absent\n");
    dir.writeText("trace", "");
    // The virtual time is seen in the report of a run that does get going;
    // here the probe's own waits are bounded: 2 s reset and at most about
    // 18 ticks for the refused command. The run must not hang.
    const auto r = imgread({"--bridge=sim", "--sim-faults=" + dir.path("plan"), "whatever"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.console, test::probeBanner() + cp866("Мост не принимает команду :((\n"));
}

TEST(ImgRead, FileErrorsEndTheRunWithTheirNumber) {
    const std::vector<uint8_t> kOld(300, 0x55);
    struct Case {
        const char* what;
        int code;
        void (*setup)(pc::FaultyFileSystem&);
        // What the image is afterwards: the old one, or (a close that the
        // system failed only after the new image took its place) the new.
        size_t imageBytes;
    };
    const Case cases[] = {
        {"cannot create", 5,
         [](pc::FaultyFileSystem& f) {
             f.failOpen({5, "Permission denied"});
         },
         kOld.size()},
        // The image is replaced only at the end of the run: a record that
        // cannot be written leaves the old image, and nothing beside it.
        {"disk full", 101, [](pc::FaultyFileSystem& f) { f.diskFullAfter(3 * 4096); }, kOld.size()},
        // Any record not written whole is 101, whatever the system's number.
        {"write error", 101,
         [](pc::FaultyFileSystem& f) {
             f.failWritesAfter(2 * 4096, {31, "Input/output error"});
         },
         kOld.size()},
        {"cannot close", 5,
         [](pc::FaultyFileSystem& f) {
             f.failClose({5, "Permission denied"});
         },
         143360},
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        dir.write("out.dsk", kOld);
        pc::PosixFileSystem posix;
        pc::FaultyFileSystem files(posix);
        c.setup(files);
        const auto r = imgread({"--bridge=sim", dir.path("out.dsk")}, &files);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_NE(r.console.find(cp866(dir.path("out.dsk"))), std::string::npos) << c.what;
        EXPECT_NE(r.console.find(std::to_string(c.code)), std::string::npos) << c.what;
        EXPECT_EQ(dir.read("out.dsk").size(), c.imageBytes) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.dsk.part"))) << c.what;
    }
}

TEST(ImgRead, EscAfterATrackEndsTheRunInOrder) {
    test::Scratch dir;
    // Another key waiting ahead of Esc delays the stop by one track.
    dir.writeText("plan", "key a on-track 3\nkey esc on-track 3\n");
    // An existing file is emptied and rewritten.
    dir.write("out.dsk", std::vector<uint8_t>(200000, 0x55));
    const auto r =
        imgread({"--bridge=sim", "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
    EXPECT_EQ(r.code, 0);
    const auto out = dir.read("out.dsk");
    EXPECT_EQ(out.size(), 5u * 4096);
    const auto sample = sim::sampleImage();
    EXPECT_TRUE(std::equal(out.begin(), out.end(), sample.begin()));
    EXPECT_EQ(r.console.find("Track #  5"), std::string::npos);
    EXPECT_GT(reportedSeconds(r.console), 0);
}

TEST(ImgRead, LinkFaultsAreReportedInTheLineAndTheLinkIsReset) {
    struct Case {
        const char* what;
        const char* plan;
        std::string message;
    };
    const Case cases[] = {
        {"wrong sequencer reply", "blank 0\nseq-reply 1 81\n",
         cp866("Неверный ответ на команду настройки секвенсора\n")},
        {"bad closing status", "frame-status 20 7\n",
         cp866("Ошибка протокола. Что-то где-то несовпало\n")},
        {"overrun", "pc-slow 40\nkey esc on-track 0\n",
         cp866("Ошибка перебегания. PC не успела принять данные\n")},
        {"bridge falls silent", "hang 2000\n",
         cp866("В ожидании данных прошло слишком много времени. Может быть мост завис ?\n")},
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        dir.writeText("plan", c.plan);
        const auto r =
            imgread({"--bridge=sim", "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.console;
        EXPECT_NE(r.console.find(c.message), std::string::npos) << c.what;
        EXPECT_NE(r.console.find(cp866("\n\nСброс линка... done\n")), std::string::npos)
            << c.what << "\n"
            << r.console;
        EXPECT_FALSE(dir.read("out.dsk").empty()) << c.what;
    }
}

TEST(ImgRead, WrongTrackNumbersShowAsTr) {
    test::Scratch dir;
    dir.write("src.dsk", patternImage(9));
    dir.writeText("plan", "wrong-track 9 10 4\n");
    const auto r = imgread({"--bridge=sim:" + dir.path("src.dsk"),
                            "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0);
    std::string codes;
    for (int s = 0; s < 16; ++s) codes += s == 4 ? " TR" : " ok";
    EXPECT_NE(r.console.find(trackLine(9, 8, cp866("[Apple33]"), codes)), std::string::npos);
    const auto out = dir.read("out.dsk");
    for (size_t i = 9 * 4096 + 4 * 256; i < 9 * 4096 + 5 * 256; ++i) ASSERT_EQ(out[i], 0xBD);
}

TEST(ImgRead, SectorsThatFailBeforeTheirDataFieldStayNotFound) {
    // A bad address field, and one that names a sector no track has: the
    // sector is never found, in every pass of the track, and filled.
    for (const char* plan :
         {"damage-address 2 5\n", "wrong-sector 2 5 16\n", "wrong-sector 2 5 255\n"}) {
        test::Scratch dir;
        dir.write("src.dsk", patternImage(4));
        dir.writeText("plan", plan);
        const auto r = imgread({"--bridge=sim:" + dir.path("src.dsk"),
                                "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
        ASSERT_EQ(r.code, 0) << plan;
        std::string codes;
        for (int s = 0; s < 16; ++s) codes += s == 5 ? " __" : " ok";
        size_t passes = 0;
        for (const auto& l : lines(r.console)) {
            if (l.rfind("Track #  2 [", 0) != 0) continue;
            ++passes;
            EXPECT_EQ(l.substr(l.size() - codes.size()), codes) << plan;
        }
        EXPECT_EQ(passes, 9u) << plan;
        const auto out = dir.read("out.dsk");
        ASSERT_EQ(out.size(), 143360u);
        for (size_t i = 2 * 4096 + 5 * 256; i < 2 * 4096 + 6 * 256; ++i)
            ASSERT_EQ(out[i], 0xBD) << plan;
    }
}

TEST(ImgRead, RunAcrossMidnight) {
    test::Scratch dir;
    const auto r = imgread({"--bridge=sim", "--sim-clock=23:59:50", dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0);
    const double seconds = reportedSeconds(r.console);
    EXPECT_GT(seconds, 10);
    EXPECT_LT(seconds, 60);
    EXPECT_EQ(dir.read("out.dsk").size(), 143360u);
}

TEST(ImgRead, SameSeedSameRun) {
    test::Scratch dir;
    const auto a = imgread({"--bridge=sim", "--sim-seed=5", dir.path("a.dsk")});
    const auto b = imgread({"--bridge=sim", "--sim-seed=5", dir.path("a.dsk")});
    EXPECT_EQ(a.console, b.console);
}

}  // namespace
