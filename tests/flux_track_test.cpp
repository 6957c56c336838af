// The flux loop: the cells it finds in the flux of the simulator's own
// diskettes, captured on drives off their speed and with transitions off
// their place, and what it makes of flux that is not a track.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "formats/FluxTrack.h"
#include "formats/SectorImage.h"
#include "sim/SampleDisk.h"
#include "tests/SimFlux.h"

namespace {

using formats::TrackBits;

formats::Diskette sampleContent() {
    const auto image = sim::sampleImage();
    return formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(image));
}

// Within the speeds a drive keeps (a few per cent) and the shifts its read
// circuit makes (a tenth of a cell and less), the loop gives back every
// cell the head heard: not one changed, put in or lost.
TEST(FluxLoop, GivesBackEveryCellOfDrivesOffTheirSpeed) {
    const formats::Diskette disk = sampleContent();
    const struct {
        double speed, jitter;
    } cases[] = {{1.0, 0}, {0.95, 0}, {1.05, 0}, {1.0, 0.08}, {0.97, 0.08}, {1.03, 0.08}};
    for (const auto& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + ", jitter " + std::to_string(c.jitter));
        sim::Rng rng(7);
        int sectors = 0;
        for (int t = 0; t < formats::Diskette::kTracks; ++t) {
            const simflux::CapturedTrack captured =
                simflux::capture(*disk.at(4 * t), {c.speed, c.jitter, 0}, rng);
            std::string reason;
            const auto bits = formats::bitsFromFlux(captured.flux, 32, reason);
            ASSERT_TRUE(bits) << reason;
            ASSERT_EQ(*bits, captured.heard) << "track " << t;
            sectors += simflux::intactSectors(*bits, t);
        }
        EXPECT_EQ(sectors, 560);
    }
}

TEST(FluxLoop, TakesWhatIsNoTrackForWhatItIs) {
    std::string reason;
    // Nothing but time, or nothing at all.
    for (const std::vector<uint8_t>& none :
         {std::vector<uint8_t>{}, std::vector<uint8_t>(4000, formats::kFluxCarry)}) {
        EXPECT_FALSE(formats::bitsFromFlux(none, 32, reason));
        EXPECT_EQ(reason, "no flux transition");
    }
    // More cells than any track holds.
    std::vector<uint8_t> endless(120'000, 32);
    EXPECT_FALSE(formats::bitsFromFlux(endless, 32, reason));
    EXPECT_EQ(reason, "more bit cells than a track holds (112000 at most)");

    // A transition a few ticks after another is one transition: four cells
    // of 1, three of 001 and one of 1.
    const std::vector<uint8_t> spiky = {32, 32, 3, 29, 32, 96, 96, 96, 32};
    const auto bits = formats::bitsFromFlux(spiky, 32, reason);
    ASSERT_TRUE(bits) << reason;
    TrackBits expected;
    for (uint32_t v : {1u, 1u, 1u, 1u}) expected.append(v, 1);
    for (int k = 0; k < 3; ++k) expected.append(1, 3);
    expected.append(1, 1);
    EXPECT_EQ(*bits, expected);

    // A 255 ends no interval: it carries on into the next byte.
    const std::vector<uint8_t> carried = {32, 255, 65, 32};
    const auto long_ = formats::bitsFromFlux(carried, 32, reason);
    ASSERT_TRUE(long_) << reason;
    TrackBits expectedLong;
    expectedLong.append(1, 1);
    expectedLong.append(1, 10);
    expectedLong.append(1, 1);
    EXPECT_EQ(*long_, expectedLong);
}

}  // namespace
