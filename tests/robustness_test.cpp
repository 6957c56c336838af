// Random fault plans against the whole programs: whatever goes wrong, a run
// ends, with one of its exit codes and an image of whole records.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "formats/CaptureImage.h"
#include "sim/Rng.h"
#include "src/imgread/ImgRead.h"
#include "src/imgreadx/ImgReadX.h"
#include "src/imgverify/ImgVerify.h"
#include "src/imgwrite/ImgWrite.h"
#include "src/trackraw/TrackRaw.h"
#include "tests/ProgramRun.h"

namespace {

// One directive of any kind the plan knows, with random values; without
// `diskFaults` none of the kinds that change the recorded tracks (a blank
// diskette has none to change).
std::string randomDirective(sim::Rng& rng, bool diskFaults) {
    auto pick = [&](int n) { return static_cast<int>(rng.next() % static_cast<uint64_t>(n)); };
    const int t = pick(35), s = pick(16), n = 1 + pick(40);
    const int first = diskFaults ? 0 : 7;
    const int kinds = diskFaults ? 24 : 22;
    switch (first + pick(kinds - first)) {
        case 0:
            return "damage-data " + std::to_string(t) + " " + std::to_string(s);
        case 1:
            return "damage-address " + std::to_string(t) + " " + std::to_string(s);
        case 2:
            return "weak " + std::to_string(t) + " " + std::to_string(s) + " 0.3";
        case 3:
            return "wrong-track " + std::to_string(t) + " " + std::to_string(pick(256));
        case 4:
            return "blank " + std::to_string(t);
        case 5:
            return "off-centre " + std::to_string(t) + " 0.8";
        case 6:
            return "needs-table " + std::to_string(t) + " " + std::to_string(pick(4));
        case 7:
            return "refuse " + std::to_string(pick(18)) + " " + std::to_string(n);
        case 8:
            return "refuse " + std::to_string(pick(18)) + " " + std::to_string(n) + " argument";
        case 9:
            return "hang " + std::to_string(pick(20000));
        case 10:
            return "seq-reply " + std::to_string(n) + " " + (pick(2) ? "none" : "81");
        case 11:
            return "frame-status " + std::to_string(n * 10) + " " + std::to_string(pick(256));
        case 12:
            return "key esc on-track " + std::to_string(t);
        case 13:
            return "pc-slow " + std::to_string(pick(60));
        case 14:
            return "write-protect";
        case 15:
            return "underrun " + std::to_string(n);
        case 16:
            return "wrong-sum " + std::to_string(n);
        case 17:
            return "status " + std::to_string(n) + " " + std::to_string(pick(256));
        case 18:
            return "short-time " + std::to_string(n) + " " + std::to_string(190 + pick(20));
        case 19:
            return "refuse-byte " + std::to_string(n) + " " + std::to_string(pick(6350));
        case 20:
            return "speed 1.01";
        case 22:
            return "varies " + std::to_string(t) + " " + std::to_string(s);
        case 23:
            return "worn " + std::to_string(t) + " " + std::to_string(s);
        default:
            return "key x at " + std::to_string(pick(60));
    }
}

class RandomPlans : public ::testing::TestWithParam<int> {};

TEST_P(RandomPlans, EveryRunEndsWithAKnownCode) {
    sim::Rng rng(static_cast<uint64_t>(GetParam()));
    std::string plan, writePlan;
    for (int i = 0; i < 3; ++i) plan += randomDirective(rng, true) + "\n";
    for (int i = 0; i < 3; ++i) writePlan += randomDirective(rng, false) + "\n";
    SCOPED_TRACE(plan + "--\n" + writePlan);
    test::Scratch dir;
    dir.writeText("plan", plan);
    dir.writeText("write", writePlan);

    const launch::ProgramInfo read{"imgread", "IMAGE", ""};
    const auto r = test::runProgram(
        read, [](pc::Pc& pc, const std::vector<std::string>& a) { imgread::ImgRead(pc).run(a); },
        {"--bridge=sim", "--sim-faults=" + dir.path("plan"),
         "--sim-seed=" + std::to_string(GetParam()), dir.path("image.dsk")});
    EXPECT_TRUE((std::set<int>{0, 1, 2, 3}).count(r.code)) << r.code;
    if (dir.exists("image.dsk")) {
        EXPECT_EQ(dir.read("image.dsk").size() % 4096, 0u);
    }
    if (r.code != 0) return;

    const launch::ProgramInfo write{"imgwrite", "[-f] IMAGE", ""};
    const auto w = test::runProgram(
        write, [](pc::Pc& pc, const std::vector<std::string>& a) { imgwrite::ImgWrite(pc).run(a); },
        {"--bridge=sim:blank", "--sim-faults=" + dir.path("write"),
         "--sim-seed=" + std::to_string(GetParam()), "--sim-save=" + dir.path("disk.woz"), "-f",
         dir.path("image.dsk")});
    // 100: an image cut short by Esc has fewer than 35 records.
    EXPECT_TRUE((std::set<int>{0, 1, 2, 3, 100, 213, 214, 231}).count(w.code)) << w.code;
    if (w.code != 0) return;

    // What was written, checked against the image with the reader's faults.
    const launch::ProgramInfo verify{"imgverify", "IMAGE", ""};
    const auto v = test::runProgram(
        verify,
        [](pc::Pc& pc, const std::vector<std::string>& a) { imgverify::ImgVerify(pc).run(a); },
        {"--bridge=sim:" + dir.path("disk.woz"), "--sim-faults=" + dir.path("plan"),
         "--sim-seed=" + std::to_string(GetParam()), dir.path("image.dsk")});
    // 66: a fault of the plan names a track that -f left blank or a sector
    // that is not there, so the simulator cannot be set up with it.
    const bool planDoesNotFit =
        v.code == launch::kExitSimSetup &&
        (v.diagnostics.find("nothing is recorded on that track") != std::string::npos ||
         v.diagnostics.find("no such sector") != std::string::npos);
    EXPECT_TRUE(planDoesNotFit ||
                (std::set<int>{0, 1, 2, 3, imgverify::kExitDiffers, imgverify::kExitUnreadable})
                    .count(v.code))
        << v.code << " " << v.diagnostics;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPlans, ::testing::Range(1, 41));

// One directive that matters to a raw capture of tracks 0 to 2.
std::string randomRawDirective(sim::Rng& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng.next() % static_cast<uint64_t>(n)); };
    const std::string t = std::to_string(pick(3)), s = std::to_string(pick(16));
    const std::string n = std::to_string(1 + pick(30));
    switch (pick(16)) {
        case 0:
            return "damage-data " + t + " " + s;
        case 1:
            return "damage-address " + t + " " + s;
        case 2:
            return "weak " + t + " " + s + " 0.3";
        case 3:
            return "wrong-track " + t + " " + std::to_string(pick(256));
        case 4:
            return "blank " + t;
        case 5:
            return "off-centre " + t + " 0.8";
        case 6:
            return "refuse " + std::to_string(pick(18)) + " " + n + (pick(2) ? " argument" : "");
        case 7:
            return "hang " + std::to_string(pick(60000));
        case 8:
            return "seq-reply " + n + " " + (pick(2) ? "none" : "81");
        case 9:
            return "raw-end " + n + " " + std::to_string(pick(256));
        case 10:
            return "raw-length " + n + " " + std::to_string(pick(20000));
        case 11:
            return "key esc on-track " + t;
        case 12:
            return "key enter on-track " + t;
        case 13:
            return "pc-slow " + std::to_string(pick(60));
        case 14:
            return "needs-table " + t + " " + std::to_string(pick(4));
        default:
            return "key enter at " + std::to_string(pick(60));
    }
}

class RandomRawPlans : public ::testing::TestWithParam<int> {};

// Whatever goes wrong, trackraw ends with one of its codes, and the file it
// leaves lists every block it holds, one after another to its end.
TEST_P(RandomRawPlans, EveryRunEndsAndItsFileIsWhole) {
    sim::Rng rng(static_cast<uint64_t>(GetParam()) * 7919);
    // A blank track has nothing for a later fault to change, so blanks
    // come last; and a field damaged once cannot be found to damage again,
    // so no directive comes twice.
    std::string plan, blanks;
    for (int i = 0; i < 4; ++i) {
        const std::string d = randomRawDirective(rng) + "\n";
        std::string& to = d.rfind("blank", 0) == 0 ? blanks : plan;
        if (to.find(d) == std::string::npos) to += d;
    }
    plan += blanks;
    // A run of a minute of disk time or so.
    plan += "key esc at " + std::to_string(15 + rng.next() % 30) + "\n";
    SCOPED_TRACE(plan);
    test::Scratch dir;
    dir.writeText("plan", plan);
    const launch::ProgramInfo info{"trackraw", "IMAGE [FIRST [LAST]]", ""};
    const auto r = test::runProgram(
        info, [](pc::Pc& pc, const std::vector<std::string>& a) { trackraw::TrackRaw(pc).run(a); },
        {"--bridge=sim", "--sim-faults=" + dir.path("plan"),
         "--sim-seed=" + std::to_string(GetParam()), dir.path("disk.raw"), "0", "2"});
    EXPECT_TRUE((std::set<int>{0, 1, 2, 3}).count(r.code)) << r.code;
    if (!dir.exists("disk.raw")) return;
    const auto file = dir.read("disk.raw");
    formats::CaptureFile contents;
    ASSERT_EQ(formats::readCaptureFile(file, contents), formats::CaptureFileStatus::Ok);
    EXPECT_TRUE(contents.check.skipped.empty());
    EXPECT_TRUE(contents.check.afterFree.empty());
    EXPECT_TRUE(contents.check.unlisted.empty());
    uint64_t end = formats::kCaptureBlocksOffset;
    for (const auto& b : contents.blocks) {
        EXPECT_EQ(static_cast<uint64_t>(b.desc.Offs), end);
        end += b.desc.Size;
    }
    EXPECT_EQ(end, file.size());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRawPlans, ::testing::Range(1, 17));

// A plan of a few hundred thousand lines costs each line little: keys that
// fall due together, numbered directives looked up at every frame, faults
// that name one sector again and again. Done one by one as before, the keys
// alone took minutes; the test would not end within its time-out.
TEST(BigPlans, ManyLinesRunAsAShortPlanDoes) {
    std::string plan;
    for (int i = 0; i < 200'000; ++i) plan += "key x at 0\n";
    for (int i = 0; i < 100'000; ++i) plan += "frame-status " + std::to_string(1'000'000 + i) + " 0\n";
    for (int i = 0; i < 20'000; ++i) plan += "damage-data 5 4\nweak 9 2 0.9\n";
    test::Scratch dir;
    dir.writeText("plan", plan);
    const launch::ProgramInfo read{"imgread", "IMAGE", ""};
    const auto r = test::runProgram(
        read, [](pc::Pc& pc, const std::vector<std::string>& a) { imgread::ImgRead(pc).run(a); },
        {"--bridge=sim", "--sim-faults=" + dir.path("plan"), dir.path("image.dsk")});
    ASSERT_EQ(r.code, 0) << r.diagnostics;
    const auto image = dir.read("image.dsk");
    ASSERT_EQ(image.size(), 143'360u);
    // Damaged, and weak 20,000 times over: neither sector ever reads.
    for (const size_t at : {5 * 4096 + 4 * 256, 9 * 4096 + 2 * 256})
        EXPECT_TRUE(std::all_of(image.begin() + at, image.begin() + at + 256,
                                [](uint8_t b) { return b == 0xBD; }))
            << at;
}

// imgreadx holds on to a diskette much longer; whatever fails, it must still
// come to an end. A clean diskette keeps the runs short where the plan
// damages nothing.
class RandomPlansPersistent : public ::testing::TestWithParam<int> {};

TEST_P(RandomPlansPersistent, EveryRunEndsWithAKnownCode) {
    sim::Rng rng(static_cast<uint64_t>(GetParam()) + 1000);
    std::string plan;
    for (int i = 0; i < 3; ++i) plan += randomDirective(rng, true) + "\n";
    SCOPED_TRACE(plan);
    test::Scratch dir;
    dir.writeText("plan", plan);
    dir.write("src.dsk", test::patternImage(static_cast<uint32_t>(GetParam())));
    const launch::ProgramInfo info{"imgreadx", "IMAGE", ""};
    const auto r = test::runProgram(
        info, [](pc::Pc& pc, const std::vector<std::string>& a) { imgreadx::ImgReadX(pc).run(a); },
        {"--bridge=sim:" + dir.path("src.dsk"), "--sim-faults=" + dir.path("plan"),
         "--sim-seed=" + std::to_string(GetParam()), dir.path("image.dsk")});
    EXPECT_TRUE((std::set<int>{0, 1, 2, 3}).count(r.code)) << r.code;
    if (dir.exists("image.dsk")) {
        EXPECT_EQ(dir.read("image.dsk").size() % 4096, 0u);
    }
    // Unless Esc ended it, a run that ends well has read every track.
    if (r.code == 0 && plan.find("key esc") == std::string::npos) {
        EXPECT_EQ(dir.read("image.dsk").size(), 143360u);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPlansPersistent, ::testing::Range(1, 13));

}  // namespace
