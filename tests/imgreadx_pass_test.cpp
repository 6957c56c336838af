// imgreadx's pass over a track and its statistics, on a scripted bridge: the
// frames of each case are given byte for byte, and the pass's time is up
// once the bridge has sent them all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/Gcr.h"
#include "formats/SectorOrder.h"
#include "src/imgreadx/TrackPass.h"
#include "tests/FakePc.h"

namespace {

using rwts::tSec;

// The clock stands still while the script lasts and jumps far ahead once the
// last byte is taken: a pass takes exactly the frames of its script.
class ScriptedPc : public test::FakePc {
public:
    ScriptedPc() { accessesPerTick = 1 << 30; }
    int32_t clock() override { return toPc.empty() ? ticks + 1000 : FakePc::clock(); }
};

struct Rig {
    ScriptedPc pc;
    epp::Link link{pc};
    rwts::Guard guard{link};
    rwts::SectorReader reader{guard};
    imgreadx::TrackPass pass{link, guard, reader};

    // One pass over track 5 with the frames queued.
    void pass5() {
        pass.beginPass();
        pass.ProcTrack(5, 40);
    }
};

constexpr uint8_t kTrack = 5;

// A sector's content, told apart by `seed`.
tSec content(int seed) {
    tSec s;
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i * 7 + seed * 31);
    return s;
}

enum class Kind { Good, BadSum, BadEpilogue, OtherTrack, Overrun };

// The bytes the bridge sends for one frame of logical sector `logical`.
std::vector<uint8_t> frame(int logical, const tSec& data, Kind kind = Kind::Good) {
    const uint8_t physical = formats::kPhysicalOfDosLogical[logical];
    std::vector<uint8_t> f = {kind == Kind::OtherTrack ? uint8_t{kTrack + 1} : kTrack, physical, 0};
    auto field = formats::encodeDataField(data);
    if (kind == Kind::BadSum) field[342] = field[342] == 0x96 ? 0x97 : 0x96;
    f.insert(f.end(), field.begin(), field.end());
    f.push_back(kind == Kind::BadEpilogue ? 0xDF : 0xDE);
    f.push_back(0xAA);
    f.push_back(kind == Kind::Overrun ? 133 : 34);
    return f;
}

// The code and count of logical sector `s` in ShowTrack's two lines (the
// program prints the 27 characters before the first).
std::pair<std::string, std::string> column(const std::string& lines, int s) {
    const size_t second = lines.find('\n') + 1 + imgreadx::kTrackLineHead;
    return {lines.substr(1 + 3 * s, 2), lines.substr(second + 3 * s, 3)};
}

// ShowTrack's two lines at the end of the console, after any messages of
// the pass.
std::string lastShown(const std::string& console) {
    const size_t codesEnd = console.rfind('\n', console.size() - 2);
    const size_t start = console.rfind('\n', codesEnd - 1);
    return console.substr(start == std::string::npos ? 0 : start + 1);
}

TEST(ImgReadXPass, CountsIdenticalIntactReadsOfASector) {
    const tSec A = content(1), B = content(2);
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> frames;  // all of sector 3, in one pass
        std::string code, count;
        const tSec* kept;  // the copy in the buffer
    };
    auto times = [](int n, const std::vector<uint8_t>& f) {
        return std::vector<std::vector<uint8_t>>(static_cast<size_t>(n), f);
    };
    std::vector<std::vector<uint8_t>> nineThenOther = times(10, frame(3, A));
    nineThenOther.push_back(frame(3, B));
    const Case cases[] = {
        {"one intact read", {frame(3, A)}, "ok", "  1", &A},
        {"two identical", {frame(3, A), frame(3, A)}, "ok", " +2", &A},
        {"a differing read wipes the count", {frame(3, A), frame(3, B)}, "ok", "  0", &A},
        {"the next read is the new copy", {frame(3, A), frame(3, B), frame(3, B)}, "ok", "  1", &B},
        {"and counts from there",
         {frame(3, A), frame(3, A), frame(3, A), frame(3, B), frame(3, B), frame(3, B)},
         "ok",
         " +2",
         &B},
        {"the count stops at 9", times(12, frame(3, A)), "ok", " +9", &A},
        {"a read after 9 is not compared", nineThenOther, "ok", " +9", &A},
        {"errors in between do not count",
         {frame(3, A), frame(3, B, Kind::BadSum), frame(3, A)},
         "ok",
         " +2",
         &A},
        {"the latest frame shows",
         {frame(3, A), frame(3, A), frame(3, A, Kind::BadSum)},
         "CS",
         " +2",
         &A},
        {"a bad epilogue", {frame(3, A, Kind::BadEpilogue)}, "ep", "  0", nullptr},
        {"another track", {frame(3, A, Kind::OtherTrack)}, "TR", "  0", nullptr},
    };
    for (const auto& c : cases) {
        Rig rig;
        for (const auto& f : c.frames) rig.pc.queue(f);
        rig.pass.beginTrack();
        rig.pass5();
        rig.pass.ShowTrack();
        const auto [code, count] = column(rig.pc.output(), 3);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        if (c.kept) {
            EXPECT_EQ(rig.pass.buf[3], *c.kept) << c.what;
        }
        // Every sector but 3 is short of reads; 3 is too unless counted twice.
        EXPECT_EQ(rig.pass.num_err, c.count[1] == '+' ? 15 : 16) << c.what;
        EXPECT_FALSE(rig.guard.NeedGlobalReset) << c.what;
        // The stream is closed when the time is up.
        EXPECT_EQ(rig.pc.fromPc.back(), epp::kStreamEnd) << c.what;
    }
}

TEST(ImgReadXPass, ShowsTheLatestPassAndCountsSinceTheTrackBegan) {
    Rig rig;
    const tSec A = content(4);
    rig.pass.beginTrack();
    rig.pc.queue(frame(0, A));
    rig.pc.queue(frame(15, A));
    rig.pc.queue(frame(15, A));
    rig.pc.queue(frame(8, A, Kind::BadSum));
    rig.pc.queue({255});        // no sector found: nobody's
    rig.pc.queue({5, 1, 255});  // a bad address field: nobody's
    rig.pass5();
    rig.pass.ShowTrack();
    // A second pass that sees sector 0 again and nothing else.
    rig.pc.queue(frame(0, A));
    rig.pass5();
    rig.pass.ShowTrack();
    std::string first = " ok", firstCounts = "  1", second = " ok", secondCounts = " +2";
    for (int s = 1; s < 16; ++s) {
        first += s == 15 ? " ok" : s == 8 ? " CS" : " __";
        firstCounts += s == 15 ? " +2" : "  0";
        second += " __";
        secondCounts += s == 15 ? " +2" : "  0";
    }
    const std::string blank(27, ' ');
    EXPECT_EQ(rig.pc.output(), first + "\n" + blank + firstCounts + "\n" + second + "\n" + blank +
                                   secondCounts + "\n");
    EXPECT_EQ(27 + first.size(), 75u);
    EXPECT_EQ(rig.pass.num_err, 14);
    // A new track starts the counts again.
    rig.pass.beginTrack();
    rig.pass.beginPass();
    rig.pass.ShowTrack();
    EXPECT_EQ(rig.pass.num_err, 16);
}

TEST(ImgReadXPass, MoreThanFiveWrongTracksCallForARecalibration) {
    for (int wrong : {5, 6, 16}) {
        Rig rig;
        rig.pass.beginTrack();
        for (int s = 0; s < 16; ++s)
            rig.pc.queue(frame(s, content(s), s < wrong ? Kind::OtherTrack : Kind::Good));
        rig.pass5();
        rig.pass.ShowTrack();
        EXPECT_EQ(rig.pass.NeedReHead, wrong > 5) << wrong;
    }
}

TEST(ImgReadXPass, ALinkFaultEndsThePassAtOnceWithoutTheClosingByte) {
    const tSec A = content(7);
    struct Case {
        const char* what;
        bool latchedBefore;
        size_t leftInStream;  // bytes of the script the pass did not take
    };
    const auto good = frame(2, A);
    const Case cases[] = {
        // Sector 1's frame overruns: the pass stops there, and the frame
        // of sector 2 after it stays in the stream.
        {"an overrun in the pass", false, good.size()},
        // With the latch already set each data run of the first frame stops
        // after one value: 9 bytes are read and the pass ends.
        {"the latch set before the pass", true, good.size() - 9},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.pass.beginTrack();
        rig.guard.NeedGlobalReset = c.latchedBefore;
        rig.pc.queue(good);
        if (!c.latchedBefore) {
            rig.pc.queue(frame(1, A, Kind::Overrun));
            rig.pc.queue(good);
        }
        rig.pass5();
        EXPECT_TRUE(rig.guard.NeedGlobalReset) << c.what;
        EXPECT_EQ(rig.pc.toPc.size(), c.leftInStream) << c.what;
        EXPECT_NE(rig.pc.fromPc.back(), epp::kStreamEnd) << c.what;
        rig.pass.ShowTrack();
        // What came before the fault stays; the faulty frame is not used.
        const std::string lines = lastShown(rig.pc.output());
        EXPECT_EQ(column(lines, 2).first, c.latchedBefore ? "__" : "ok") << c.what;
        EXPECT_EQ(column(lines, 1).first, "__") << c.what;
    }
}

}  // namespace
