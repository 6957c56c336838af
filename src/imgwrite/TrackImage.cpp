#include "src/imgwrite/TrackImage.h"

#include <algorithm>

namespace imgwrite {
namespace {

// The cells of the stream before the revolution: what the end of the
// stream runs over. They end with whole 10-cell groups, the few cells of
// them below a group being one cells, as the sync bytes of a sector track
// begin with six.
constexpr uint32_t kStreamCells = kStreamBytes * 8;
constexpr uint32_t kPreRollCells = kStreamCells - formats::kRevolutionCells;
static_assert(kPreRollCells % 10 <= 8, "the cells before the groups are ones");
static_assert(kPreRollCells % 8 == 0 && formats::kRevolutionCells % 8 == 0,
              "the pre-roll and the revolution are whole bytes");

}  // namespace

TrackPlan planTrack(const formats::Track* track, formats::TrackAbsence absence) {
    TrackPlan plan;
    if (absence != formats::TrackAbsence::None) {
        // What the image does not hold proves nothing of the diskette's
        // track: it keeps what it had.
        plan.kind = TrackPlan::Kind::NotInImage;
        plan.absence = absence;
        return plan;
    }
    if (!track || formats::holdsNoFlux(track->bits)) {
        // No flux transitions at all, so the copy reads as the original
        // does: noise.
        plan.kind = TrackPlan::Kind::Unformatted;
        plan.stream.assign(kStreamBytes, 0);
        return plan;
    }
    const formats::FittedTrack fitted = formats::fitTrack(*track);
    if (fitted.problem != formats::FitProblem::None) {
        plan.kind = TrackPlan::Kind::Unwritable;
        plan.problem = fitted.problem;
        plan.fixedCells = fitted.fixedCells;
        plan.weak = fitted.weak;
        return plan;
    }
    formats::TrackBits cells;
    const int ones = kPreRollCells % 10;
    cells.append((1u << ones) - 1, ones);
    for (uint32_t g = 0; g < kPreRollCells / 10; ++g) cells.append(0x3FC, 10);
    for (uint8_t b : fitted.bits.bytes()) cells.append(b, 8);
    plan.stream = cells.bytes();
    // The end marker 00100010 needs three zero cells in a row, which only a
    // stretch with no transitions that is meant to be there (longer than a
    // splice) leaves; a stream that holds it would end the write early.
    if (std::find(plan.stream.begin(), plan.stream.end(), kEndMarker) != plan.stream.end()) {
        plan.kind = TrackPlan::Kind::Unwritable;
        plan.stream.clear();
        return plan;
    }
    plan.kind = TrackPlan::Kind::Stream;
    return plan;
}

std::array<TrackPlan, formats::Diskette::kTracks> planTracks(const formats::ProgramImage& image) {
    std::array<TrackPlan, formats::Diskette::kTracks> plans;
    for (int t = 0; t < formats::Diskette::kTracks; ++t)
        plans[t] = planTrack(image.diskette.at(4 * t), image.absent[t]);
    return plans;
}

}  // namespace imgwrite
