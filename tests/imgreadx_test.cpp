// imgreadx as a user runs it, on the simulated bridge: console bytes, exit
// code, the image file, and where it matters the bridge's own log of the
// commands it was sent and when.
#include "src/imgreadx/ImgReadX.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <span>

#include "formats/SectorImage.h"
#include "sim/Bridge.h"
#include "sim/DiskFaults.h"
#include "sim/SampleDisk.h"
#include "src/imgread/ImgRead.h"
#include "tests/ProgramRun.h"
#include "tests/ReaderConsole.h"

namespace {

using test::cp866;
using test::lines;
using test::patternImage;

const launch::ProgramInfo kInfo{"imgreadx", "IMAGE", ""};

test::RunResult imgreadx(const std::vector<std::string>& args, pc::FileSystem* files = nullptr) {
    return test::runProgram(
        kInfo, [](pc::Pc& pc, const std::vector<std::string>& a) { imgreadx::ImgReadX(pc).run(a); },
        args, files);
}

test::RunResult imgread(const std::vector<std::string>& args) {
    return test::runProgram(
        {"imgread", "IMAGE", ""},
        [](pc::Pc& pc, const std::vector<std::string>& a) { imgread::ImgRead(pc).run(a); }, args);
}

std::string repeat(const std::string& piece, int n = 16) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

const std::string kDitto = "[--\"\"--] ";
const std::string kAllOk = repeat(" ok");
const std::string kNoneFound = repeat(" __");
const std::string kNoReads = std::string(27, ' ') + repeat("  0");

// The 27 characters before the codes: track, offset label, try, table label.
std::string head(int track, const std::string& offset, int tries, const std::string& table) {
    char text[32];
    std::snprintf(text, sizeof text, "Track #%3d%s [%2d] ", track, offset.c_str(), tries);
    return text + table;
}

// One pass as shown: the track line and the line of counts.
struct Pass {
    std::string head;    // 27 characters
    std::string codes;   // 48
    std::string counts;  // 48, after 27 blanks
};

// The passes shown for `track`, where no message broke into their lines.
std::vector<Pass> passes(const std::string& console, int track) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "Track #%3d", track);
    const auto all = lines(console);
    std::vector<Pass> out;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        const std::string& l = all[i];
        if (l.rfind(prefix, 0) != 0 || l.size() != 75 || all[i + 1].size() != 75) continue;
        out.push_back({l.substr(0, 27), l.substr(27), all[i + 1].substr(27)});
    }
    return out;
}

// The count of logical sector `s` in a line of counts: " +2", "  1", ...
std::string countOf(const Pass& p, int s) {
    return p.counts.substr(3 * static_cast<size_t>(s), 3);
}
bool allCounted(const Pass& p) {
    for (int s = 0; s < 16; ++s)
        if (countOf(p, s)[1] != '+') return false;
    return true;
}

// The schedule by try number: the offset label and the nudge the head gets
// once it is on the track.
struct Offset {
    std::string label;
    uint8_t command;  // 0: none
    uint8_t pulse;
};
Offset scheduled(int tries, int track) {
    struct Row {
        int first;  // and first + 2
        Offset offset;
    };
    const Row rows[] = {
        {9, {"+1", 4, 3}},  {13, {"-1", 5, 3}}, {17, {"+2", 4, 6}},  {21, {"-2", 5, 6}},
        {25, {"+3", 4, 9}}, {29, {"-3", 5, 9}}, {33, {"+4", 4, 25}}, {37, {"-4", 5, 25}},
    };
    for (const auto& r : rows)
        if ((tries == r.first || tries == r.first + 2) && !(track == 0 && r.offset.command == 5))
            return r.offset;
    return {"  ", 0, 0};
}

// The try numbers of the 41 counted passes of a track that never reads.
std::vector<int> triesOfAHopelessTrack() {
    std::vector<int> t = {1};
    for (int n = 1; n <= 40; ++n) t.push_back(n);
    return t;
}

// The table label of a pass: even tries switch, the first switch of the run
// (and of every track after one with an even number of switches) to Apple33.
std::string tableOf(int tries) {
    if (tries % 2) return kDitto;
    return cp866(tries % 4 == 2 ? "[Apple33]" : "[ Агат ] ");
}

// The bridge's log: virtual seconds and text of each line.
struct Logged {
    double at;
    std::string text;
};
std::vector<Logged> readTrace(const std::string& path) {
    std::ifstream in(path);
    std::vector<Logged> out;
    std::string line;
    while (std::getline(in, line)) {
        // The time right-aligned in 12 characters, two blanks, the text.
        if (line.size() < 14) continue;
        out.push_back({std::stod(line.substr(0, 12)), line.substr(14)});
    }
    return out;
}

// What the passes over `track` did, from the log: the nudge sent after the
// head reached the track ("" for none), and how long the stream was open.
struct LoggedPass {
    std::string nudge;
    double seconds;
};
std::vector<LoggedPass> loggedPasses(const std::vector<Logged>& trace, int track) {
    const std::string moveTo = "command 6 (MoveHeadTo) " + std::to_string(2 * track);
    std::vector<LoggedPass> out;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].text != moveTo) continue;
        LoggedPass p{"", -1};
        double opened = -1;
        for (size_t j = i + 1; j < trace.size(); ++j) {
            const std::string& t = trace[j].text;
            if (t.rfind("command 4 ", 0) == 0 || t.rfind("command 5 ", 0) == 0) p.nudge = t;
            if (t.rfind("command 14 ", 0) == 0) opened = trace[j].at;
            if (opened >= 0 &&
                (t == "sector-frame stream closed" || t == "INIT asserted: link reset")) {
                p.seconds = trace[j].at - opened;
                break;
            }
        }
        out.push_back(p);
    }
    return out;
}

std::string nudgeText(const Offset& o) {
    if (!o.command) return "";
    return std::string("command ") + (o.command == 4 ? "4 (MoveHeadInc) " : "5 (MoveHeadDec) ") +
           std::to_string(o.pulse);
}

double reportedSeconds(const std::string& console) {
    const std::string prefix = cp866("Время чтения:");
    const size_t at = console.rfind(prefix);
    if (at == std::string::npos) return -1;
    return std::stod(console.substr(at + prefix.size(), 10));
}

const std::string kFill(256, '\xBD');

std::string sectorOf(const std::vector<uint8_t>& image, int track, int sector) {
    const auto* p = image.data() + track * 4096 + sector * 256;
    return std::string(p, p + 256);
}

TEST(ImgReadX, CleanImageReadsBackExactlyInAtMostTwoPassesATrack) {
    // The same reader whatever the image holds or the order it is kept in:
    // a pattern, sectors of nothing but zeros (every disk byte 0x96), and a
    // ProDOS-order file.
    const struct {
        const char* name;
        std::vector<uint8_t> dos;  // what the diskette holds, DOS order
        bool prodos;               // the source file keeps ProDOS order
    } cases[] = {
        {"src.dsk", patternImage(11), false},
        {"zeros.dsk", std::vector<uint8_t>(143360, 0), false},
        {"src.po", patternImage(12), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Scratch dir;
        const std::span<const uint8_t, formats::kSectorImageBytes> dos(c.dos);
        dir.write(c.name, c.prodos ? formats::prodosOrderFromDosOrder(dos) : c.dos);
        const std::string out = dir.path("out.dsk");
        const auto r = imgreadx({"--bridge=sim:" + dir.path(c.name), out});
        ASSERT_EQ(r.code, 0) << r.console;
        EXPECT_EQ(dir.read("out.dsk"), c.dos);

        const std::string start = test::probeOutput() + test::readerIntroduction(out);
        ASSERT_EQ(r.console.substr(0, start.size()), start);
        // Per track one or two passes, both with the first try and the table
        // kept; the last shows every sector counted; then an empty line.
        const auto all = lines(r.console.substr(start.size()));
        const std::regex counts(" {27}(( \\+[2-9])|(  [01])){16}");
        size_t i = 0;
        for (int t = 0; t < 35; ++t) {
            int shown = 0;
            for (;;) {
                ASSERT_LT(i + 1, all.size());
                ASSERT_EQ(all[i], head(t, "  ", 1, kDitto) + kAllOk) << "track " << t;
                ASSERT_TRUE(std::regex_match(all[i + 1], counts)) << all[i + 1];
                ++shown;
                const bool done = all[i + 1].find("  ", 27) == std::string::npos;
                i += 2;
                if (done) break;
            }
            EXPECT_LE(shown, 2) << "track " << t;
            ASSERT_EQ(all[i++], "") << "track " << t;
        }
        ASSERT_EQ(i + 1, all.size());
        EXPECT_TRUE(
            std::regex_match(all[i], std::regex(cp866("Время чтения:") + "[ 0-9]{2}[0-9]\\.[0-9]" +
                                                cp866(" секунд\\(ы\\)"))))
            << all[i];
    }
}

TEST(ImgReadX, ATrackThatNeverReadsGoesThroughTheWholeSchedule) {
    test::Scratch dir;
    const auto image = patternImage(21);
    dir.write("src.dsk", image);
    dir.writeText("plan", "blank 0\nblank 3\n");
    const std::string out = dir.path("out.dsk");
    const auto r =
        imgreadx({"--bridge=sim:" + dir.path("src.dsk"), "--sim-faults=" + dir.path("plan"),
                  "--sim-trace=" + dir.path("trace"), out});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto trace = readTrace(dir.path("trace"));

    for (int track : {0, 3}) {
        SCOPED_TRACE("track " + std::to_string(track));
        // 41 counted passes, 1, 1, 2, ..., 40, with their offsets and table
        // switches, then the empty line after the record.
        std::string expected;
        for (int tries : triesOfAHopelessTrack())
            expected += head(track, scheduled(tries, track).label, tries, tableOf(tries)) +
                        kNoneFound + "\n" + kNoReads + "\n";
        expected += "\n";
        if (track == 0) {
            const std::string start = test::probeOutput() + test::readerIntroduction(out);
            EXPECT_EQ(r.console.substr(0, start.size() + expected.size()), start + expected);
        } else {
            EXPECT_NE(r.console.find("\n\n" + expected + head(4, "  ", 1, kDitto)),
                      std::string::npos);
        }
        // The bridge saw each pass's nudge after the head reached the track,
        // none below the centre on track 0, and streams of 5 ticks for the
        // first four tries, 40 after.
        const auto logged = loggedPasses(trace, track);
        const auto tries = triesOfAHopelessTrack();
        ASSERT_EQ(logged.size(), tries.size());
        for (size_t p = 0; p < tries.size(); ++p) {
            EXPECT_EQ(logged[p].nudge, nudgeText(scheduled(tries[p], track))) << "try " << tries[p];
            const double ticks = logged[p].seconds * 18.2065;
            const int pass = tries[p] <= 4 ? 5 : 40;
            // At least the pass; at most a tick more and the frame begun
            // before the deadline (a revolution and an eighth on a blank
            // track, about 4 ticks).
            EXPECT_GE(ticks, pass - 1) << "try " << tries[p];
            EXPECT_LE(ticks, pass + 6) << "try " << tries[p];
        }
    }
    const auto got = dir.read("out.dsk");
    ASSERT_EQ(got.size(), 143360u);
    for (size_t i = 0; i < got.size(); ++i) {
        const size_t t = i / 4096;
        ASSERT_EQ(got[i], t == 0 || t == 3 ? 0xBD : image[i]) << i;
    }
}

TEST(ImgReadX, ASectorReadIntactOnlyOnceIsStoredAsFill) {
    test::Scratch dir;
    const auto image = patternImage(31);
    dir.write("src.dsk", image);
    dir.writeText("plan", "worn 6 9\n");
    const std::vector<std::string> args = {"--bridge=sim:" + dir.path("src.dsk"),
                                           "--sim-faults=" + dir.path("plan")};
    auto withFile = [&](const std::string& name) {
        auto a = args;
        a.push_back(dir.path(name));
        return a;
    };
    const auto r = imgreadx(withFile("x.dsk"));
    ASSERT_EQ(r.code, 0) << r.console;
    // All its tries, and the sector's one good read still counted once.
    const auto shown = passes(r.console, 6);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().head, head(6, "  ", 40, tableOf(40)));
    for (const auto& p : shown) EXPECT_EQ(countOf(p, 9), "  1");
    const auto got = dir.read("x.dsk");
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(sectorOf(got, 6, s), s == 9 ? kFill : sectorOf(image, 6, s)) << s;

    // imgread keeps its one good read.
    const auto plain = imgread(withFile("plain.dsk"));
    ASSERT_EQ(plain.code, 0);
    EXPECT_EQ(sectorOf(dir.read("plain.dsk"), 6, 9), sectorOf(image, 6, 9));
}

TEST(ImgReadX, ASectorWhoseReadsDifferIsStoredOnlyAfterTwoAlike) {
    test::Scratch dir;
    const auto image = patternImage(41);
    dir.write("src.dsk", image);
    // The damaged sector keeps the track going for all its tries.
    dir.writeText("plan", "varies 4 2\ndamage-data 4 7\n");
    const auto r = imgreadx({"--bridge=sim:" + dir.path("src.dsk"),
                             "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto shown = passes(r.console, 4);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().head.substr(13, 4), "[40]");
    // The count of sector 2 falls to 0 after it had risen.
    bool rose = false, fell = false;
    for (const auto& p : shown) {
        // Intact whichever way it reads, with the head on the centre.
        if (p.head.substr(10, 2) == "  ") {
            EXPECT_EQ(p.codes.substr(6, 3), " ok");
        }
        const std::string c = countOf(p, 2);
        if (c != "  0") rose = true;
        if (rose && c == "  0") fell = true;
    }
    EXPECT_TRUE(fell);
    // Stored when the last two intact reads agreed, as whichever content
    // they gave; otherwise the fill.
    const std::string stored = sectorOf(dir.read("out.dsk"), 4, 2);
    std::string other = sectorOf(image, 4, 2);
    other[sim::kVariedByte] = static_cast<char>(other[sim::kVariedByte] ^ sim::kVariedBits);
    if (allCounted(shown.back()) || countOf(shown.back(), 2)[1] == '+')
        EXPECT_TRUE(stored == sectorOf(image, 4, 2) || stored == other);
    else
        EXPECT_EQ(stored, kFill);
    EXPECT_EQ(sectorOf(dir.read("out.dsk"), 4, 7), kFill);
}

TEST(ImgReadX, ATrackOffTheCentreIsRescuedAtTheOffsetThatMatchesIt) {
    const struct {
        const char* plan;
        int track;
        int tries;  // of the pass that reads it
        const char* label;
    } cases[] = {
        {"off-centre 5 0.48", 5, 17, "+2"},
        {"off-centre 8 -0.24", 8, 13, "-1"},
        {"off-centre 2 2.0", 2, 33, "+4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        test::Scratch dir;
        const auto image = patternImage(51);
        dir.write("src.dsk", image);
        dir.writeText("plan", c.plan);
        const std::vector<std::string> args = {"--bridge=sim:" + dir.path("src.dsk"),
                                               "--sim-faults=" + dir.path("plan")};
        auto r = imgreadx({args[0], args[1], dir.path("x.dsk")});
        ASSERT_EQ(r.code, 0) << r.console;
        EXPECT_EQ(dir.read("x.dsk"), image);
        const auto shown = passes(r.console, c.track);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().head, head(c.track, c.label, c.tries, kDitto));
        EXPECT_EQ(shown.back().codes, kAllOk);
        EXPECT_TRUE(allCounted(shown.back()));
        // imgread, which keeps the head on the centre, loses the track.
        r = imgread({args[0], args[1], dir.path("plain.dsk")});
        ASSERT_EQ(r.code, 0);
        const auto plain = dir.read("plain.dsk");
        int lost = 0;
        for (int s = 0; s < 16; ++s) lost += sectorOf(plain, c.track, s) == kFill;
        EXPECT_EQ(lost, 16);
    }
}

TEST(ImgReadX, MoreThanFiveWrongTracksRecalibrateBeforeTheNextPass) {
    for (int wrong : {5, 6}) {
        SCOPED_TRACE(std::to_string(wrong) + " sectors name another track");
        test::Scratch dir;
        dir.write("src.dsk", patternImage(61));
        std::string plan;
        for (int s = 0; s < wrong; ++s) plan += "wrong-track 9 10 " + std::to_string(s) + "\n";
        dir.writeText("plan", plan);
        const auto r =
            imgreadx({"--bridge=sim:" + dir.path("src.dsk"), "--sim-faults=" + dir.path("plan"),
                      "--sim-trace=" + dir.path("trace"), dir.path("out.dsk")});
        ASSERT_EQ(r.code, 0) << r.console;
        const auto shown = passes(r.console, 9);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().head.substr(13, 4), "[40]");
        EXPECT_EQ(shown.back().codes, repeat(" TR", wrong) + repeat(" ok", 16 - wrong));
        // Every recalibration, where the head went next and when.
        const auto trace = readTrace(dir.path("trace"));
        std::vector<std::string> after;
        for (size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].text != "command 7 (MoveHeadToZero) 1") continue;
            for (size_t j = i + 1; j < trace.size(); ++j)
                if (trace[j].text.rfind("command 6 (MoveHeadTo) ", 0) == 0) {
                    after.push_back(trace[j].text.substr(23));
                    EXPECT_GE(trace[j].at - trace[i].at, 3.0) << "the 3-second pause";
                    break;
                }
        }
        // The run begins with one; after every pass that showed more than
        // five "TR" the next pass begins with one, also on the next track.
        // (With the head nudged off the track nothing reads, so the passes
        // at an offset do not call for one.)
        std::vector<std::string> expected = {"0"};
        for (size_t p = 0; p < shown.size(); ++p) {
            int tr = 0;
            for (int s = 0; s < 16; ++s) tr += shown[p].codes.substr(3 * s, 3) == " TR";
            if (tr > 5) expected.push_back(p + 1 < shown.size() ? "18" : "20");
        }
        EXPECT_EQ(after, expected);
        EXPECT_EQ(expected.size() > 1, wrong > 5);
    }
}

TEST(ImgReadX, ALinkFaultResetsTheLinkAndRepeatsTheTry) {
    test::Scratch dir;
    dir.write("src.dsk", patternImage(71));
    // The first table switch, on track 3's second try, gets a wrong reply.
    dir.writeText("plan", "blank 3\nseq-reply 1 81\n");
    const auto r = imgreadx({"--bridge=sim:" + dir.path("src.dsk"),
                             "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.console;
    // The message stands where the label would; the pass shows what it had;
    // an empty line, the reset; the same try again, switching once more.
    const std::string expected =
        head(3, "  ", 1, kDitto) + kNoneFound + "\n" + kNoReads + "\n" + "Track #  3   [ 2] " +
        cp866("Неверный ответ на команду настройки секвенсора\n") + kNoneFound + "\n" + kNoReads +
        "\n" + cp866("\nСброс линка... done\n") + head(3, "  ", 2, cp866("[ Агат ] ")) +
        kNoneFound + "\n" + kNoReads + "\n" + head(3, "  ", 3, kDitto);
    EXPECT_NE(r.console.find(expected), std::string::npos) << r.console;
    EXPECT_EQ(passes(r.console, 3).size(), 41u) << "the pass the fault broke does not count";
}

TEST(ImgReadX, ABridgeThatFaultsOnEveryPassCannotHoldTheRun) {
    const std::string notice = cp866(" пропущен: 10 сбросов линка подряд.\n");
    const std::string reset = cp866("\nСброс линка... done\n");
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    {
        // The PC is too slow for every frame: each pass overruns.
        test::Scratch dir;
        dir.writeText("plan", "pc-slow 40\n");
        const auto r =
            imgreadx({"--bridge=sim", "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(count(r.console, reset), 35u * 10);
        for (int t = 0; t < 35; ++t)
            EXPECT_NE(r.console.find(cp866("Трек ") + std::to_string(t) + notice),
                      std::string::npos)
                << t;
        EXPECT_EQ(dir.read("out.dsk"), std::vector<uint8_t>(143360, 0xBD));
        EXPECT_GT(reportedSeconds(r.console), 35 * 10 * 2.0);
    }
    {
        // Esc is not looked at between resets, but once the track is given
        // up: the track is stored, and the run ends in order.
        test::Scratch dir;
        dir.writeText("plan", "pc-slow 40\nkey esc at 10\n");
        const auto r =
            imgreadx({"--bridge=sim", "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(count(r.console, reset), 10u);
        EXPECT_NE(r.console.find(reset + cp866("Трек 0") + notice + "\n" + cp866("Время чтения:")),
                  std::string::npos)
            << r.console;
        EXPECT_EQ(r.console.find("Track #  1"), std::string::npos);
        EXPECT_EQ(dir.read("out.dsk"), std::vector<uint8_t>(4096, 0xBD));
    }
    {
        // Faults now and then, never twice in a row: more than ten resets
        // on one track, and the track still takes all its tries.
        test::Scratch dir;
        dir.write("src.dsk", patternImage(73));
        std::string plan = "damage-data 0 4\n";
        for (int n = 1; n <= 11; ++n) plan += "frame-status " + std::to_string(300 * n) + " 133\n";
        dir.writeText("plan", plan);
        const auto r = imgreadx({"--bridge=sim:" + dir.path("src.dsk"),
                                 "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(count(r.console, reset), 11u);
        EXPECT_LT(r.console.rfind(reset), r.console.find("Track #  1")) << "all on track 0";
        EXPECT_EQ(r.console.find(notice), std::string::npos);
        const auto shown = passes(r.console, 0);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().head.substr(13, 4), "[40]");
    }
}

TEST(ImgReadX, OneFaultAndAWaitingEscStillReadTheTrackWhole) {
    // The bridge falls silent in the first pass, while Esc waits. The
    // keyboard is not looked at at the reset: the pass is repeated, the
    // track reads whole and is stored, then Esc ends the run.
    test::Scratch dir;
    const auto image = patternImage(74);
    dir.write("src.dsk", image);
    const size_t before = cp866(sim::kVersionText).size() + 1;  // version text, 127
    dir.writeText("plan", "hang " + std::to_string(before + 2000) + "\nkey esc at 0\n");
    const auto r = imgreadx({"--bridge=sim:" + dir.path("src.dsk"),
                             "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0) << r.console;
    EXPECT_NE(r.console.find(cp866("\nСброс линка... done\n")), std::string::npos);
    EXPECT_EQ(r.console.find("Track #  1"), std::string::npos);
    EXPECT_NE(r.console.find("\n\n" + cp866("Время чтения:")), std::string::npos);
    const auto out = dir.read("out.dsk");
    ASSERT_EQ(out.size(), 4096u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), image.begin())) << "not 0xBD";
}

TEST(ImgReadX, EscAfterATrackEndsTheRunInOrder) {
    test::Scratch dir;
    // Another key waiting ahead of Esc delays the stop by one track.
    dir.writeText("plan", "key a on-track 3\nkey esc on-track 3\n");
    dir.write("out.dsk", std::vector<uint8_t>(200000, 0x55));
    const auto r =
        imgreadx({"--bridge=sim", "--sim-faults=" + dir.path("plan"), dir.path("out.dsk")});
    EXPECT_EQ(r.code, 0);
    const auto out = dir.read("out.dsk");
    ASSERT_EQ(out.size(), 5u * 4096);
    const auto sample = sim::sampleImage();
    EXPECT_TRUE(std::equal(out.begin(), out.end(), sample.begin()));
    EXPECT_EQ(r.console.find("Track #  5"), std::string::npos);
    EXPECT_NE(r.console.find("\n\n" + cp866("Время чтения:")), std::string::npos);
}

TEST(ImgReadX, ExitCodesAndMessages) {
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
        {"drive start refused", "refuse 2 1", true, 3,
         cp866("Мост не пожелал принять команду [2] :((\n")},
        {"first recalibration refused", "refuse 7 1", true, 3,
         "Track #  0   [ 1] " + cp866("Мост не пожелал принять команду [7] :((\n")},
        {"a nudge refused", "blank 0\nrefuse 4 1 argument", true, 3,
         "Track #  0+1 [ 9] " + cp866("Мост не пожелал принять команду [4] :((\n")},
        {"frame stream refused", "refuse 14 1", true, 3,
         cp866("Мост не пожелал принять команду [14] :((\n")},
        {"drive stop refused", "refuse 3 1", true, 3,
         cp866(" секунд(ы)\nМост не пожелал принять команду [3] :((\n")},
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        dir.write("src.dsk", patternImage(101));
        std::vector<std::string> args = {"--bridge=sim:" + dir.path("src.dsk")};
        if (*c.plan) {
            dir.writeText("plan", c.plan);
            args.push_back("--sim-faults=" + dir.path("plan"));
        }
        if (c.withName) args.push_back(dir.path("out.dsk"));
        const auto r = imgreadx(args);
        EXPECT_EQ(r.code, c.code) << c.what;
        ASSERT_GE(r.console.size(), c.tail.size()) << c.what;
        EXPECT_EQ(r.console.substr(r.console.size() - c.tail.size()), c.tail) << c.what;
        // The file is created after the drive is started.
        if (!c.withName || c.code < 3 || std::string(c.plan) == "refuse 2 1") {
            EXPECT_FALSE(dir.exists("out.dsk")) << c.what;
        }
    }
}

TEST(ImgReadX, TrackImageNamesAreRefusedBeforeTheDriveStarts) {
    test::Scratch dir;
    dir.writeText("trace", "");
    const auto r =
        imgreadx({"--bridge=sim", "--sim-trace=" + dir.path("trace"), dir.path("disk.nib")});
    EXPECT_EQ(r.code, 26);
    EXPECT_TRUE(r.console.ends_with(
        cp866("и сделайте из снимков образ .woz или .nib программой rawconv.\n")))
        << r.console;
    EXPECT_FALSE(dir.exists("disk.nib"));
    const auto trace = dir.read("trace");
    EXPECT_EQ(std::string(trace.begin(), trace.end()).find("(fdStart)"), std::string::npos);
}

TEST(ImgReadX, FileErrorsEndTheRunWithTheirNumber) {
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
        {"cannot close", 5,
         [](pc::FaultyFileSystem& f) {
             f.failClose({5, "Permission denied"});
         },
         143360},
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        dir.write("src.dsk", patternImage(81));
        dir.write("out.dsk", kOld);
        pc::PosixFileSystem posix;
        pc::FaultyFileSystem files(posix);
        files.onlyFor(dir.path("out.dsk"));
        c.setup(files);
        const auto r =
            imgreadx({"--bridge=sim:" + dir.path("src.dsk"), dir.path("out.dsk")}, &files);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_NE(r.console.find(cp866(dir.path("out.dsk"))), std::string::npos) << c.what;
        EXPECT_NE(r.console.find(std::to_string(c.code)), std::string::npos) << c.what;
        EXPECT_EQ(dir.read("out.dsk").size(), c.imageBytes) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.dsk.part"))) << c.what;
    }
}

TEST(ImgReadX, PassesAcrossMidnightLastTheirTicks) {
    test::Scratch dir;
    dir.write("src.dsk", patternImage(91));
    // Track 1 never reads: its long passes run across midnight.
    dir.writeText("plan", "blank 1\n");
    const auto r =
        imgreadx({"--bridge=sim:" + dir.path("src.dsk"), "--sim-faults=" + dir.path("plan"),
                  "--sim-clock=23:59:00", "--sim-trace=" + dir.path("trace"), dir.path("out.dsk")});
    ASSERT_EQ(r.code, 0);
    const auto logged = loggedPasses(readTrace(dir.path("trace")), 1);
    const auto tries = triesOfAHopelessTrack();
    ASSERT_EQ(logged.size(), tries.size());
    for (size_t p = 0; p < tries.size(); ++p) {
        const double ticks = logged[p].seconds * 18.2065;
        const int pass = tries[p] <= 4 ? 5 : 40;
        EXPECT_GE(ticks, pass - 1) << "try " << tries[p];
        EXPECT_LE(ticks, pass + 6) << "try " << tries[p];
    }
    // The report counts the day's wrap of the counter.
    EXPECT_GT(reportedSeconds(r.console), 80);
    EXPECT_LT(reportedSeconds(r.console), 140);
}

TEST(ImgReadX, SampleDiskette) {
    test::Scratch dir;
    const auto r = imgreadx({"--bridge=sim", dir.path("s.dsk")});
    ASSERT_EQ(r.code, 0) << r.console;
    const auto out = dir.read("s.dsk");
    ASSERT_EQ(out.size(), 143360u);
    const auto sample = sim::sampleImage();
    // The damaged sector and the worn one hold the fill; the sector that
    // varies one of its contents; the track off the centre is read at its
    // offset; every other byte is the sample's.
    const size_t varied = 12 * 4096 + 5 * 256 + sim::kVariedByte;
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t sector = i / 256;
        if (sector == 17 * 16 + 10 || sector == 21 * 16 + 6)
            ASSERT_EQ(out[i], 0xBD) << i;
        else if (i == varied)
            ASSERT_TRUE(out[i] == sample[i] || out[i] == (sample[i] ^ sim::kVariedBits)) << i;
        else
            ASSERT_EQ(out[i], sample[i]) << i;
    }
    const auto track26 = passes(r.console, 26);
    ASSERT_FALSE(track26.empty());
    EXPECT_EQ(track26.back().head, head(26, "+2", 17, kDitto));
    // The tracks with a sector that never counts use up their tries.
    for (int t : {17, 21}) EXPECT_EQ(passes(r.console, t).back().head.substr(13, 4), "[40]") << t;
}

}  // namespace
