// The simulated bridge as the library meets it: timing of the turning disk,
// the sector-frame stream, the link reset, the fault plan.
#include <gtest/gtest.h>

#include <csignal>
#include <numeric>
#include <set>
#include <span>

#include "formats/TrackScanner.h"
#include "fuzz/HostileCapture.h"
#include "lib/pc/Halt.h"
#include "src/imgread/ImgRead.h"
#include "tests/CaptureFiles.h"
#include "tests/ProgramRun.h"
#include "tests/SimRig.h"

namespace {

using test::SimRig;

TEST(SimBridge, AFiveTickPassSeesAboutOneAndAHalfRevolutions) {
    SimRig rig;
    const auto count = rig.pass(2, 5);
    const int frames = count[rwts::stOk];
    // 16 sectors a revolution, 5 to 6 ticks of 54.9 ms, 200 ms a revolution.
    EXPECT_GE(frames, 20);
    EXPECT_LE(frames, 28);
    EXPECT_EQ(frames, std::accumulate(count.begin(), count.end(), 0)) << "every frame good";
    EXPECT_FALSE(rig.guard.NeedGlobalReset);
}

TEST(SimBridge, FramesCarryTheSectorsOfTheTrackUnderTheHead) {
    SimRig rig;
    rig.openStream(12);
    const auto image = sim::sampleImage();
    std::array<bool, 16> seen{};
    for (int n = 0; n < 20; ++n) {
        uint8_t sc = 0;
        ASSERT_EQ(rig.reader.ReadSector(12, sc), rwts::stOk);
        rwts::tSec data{};
        rig.reader.Decoder(data);
        ASSERT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 12 * 4096 + sc * 256))
            << int{sc};
        seen[sc] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 16);
}

TEST(SimBridge, BlankTrackGivesNoSectorFramesAfterAboutARevolution) {
    SimRig rig("blank 4\n");
    rig.openStream(4);
    uint8_t sc = 77;
    const int64_t before = rig.pc.now();
    EXPECT_EQ(rig.reader.ReadSector(4, sc), rwts::stNotFound);
    EXPECT_EQ(sc, 77);
    const int64_t spent = rig.pc.now() - before;
    EXPECT_GT(spent, 200'000'000);
    EXPECT_LT(spent, 300'000'000);
}

TEST(SimBridge, DiskFaultsGiveTheirStatuses) {
    struct Case {
        const char* plan;
        int track;
        rwts::rStatus status;  // seen in a pass
        bool oneSector;        // the other sectors still read
    };
    const Case cases[] = {
        {"damage-data 5 3", 5, rwts::stCRCInval, true},
        {"damage-address 5 3", 5, rwts::stAFInval_DFNotFound, true},
        {"wrong-track 5 6 2", 5, rwts::stTrackInval, true},
        {"wrong-track 5 6", 5, rwts::stTrackInval, false},
        {"wrong-sector 5 3 16", 5, rwts::stNSecInval, true},
        {"needs-table 5 3", 5, rwts::stCRCInval, false},
        {"off-centre 5 0.24", 5, rwts::stCRCInval, false},
    };
    for (const auto& c : cases) {
        SimRig rig(c.plan);
        const auto count = rig.pass(c.track, 5);
        EXPECT_GT(count[c.status], 0) << c.plan;
        // Faults of one sector leave the others readable.
        if (c.oneSector) {
            EXPECT_GT(count[rwts::stOk], 10) << c.plan;
        } else {
            EXPECT_EQ(count[rwts::stOk], 0) << c.plan;
        }
    }
}

// In the frame stream 255 as a frame's first byte means that no sector was
// found and that the frame ends there. An address field that names track
// 255 is passed over as not found, so the stream stays in step: the pass
// ends as passes do, and the next command is taken.
TEST(SimBridge, AddressFieldsThatNameTrack255AreNotFound) {
    const struct {
        const char* plan;
        int sector;  // the only sector not found; -1: none found
    } cases[] = {{"wrong-track 5 255", -1}, {"wrong-track 5 255 3", 3}};
    for (const auto& c : cases) {
        SimRig rig(c.plan);
        std::set<int> found;
        std::array<int, 7> count{};
        const timer::Deadline end(rig.pc.clock(), 5);
        rig.openStream(5);
        do {
            uint8_t sc = 99;
            const rwts::rStatus r = rig.reader.ReadSector(5, sc);
            ++count[r];
            if (r == rwts::stOk) found.insert(sc);
        } while (!end.exceeded(rig.pc.clock()));
        rig.link.SendByte(epp::kStreamEnd, 2);
        EXPECT_FALSE(rig.guard.NeedGlobalReset) << c.plan;
        if (c.sector < 0) {
            EXPECT_GT(count[rwts::stNotFound], 0) << c.plan;
            EXPECT_EQ(count[rwts::stNotFound], std::accumulate(count.begin(), count.end(), 0))
                << c.plan;
        } else {
            EXPECT_EQ(found.size(), 15u) << c.plan;
            EXPECT_FALSE(found.count(c.sector)) << c.plan;
            EXPECT_EQ(count[rwts::stOk], std::accumulate(count.begin(), count.end(), 0)) << c.plan;
        }
        // In step: the next command is taken and the next track reads.
        EXPECT_NO_THROW(rig.pass(6, 5)) << c.plan;
        EXPECT_GT(rig.pass(6, 5)[rwts::stOk], 10) << c.plan;
    }
}

// A capture image made to attack the reader, whose address fields all name
// track 255 with a checksum that fits and no epilogue: imgread on it finds
// no sector on any track and stores the fill, and no command is refused on
// the way.
TEST(SimBridge, ImgReadOnACaptureWhoseAddressFieldsNameTrack255) {
    std::vector<test::Capture> captures;
    for (int t = 0; t < formats::Diskette::kTracks; ++t)
        captures.push_back({static_cast<uint8_t>(2 * t), 0, fuzz::trackTwoFiftyFiveCapture()});
    test::Scratch dir;
    dir.write("hostile.cap", test::captureImage(captures));
    const auto r = test::runProgram(
        {"imgread", "IMAGE", ""},
        [](pc::Pc& pc, const std::vector<std::string>& a) { imgread::ImgRead(pc).run(a); },
        {"--bridge=sim:" + dir.path("hostile.cap"), dir.path("out.dsk")});
    EXPECT_EQ(r.code, 0) << r.diagnostics;
    EXPECT_EQ(r.console.find(pc::utf8ToCp866("Мост не пожелал принять команду")),
              std::string::npos);
    const auto out = dir.read("out.dsk");
    ASSERT_EQ(out.size(), formats::kSectorImageBytes);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xBD), static_cast<long>(out.size()));
}

// How the noise grows with the head's distance from a recording's centre:
// clean within a twentieth of a quarter track, three frames in four intact
// an eighth of a quarter away, almost none a fifth away, and half a quarter
// away the head has lost the recording and finds no sector at all.
TEST(SimBridge, FramesReadLessOftenTheFartherTheHeadIsFromTheRecording) {
    const struct {
        const char* plan;
        double least, most;  // the share of frames that read intact
    } cases[] = {
        {"off-centre 5 0.04", 1, 1},
        {"off-centre 5 -0.125", 0.55, 0.85},
        {"off-centre 5 0.2", 0, 0.1},
        {"off-centre 5 0.5", 0, 0},
    };
    for (const auto& c : cases) {
        SimRig rig(c.plan);
        rig.openStream(5);
        std::array<int, 7> count{};
        constexpr int kFrames = 400;
        for (int n = 0; n < kFrames; ++n) {
            uint8_t sc = 0;
            ++count[rig.reader.ReadSector(5, sc)];
        }
        const double intact = static_cast<double>(count[rwts::stOk]) / kFrames;
        EXPECT_GE(intact, c.least) << c.plan;
        EXPECT_LE(intact, c.most) << c.plan;
        EXPECT_FALSE(rig.guard.NeedGlobalReset) << c.plan;
        if (c.most == 0) {
            EXPECT_GE(count[rwts::stNotFound], kFrames * 99 / 100) << c.plan;
        }
    }
}

// A weak sector reads right on a stream with its chance, whatever the head
// heard before: here, between the streams, a pass over a track it has lost,
// which draws its noise a byte at a time.
TEST(SimBridge, AWeakSectorReadsAsOftenAsItsChanceSays) {
    SimRig rig("weak 7 3 0.3\noff-centre 8 0.5\n");
    constexpr int kStreams = 300;
    int intact = 0;
    for (int n = 0; n < kStreams; ++n) {
        const auto lost = rig.pass(8, 2);
        ASSERT_EQ(lost[rwts::stOk], 0);
        rig.openStream(7);
        uint8_t sc = 99;
        rwts::rStatus r = rwts::stNotFound;
        while (sc != 3) r = rig.reader.ReadSector(7, sc);
        rig.link.SendByte(epp::kStreamEnd, 2);
        intact += r == rwts::stOk;
    }
    // Three in ten, within about three standard deviations.
    EXPECT_GT(intact, kStreams * 22 / 100);
    EXPECT_LT(intact, kStreams * 38 / 100);
}

// Frames of one pass over `track` with the head nudged by `command` (0 for
// none) and `pulse` after it is on the track, by status.
std::array<int, 7> nudgedPass(SimRig& rig, int track, uint8_t command, uint8_t pulse) {
    std::array<int, 7> count{};
    rig.guard.i_Cmd(epp::cmd_fdStart, 1);
    rig.guard.i_Cmd(epp::cmd_MoveHeadTo, static_cast<uint8_t>(2 * track));
    if (command) rig.guard.i_Cmd(command, pulse);
    const timer::Deadline end(rig.pc.clock(), 5);
    rig.guard.i_Cmd(epp::cmd_GetEncTrack, 1);
    do {
        uint8_t sc = 0;
        ++count[rig.reader.ReadSector(static_cast<uint8_t>(track), sc)];
    } while (!end.exceeded(rig.pc.clock()));
    rig.link.SendByte(epp::kStreamEnd, 2);
    return count;
}

TEST(SimBridge, OffCentreRecordingsReadWithTheMatchingNudge) {
    // A pulse of 25 takes the head a half track (two quarters), shorter
    // pulses that much less; a recording a nudge away from the centre reads
    // with that nudge and not with the centre or the next nudge.
    constexpr uint8_t inc = epp::cmd_MoveHeadInc, dec = epp::cmd_MoveHeadDec;
    const struct {
        const char* plan;
        uint8_t command;
        uint8_t pulse;
        bool reads;
    } cases[] = {
        {"off-centre 5 0.24", inc, 3, true},
        {"off-centre 5 0.24", 0, 0, false},
        {"off-centre 5 0.24", dec, 3, false},
        {"off-centre 5 0.48", inc, 6, true},
        {"off-centre 5 0.48", inc, 3, false},
        {"off-centre 5 0.48", inc, 9, false},
        {"off-centre 5 0.72", inc, 9, true},
        {"off-centre 5 -0.24", dec, 3, true},
        {"off-centre 5 -0.72", dec, 9, true},
        {"off-centre 5 2.0", inc, 25, true},
        {"off-centre 5 2.0", 0, 0, false},
        {"off-centre 5 -2.0", dec, 25, true},
        {"", inc, 3, false},  // a centred track is lost at the smallest nudge
        {"", dec, 25, false},
    };
    for (const auto& c : cases) {
        SimRig rig(c.plan);
        const auto count = nudgedPass(rig, 5, c.command, c.pulse);
        const std::string what = std::string(c.plan) + " pulse " + std::to_string(c.pulse);
        if (c.reads) {
            EXPECT_GE(count[rwts::stOk], 20) << what;
            EXPECT_EQ(count[rwts::stOk], std::accumulate(count.begin(), count.end(), 0)) << what;
        } else {
            EXPECT_EQ(count[rwts::stOk], 0) << what;
        }
    }
}

TEST(SimBridge, ASectorThatVariesReadsIntactEitherWay) {
    const auto image = sim::sampleImage();
    const auto* original = &image[5 * 4096 + 3 * 256];
    rwts::tSec other;
    std::copy(original, original + 256, other.begin());
    other[sim::kVariedByte] ^= sim::kVariedBits;
    const struct {
        const char* plan;
        bool original, other;  // seen among the reads
    } cases[] = {
        {"varies 5 3", true, true},
        {"varies 5 3 0", true, false},
        {"varies 5 3 1", false, true},
    };
    for (const auto& c : cases) {
        SimRig rig(c.plan);
        rig.openStream(5);
        int reads = 0, originals = 0, others = 0;
        for (int n = 0; n < 160; ++n) {
            uint8_t sc = 0;
            ASSERT_EQ(rig.reader.ReadSector(5, sc), rwts::stOk) << c.plan;
            rwts::tSec data{};
            rig.reader.Decoder(data);
            if (sc != 3) {
                ASSERT_TRUE(
                    std::equal(data.begin(), data.end(), image.begin() + 5 * 4096 + sc * 256))
                    << c.plan << " sector " << int{sc};
                continue;
            }
            ++reads;
            originals += std::equal(data.begin(), data.end(), original);
            others += data == other;
        }
        EXPECT_EQ(originals + others, reads) << c.plan;
        EXPECT_EQ(originals > 0, c.original) << c.plan;
        EXPECT_EQ(others > 0, c.other) << c.plan;
    }
}

// A damaged data field never reads, whichever way it would vary and in
// whatever order the plan names the two.
TEST(SimBridge, ADamagedSectorThatVariesStaysDamaged) {
    for (const char* plan : {"damage-data 5 3\nvaries 5 3 1\n", "varies 5 3 1\ndamage-data 5 3\n",
                             "varies 5 3 0.5\ndamage-data 5 3\nvaries 5 3 0.5\n"}) {
        SimRig rig(plan);
        rig.openStream(5);
        int reads = 0;
        for (int n = 0; n < 160; ++n) {
            uint8_t sc = 0;
            const rwts::rStatus r = rig.reader.ReadSector(5, sc);
            if (sc != 3) continue;
            ++reads;
            EXPECT_EQ(r, rwts::stCRCInval) << plan;
        }
        EXPECT_GT(reads, 5) << plan;
    }
}

TEST(SimBridge, AWornSectorReadsRightOnlyItsFirstTimes) {
    for (int times : {0, 1, 3}) {
        SimRig rig("worn 6 2 " + std::to_string(times));
        rig.openStream(6);
        std::string statuses;  // of the frames that reached sector 2's data field
        for (int n = 0; n < 160; ++n) {
            uint8_t sc = 99;
            const rwts::rStatus r = rig.reader.ReadSector(6, sc);
            if (sc == 2) {
                statuses += r == rwts::stOk ? 'o' : 'x';
            } else if (sc == 99) {
                // The worn bits took the data field's prologue with them.
                EXPECT_EQ(r, rwts::stAFInval_DFNotFound);
            } else {
                EXPECT_EQ(r, rwts::stOk);
            }
        }
        ASSERT_GT(statuses.size(), 5u) << times;
        EXPECT_EQ(statuses, std::string(times, 'o') + std::string(statuses.size() - times, 'x'));
    }
}

TEST(SimBridge, ATrackThatNeedsATableReadsWithIt) {
    SimRig rig("needs-table 6 3\n");
    rig.pc.clock();
    rig.guard.i_Cmd(epp::cmd_fdStart, 1);
    rig.seq.SetSeqTable(3, false);
    EXPECT_FALSE(rig.guard.NeedGlobalReset);
    const auto count = rig.pass(6, 5);
    EXPECT_GT(count[rwts::stOk], 10);
}

TEST(SimBridge, InitAbortsAStreamAndTheBridgeAnswersAfresh) {
    SimRig rig;
    rig.openStream(1);
    rig.link.SendByte(epp::kFrameRequest, 2);  // a frame begins
    rig.link.InitEPP();
    rig.guard.i_Cmd(epp::cmd_SetSeqTable, 0);
    uint8_t reply = 0;
    rig.guard.i_RecvByte(reply, 20);
    EXPECT_EQ(reply, 82);
    EXPECT_FALSE(rig.guard.NeedGlobalReset);
}

TEST(SimBridge, RefusedAndSilentBridgesRecoverOnlyThroughInit) {
    SimRig rig("refuse 13 1\n");
    EXPECT_FALSE(rig.link.SendCMD(epp::cmd_SetSeqTable, 0, 2));
    EXPECT_FALSE(rig.link.SendCMD(epp::cmd_SetSeqTable, 0, 2)) << "still busy";
    rig.link.InitEPP();
    EXPECT_TRUE(rig.link.SendCMD(epp::cmd_SetSeqTable, 0, 2));
}

// A sequencer command that is never answered: the bridge falls silent, so
// the wait for the reply ends after its 20-tick readiness wait, not after the
// four times as long that cycles failing on a ready bridge would take.
TEST(SimBridge, AnUnansweredSequencerCommandLeavesTheBridgeSilent) {
    SimRig rig("seq-reply 2 none\n");
    rig.seq.SetSeqTable(3, false);
    EXPECT_FALSE(rig.guard.NeedGlobalReset) << "the first is answered";
    const int32_t before = rig.pc.clock();
    rig.seq.SetSeqTable(0, false);
    const int32_t waited = rig.pc.clock() - before;
    EXPECT_GE(waited, 20);
    EXPECT_LE(waited, 22);
    EXPECT_TRUE(rig.guard.NeedGlobalReset);
    EXPECT_EQ(
        rig.sink.bytes(),
        pc::utf8ToCp866("В ожидании данных прошло слишком много времени. Может быть мост завис ?\n"
                        "Неверный ответ на команду настройки секвенсора\n"));
    EXPECT_FALSE(rig.link.SendCMD(epp::cmd_fdStart, 1, 2)) << "silent until the link is reset";
    rig.link.InitEPP();
    EXPECT_TRUE(rig.link.SendCMD(epp::cmd_fdStart, 1, 2));
}

TEST(SimBridge, BusyPollsNeverSkipATick) {
    SimRig rig("absent\n");
    int32_t last = rig.pc.clock();
    for (int n = 0; n < 2000; ++n) {
        rig.pc.inb(epp::pStatus);
        const int32_t now = rig.pc.clock();
        ASSERT_LE(now - last, 1);
        last = now;
    }
    EXPECT_GT(last, pc::ticksAtTimeOfDay(12 * 3600 * int64_t{1000000}) + 500) << "time moves on";
}

TEST(SimBridge, TheClockWrapsAtMidnight) {
    SimRig rig("", (24 * 3600 - 1) * int64_t{1000000});
    const int32_t before = rig.pc.clock();
    EXPECT_GT(before, pc::kTicksPerDay - 20);
    timer::delay(rig.pc, 2'000'000);
    EXPECT_LT(rig.pc.clock(), 20);
}

// The counter is worked out afresh only when a tick has passed; whatever
// the reads and waits between, it shows what the time of day says, across
// midnight too.
TEST(SimBridge, TheTickCounterShowsTheTimeOfDayAtEveryRead) {
    const int64_t start = (24 * 3600 - 3) * int64_t{1000000};
    SimRig rig("", start);
    uint32_t x = 1;
    for (int n = 0; n < 3000; ++n) {
        x = x * 1664525u + 1013904223u;
        if (x >> 31) rig.pc.biosWait(0, static_cast<uint16_t>(x >> 16));  // up to 65 ms
        const int32_t shown = rig.pc.clock();
        const int64_t timeOfDay = (start + rig.pc.now() / 1000) % pc::kMicrosecondsPerDay;
        ASSERT_EQ(shown, pc::ticksAtTimeOfDay(timeOfDay)) << "read " << n;
    }
    EXPECT_LT(rig.pc.clock(), pc::kTicksPerDay / 2) << "past midnight";
}

// The raw track stream as the PC receives it: every byte up to and
// including the first below 0x80, or up to a byte that does not arrive.
std::vector<uint8_t> rawStream(SimRig& rig, int track) {
    rig.guard.i_Cmd(epp::cmd_fdStart, 1);
    rig.guard.i_Cmd(epp::cmd_MoveHeadTo, static_cast<uint8_t>(2 * track));
    rig.guard.i_Cmd(epp::cmd_GetRawTrack, 1);
    std::vector<uint8_t> bytes;
    for (;;) {
        uint8_t v = 0;
        if (!rig.guard.i_RecvByte(v, 40)) break;
        bytes.push_back(v);
        if (v < 0x80) break;
    }
    return bytes;
}

// The sectors whose address fields (D5 AA 96, four 4-and-4 pairs with a
// matching check) name `track`, by physical number.
std::set<int> addressFields(const std::vector<uint8_t>& b, int track) {
    std::set<int> found;
    for (size_t i = 0; i + 11 <= b.size(); ++i) {
        if (b[i] != 0xD5 || b[i + 1] != 0xAA || b[i + 2] != 0x96) continue;
        uint8_t v[4];
        for (int k = 0; k < 4; ++k) v[k] = ((b[i + 3 + 2 * k] << 1) | 1) & b[i + 4 + 2 * k];
        if ((v[0] ^ v[1] ^ v[2]) == v[3] && v[1] == track) found.insert(v[2]);
    }
    return found;
}

TEST(SimBridge, RawStreamIsTheTrackFromWhereverTheHeadIsThenOneEndByte) {
    SimRig rig;
    const auto first = rawStream(rig, 9);
    ASSERT_FALSE(rig.guard.NeedGlobalReset);
    ASSERT_GT(first.size(), 1u);
    EXPECT_EQ(first.back(), 0x27);
    for (size_t i = 0; i + 1 < first.size(); ++i) ASSERT_GE(first[i], 0x80) << i;
    // About one and a half revolutions of a track of about 6400 bytes: every
    // sector whole at least once, and the whole stream fits a capture.
    EXPECT_GT(first.size(), 9000u);
    EXPECT_LT(first.size(), 10000u);
    EXPECT_EQ(addressFields(first, 9).size(), 16u);
    // A later capture starts somewhere else on the turning disk.
    rig.pc.biosWait(0, 50'000);
    const auto second = rawStream(rig, 9);
    EXPECT_NE(std::vector<uint8_t>(first.begin(), first.begin() + 100),
              std::vector<uint8_t>(second.begin(), second.begin() + 100));
}

// A raw capture reads the worn spot as a sector frame does, once each time
// the head passes it: a spot good for two reads is used up by two captures
// (each a revolution and a half), and no frame reads it right afterwards.
TEST(SimBridge, RawCapturesWearAWornSectorToo) {
    for (int captures : {0, 2}) {
        SimRig rig("worn 6 2 2");
        for (int n = 0; n < captures; ++n) {
            rawStream(rig, 6);
            ASSERT_FALSE(rig.guard.NeedGlobalReset);
        }
        rig.openStream(6);
        int good = 0;
        for (int n = 0; n < 40; ++n) {
            uint8_t sc = 99;
            good += rig.reader.ReadSector(6, sc) == rwts::stOk && sc == 2;
        }
        EXPECT_EQ(good, captures ? 0 : 2) << captures << " captures";
    }
}

TEST(SimBridge, RawStreamOfAnUnrecordedTrackIsNoiseThatStillEnds) {
    SimRig rig("blank 12\n");
    const auto bytes = rawStream(rig, 12);
    EXPECT_FALSE(rig.guard.NeedGlobalReset);
    ASSERT_GT(bytes.size(), 5000u);
    EXPECT_EQ(bytes.back(), 0x27);
    for (size_t i = 0; i + 1 < bytes.size(); ++i) ASSERT_GE(bytes[i], 0x80) << i;
    EXPECT_TRUE(addressFields(bytes, 12).empty());
}

TEST(SimBridge, PlannedRawStreamFaults) {
    struct Case {
        const char* plan;
        size_t size;   // bytes received, the end byte included; 0: not checked
        int last;      // the last byte received
        bool latched;  // a byte did not arrive
    };
    const Case cases[] = {
        {"raw-end 1 0x4D", 0, 0x4D, false},
        {"raw-end 1 0", 0, 0x00, false},
        {"raw-end 2 0x11", 0, 0x27, false},  // only the second stream
        {"raw-length 1 12000", 12001, 0x27, false},
        {"raw-length 1 9999", 10000, 0x27, false},
        {"raw-length 1 0", 1, 0x27, false},
        // No end byte at all: the stream stops and the PC times out.
        {"raw-end 1 0xFF", 0, 0xFF, true},
        {"raw-length 1 50\nhang 20", 20, -1, true},
        // A PC too slow for the disk: the bridge reports its overrun.
        {"pc-slow 40", 0, 0x4D, false},
    };
    for (const auto& c : cases) {
        SimRig rig(c.plan);
        const auto bytes = rawStream(rig, 3);
        EXPECT_EQ(rig.guard.NeedGlobalReset, c.latched) << c.plan;
        if (c.size) {
            EXPECT_EQ(bytes.size(), c.size) << c.plan;
        }
        if (c.last >= 0) {
            ASSERT_FALSE(bytes.empty()) << c.plan;
            EXPECT_EQ(bytes.back(), c.last) << c.plan;
        }
        for (size_t i = 0; i + 1 < bytes.size(); ++i) ASSERT_GE(bytes[i], 0x80) << c.plan;
    }
}

TEST(FaultPlan, ParsesEveryDirectiveAndNamesTheBadLine) {
    std::string error;
    const auto plan = sim::parseFaultPlan(
        "# a plan\n"
        "damage-data 1 2\n  weak 3 4 0.25  # comment\n\nwrong-track 5 9\nblank 34\n"
        "off-centre 7 -0.5\nneeds-table 8 2\nrefuse 14 2 argument\nhang 100\n"
        "seq-reply 1 none\nframe-status 3 133\nkey esc at 1.5\nkey 0x3B00 on-track 2\n"
        "absent\npc-slow 30\nwrong-sector 4 5 16\nraw-end 2 0x4D\nraw-length 3 12000\n"
        "varies 9 4\nworn 10 2 3\nworn 11 5\nsignal term at 2.5\nsignal SIGINT on-track 4\n"
        "signal 9 at 0\n",
        error);
    ASSERT_TRUE(plan) << error;
    ASSERT_EQ(plan->disk.size(), 10u);
    EXPECT_EQ(plan->disk[6].kind, sim::DiskFault::Kind::WrongSector);
    EXPECT_EQ(plan->disk[6].sector, 5);
    EXPECT_EQ(plan->disk[6].value, 16);
    EXPECT_EQ(plan->disk[7].kind, sim::DiskFault::Kind::Varies);
    EXPECT_EQ(plan->disk[7].value, 0.5);
    EXPECT_EQ(plan->disk[8].kind, sim::DiskFault::Kind::Worn);
    EXPECT_EQ(plan->disk[8].value, 3);
    EXPECT_EQ(plan->disk[9].value, 1);
    EXPECT_EQ(plan->disk[1].value, 0.25);
    EXPECT_EQ(plan->disk[2].sector, -1);
    EXPECT_EQ(plan->refusals[0].atArgument, true);
    EXPECT_EQ(plan->seqReplies[0].value, -1);
    EXPECT_EQ(plan->keys[0].code, 0x011B);
    EXPECT_EQ(plan->keys[1].onTrack, 2);
    EXPECT_TRUE(plan->absent);
    EXPECT_EQ(plan->pcSlowMicroseconds, 30);
    ASSERT_EQ(plan->rawEnds.size(), 1u);
    EXPECT_EQ(plan->rawEnds[0].instance, 2);
    EXPECT_EQ(plan->rawEnds[0].value, 0x4D);
    ASSERT_EQ(plan->rawLengths.size(), 1u);
    EXPECT_EQ(plan->rawLengths[0].value, 12000);
    ASSERT_EQ(plan->signals.size(), 3u);
    EXPECT_EQ(plan->signals[0].number, SIGTERM);
    EXPECT_EQ(plan->signals[0].atSeconds, 2.5);
    EXPECT_EQ(plan->signals[1].number, SIGINT);
    EXPECT_EQ(plan->signals[1].onTrack, 4);
    EXPECT_EQ(plan->signals[2].number, SIGKILL);

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"blank 35\n", "line 1: 35 is out of range 0..34"},
        {"wrong-sector 4 5 15\n", "line 1: 15 is out of range 16..255"},
        {"\nweak 1\n", "line 2: wrong number of values for \"weak\""},
        {"fly 1\n", "line 1: unknown directive \"fly\""},
        {"key escape at 1\n", "line 1: unknown key \"escape\""},
        {"signal STOPP at 1\n", "line 1: unknown signal \"STOPP\""},
        {"signal 65 at 1\n", "line 1: unknown signal \"65\""},
        {"signal int when 1\n", "line 1: expected \"at\" or \"on-track\" after the signal"},
        {"damage-data x 1\n", "line 1: \"x\" is not a number"},
        {"raw-end 1 256\n", "line 1: 256 is out of range 0..255"},
        {"raw-length 0 10\n", "line 1: 0 is out of range 1..1073741824"},
        {"refuse 14 2 args\n", "line 1: expected \"argument\", not \"args\""},
        // Numbers that are not finite never reach a range check or a cast.
        {"speed nan\n", "line 1: \"nan\" is not a finite number"},
        {"key esc at inf\n", "line 1: \"inf\" is not a finite number"},
        {"weak 3 4 -NaN\n", "line 1: \"-NaN\" is not a finite number"},
        {"off-centre 7 -infinity\n", "line 1: \"-infinity\" is not a finite number"},
        // Too big for the field, or for any number: out of range, not "not a number".
        {"blank 99999999999999999999\n", "line 1: 99999999999999999999 is out of range 0..34"},
        {"hang 0x10000000000000000\n",
         "line 1: 0x10000000000000000 is out of range 0..1099511627776"},
        {"weak 1 2 1e400\n", "line 1: 1e400 is out of range 0..1"},
        {"speed 2\n", "line 1: 2 is out of range 0.5..1.5"},
        {"key esc at -1\n", "line 1: -1 is out of range 0..10000000"},
        {"pc-slow -0x1\n", "line 1: \"-0x1\" is not a number"},
        {"speed 0x1p0\n", "line 1: \"0x1p0\" is not a number"},
        {"speed 1,0\n", "line 1: \"1,0\" is not a number"},
        // Bytes from the file are shown escaped, never sent to the terminal.
        {"fly\x1B[2J 1\n", "line 1: unknown directive \"fly\\x1B[2J\""},
        {"key esc at 1\x07\n", "line 1: \"1\\x07\" is not a number"},
        {"key \x9B at 1\n", "line 1: unknown key \"\\x9B\""},
        // A byte-order mark counts only at the very start.
        {"blank 1\n\xEF\xBB\xBF"
         "blank 2\n",
         "line 2: unknown directive \"\\xEF\\xBB\\xBFblank\""},
        {"varies 1 2 1.5\n", "line 1: 1.5 is out of range 0..1"},
        {"worn 1 2 -1\n", "line 1: -1 is out of range 0..1000000"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(sim::parseFaultPlan(b.text, error)) << b.text;
        EXPECT_EQ(error, b.error);
    }
}

TEST(FaultPlan, NumbersAsPeopleWriteThem) {
    std::string error;
    const auto plan = sim::parseFaultPlan(
        "\xEF\xBB\xBFweak 3 4 +.25\nweak 3 5 1e-1\noff-centre 7 -0.5\nkey 0x3b00 at 1E1\n"
        "speed 1.5\r\n",
        error);
    ASSERT_TRUE(plan) << error;
    EXPECT_EQ(plan->disk[0].value, 0.25);
    EXPECT_EQ(plan->disk[0].line, 1);
    EXPECT_EQ(plan->disk[1].value, 0.1);
    EXPECT_EQ(plan->disk[2].value, -0.5);
    EXPECT_EQ(plan->disk[2].line, 3);
    EXPECT_EQ(plan->keys[0].code, 0x3B00);
    EXPECT_EQ(plan->keys[0].atSeconds, 10);
    EXPECT_EQ(plan->speed, 1.5);
}

TEST(FaultPlan, NumberedDirectivesAreFoundByInstanceLastOneWinning) {
    std::string error;
    const auto plan = sim::parseFaultPlan(
        "frame-status 3 1\nframe-status 2 5\nframe-status 3 7\nframe-status 9 0\n"
        "refuse 6 2 argument\nrefuse 6 2\nrefuse 7 1 argument\n"
        "underrun 5\nunderrun 2\nunderrun 5\n",
        error);
    ASSERT_TRUE(plan) << error;
    const struct {
        int instance;
        int value;  // -1: none
    } statuses[] = {{1, -1}, {2, 5}, {3, 7}, {4, -1}, {9, 0}, {10, -1}};
    for (const auto& c : statuses) {
        const auto* found = sim::findInstance(plan->frameStatuses, c.instance);
        EXPECT_EQ(found ? found->value : -1, c.value) << c.instance;
    }
    // A refusal at the code byte goes before one at the argument.
    const auto* six = sim::findRefusal(plan->refusals, 6, 2);
    ASSERT_NE(six, nullptr);
    EXPECT_FALSE(six->atArgument);
    const auto* seven = sim::findRefusal(plan->refusals, 7, 1);
    ASSERT_NE(seven, nullptr);
    EXPECT_TRUE(seven->atArgument);
    EXPECT_EQ(sim::findRefusal(plan->refusals, 6, 1), nullptr);
    EXPECT_EQ(sim::findRefusal(plan->refusals, 8, 1), nullptr);
    EXPECT_TRUE(sim::hasInstance(plan->underruns, 2));
    EXPECT_TRUE(sim::hasInstance(plan->underruns, 5));
    EXPECT_FALSE(sim::hasInstance(plan->underruns, 3));
}

// Faults applied together, on one scan kept up to date, give the bits that
// applying them one at a time, each on a fresh scan of the track, gives.
TEST(DiskFaults, FaultsAppliedTogetherMatchFaultsAppliedOneByOne) {
    const char* plans[] = {
        "wrong-track 5 9 3\ndamage-data 5 3\nweak 5 3 0.5\n",
        "damage-address 5 3\nwrong-track 5 7\n",
        "wrong-track 5 7\nwrong-track 5 8 2\ndamage-data 5 2\ndamage-address 5 2\n",
        "damage-data 5 4\ndamage-data 5 4\ndamage-data 5 4\n",
    };
    for (const char* text : plans) {
        const auto plan = SimRig::parse(text);
        formats::Diskette together = SimRig::sampleDisk(), oneByOne = SimRig::sampleDisk();
        std::string error;
        ASSERT_TRUE(sim::applyDiskFaults(together, plan, error)) << text << error;
        for (const auto& f : plan.disk)
            ASSERT_TRUE(sim::applyDiskFaults(oneByOne, std::vector{f}, error)) << text << error;
        EXPECT_EQ(together.at(20)->bits, oneByOne.at(20)->bits) << text;
        EXPECT_EQ(together.at(20)->weak.size(), oneByOne.at(20)->weak.size()) << text;
    }
}

TEST(DiskFaults, RepeatedFaultsDoNotUndoOrPileUp) {
    // Damage twice is still damage; a sector named weak many times is one
    // weak zone that reads right only as often as all of them would.
    SimRig rig(
        "damage-data 5 4\ndamage-data 5 4\ndamage-address 6 1\ndamage-address 6 1\n"
        "weak 7 3 0.5\nweak 7 3 0.5\nweak 7 3 0.5\n");
    const auto sectors = formats::decodeSectors(rig.disk.at(20)->bits, 5);
    EXPECT_FALSE(sectors[formats::kPhysicalOfDosLogical[4]]);
    EXPECT_FALSE(
        formats::decodeSectors(rig.disk.at(24)->bits, 6)[formats::kPhysicalOfDosLogical[1]]);
    ASSERT_EQ(rig.disk.at(28)->weak.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.disk.at(28)->weak[0].goodChance, 0.125);

    // A sector whose address field no longer reads takes no other fault.
    std::string error;
    formats::Diskette disk = SimRig::sampleDisk();
    const auto plan = SimRig::parse("damage-address 6 1\nweak 6 1\n");
    EXPECT_FALSE(sim::applyDiskFaults(disk, plan, error));
    EXPECT_EQ(error,
              "line 2: track 6 sector 1: no such sector with a readable address field on "
              "the diskette");
}

}  // namespace
