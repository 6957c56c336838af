// What an attempt of imgwrite at a track tells the run record: the bridge's
// replies, whether they confirm the track, and whether the link failed.
#pragma once

#include <cstdint>

#include "record/Recorder.h"
#include "src/imgwrite/TrackProc.h"

namespace imgwrite {

inline record::Attempt recordedAttempt(uint8_t tr, int attempt, const TrackWriter& writer,
                                       bool written, bool linkFault) {
    const TrackWriter::Replies& r = writer.lastReplies();
    record::Attempt a;
    a.track = tr;
    a.attempt = attempt;
    a.replies = {r.received, r.milliseconds, r.sum, r.status, r.expectedSum};
    a.confirmed = written;
    a.linkReset = linkFault;
    return a;
}

}  // namespace imgwrite
