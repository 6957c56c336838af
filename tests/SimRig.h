// A simulated bridge, drive and diskette with the library on top, for tests
// that drive the bridge operation by operation.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>

#include "formats/SectorImage.h"
#include "lib/epp/Epp.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/TerminalSink.h"
#include "lib/rwts/Guard.h"
#include "lib/rwts/SectorReader.h"
#include "lib/rwts/SeqTable.h"
#include "lib/timer/Timer.h"
#include "sim/Bridge.h"
#include "sim/DiskFaults.h"
#include "sim/SampleDisk.h"
#include "sim/SimPc.h"

namespace test {

// Puts the library's link, guard and readers on top of a simulated PC, bridge and diskette, so a
// test can issue bridge commands and count what comes back. One fault plan, parsed from text,
// shapes the diskette and is also handed to the bridge and the PC. A test calls pass() for a timed
// run of reads, or openStream() and then reads for itself.
struct SimRig {
    explicit SimRig(const std::string& planText = "",
                    int64_t clockUs = 12 * 3600 * int64_t{1000000},
                    formats::Diskette start = sampleDisk())
        : plan(parse(planText)),
          disk(withFaults(std::move(start), plan)),
          bridge(disk, plan, 1, trace),
          pc(bridge, console, files, plan, clockUs) {}

    static sim::FaultPlan parse(const std::string& text) {
        std::string error;
        auto p = sim::parseFaultPlan(text, error);
        EXPECT_TRUE(p) << error;
        // A bad plan text has already failed the test here; the empty plan only lets construction
        // finish.
        return p ? *p : sim::FaultPlan{};
    }
    // The sample's content without its defects.
    static formats::Diskette sampleDisk() {
        const auto image = sim::sampleImage();
        return formats::dosImageToDiskette(
            std::span<const uint8_t, formats::kSectorImageBytes>(image));
    }
    static formats::Diskette withFaults(formats::Diskette d, const sim::FaultPlan& plan) {
        std::string error;
        EXPECT_TRUE(sim::applyDiskFaults(d, plan, error)) << error;
        return d;
    }

    // Drive on, head on `track`, frame stream open.
    void openStream(int track) {
        guard.i_Cmd(epp::cmd_fdStart, 1);
        // The bridge counts two head steps to a track, so track 17 is sent as 34.
        guard.i_Cmd(epp::cmd_MoveHeadTo, static_cast<uint8_t>(2 * track));
        guard.i_Cmd(epp::cmd_GetEncTrack, 1);
    }

    // Frames taken in one imgread-style pass of `ticks` ticks, by status.
    std::array<int, 7> pass(int track, int ticks) {
        std::array<int, 7> count{};
        // Set before the stream opens, so opening it counts against `ticks`.
        const timer::Deadline end(pc.clock(), ticks);
        openStream(track);
        do {
            uint8_t sc = 0;
            ++count[reader.ReadSector(static_cast<uint8_t>(track), sc)];
        } while (!end.exceeded(pc.clock()));
        link.SendByte(epp::kStreamEnd, 2);
        return count;
    }

    // Members are initialised in this order: disk needs plan, bridge needs disk and trace, pc
    // needs bridge, console and files.
    sim::FaultPlan plan;
    formats::Diskette disk;
    sim::Trace trace;
    pc::CaptureSink sink;
    pc::Console console{sink};
    pc::MemoryFileSystem files;
    sim::Bridge bridge;
    sim::SimPc pc;
    epp::Link link{pc};
    rwts::Guard guard{link};
    rwts::SeqTable seq{guard};
    rwts::SectorReader reader{guard};
};

}  // namespace test
