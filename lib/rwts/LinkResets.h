// The bound on link resets in a row, for the readers that repeat a pass
// ended by a link fault without counting it as a try (imgreadx, trackraw).
// A bridge that faults on every pass would otherwise hold the run on one
// track for ever; one that faults now and then still lets the track finish.
#pragma once

#include <cstdint>

#include "lib/pc/Console.h"

namespace rwts {

constexpr int kMaxLinkResets = 10;

// The link resets of one track since its last pass that went through.
class LinkResetsInARow {
public:
    // A pass that ended without a link fault breaks the run.
    void passWentThrough() { count_ = 0; }
    // Counts one link reset. True when it is the kMaxLinkResets-th in a row:
    // the reader leaves track `tr`, and "Трек N пропущен: 10 сбросов линка
    // подряд." has been printed.
    bool leaveTrack(pc::Console& console, uint8_t tr);

private:
    int count_ = 0;
};

}  // namespace rwts
