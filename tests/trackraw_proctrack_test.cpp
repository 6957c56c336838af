// trackraw's pass: the capture of the raw track stream into the buffer, and
// the analysis of the buffer's sector structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "formats/FiveAndThree.h"
#include "formats/Gcr.h"
#include "lib/epp/Commands.h"
#include "lib/pc/Halt.h"
#include "src/trackraw/ProcTrack.h"
#include "tests/FakePc.h"

namespace {

using namespace trackraw;

std::string cp(std::string_view utf8) {
    return pc::utf8ToCp866(utf8);
}

const std::string kTimeOutLine =
    cp("В ожидании данных прошло слишком много времени. Может быть мост завис ?\n");

struct Rig {
    test::FakePc pc;
    epp::Link link{pc};
    rwts::Guard guard{link};
    PassState state;

    Rig() { state.st_s.fill(stNotFound); }
};

std::vector<uint8_t> dataBytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(0x80 | (i * 7 + i / 128));
    return v;
}

TEST(TrackRawCapture, StreamsOfEveryLengthLandInTheBuffer) {
    struct Case {
        const char* what;
        size_t dataBytes;
        uint16_t sz;
    };
    const Case cases[] = {
        {"only the end byte", 0, 1},
        {"a usual stream", 9400, 9401},
        {"9999 bytes: the end byte is the last kept", 9999, 10000},
        {"10000 bytes: the end byte is lost", 10000, 10000},
        {"longer than the buffer", 12000, 10000},
    };
    for (const auto& c : cases) {
        Rig rig;
        // Left over from a longer capture before: the zero fill clears it.
        rig.state.BufRaw.fill(0xEE);
        const auto data = dataBytes(c.dataBytes);
        rig.pc.queue(data);
        rig.pc.queue({0x27});
        CaptureRawTrack(rig.guard, rig.state);
        EXPECT_EQ(rig.pc.fromPc, (std::vector<uint8_t>{epp::cmd_GetRawTrack, 1})) << c.what;
        EXPECT_EQ(rig.state.sz, c.sz) << c.what;
        EXPECT_FALSE(rig.guard.NeedGlobalReset) << c.what;
        EXPECT_EQ(rig.pc.output(), "") << c.what;
        std::vector<uint8_t> expected(data.begin(),
                                      data.begin() + std::min<size_t>(data.size(), 10000));
        if (expected.size() < 10000) expected.push_back(0x27);
        expected.resize(10001, 0);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rig.state.BufRaw.begin()))
            << c.what;
        EXPECT_TRUE(rig.pc.toPc.empty()) << c.what << ": the stream is read to its end";
    }
}

TEST(TrackRawCapture, EndBytesOtherThan27AreReported) {
    struct Case {
        uint8_t end;
        std::string message;
    };
    const Case cases[] = {
        {0x27, ""},
        {0x4D, cp("  Ошибка перебегания\n")},
        {0x00, cp("  Ошибка протокола\n")},
        {0x7F, cp("  Ошибка протокола\n")},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.pc.queue(dataBytes(100));
        rig.pc.queue({c.end});
        CaptureRawTrack(rig.guard, rig.state);
        EXPECT_EQ(rig.pc.output(), c.message) << int{c.end};
        EXPECT_EQ(rig.state.sz, 101);
        EXPECT_EQ(rig.state.BufRaw[100], c.end);
        EXPECT_FALSE(rig.guard.NeedGlobalReset) << "an end byte is no link fault";
    }
}

TEST(TrackRawCapture, ABridgeThatNeverSendsLeavesTheInitialEndByte) {
    Rig rig;
    rig.pc.busyAfterWrites = 2;  // takes the command, then stays busy
    const int32_t start = rig.pc.ticks;
    CaptureRawTrack(rig.guard, rig.state);
    EXPECT_GE(rig.pc.ticks - start, 40) << "the readiness wait of 40 ticks";
    EXPECT_EQ(rig.state.sz, 1);
    EXPECT_EQ(rig.state.BufRaw[0], 0x27);
    EXPECT_TRUE(rig.guard.NeedGlobalReset);
    EXPECT_EQ(rig.pc.output(), kTimeOutLine) << "no end-byte message";
}

TEST(TrackRawCapture, ALinkFaultEndsTheCaptureAndItsLastByteIsJudged) {
    {
        // A stream that stops: the byte that did not come repeats the last.
        Rig rig;
        rig.pc.queue(dataBytes(50));
        rig.pc.readyForWrites = false;  // once the queue is empty, busy
        CaptureRawTrack(rig.guard, rig.state);
        EXPECT_TRUE(rig.guard.NeedGlobalReset);
        EXPECT_EQ(rig.state.sz, 51);
        EXPECT_EQ(rig.pc.output(), kTimeOutLine + cp("  Ошибка протокола\n"));
    }
    {
        // The latch already set (a wrong sequencer reply): one byte only.
        Rig rig;
        rig.guard.NeedGlobalReset = true;
        rig.pc.queue(dataBytes(50));
        rig.pc.queue({0x27});
        CaptureRawTrack(rig.guard, rig.state);
        EXPECT_EQ(rig.state.sz, 1);
        EXPECT_EQ(rig.state.BufRaw[0], dataBytes(1)[0]);
        EXPECT_EQ(rig.state.BufRaw[1], 0);
        EXPECT_EQ(rig.pc.toPc.size(), 50u) << "the rest stays with the bridge";
        EXPECT_EQ(rig.pc.output(), cp("  Ошибка протокола\n"));
    }
}

TEST(TrackRawCapture, ARefusedCommandEndsTheProgram) {
    Rig rig;
    rig.pc.acceptWrites = 1;
    try {
        CaptureRawTrack(rig.guard, rig.state);
        FAIL();
    } catch (const pc::Halt& halt) {
        EXPECT_EQ(halt.code, 3);
    }
    EXPECT_EQ(rig.pc.output(), cp("Мост не пожелал принять команду [15] :((\n"));
}

// A capture built byte by byte: sync bytes, address fields, data fields.
struct Capture {
    std::vector<uint8_t> b;

    Capture& sync(int n = 8) {
        b.insert(b.end(), static_cast<size_t>(n), 0xFF);
        return *this;
    }
    Capture& raw(std::initializer_list<uint8_t> bytes) {
        b.insert(b.end(), bytes);
        return *this;
    }
    Capture& pair(uint8_t value) {
        const auto p = formats::encodeFourAndFour(value);
        return raw({p[0], p[1]});
    }
    // Prologue and the four pairs, without epilogue.
    Capture& addressOnly(uint8_t track, uint8_t sector, uint8_t checkFlip = 0) {
        const uint8_t volume = 254;
        raw({0xD5, 0xAA, 0x96}).pair(volume).pair(track).pair(sector);
        return pair(static_cast<uint8_t>((volume ^ track ^ sector) ^ checkFlip));
    }
    Capture& address(uint8_t track, uint8_t sector, uint8_t checkFlip = 0) {
        return addressOnly(track, sector, checkFlip).raw({0xDE, 0xAA, 0xEB});
    }
    static std::array<uint8_t, 256> content(uint8_t sector) {
        std::array<uint8_t, 256> d{};
        for (int i = 0; i < 256; ++i) d[i] = static_cast<uint8_t>(i * 3 + sector);
        return d;
    }
    // A data field; `damaged` changes one disk byte into another valid one.
    Capture& data(uint8_t sector, bool damaged = false) {
        auto field = formats::encodeDataField(content(sector));
        if (damaged) field[100] = field[100] == 0x96 ? 0x97 : 0x96;
        raw({0xD5, 0xAA, 0xAD});
        b.insert(b.end(), field.begin(), field.end());
        return raw({0xDE, 0xAA, 0xEB});
    }
    Capture& sector(uint8_t track, uint8_t sector, bool damaged = false) {
        return sync().address(track, sector).sync(6).data(sector, damaged);
    }
    // The same in DOS 3.2's 13-sector format: address mark D5 AA B5, 5-and-3 data.
    Capture& address13(uint8_t track, uint8_t sector, uint8_t checkFlip = 0) {
        const uint8_t volume = 254;
        raw({0xD5, 0xAA, 0xB5}).pair(volume).pair(track).pair(sector);
        return pair(static_cast<uint8_t>((volume ^ track ^ sector) ^ checkFlip))
            .raw({0xDE, 0xAA, 0xEB});
    }
    Capture& data13(uint8_t sector, bool damaged = false) {
        auto field = formats::encodeFiveAndThreeField(content(sector));
        if (damaged) field[200] = field[200] == 0xAB ? 0xAD : 0xAB;
        raw({0xD5, 0xAA, 0xAD});
        b.insert(b.end(), field.begin(), field.end());
        return raw({0xDE, 0xAA, 0xEB});
    }
    Capture& sector13(uint8_t track, uint8_t sector, bool damaged = false) {
        return sync().address13(track, sector).sync(10).data13(sector, damaged);
    }
};

// The state after analysing `c` as a capture of track `tr`, ended by 0x27
// unless `endByte` is false.
PassState analysed(
    const Capture& c, uint8_t tr, bool endByte = true, PassState state = [] {
        PassState s;
        s.st_s.fill(stNotFound);
        s.NeedReHead = false;
        return s;
    }()) {
    std::vector<uint8_t> bytes = c.b;
    if (endByte) bytes.push_back(0x27);
    EXPECT_LE(bytes.size(), 10000u);
    state.BufRaw.fill(0);
    std::copy(bytes.begin(), bytes.end(), state.BufRaw.begin());
    state.sz = static_cast<uint16_t>(bytes.size());
    state.tr = tr;
    const tBufRaw before = state.BufRaw;
    AnalyseCapture(state);
    EXPECT_EQ(state.BufRaw, before) << "the analysis never changes the buffer";
    return state;
}

// The statuses of a fresh track with the given ones set.
std::array<rStatus, 16> statuses(std::initializer_list<std::pair<int, rStatus>> set) {
    std::array<rStatus, 16> st;
    st.fill(stNotFound);
    for (const auto& [sector, status] : set) st[sector] = status;
    return st;
}

TEST(TrackRawAnalysis, EachSectorGetsTheStatusOfWhatFollowsItsAddressField) {
    Capture c;
    c.sector(5, 0)           // intact
        .sector(9, 1)        // another track
        .sector(5, 2, true)  // failing check
        .sync()
        .address(5, 3)
        .sync(60)
        .data(3)  // data beyond the window
        .sync()
        .address(5, 4, 0x01)
        .sync(6)
        .data(4)  // address check wrong
        .sync()
        .address(5, 17)
        .sync(6)
        .data(5);  // sector number 17
    const PassState s = analysed(c, 5);
    EXPECT_EQ(s.st_s, statuses({{0, stOk}, {1, stTrackInval}, {2, stCRCInval}, {3, stDFNotFound}}));
    EXPECT_FALSE(s.NeedReHead);
}

TEST(TrackRawAnalysis, AMismatchingByteIsUsedUpAndNotTestedAgain) {
    Capture c;
    // D5 D5 AA 96: the second D5 is tested against AA and used up, so the
    // search starts again at the AA and never sees the mark.
    c.sync().raw({0xD5, 0xD5, 0xAA, 0x96}).pair(254).pair(5).pair(7).pair(254 ^ 5 ^ 7);
    c.sync(6).data(7);
    EXPECT_EQ(analysed(c, 5).st_s, statuses({}));
}

TEST(TrackRawAnalysis, FourAndFourPairsIgnoreTheirClockBits) {
    // FF FE is 254 and AB BE is 22 (0x16); D5 D5 is 0xFF, since only the
    // bits in positions 6, 4, 2 and 0 of each byte count.
    Capture c;
    c.sync().raw({0xD5, 0xAA, 0x96, 0xFF, 0xFE}).pair(3).pair(5).pair(254 ^ 3 ^ 5);
    c.sync(6).data(5);
    c.sync().raw({0xD5, 0xAA, 0x96}).pair(22 ^ 3 ^ 6).pair(3).pair(6).raw({0xAB, 0xBE});
    c.sync(6).data(6);
    c.sync().raw({0xD5, 0xAA, 0x96, 0xD5, 0xD5}).pair(3).pair(7).pair(0xFF ^ 3 ^ 7);
    c.sync(6).data(7);
    EXPECT_EQ(analysed(c, 3).st_s, statuses({{5, stOk}, {6, stOk}, {7, stOk}}));
}

TEST(TrackRawAnalysis, ASectorMetTwiceInOneCapture) {
    {
        Capture c;  // failing, then intact: the intact one counts
        c.sector(5, 3, true).sector(5, 3);
        EXPECT_EQ(analysed(c, 5).st_s, statuses({{3, stOk}}));
    }
    {
        Capture c;  // intact, then failing: the second is not looked at
        c.sector(5, 3).sector(5, 3, true);
        EXPECT_EQ(analysed(c, 5).st_s, statuses({{3, stOk}}));
    }
    {
        Capture c;  // otherwise the last meeting decides
        c.sector(5, 4, true).sync().address(5, 4).sync(80);
        EXPECT_EQ(analysed(c, 5).st_s, statuses({{4, stDFNotFound}}));
    }
    {
        // stOk from an earlier pass of the track stays, whatever comes now.
        Capture c;
        c.sector(5, 3, true);
        PassState before;
        before.st_s = statuses({{3, stOk}});
        before.NeedReHead = false;
        EXPECT_EQ(analysed(c, 5, true, before).st_s, statuses({{3, stOk}}));
    }
}

TEST(TrackRawAnalysis, TheDataMarkMustEndInsideTheWindow) {
    // The window is the 40 bytes after the address field's four pairs; the
    // mark counts only when the byte after its AD still lies inside.
    for (int filler : {0, 30, 36, 37, 38, 45}) {
        Capture c;
        c.sync().addressOnly(5, 8).sync(filler).data(8);
        const rStatus expected = filler <= 36 ? stOk : stDFNotFound;
        EXPECT_EQ(analysed(c, 5).st_s[8], expected) << filler;
    }
    // The window also ends with the capture.
    Capture c;
    c.sync().addressOnly(5, 8).sync(10);
    EXPECT_EQ(analysed(c, 5).st_s[8], stDFNotFound);
}

TEST(TrackRawAnalysis, AnAddressMarkInTheWindowIsDecodedAtOnce) {
    Capture c;
    c.sync().address(5, 1).sync(4).address(5, 2).sync(6).data(2);
    EXPECT_EQ(analysed(c, 5).st_s, statuses({{1, stDFNotFound}, {2, stOk}}));
    // DE AA AD is a data mark too.
    Capture d;
    d.sync().address(5, 1).sync(6).raw({0xDE, 0xAA, 0xAD});
    const auto field = formats::encodeDataField(Capture::content(1));
    d.b.insert(d.b.end(), field.begin(), field.end());
    EXPECT_EQ(analysed(d, 5).st_s, statuses({{1, stOk}}));
}

TEST(TrackRawAnalysis, ADataFieldCutOffByTheCaptureIsCheckedButNeverIntact) {
    // The field's last byte just before the end byte: checked.
    Capture whole;
    whole.sync().address(5, 9).sync(6).raw({0xD5, 0xAA, 0xAD});
    const auto field = formats::encodeDataField(Capture::content(9));
    whole.b.insert(whole.b.end(), field.begin(), field.end());
    EXPECT_EQ(analysed(whole, 5).st_s[9], stOk);
    struct Case {
        const char* what;
        Capture capture;
        uint8_t tr;
    };
    // Two bytes of field: they XOR to 0 (two 0x96 are two values of 0), so
    // the check over the zero fill passes; also when the address field names
    // another track, which a whole field would show as T.
    Capture stub;
    stub.sync().address(5, 9).sync(6).raw({0xD5, 0xAA, 0xAD, 0x96, 0x96});
    // The whole field but its check byte: the check fails.
    Capture cut = whole;
    cut.b.pop_back();
    const Case cases[] = {
        {"a stub whose check passes", stub, 5},
        {"a stub of another track", stub, 6},
        {"a field whose check fails", cut, 5},
    };
    for (const auto& c : cases) {
        const PassState s = analysed(c.capture, c.tr);
        EXPECT_EQ(s.st_s, statuses({{9, stCRCInval}})) << c.what;
    }
    // Five intact fields of another track and a sixth cut short: the stub
    // does not count towards a recalibration.
    Capture wrong;
    for (uint8_t sc = 0; sc < 5; ++sc) wrong.sector(9, sc);
    wrong.sync().address(9, 5).sync(6).raw({0xD5, 0xAA, 0xAD, 0x96, 0x96});
    const PassState w = analysed(wrong, 5);
    EXPECT_EQ(w.st_s[5], stCRCInval);
    EXPECT_FALSE(w.NeedReHead);

    // A capture of 10000 bytes has no end byte: its last byte is data.
    Capture full;
    full.sync(static_cast<int>(10000 - whole.b.size()));
    full.b.insert(full.b.end(), whole.b.begin(), whole.b.end());
    EXPECT_EQ(analysed(full, 5, false).st_s[9], stOk);
    // One byte later its check byte lies in the spare cell: there is room,
    // but the capture does not hold the field whole.
    full.b.insert(full.b.begin(), 0xFF);
    full.b.resize(10000);
    EXPECT_EQ(analysed(full, 5, false).st_s[9], stCRCInval);
    // Two bytes later the check byte would lie past the buffer's last cell:
    // no room for the field.
    full.b.insert(full.b.begin(), 0xFF);
    full.b.resize(10000);
    EXPECT_EQ(analysed(full, 5, false).st_s[9], stDFNotFound);
}

TEST(TrackRawAnalysis, AnAddressMarkAtTheEndOfAFullBufferEndsTheAnalysis) {
    // Its field would reach past the buffer's 10001 cells. Bytes read there
    // as 0 would make it volume 0, track 0, sector 0 with a good check, and
    // sector 0 would lose its status of this capture.
    for (int at = 9993; at <= 9999; ++at) {
        Capture c;
        c.sector(0, 0, true);
        c.sync(at - 2 - static_cast<int>(c.b.size()));
        c.raw({0xD5, 0xAA, 0x96});
        c.b.resize(10000, 0xAA);
        const PassState s = analysed(c, 0, false);
        EXPECT_EQ(s.st_s, statuses({{0, stCRCInval}})) << at;
    }
}

TEST(TrackRawAnalysis, MoreThanFiveWrongTrackFieldsCallForARecalibration) {
    for (int wrong : {5, 6}) {
        Capture c;
        for (int s = 0; s < wrong; ++s) c.sector(12, static_cast<uint8_t>(s));
        c.sector(7, 15);
        const PassState s = analysed(c, 7);
        EXPECT_EQ(s.NeedReHead, wrong > 5) << wrong;
        EXPECT_EQ(s.st_s[15], stOk);
        EXPECT_EQ(s.st_s[0], stTrackInval);
    }
    // Never cleared here.
    PassState set;
    set.st_s.fill(stNotFound);
    set.NeedReHead = true;
    EXPECT_TRUE(analysed(Capture{}.sector(7, 1), 7, true, set).NeedReHead);
}

// A capture whose address fields are D5 AA B5 is looked at as one of a
// 13-sector track, by the same rules; the track stays so once it is.
TEST(TrackRawAnalysis, ThirteenSectorCapturesAreAnalysedAsThirteenSectors) {
    Capture c;
    c.sector13(5, 0)           // intact
        .sector13(9, 1)        // another track
        .sector13(5, 2, true)  // failing check
        .sync()
        .address13(5, 3)  // no data field
        .sync(60)
        .sector13(5, 13)  // no such sector in the format
        .sector13(5, 4)
        .sync()
        .address13(5, 7)
        .raw({0xD5, 0xAA, 0xAD});
    auto field = formats::encodeFiveAndThreeField(Capture::content(7));
    c.b.insert(c.b.end(), field.begin(), field.begin() + 200);  // cut by the capture's end
    PassState s = analysed(c, 5);
    EXPECT_EQ(s.sectors, 13);
    EXPECT_EQ(s.st_s, statuses({{0, stOk},
                                {1, stTrackInval},
                                {2, stCRCInval},
                                {3, stDFNotFound},
                                {4, stOk},
                                {7, stCRCInval}}));

    // The track stays a 13-sector one, whatever a later capture shows.
    Capture empty;
    empty.sync(100);
    EXPECT_EQ(analysed(empty, 5, true, s).sectors, 13);

    // One 16-sector field among them makes the capture a 16-sector one.
    Capture mixed;
    mixed.sector13(5, 0).sector(5, 1);
    const PassState m = analysed(mixed, 5);
    EXPECT_EQ(m.sectors, 16);
    EXPECT_EQ(m.st_s, statuses({{1, stOk}}));
    // And a field of D5 AA B5 whose check is wrong tells nothing.
    Capture wrong;
    wrong.sync().address13(5, 0, 1).sync(10).data13(0);
    EXPECT_EQ(analysed(wrong, 5).sectors, 16);
}

TEST(TrackRawAnalysis, ProcTrackCapturesThenAnalyses) {
    Rig rig;
    Capture c;
    c.sector(4, 3).sector(4, 11, true);
    rig.pc.queue(c.b);
    rig.pc.queue({0x4D});
    rig.state.tr = 4;
    ProcTrack(rig.guard, rig.state);
    EXPECT_EQ(rig.pc.output(), cp("  Ошибка перебегания\n"));
    EXPECT_EQ(rig.state.sz, c.b.size() + 1);
    EXPECT_EQ(rig.state.st_s, statuses({{3, stOk}, {11, stCRCInval}}));
}

}  // namespace
